#pragma once

// Every live browser session of the process, by its random id.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/http/session.h"

namespace velmora::http {

using SessionAppFactory = std::function<std::unique_ptr<SessionApp>(Session&)>;

struct SessionOptions {
    std::chrono::seconds idleTimeout{15 * 60};
    std::size_t maxSessions = 20000;
    // Sessions' cache folders are made under it, one per session.
    std::filesystem::path cacheRoot;
};

class SessionManager {
  public:
    SessionManager(SessionOptions options, SessionAppFactory factory);
    ~SessionManager();
    SessionManager(const SessionManager&) = delete;
    SessionManager& operator=(const SessionManager&) = delete;

    // A new session for a browser at that address; nullptr when the server is full.
    std::shared_ptr<Session> Create(const std::string& clientAddress);
    // A live session, or nullptr (unknown, ended or timed out).
    std::shared_ptr<Session> Find(const std::string& id);
    void End(const std::string& id);
    // Ends the sessions idle longer than the time-out; returns how many.
    std::size_t EndIdle();
    void EndAll();
    std::size_t Count() const;
    const SessionOptions& Options() const { return options_; }

  private:
    // The session under a new random id; the old one finds nothing from then on.
    std::string renew(Session& session);

    SessionOptions options_;
    SessionAppFactory factory_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<Session>> sessions_;
};

// 128 random bits as 32 lower-case hexadecimal digits.
std::string RandomId();
// Equality that takes the same time wherever the texts differ.
bool SecureEquals(const std::string& a, const std::string& b);

}  // namespace velmora::http
