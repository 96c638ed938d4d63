/*
 * Keeps the times of failed logins in two maps, by account name and by client address, and refuses
 * a login while either has reached its limit within the window. Allowed only asks; the login form
 * calls it before checking a password and reports a wrong one through Failed. One mutex guards
 * both maps, because the sessions share the instance from ProcessLoginThrottle.
 */
#include "security/LoginThrottle.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/text/utf8.h"

namespace velmora::security {

namespace {

// " Admin " and "admin" share one count.
std::string accountKey(const std::string& account) {
    return text::TrimCopy(text::ToLowerAscii(account));
}

// Names never seen again would otherwise stay in memory for the life of the process.
constexpr std::size_t kSweepAbove = 10000;

}  // namespace

// The caller must hold mutex_. Failed appends at the back, so the oldest time is in front and the
// loop can stop at the first recent one. With the default window, a failure exactly 900 seconds
// old is dropped.
void LoginThrottle::prune(std::map<std::string, Times>& counts, const std::string& key,
                          std::chrono::steady_clock::time_point now) {
    auto it = counts.find(key);
    if (it == counts.end()) return;
    auto& times = it->second;
    while (!times.empty() && now - times.front() >= limits_.window) times.pop_front();
    if (times.empty()) counts.erase(it);
}

bool LoginThrottle::Allowed(const std::string& account, const std::string& address) {
    std::lock_guard lock(mutex_);
    const auto now = clock_();
    const auto key = accountKey(account);
    prune(accounts_, key, now);
    prune(addresses_, address, now);
    auto full = [](const std::map<std::string, Times>& counts, const std::string& k, int limit) {
        auto it = counts.find(k);
        return it != counts.end() && static_cast<int>(it->second.size()) >= limit;
    };
    return !full(accounts_, key, limits_.perAccount) &&
           !full(addresses_, address, limits_.perAddress);
}

void LoginThrottle::Failed(const std::string& account, const std::string& address) {
    std::lock_guard lock(mutex_);
    const auto now = clock_();
    for (auto* counts : {&accounts_, &addresses_}) {
        if (counts->size() > kSweepAbove) {
            // The keys are copied first because prune may erase the entry a loop over the map is
            // standing on.
            std::vector<std::string> keys;
            for (auto& [k, v] : *counts) keys.push_back(k);
            for (auto& k : keys) prune(*counts, k, now);
        }
    }
    accounts_[accountKey(account)].push_back(now);
    addresses_[address].push_back(now);
}

void LoginThrottle::Clear() {
    std::lock_guard lock(mutex_);
    accounts_.clear();
    addresses_.clear();
}

// Created on the first call; C++ makes that initialization safe between threads.
LoginThrottle& ProcessLoginThrottle() {
    static LoginThrottle throttle;
    return throttle;
}

}  // namespace velmora::security
