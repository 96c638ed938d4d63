#pragma once

// Failed logins counted per account and per client address across every form and session
// of the process: guessing passwords is slowed whatever sessions the guesser opens.

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace velmora::security {

struct LoginLimits {
    int perAccount = 5;   // failures of one account name ...
    int perAddress = 20;  // ... or from one client address (several users behind a proxy)
    std::chrono::seconds window{15 * 60};  // ... within this time refuse further tries
};

class LoginThrottle {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Limits = LoginLimits;

    explicit LoginThrottle(Limits limits = Limits(), Clock clock = std::chrono::steady_clock::now)
        : limits_(limits), clock_(std::move(clock)) {}

    // Whether a login may be tried now. The account is compared ignoring ASCII case.
    bool Allowed(const std::string& account, const std::string& address);
    void Failed(const std::string& account, const std::string& address);
    // Forgets every failure.
    void Clear();

  private:
    using Times = std::deque<std::chrono::steady_clock::time_point>;
    // Drops the failures that left the window; removes empty entries.
    void prune(std::map<std::string, Times>& counts, const std::string& key,
               std::chrono::steady_clock::time_point now);

    Limits limits_;
    Clock clock_;
    std::mutex mutex_;
    std::map<std::string, Times> accounts_;
    std::map<std::string, Times> addresses_;
};

// The throttle every login form of the process uses.
LoginThrottle& ProcessLoginThrottle();

}  // namespace velmora::security
