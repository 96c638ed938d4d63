#include "platform/http/session_manager.h"

#include <sodium.h>

#include <stdexcept>
#include <vector>

namespace velmora::http {

std::string RandomId() {
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw std::runtime_error("No random source");
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

bool SecureEquals(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

SessionManager::SessionManager(SessionOptions options, SessionAppFactory factory)
    : options_(std::move(options)), factory_(std::move(factory)) {}

SessionManager::~SessionManager() {
    EndAll();
}

std::shared_ptr<Session> SessionManager::Create(const std::string& clientAddress) {
    {
        std::lock_guard lock(mutex_);
        if (sessions_.size() >= options_.maxSessions) return nullptr;
    }
    std::string id = RandomId();
    auto session =
        std::make_shared<Session>(id, RandomId(), clientAddress, options_.cacheRoot / ("s" + id));
    session->SetApp(factory_(*session));
    session->SetIdRenewer([this](Session& s) { return renew(s); });
    std::lock_guard lock(mutex_);
    sessions_.emplace(id, session);
    return session;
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
    if (it == sessions_.end() || it->second.get() != &session) return session.Id();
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
    auto cutoff = Session::Clock::now() - options_.idleTimeout;
    std::vector<std::shared_ptr<Session>> all;
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, s] : sessions_) all.push_back(s);
    }
    std::size_t n = 0;
    for (auto& s : all) {
        if (s->EndIfIdleSince(cutoff)) ++n;
        if (s->Ended()) {
            std::lock_guard lock(mutex_);
            sessions_.erase(s->Id());
        }
    }
    return n;
}

void SessionManager::EndAll() {
    std::unordered_map<std::string, std::shared_ptr<Session>> all;
    {
        std::lock_guard lock(mutex_);
        all.swap(sessions_);
    }
    for (auto& [id, s] : all) s->End();
}

std::size_t SessionManager::Count() const {
    std::lock_guard lock(mutex_);
    return sessions_.size();
}

}  // namespace velmora::http
