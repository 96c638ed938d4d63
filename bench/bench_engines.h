#pragma once

// What the benchmarks share: a scratch database of either engine, each kept for the run
// per engine and size, and a main that adds the server engine only when VELMORA_TEST_PG
// holds a connection string.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/pool.h"

namespace velmora::bench {

// The server's connection string of the run; empty: the file engine only.
inline std::string& ServerConninfo() {
    static std::string conninfo;
    return conninfo;
}

// An empty database of the engine for one benchmark and size: a file in a folder of its
// own, or a schema of the server's. Removed with the object.
class ScratchDatabase {
  public:
    ScratchDatabase(db::Engine engine, const std::string& name, int size) {
        const std::string tag = std::to_string(::getpid()) + "_" + std::to_string(size);
        if (engine == db::Engine::File) {
            dir_ = std::filesystem::temp_directory_path() / ("velmora-bench-" + name + "-" + tag);
            std::filesystem::create_directories(dir_);
            info_ = {db::Engine::File, (dir_ / "bench.db").string(), ""};
        } else {
            base_ = ServerConninfo();
            schema_ = "bench_" + name + "_" + tag;
            db::connect({db::Engine::Server, "", base_})->execute("CREATE SCHEMA " + schema_);
            info_ = {db::Engine::Server, "", base_ + " options='-csearch_path=" + schema_ + "'"};
        }
    }
    ~ScratchDatabase() {
        db::Pool::closeAllIdle();
        if (!dir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
        }
        if (!schema_.empty()) {
            try {
                db::connect({db::Engine::Server, "", base_})
                    ->execute("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
            } catch (...) {
            }
        }
    }
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    const db::ConnectionInfo& Info() const { return info_; }

  private:
    std::filesystem::path dir_;
    std::string base_, schema_;
    db::ConnectionInfo info_;
};

namespace detail {
inline std::vector<std::function<void()>>& Releases() {
    static std::vector<std::function<void()>> releases;
    return releases;
}
}  // namespace detail

// One T per engine and size, made on first use as T(engine, size) and kept until Main ends.
template <class T>
T& Kept(db::Engine engine, int size) {
    static std::map<std::pair<db::Engine, int>, std::unique_ptr<T>> kept;
    static const bool released = (detail::Releases().push_back([] { kept.clear(); }), true);
    (void)released;
    auto& t = kept[{engine, size}];
    if (!t) t = std::make_unique<T>(engine, size);
    return *t;
}

// Registers the benchmarks of each engine through registerEngine(name, engine), runs them
// and lets go of the kept databases.
inline int Main(int argc, char** argv, void (*registerEngine)(const char*, db::Engine)) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    registerEngine("File", db::Engine::File);
    if (const char* pg = std::getenv("VELMORA_TEST_PG"); pg && *pg) {
        ServerConninfo() = pg;
        registerEngine("Server", db::Engine::Server);
    }
    benchmark::RunSpecifiedBenchmarks();
    for (auto& release : detail::Releases()) release();
    db::Pool::closeAllIdle();
    benchmark::Shutdown();
    return 0;
}

}  // namespace velmora::bench
