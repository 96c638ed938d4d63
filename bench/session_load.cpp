// Load on loopback: N browser sessions, each with a main form and two further forms open,
// send events over HTTP keep-alive connections; reports server handling time and round
// trip (p50 / p99), the resident memory per session, and a static file on the same server
// as the floor.
//
//   bench_session_load [--sessions 200] [--server-threads 2] [--clients 8] [--seconds 5]

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/http_server.h"
#include "platform/http/web_app.h"
#include "platform/ui/form.h"

namespace {

namespace fs = std::filesystem;
namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace net = boost::asio;
using velmora::ui::Json;
using Clock = std::chrono::steady_clock;

// A screen-sized form: a header, a label/field grid of edits and drop-downs, a toolbar.
class BenchForm : public velmora::ui::Form {
  public:
    explicit BenchForm(std::string name, bool fillsPage) : Form(std::move(name)) {
        SetFillsPage(fillsPage);
        SetCaption("Bench");
        auto& status = Add<velmora::ui::Label>("lblStatus", "Ready");
        auto& grid = Add<velmora::ui::Panel>("pnlFields", velmora::ui::Layout::Grid);
        for (int i = 0; i < 12; ++i) {
            grid.Add<velmora::ui::Label>("lbl" + std::to_string(i), "Field " + std::to_string(i));
            // Fields 0, 3, 6 and 9 become drop-downs named cb0 to cb9 and the others edits. The
            // event load in main sends values for ed1 and cb3, so those two names must go on
            // existing.
            if (i % 3 == 0) {
                grid.Add<velmora::ui::ComboBox>("cb" + std::to_string(i))
                    .SetItems({"0: Day", "1: Month", "2: Year"});
            } else {
                grid.Add<velmora::ui::Edit>("ed" + std::to_string(i));
            }
        }
        auto& bar = Add<velmora::ui::Panel>("pnlButtons", velmora::ui::Layout::Toolbar);
        for (const char* b : {"btnNew", "btnEdit", "btnDelete", "btnPrint"})
            bar.Add<velmora::ui::Button>(b, b);
        // Looked up after the grid is filled, since ed1 has to exist by now. The handler keeps
        // this pointer and a reference to the label; both controls belong to the same form as the
        // button.
        auto* ed = Find<velmora::ui::Edit>("ed1");
        bar.Add<velmora::ui::Button>("btnSave", "Save").OnClick = [&status, ed, this] {
            // The rising count changes the caption on each click, even when the text sent is the
            // same, so no event is without a visible result.
            ++saves_;
            status.SetCaption("Saved " + ed->Text() + " #" + std::to_string(saves_));
        };
    }

  private:
    int saves_ = 0;
};

class BenchApp : public velmora::http::SessionApp {
  public:
    explicit BenchApp(velmora::http::Session& s) : session_(s) {}
    void Start() override {
        // MainForm is shown first; main takes the form id for its events from the first operation
        // of the start reply.
        session_.CreateForm<BenchForm>("MainForm", true).Show();
        session_.CreateForm<BenchForm>("ScreenA", false).Show();
        session_.CreateForm<BenchForm>("ScreenB", false).Show();
    }
    bool RightToLeft() const override { return false; }

  private:
    velmora::http::Session& session_;
};

// The first two fields of statm are total and resident size in pages. With 4,096-byte pages, 1,000
// resident pages give 4,000 KiB. If the file cannot be read the result is 0.
long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// One blocking keep-alive connection, used by one thread at a time. The stream is built from io,
// so io must stay declared before it. The buffer is a member because a read may take in bytes
// beyond the current reply, which the next read needs.
struct Client {
    net::io_context io;
    beast::tcp_stream stream{io};
    beast::flat_buffer buffer;

