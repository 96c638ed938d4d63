#pragma once

// What every list benchmark stands on: one database filled by the benchmark, one session
// logged in on it in branch 1 whose main form carries the buttons the benchmark clicks, and a
// connection of its own for the raw queries. Everything is removed again at the end.

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/MainModule.h"
#include "core/ServerStart.h"
#include "platform/http/headless_driver.h"
#include "platform/http/session_manager.h"

namespace velmora::bench {

class ListSession {
  public:
    using Fill = std::function<void(db::Connection&, db::Engine)>;
    using Buttons = std::function<void(ui::Form& mainForm)>;

    // server: a connection string (nullptr: the file engine); name tells the benchmarks'
    // folders and schemas apart.
    ListSession(const char* server, const std::string& name, const Fill& fill, Buttons buttons)
        : buttons_(std::move(buttons)) {
        dir_ = std::filesystem::temp_directory_path() /
               ("velmora-bench-" + name + "-" + std::to_string(::getpid()) + (server ? "-pg" : ""));
        std::filesystem::create_directories(dir_ / "files");
        if (server) {
            serverBase_ = server;
            schema_ = "bench_" + name + "_" + std::to_string(::getpid());
            db::connect({db::Engine::Server, "", serverBase_})->execute("CREATE SCHEMA " + schema_);
            info_ = {db::Engine::Server, "",
                     serverBase_ + " options='-csearch_path=" + schema_ + "'"};
        } else {
            info_ = {db::Engine::File, (dir_ / "bench.db").string(), ""};
        }
        fill(*db::connect(info_), info_.engine);
        raw = db::connect(info_);

        core::SetStartPaths(dir_);
        sessions_ = std::make_unique<http::SessionManager>(
            http::SessionOptions{std::chrono::seconds(600), 10, dir_ / "temp"},
            [](http::Session& s) { return std::make_unique<core::TUniMainModule>(s); });
        core::TUniMainModule::SetMainFormOpener([this](core::TUniMainModule& m) {
            m.Conn.SetConnectionInfo(info_);
            m.Conn.Open();
            m.LoginUser("FALSE|1|bench|0|FALSE|FALSE|FALSE|FALSE|FALSE|FALSE", "");
            m.BranchID = 1;
            auto& f = m.Session().CreateForm<ui::Form>("MainForm");
            buttons_(f);
            f.Show();
        });
        page = std::make_unique<http::HeadlessDriver>(*sessions_);
    }
    ~ListSession() {
        page.reset();
        sessions_.reset();
        core::TUniMainModule::SetMainFormOpener(nullptr);
        raw.reset();
        db::Pool::closeAllIdle();
        if (!schema_.empty()) {
            try {
                db::connect({db::Engine::Server, "", serverBase_})
                    ->execute("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
            } catch (...) {
            }
        }
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    ListSession(const ListSession&) = delete;
    ListSession& operator=(const ListSession&) = delete;

    std::unique_ptr<db::Connection> raw;
    std::unique_ptr<http::HeadlessDriver> page;

  private:
    Buttons buttons_;
    std::filesystem::path dir_;
    std::string serverBase_, schema_;
    db::ConnectionInfo info_;
    std::unique_ptr<http::SessionManager> sessions_;
};

}  // namespace velmora::bench
