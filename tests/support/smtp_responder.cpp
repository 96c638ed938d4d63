/*
 * Runs a Python mail server as a child process and reads back the messages it saved. The
 * constructor starts it with pipes on its input and output, and waits for a line naming its port.
 * The input pipe is then held open as a sign of life: closing it in the destructor tells the child
 * to stop. Messages arrive as JSON files in dir_, which outlives the child.
 */
#include "support/smtp_responder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

extern char** environ;

namespace velmora::test {

namespace {

// Debian's interpreter, where python3-aiosmtpd is installed (a python3 earlier on PATH may
// not have it).
constexpr const char* kPython = "/usr/bin/python3";

}  // namespace

SmtpResponder::SmtpResponder(std::optional<Login> login) {
    const std::string script = std::string(VELMORA_SOURCE_DIR) + "/tests/support/smtp_responder.py";
    std::vector<std::string> args = {kPython, script, "--dir", dir_.path().string()};
    if (login) {
        args.insert(args.end(), {"--user", login->user, "--password", login->password});
    }
    // These pointers lead into the strings of args, so args must not change before the spawn. The
    // list has to end with a null.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int in[2], out[2];
    // Close-on-exec keeps the parent's pipe ends out of the child. If the child inherited the
    // write end of its own input, it would never see that input close. The dup2 copies on 0 and 1
    // stay open.
    if (::pipe2(in, O_CLOEXEC) != 0) {
        error_ = "pipe";
        return;
    }
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        error_ = "pipe";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const int rc = ::posix_spawn(&pid_, kPython, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    toChild_ = in[1];
    if (rc != 0) {
        // Tells the destructor there is no process to wait for or kill.
        pid_ = -1;
        ::close(out[0]);
        error_ = "cannot start " + std::string(kPython);
        return;
    }
    // The first line names the port; a responder that cannot start closes its output.
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    // One read may bring only part of the line, so reading goes on until the newline. The 15
    // seconds apply to each wait, not to the whole start.
    while (line.find('\n') == std::string::npos && ::poll(&p, 1, 15000) > 0) {
        char buf[256];
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    if (line.rfind("PORT ", 0) == 0) {
        // "PORT 2525" gives 2525, read from just after the five-character prefix.
        port_ = std::atoi(line.c_str() + 5);
    } else {
        error_ = "the responder did not start: " + line;
    }
}

SmtpResponder::~SmtpResponder() {
    if (toChild_ >= 0) ::close(toChild_);  // it stops when its input closes
    if (pid_ > 0) {
        int status = 0;
        // Up to 100 checks 50 ms apart give the child about five seconds to leave before it is
        // killed. The last waitpid then collects it, so no zombie remains.
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) return;
            ::usleep(50 * 1000);
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    }
}

std::vector<ui::Json> SmtpResponder::Messages() const {
    std::vector<std::pair<int, std::filesystem::path>> files;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
        const std::string name = e.path().filename().string();
        if (name.empty() || name[0] == '.' || e.path().extension() != ".json") continue;
        // Sorted by the number the name starts with, as plain text would put 10.json before
        // 9.json.
        files.emplace_back(std::atoi(name.c_str()), e.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<ui::Json> out;
    for (const auto& [n, path] : files) {
        std::ifstream in(path);
        out.push_back(ui::Json::parse(in));
    }
    return out;
}

}  // namespace velmora::test
