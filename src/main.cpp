#include <csignal>
#include <filesystem>
#include <thread>

#include "core/ServerStart.h"
#include "platform/log.h"
#include "reports/syQRcode.h"

int main() {
    try {
        // Stop signals are taken by one thread; the server's threads never see them.
        sigset_t stopSignals;
        sigemptyset(&stopSignals);
        sigaddset(&stopSignals, SIGINT);
        sigaddset(&stopSignals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
        std::signal(SIGPIPE, SIG_IGN);

        // Units of the business folders register what they bring before the server starts.
        velmora::reports::RegisterQRcodeObject();

        auto program = std::filesystem::read_symlink("/proc/self/exe");
        velmora::core::VelmoraServer server(program.parent_path());
        server.Start();
        int signal = 0;
        sigwait(&stopSignals, &signal);
        velmora::ServerLog("stopping");
        server.Stop();
        velmora::reports::UnregisterQRcodeObject();
        return 0;
    } catch (const std::exception& e) {
        velmora::ServerLog(std::string("the server could not run: ") + e.what());
        return 1;
    }
}
