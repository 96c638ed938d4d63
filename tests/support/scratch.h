#pragma once

// Test support: temporary folders and throwaway databases on both engines.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/pool.h"

namespace velmora::db {
inline void PrintTo(Engine e, std::ostream* os) { *os << engineName(e); }
}  // namespace velmora::db

namespace velmora::test {

// A fresh folder under /tmp, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// The server database for tests, from VELMORA_TEST_PG (the test command starts a cluster
// and sets it). Empty when not set.
std::string serverConninfo();

// The test cluster as a user gives it to the system: its socket folder and port as the
// server name, and its superuser as the login. Empty when there is no server database.
struct TestServer {
    std::string name;
    std::string user;
};
std::optional<TestServer> testServer();

// An empty database of one engine, removed afterwards. On the server engine each scratch
// database is a schema of its own in the test cluster, made the connection's search path.
class ScratchDatabase {
public:
    explicit ScratchDatabase(db::Engine engine);
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    const db::ConnectionInfo& info() const { return info_; }
    // A new physical connection (not pooled).
    std::unique_ptr<db::Connection> connect() const { return db::connect(info_); }

private:
    db::ConnectionInfo info_;
    std::unique_ptr<TempDir> dir_;
    std::string schema_;
};

// Base of every test that touches a database: it runs once per engine. Without a server
// database the server cases skip locally and fail in CI.
class BothEngines : public ::testing::TestWithParam<db::Engine> {
protected:
    void SetUp() override;
    void TearDown() override;
    db::Engine engine() const { return GetParam(); }
    const db::ConnectionInfo& info() const { return scratch_->info(); }
    db::Connection& conn() { return *conn_; }

    std::unique_ptr<ScratchDatabase> scratch_;
    std::unique_ptr<db::Connection> conn_;
};

std::string engineParamName(const ::testing::TestParamInfo<db::Engine>& info);

// Every row of the tables (lower-case name -> rows as text, sorted), of every user table
// when none are named. Equal snapshots before and after mean nothing was written.
using TableSnapshot = std::map<std::string, std::vector<std::string>>;
TableSnapshot Snapshot(db::Connection& conn, const std::vector<std::string>& tables = {});

}  // namespace velmora::test

#define VELMORA_ON_BOTH_ENGINES(Suite)                                                      \
    INSTANTIATE_TEST_SUITE_P(Engines, Suite,                                                \
                             ::testing::Values(::velmora::db::Engine::File,                 \
                                               ::velmora::db::Engine::Server),              \
                             ::velmora::test::engineParamName)
