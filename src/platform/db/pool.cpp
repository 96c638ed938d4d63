/*
 * Reuses open database connections by passing them between a pool's idle list and short-lived
 * leases. acquire() moves a connection into a Lease, and the lease's end moves it back through
 * giveBack(). A registry maps each ConnectionInfo key to one shared pool. registryMutex guards
 * that map and mutex_ guards one pool's idle list; where both are held, the registry's is taken
 * first.
 */
#include "platform/db/pool.h"

#include <map>

namespace velmora::db {

Lease& Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        release();
        pool_ = std::move(other.pool_);
        conn_ = std::move(other.conn_);
    }
    return *this;
}

Lease::~Lease() { release(); }

void Lease::release() noexcept {
    // The lease's shared_ptr keeps the pool alive through giveBack(), even if the registry has
    // since replaced it.
    if (conn_ && pool_) pool_->giveBack(std::move(conn_));
    conn_.reset();
    pool_.reset();
}

namespace {
std::mutex registryMutex;
std::map<std::string, std::shared_ptr<Pool>>& registry() {
    static std::map<std::string, std::shared_ptr<Pool>> pools;
    return pools;
}
}  // namespace

std::shared_ptr<Pool> Pool::forDatabase(const ConnectionInfo& info) {
    std::lock_guard lock(registryMutex);
    auto& slot = registry()[info.key()];
    if (!slot) slot = std::make_shared<Pool>(info);
    return slot;
}

void Pool::closeAllIdle() {
    std::lock_guard lock(registryMutex);
    for (auto& [key, pool] : registry()) pool->closeIdle();
}

void Pool::replaceForDatabase(std::shared_ptr<Pool> pool) {
    std::lock_guard lock(registryMutex);
    // std::move is only a cast here, so the key is still read from a valid pool before the
    // assignment empties the pointer.
    registry()[pool->info().key()] = std::move(pool);
}

Pool::Pool(ConnectionInfo info, std::size_t maxIdle, Connector connector)
    : info_(std::move(info)), maxIdle_(maxIdle), connector_(std::move(connector)) {}

Lease Pool::acquire() {
    std::unique_ptr<Connection> conn;
    while (!conn) {
        {
            std::lock_guard lock(mutex_);
            if (idle_.empty()) break;
            // The most recently returned connection is taken first. The health check and any
            // connecting run outside the lock, so a slow one does not hold up other threads.
            conn = std::move(idle_.back());
            idle_.pop_back();
        }
        // One that died while idle (a server restart) is dropped, not handed out.
        if (!conn->healthy()) conn.reset();
    }
    if (!conn) conn = connector_ ? connector_(info_) : connect(info_);
    // shared_from_this() needs the pool to be owned by a shared_ptr; otherwise it throws
    // std::bad_weak_ptr.
    return Lease(shared_from_this(), std::move(conn));
}

void Pool::giveBack(std::unique_ptr<Connection> conn) noexcept {
    try {
        if (conn->inTransaction()) conn->rollback();
        if (!conn->healthy()) return;
        std::lock_guard lock(mutex_);
        // maxIdle_ caps the idle connections, not the open ones. A surplus connection is closed
        // when conn goes out of scope, after the lock is released.
        if (idle_.size() < maxIdle_) idle_.push_back(std::move(conn));
    } catch (...) {
        // a connection that cannot be reset is dropped
    }
}

std::size_t Pool::idleCount() const {
    std::lock_guard lock(mutex_);
    return idle_.size();
}

void Pool::closeIdle() {
    // Declared before the lock so that it is destroyed after it: the connections close with mutex_
    // already free.
    std::vector<std::unique_ptr<Connection>> drop;
    std::lock_guard lock(mutex_);
    drop.swap(idle_);
}

}  // namespace velmora::db