    explicit Client(std::uint16_t port) {
        stream.connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    }
    bhttp::response<bhttp::string_body> send(bhttp::verb verb, const std::string& target,
                                             const std::string& body, const std::string& cookie,
                                             const std::string& token) {
        bhttp::request<bhttp::string_body> req{verb, target, 11};
        req.set(bhttp::field::host, "127.0.0.1");
        req.set(bhttp::field::content_type, "application/json");
        if (!cookie.empty()) req.set(bhttp::field::cookie, cookie);
        if (!token.empty()) req.set("X-Velmora-Token", token);
        req.body() = body;
        req.keep_alive(true);
        // Sets Content-Length from the body, so it has to follow the assignment of the body.
        req.prepare_payload();
        bhttp::write(stream, req);
        bhttp::response<bhttp::string_body> res;
        bhttp::read(stream, buffer, res);
        return res;
    }
};

struct BrowserSession {
    std::string cookie;
    std::string token;
    int form = 0;
};

// In "app;dur=0.123" the mark is found at 4, and the number is read from 8 on, giving 0.123. A
// reply without the header counts as 0, which would pull the server figures down; main therefore
// switches the header on.
double serverMillis(const bhttp::response<bhttp::string_body>& res) {
    auto timing = std::string(res["Server-Timing"]);  // "app;dur=0.123"
    auto p = timing.find("dur=");
    return p == std::string::npos ? 0 : std::stod(timing.substr(p + 4));
}

struct Samples {
    std::vector<double> server, roundTrip;
    std::size_t errors = 0;
};

// Takes its samples by value because the percentiles sort them in place. The rate divides by the
// length asked for, not by the time measured.
void report(const char* what, Samples s, double seconds) {
    auto pct = [](std::vector<double>& v, double q) {
        if (v.empty()) return 0.0;
        std::sort(v.begin(), v.end());
        // The index is q times the count, cut to a whole number: 200 samples give index 100 for
        // p50. The upper bound keeps it inside the vector, and an empty vector has returned 0
        // before this.
        return v[std::min(v.size() - 1,
                          static_cast<std::size_t>(q * static_cast<double>(v.size())))];
    };
    std::printf(
        "%-14s requests %8zu (%7.0f/s) errors %zu  server p50 %7.3f ms p99 %7.3f ms  "
        "round trip p50 %7.3f ms p99 %7.3f ms\n",
        what, s.roundTrip.size(), static_cast<double>(s.roundTrip.size()) / seconds, s.errors,
        pct(s.server, .5), pct(s.server, .99), pct(s.roundTrip, .5), pct(s.roundTrip, .99));
}

// Runs perRequest from all client threads at once until a common deadline, so the callable may
// only read what the threads share. Each thread has its own connection and gathers its own
// samples, and the lock is taken once per thread, at the end, so that it does not disturb the
// timing.
template <class F>
Samples load(unsigned clients, double seconds, std::uint16_t port, F&& perRequest) {
    std::mutex m;
    Samples all;
    std::vector<std::thread> threads;
    auto until = Clock::now() + std::chrono::duration<double>(seconds);
    for (unsigned c = 0; c < clients; ++c) {
        // c is copied because the loop goes on changing it; the rest is held by reference, which
        // holds good because the threads are joined before load returns.
        threads.emplace_back([&, c] {
            Client client(port);
            Samples mine;
            // The deadline is tested between requests, so one already under way is finished and
            // counted. Connecting uses up part of the phase.
            for (std::size_t i = 0; Clock::now() < until; ++i) {
                // The span covers the whole callable, so for screen events it includes building
                // the JSON as well as the round trip.
                auto t0 = Clock::now();
                auto res = perRequest(client, c, i);
                auto t1 = Clock::now();
                // A reply with another status is counted as an error and its times still join the
                // samples.
                if (res.result_int() != 200) ++mine.errors;
                mine.roundTrip.push_back(
                    std::chrono::duration<double, std::milli>(t1 - t0).count());
                mine.server.push_back(serverMillis(res));
            }
            std::lock_guard lock(m);
            all.server.insert(all.server.end(), mine.server.begin(), mine.server.end());
            all.roundTrip.insert(all.roundTrip.end(), mine.roundTrip.begin(), mine.roundTrip.end());
            all.errors += mine.errors;
        });
    }
    for (auto& t : threads) t.join();
    return all;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t sessionCount = 200;
    unsigned serverThreads = 2, clients = 8;
    double seconds = 5;
    // Options are read as name and value pairs. An unknown pair is skipped, and a last name
    // without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--sessions"))
            sessionCount = std::stoul(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--server-threads"))
            serverThreads = static_cast<unsigned>(std::stoul(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--clients"))
            clients = static_cast<unsigned>(std::stoul(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--seconds"))
            seconds = std::stod(argv[i + 1]);
    }

    auto folder = fs::temp_directory_path() / ("velmora-bench-" + std::to_string(getpid()));
    fs::create_directories(folder / "web");
    std::ofstream(folder / "web" / "index.html") << "<!doctype html><title>{{TITLE}}</title>";
    // 4,096 spaces and 14 characters of rule make a file of 4,110 bytes. The temporary streams
    // close at the end of their statements, so both files are complete before the server starts.
    std::ofstream(folder / "web" / "app.css") << std::string(4096, ' ') << "body{margin:0}";

    velmora::http::SessionOptions options;
    options.cacheRoot = folder / "temp";
    options.maxSessions = sessionCount + 10;
    options.maxSessionsPerAddress = options.maxSessions;  // every browser comes from loopback
    velmora::http::SessionManager sessions(
        options, [](velmora::http::Session& s) { return std::make_unique<BenchApp>(s); });
    velmora::http::WebApp app({folder, "Bench"}, sessions);
    // Port 0 lets the system choose a free port, so the real one is asked for after Start.
    velmora::http::ListenOptions listen{"127.0.0.1", 0, serverThreads};
    // The server's handling time comes back in Server-Timing, sent only when asked for.
    listen.connection.serverTiming = true;
    velmora::http::HttpServer server(listen, app, sessions);
    server.Start();
    const auto port = server.Port();

    // Sessions, each with its main form and two screens open.
    long before = residentKiB();
    std::vector<BrowserSession> browsers(sessionCount);
    {
        // One connection opens all sessions in turn and closes at the end of this block, before
        // the second memory reading. No cookie is sent, so a start request does not name an
        // earlier session.
        Client client(port);
        for (auto& b : browsers) {
            auto res = client.send(bhttp::verb::post, "/api/start", "{}", "", "");
            auto setCookie = std::string(res[bhttp::field::set_cookie]);
            // Keeps the name=value part and drops the attributes after the first semicolon.
            // Without a semicolon the whole header is kept.
            b.cookie = setCookie.substr(0, setCookie.find(';'));
            auto body = Json::parse(res.body());
            b.token = body["token"];
            b.form = body["ops"][0]["form"]["id"];
        }
    }
    // Server and clients share this process, so the growth since the first reading includes the
    // small browsers list too.
    long after = residentKiB();
    std::printf("sessions %zu, server threads %u, clients %u, %.1f s per phase\n", sessionCount,
                serverThreads, clients, seconds);
    std::printf("resident memory: %.1f KiB per session (3 forms of %zu controls each open)\n",
                static_cast<double>(after - before) / static_cast<double>(sessionCount),
                static_cast<std::size_t>(36));

    auto events = load(clients, seconds, port, [&](Client& c, unsigned client, std::size_t i) {
        // Clients take sessions in turn, so every session stays busy.
        auto& b = browsers[(client + i * clients) % browsers.size()];
        Json ev{
            {"form", b.form},
            {"component", "btnSave"},
            {"event", "click"},
            {"values", {{"ed1", "value " + std::to_string(i)}, {"cb3", static_cast<int>(i % 3)}}}};
        return c.send(bhttp::verb::post, "/api/event", ev.dump(), b.cookie, b.token);
    });
    report("screen event", std::move(events), seconds);

    // Goes without cookie or token and through the same client code, so the difference from the
    // screen events is the cost of session work.
    auto files = load(clients, seconds, port, [&](Client& c, unsigned, std::size_t) {
        return c.send(bhttp::verb::get, "/static/app.css", "", "", "");
    });
    report("static file", std::move(files), seconds);

    // The server stops first, so no request can reach a session while it is being ended. The
    // folder goes last because it holds the sessions' cache root.
    server.Stop();
    sessions.EndAll();
    fs::remove_all(folder);
    return 0;
}
