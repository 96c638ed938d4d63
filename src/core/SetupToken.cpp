#include "core/SetupToken.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "platform/http/session_manager.h"

namespace velmora::core {

namespace {

std::mutex tokenMutex;
std::string currentToken;

[[noreturn]] void cannotWrite(const std::filesystem::path& file, int err) {
    throw std::runtime_error("the set-up token cannot be written to " + file.string() + ": " +
                             std::strerror(err));
}

}  // namespace

std::filesystem::path SetupTokenFile(const std::filesystem::path& keyFile) {
    return keyFile.parent_path() / "setup.token";
}

std::string IssueSetupToken(const std::filesystem::path& file) {
    {
        // The old token is void from here on, whether or not a new one can be written.
        std::lock_guard lock(tokenMutex);
        currentToken.clear();
    }
    std::string token = http::RandomId();

    // Written beside and renamed over: a reader never finds half a token, and the file is
    // never readable by others, not even for a moment.
    std::filesystem::path tmp = file;
    tmp += ".tmp" + std::to_string(::getpid());
    ::unlink(tmp.c_str());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) cannotWrite(file, errno);
    std::string content = token + "\n";
    bool ok = ::fchmod(fd, 0600) == 0 &&
              ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()) &&
              ::fsync(fd) == 0;
    int err = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(tmp.c_str(), file.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        cannotWrite(file, err);
    }

    std::lock_guard lock(tokenMutex);
    currentToken = token;
    return token;
}

bool SetupTokenMatches(std::string_view presented) {
    std::lock_guard lock(tokenMutex);
    return !currentToken.empty() && http::SecureEquals(std::string(presented), currentToken);
}

}  // namespace velmora::core
