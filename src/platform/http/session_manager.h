#pragma once

// Every live browser session of the process, by its random id.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/http/session.h"

namespace velmora::http {

using SessionAppFactory = std::function<std::unique_ptr<SessionApp>(Session&)>;

struct SessionOptions {
    std::chrono::seconds idleTimeout{15 * 60};
    std::size_t maxSessions = 20000;
    // Sessions' cache folders are made under it, one per session.
    std::filesystem::path cacheRoot;
    // Live sessions one client address may hold, so that one client cannot fill the table.
    // An IPv6 address counts with its /64 network, which one client usually holds whole.
    std::size_t maxSessionsPerAddress = 100;
    // A session whose page has sent no event ends after this much idle time.
    std::chrono::seconds unusedTimeout{60};
};

// Why Create made no session.
enum class CreateRefusal { None, ServerFull, AddressFull };

class SessionManager {
  public:
    SessionManager(SessionOptions options, SessionAppFactory factory);
    ~SessionManager();
    SessionManager(const SessionManager&) = delete;
    SessionManager& operator=(const SessionManager&) = delete;

    // A new session for a browser at that address; nullptr when the server is full or the
    // address holds its share (why in *refusal).
    std::shared_ptr<Session> Create(const std::string& clientAddress,
                                    CreateRefusal* refusal = nullptr);
    // A live session, or nullptr (unknown, ended or timed out).
    std::shared_ptr<Session> Find(const std::string& id);
    void End(const std::string& id);
    // Ends the sessions idle longer than the time-out (or, never used, than the short one);
    // returns how many.
    std::size_t EndIdle();
    std::size_t EndIdle(Session::Clock::time_point now);
    void EndAll();
    std::size_t Count() const;
    const SessionOptions& Options() const { return options_; }

  private:
    // The session under a new random id; the old one finds nothing from then on.
    std::string renew(Session& session);
    // With the lock held: whether one more session may be made for that address group.
    CreateRefusal admits(const std::string& group);
    // Ends the sessions of an address group that are past their time; returns how many.
    std::size_t endExpired(const std::string& group, Session::Clock::time_point now);

    SessionOptions options_;
    SessionAppFactory factory_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<Session>> sessions_;
    // The sessions of each address group, ended ones pruned as they are met.
    std::unordered_map<std::string, std::vector<std::weak_ptr<Session>>> byAddress_;
};

// What the per-address cap counts by: the address itself, or an IPv6 address's /64.
std::string AddressGroup(const std::string& clientAddress);

// 128 random bits as 32 lower-case hexadecimal digits.
std::string RandomId();
// Equality that takes the same time wherever the texts differ.
bool SecureEquals(const std::string& a, const std::string& b);

}  // namespace velmora::http
