/*
 * Keeps the table of browser sessions under random ids and decides whether a client address may
 * open one more. Create checks the caps, builds the session without the lock, then checks again
 * before storing it; lookups, explicit ends and idle sweeps take sessions out. One mutex guards
 * both maps: sessions_ owns the sessions, while byAddress_ holds weak references used only for
 * counting. Sessions are ended after the lock is released.
 */
#include "platform/http/session_manager.h"

#include <arpa/inet.h>
#include <sodium.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace velmora::http {

std::string RandomId() {
    // The static is set once, by the first caller. sodium_init is negative only on failure, so
    // after one failure every later call throws as well.
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw std::runtime_error("No random source");
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

bool SecureEquals(const std::string& a, const std::string& b) {
    // sodium_memcmp takes one length for both buffers, so texts of unequal size must be turned
    // away first.
    if (a.size() != b.size()) return false;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

SessionManager::SessionManager(SessionOptions options, SessionAppFactory factory)
    : options_(std::move(options)), factory_(std::move(factory)) {}

SessionManager::~SessionManager() {
    EndAll();
}

std::string AddressGroup(const std::string& clientAddress) {
    in6_addr a{};
    if (clientAddress.find(':') == std::string::npos ||
        inet_pton(AF_INET6, clientAddress.c_str(), &a) != 1) {
        return clientAddress;
    }
    // Clears the last 8 of 16 bytes, the half below the /64: 2001:db8:1:2:3:4:5:6 becomes
    // "2001:db8:1:2::/64". Text that does not parse as IPv6, such as one with a zone suffix, was
    // already returned unchanged and forms a group of its own.
    std::fill(std::begin(a.s6_addr) + 8, std::end(a.s6_addr), 0);
    char text[INET6_ADDRSTRLEN];
    if (!inet_ntop(AF_INET6, &a, text, sizeof text)) return clientAddress;
    return std::string(text) + "/64";
}

CreateRefusal SessionManager::admits(const std::string& group) {
    if (sessions_.size() >= options_.maxSessions) return CreateRefusal::ServerFull;
    auto it = byAddress_.find(group);
    if (it == byAddress_.end()) return CreateRefusal::None;
    auto& list = it->second;
    // A session that has ended may still be held by a running request, so a live reference alone
    // does not count. With a cap of 100, 99 sessions left after pruning admit one more and 100 do
    // not.
    std::erase_if(list, [](const std::weak_ptr<Session>& w) {
        auto s = w.lock();
        return !s || s->Ended();
    });
    if (list.empty()) {
        byAddress_.erase(it);
        return CreateRefusal::None;
    }
    return list.size() >= options_.maxSessionsPerAddress ? CreateRefusal::AddressFull
                                                         : CreateRefusal::None;
}

std::size_t SessionManager::endExpired(const std::string& group, Session::Clock::time_point now) {
    std::vector<std::shared_ptr<Session>> mine;
    {
        std::lock_guard lock(mutex_);
        if (auto it = byAddress_.find(group); it != byAddress_.end()) {
            for (auto& w : it->second) {
                if (auto s = w.lock()) mine.push_back(std::move(s));
            }
        }
    }
    std::size_t n = 0;
    for (auto& s : mine) {
        // Runs without mutex_, which is not recursive. Only sessions that this call ends are
        // counted; one that had ended before is just taken out of the table below.
        if (s->EndIfIdleSince(now - options_.idleTimeout, now - options_.unusedTimeout)) ++n;
        if (s->Ended()) {
            std::lock_guard lock(mutex_);
            // The entry must still be this very session before it is erased. Its weak reference
            // stays in byAddress_ until admits prunes it.
            if (auto it = sessions_.find(s->Id()); it != sessions_.end() && it->second == s) {
                sessions_.erase(it);
            }
        }
    }
    return n;
}

std::shared_ptr<Session> SessionManager::Create(const std::string& clientAddress,
                                                CreateRefusal* refusal) {
    const std::string group = AddressGroup(clientAddress);
    auto refused = [&](CreateRefusal why) -> std::shared_ptr<Session> {
        if (refusal) *refusal = why;
        return nullptr;
    };
    CreateRefusal why;
    {
        std::lock_guard lock(mutex_);
        why = admits(group);
    }
    // The address's own sessions that are past their time make room at once.
    if (why == CreateRefusal::AddressFull && endExpired(group, Session::Clock::now()) > 0) {
        std::lock_guard lock(mutex_);
        why = admits(group);
    }
    if (why != CreateRefusal::None) return refused(why);

    std::string id = RandomId();
    auto session =
        std::make_shared<Session>(id, RandomId(), clientAddress, options_.cacheRoot / ("s" + id));
    // The factory runs with mutex_ free, so it may call back into this manager without deadlock.
    session->SetApp(factory_(*session));
    session->SetIdRenewer([this](Session& s) { return renew(s); });
    {
        std::lock_guard lock(mutex_);
        // Checked again: other browsers of the address may have started meanwhile.
        why = admits(group);
        if (why == CreateRefusal::None) {
            sessions_.emplace(id, session);
            byAddress_[group].push_back(session);
            if (refusal) *refusal = CreateRefusal::None;
            return session;
        }
    }
    // This session was built but never stored, so neither End nor a sweep could reach it later.
    session->End();
    return refused(why);
}

std::shared_ptr<Session> SessionManager::Find(const std::string& id) {
    std::shared_ptr<Session> s;
    {
        std::lock_guard lock(mutex_);
        auto it = sessions_.find(id);
        if (it == sessions_.end()) return nullptr;
        s = it->second;
    }
    if (s->Ended()) {
        std::lock_guard lock(mutex_);
        sessions_.erase(id);
        return nullptr;
    }
    return s;
}

std::string SessionManager::renew(Session& session) {
    std::string id = RandomId();
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(session.Id());
    // A session already taken out of the table keeps its id, so renewing cannot bring it back.
    if (it == sessions_.end() || it->second.get() != &session) return session.Id();
    // Holds the session alive between the erase and the emplace; the table may own the last
    // reference.
    auto keep = std::move(it->second);
    sessions_.erase(it);
    session.SetId(id);
    sessions_.emplace(id, std::move(keep));
    return id;
}

void SessionManager::End(const std::string& id) {
    std::shared_ptr<Session> s;
    {
        std::lock_guard lock(mutex_);
        auto it = sessions_.find(id);
        if (it == sessions_.end()) return;
        s = std::move(it->second);
        sessions_.erase(it);
    }
    s->End();
}

std::size_t SessionManager::EndIdle() {
    return EndIdle(Session::Clock::now());
}

std::size_t SessionManager::EndIdle(Session::Clock::time_point now) {
    const auto cutoff = now - options_.idleTimeout;
    const auto unusedCutoff = now - options_.unusedTimeout;
    std::vector<std::shared_ptr<Session>> all;
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, s] : sessions_) all.push_back(s);
    }
    std::size_t n = 0;
    for (auto& s : all) {
        if (s->EndIfIdleSince(cutoff, unusedCutoff)) ++n;
        if (s->Ended()) {
            std::lock_guard lock(mutex_);
            sessions_.erase(s->Id());
        }
    }
    // Drops the strong references first. Otherwise the sessions just removed would not yet be
    // expired, and their entries in byAddress_ would outlast this sweep.
    all.clear();
    std::lock_guard lock(mutex_);
    for (auto it = byAddress_.begin(); it != byAddress_.end();) {
        std::erase_if(it->second, [](const std::weak_ptr<Session>& w) { return w.expired(); });
        it = it->second.empty() ? byAddress_.erase(it) : std::next(it);
    }
    return n;
}

void SessionManager::EndAll() {
    // The table is emptied in one step under the lock, then the sessions are ended from this local
    // copy without it.
    std::unordered_map<std::string, std::shared_ptr<Session>> all;
    {
        std::lock_guard lock(mutex_);
        all.swap(sessions_);
        byAddress_.clear();
    }
    for (auto& [id, s] : all) s->End();
}

std::size_t SessionManager::Count() const {
    std::lock_guard lock(mutex_);
    return sessions_.size();
}

}  // namespace velmora::http
