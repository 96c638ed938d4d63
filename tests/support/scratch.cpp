/*
 * Gives each test a database of its own and takes it away afterwards. A File database lives in a
 * TempDir, a Server one in a randomly named schema that every connection made from info_ starts
 * in. BothEngines creates the database and one connection before a test and releases them in
 * reverse order after it. Snapshot turns table contents into comparable text.
 */
#include "support/scratch.h"

#include <algorithm>
#include <cstdlib>
#include <random>
#include <regex>

#include "core/schema/DbSchema.h"
#include "platform/text/utf8.h"

namespace velmora::test {

namespace {
// Twelve hex digits from the low 48 bits of one draw. Lower-case hex after "t_" also makes a
// schema name that needs no quoting in SQL.
std::string randomSuffix() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static const char* hex = "0123456789abcdef";
    std::string s;
    auto v = rng();
    for (int i = 0; i < 12; ++i) s += hex[(v >> (i * 4)) & 0xf];
    return s;
}
}  // namespace

TempDir::TempDir() {
    path_ = std::filesystem::temp_directory_path() / ("velmora-test-" + randomSuffix());
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    // With ec a failed removal is reported there and not thrown out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

std::string serverConninfo() {
    const char* v = std::getenv("VELMORA_TEST_PG");
    return v ? v : "";
}

ScratchDatabase::ScratchDatabase(db::Engine engine) {
    info_.engine = engine;
    // schema_ stays empty on this path, which is how the destructor knows there is nothing to drop
    // on a server.
    if (engine == db::Engine::File) {
        dir_ = std::make_unique<TempDir>();
        info_.path = (dir_->path() / "test.db").string();
        return;
    }
    std::string base = serverConninfo();
    schema_ = "t_" + randomSuffix();
    {
        db::ConnectionInfo admin{db::Engine::Server, "", base};
        auto c = db::connect(admin);
        c->execute("CREATE SCHEMA " + schema_);
    }
    // Set in the connection string, so each later connection, pooled or not, finds unqualified
    // table names in this schema. The admin connection above lacks it because the schema did not
    // exist yet.
    info_.conninfo = base + " options='-csearch_path=" + schema_ + "'";
    // Every database of the system has its routines (made with the schema or by the upgrade);
    // queries of screens call them.
    auto c = db::connect(info_);
    for (const auto& s : core::schema::RoutineStatements(engine)) c->execute(s);
}

ScratchDatabase::~ScratchDatabase() {
    // Idle connections go first, before the schema is dropped or, for a file, before dir_ removes
    // the folder once this body ends.
    db::Pool::forDatabase(info_)->closeIdle();
    if (!schema_.empty()) {
        try {
            db::ConnectionInfo admin{db::Engine::Server, "", serverConninfo()};
            auto c = db::connect(admin);
            c->execute("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
        } catch (...) {
        }
    }
}

void BothEngines::SetUp() {
    // FAIL and GTEST_SKIP both return from here, leaving scratch_ and conn_ null. A derived SetUp
    // must check for that before it calls conn() or info().
    if (engine() == db::Engine::Server && serverConninfo().empty()) {
        if (std::getenv("CI")) FAIL() << "VELMORA_TEST_PG is not set";
        GTEST_SKIP() << "no server database (VELMORA_TEST_PG)";
    }
    scratch_ = std::make_unique<ScratchDatabase>(engine());
    conn_ = scratch_->connect();
}

void BothEngines::TearDown() {
    // The connection must close before its database is removed. After a skip both pointers are
    // null and the resets do nothing.
    conn_.reset();
    scratch_.reset();
}

std::string engineParamName(const ::testing::TestParamInfo<db::Engine>& info) {
    return info.param == db::Engine::File ? "File" : "Server";
}

namespace {
// Quotes keep the text 'NULL' apart from a real null, which is written bare.
std::string cellText(const db::Value& v) {
    switch (v.type()) {
        case db::ValueType::Null:
            return "NULL";
        case db::ValueType::Text:
            return "'" + v.asText() + "'";
        case db::ValueType::Bytes: {
            std::uint64_t h = 14695981039346656037ull;  // FNV-1a: a picture is not printed
            for (auto b : v.asBytes()) h = (h ^ b) * 1099511628211ull;
            return "bytes:" + std::to_string(v.asBytes().size()) + ":" + std::to_string(h);
        }
        default:
            return v.asText();
    }
}
}  // namespace

TableSnapshot Snapshot(db::Connection& conn, const std::vector<std::string>& tables) {
    TableSnapshot out;
    for (const auto& table : tables.empty() ? conn.tableNames() : tables) {
        auto& rows = out[text::ToLowerAscii(table)];
        for (const auto& row : conn.query("SELECT * FROM " + table).rows) {
            std::string line;
            // Cells are joined with a bar, as in NULL|'Main'.
            for (const auto& v : row) line += (line.empty() ? "" : "|") + cellText(v);
            rows.push_back(std::move(line));
        }
        // The query has no ORDER BY, so sorting keeps a different row order from looking like a
        // change.
        std::sort(rows.begin(), rows.end());
    }
    return out;
}

std::optional<TestServer> testServer() {
    // Kept in a named variable because the matches point into it. "host=/tmp/pg port=5433
    // user=test" gives the name "/tmp/pg:5433" and the user "test".
    std::string conninfo = serverConninfo();
    std::smatch host, port, user;
    if (!std::regex_search(conninfo, host, std::regex(R"(host=(\S+))")) ||
        !std::regex_search(conninfo, port, std::regex(R"(port=(\d+))")) ||
        !std::regex_search(conninfo, user, std::regex(R"(user=(\S+))"))) {
        return std::nullopt;
    }
    return TestServer{host[1].str() + ":" + port[1].str(), user[1].str()};
}

}  // namespace velmora::test
