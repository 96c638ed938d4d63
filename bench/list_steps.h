#pragma once

// The steps every list benchmark measures, each beside a raw query of the same rows: opening
// the list, filtering it, and asking the grid for its last window. A list's Bench gives
// open(), close(), shown(), filter(), refresh(), lastWindow(), listQuery(), rawRows(sql,
// params) and `window`, and is made from a server connection string (nullptr: the file
// engine). The server engine runs only when VELMORA_TEST_PG holds a connection string.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "core/ScreenRights.h"
#include "core/schema/SchemaFunctions.h"

namespace velmora::bench {

template <class B>
struct ListSteps {
    static void Open(benchmark::State& state, B* b) {
        for (auto _ : state) {
            b->open();
            state.PauseTiming();
            b->close();
            state.ResumeTiming();
        }
        b->open();
        state.counters["rows"] = b->shown();
        b->close();
    }
    static void OpenRaw(benchmark::State& state, B* b) {
        b->open();
        const auto [sql, params] = b->listQuery();
        b->close();
        raw(state, b, sql, params);
    }
    static void Filter(benchmark::State& state, B* b) {
        b->open();
        for (auto _ : state) {
            b->filter();
            state.PauseTiming();
            b->refresh();
            state.ResumeTiming();
        }
        b->filter();
        state.counters["rows"] = b->shown();
        b->close();
    }
    static void FilterRaw(benchmark::State& state, B* b) {
        b->open();
        b->filter();
        const auto [sql, params] = b->listQuery();
        b->close();
        raw(state, b, sql, params);
    }
    static void ScrollToEnd(benchmark::State& state, B* b) {
        b->open();
        for (auto _ : state) b->lastWindow();
        state.counters["rows"] = b->shown();
        b->close();
    }
    // The same last window read straight from the database.
    static void ScrollToEndRaw(benchmark::State& state, B* b) {
        b->open();
        const auto [query, params] = b->listQuery();
        const std::string sql = query + " Limit " + std::to_string(B::window) + " Offset " +
                                std::to_string(static_cast<long long>(b->shown()) - B::window);
        b->close();
        raw(state, b, sql, params);
    }

    static void Register(const std::string& engine, B* b) {
        using Fn = void (*)(benchmark::State&, B*);
        const std::pair<const char*, Fn> steps[] = {
            {"Open", Open},
            {"Open/Raw", OpenRaw},
            {"Filter", Filter},
            {"Filter/Raw", FilterRaw},
            {"ScrollToEnd", ScrollToEnd},
            {"ScrollToEnd/Raw", ScrollToEndRaw},
        };
        for (const auto& [name, fn] : steps) {
            benchmark::RegisterBenchmark((engine + "/" + name).c_str(), fn, b)
                ->Unit(benchmark::kMillisecond);
        }
    }

  private:
    template <class Params>
    static void raw(benchmark::State& state, B* b, const std::string& sql, const Params& params) {
        std::size_t rows = 0;
        for (auto _ : state) rows = b->rawRows(sql, params);
        state.counters["rows"] = static_cast<double>(rows);
    }
};

// The whole program of a list benchmark.
template <class B>
int ListBenchMain(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    core::RegisterAllScreens();
    core::RegisterSchemaFunctions();
    auto fileBench = std::make_unique<B>(nullptr);
    ListSteps<B>::Register("File", fileBench.get());
    std::unique_ptr<B> serverBench;
    if (const char* pg = std::getenv("VELMORA_TEST_PG"); pg && *pg) {
        serverBench = std::make_unique<B>(pg);
        ListSteps<B>::Register("Server", serverBench.get());
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace velmora::bench
