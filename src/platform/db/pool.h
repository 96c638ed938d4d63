#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/db/connection.h"

namespace velmora::db {

class Pool;

// A physical connection borrowed from a pool; returned when the lease ends. A connection
// left inside a transaction is rolled back first; an unhealthy one is discarded.
class Lease {
public:
    Lease() = default;
    Lease(Lease&&) noexcept = default;
    Lease& operator=(Lease&& other) noexcept;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease();

    Connection& operator*() const { return *conn_; }
    Connection* operator->() const { return conn_.get(); }
    explicit operator bool() const { return conn_ != nullptr; }

private:
    friend class Pool;
    Lease(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> conn)
        : pool_(std::move(pool)), conn_(std::move(conn)) {}
    void release() noexcept;

    std::shared_ptr<Pool> pool_;
    std::unique_ptr<Connection> conn_;
};

// Opens a pool's physical connections: connect() unless a test wraps what it opens.
using Connector = std::function<std::unique_ptr<Connection>(const ConnectionInfo&)>;

// Physical connections of one database, shared by every session that uses it.
class Pool : public std::enable_shared_from_this<Pool> {
public:
    // The process-wide pool for this database, created on first use.
    static std::shared_ptr<Pool> forDatabase(const ConnectionInfo& info);
    // Drops every idle connection of every pool (tests, database removal).
    static void closeAllIdle();
    // Test seam: forDatabase hands out this pool for its database from now on (one whose
    // connector wraps the connections). Leases of the pool it replaces stay valid.
    static void replaceForDatabase(std::shared_ptr<Pool> pool);

    explicit Pool(ConnectionInfo info, std::size_t maxIdle = 16, Connector connector = {});
    const ConnectionInfo& info() const { return info_; }

    // An idle connection, or a new one; throws DbError(ConnectFailed).
    Lease acquire();
    std::size_t idleCount() const;
    void closeIdle();

private:
    friend class Lease;
    void giveBack(std::unique_ptr<Connection> conn) noexcept;

    ConnectionInfo info_;
    std::size_t maxIdle_;
    Connector connector_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Connection>> idle_;
};

}  // namespace velmora::db
