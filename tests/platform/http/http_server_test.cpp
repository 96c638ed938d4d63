/*
 * Runs the listening server on a free loopback port and talks to it over real sockets, so that
 * limits, time-outs and connection handling are met as a client meets them. The fixture holds the
 * folder, the sessions, the application and the server, and each test starts the server with
 * options of its own. Where a page is needed, its session is first started over the wire, and its
 * cookie and token go into the headers of later requests. The server runs in the same process, so
 * a test can also reach a session's form directly to set a handler or read a result.
 */
#include "platform/http/http_server.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "support/demo_forms.h"
#include "support/scratch.h"

namespace velmora::http {
namespace {

namespace fs = std::filesystem;
namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace net = boost::asio;
using namespace std::chrono_literals;
using ui::Json;
using Answer = bhttp::response<bhttp::string_body>;

// A client of its own, on a loopback address of its choice (every 127.x.y.z reaches the
// server), with a time limit on everything it waits for.
class Client {
  public:
    // The socket is opened by hand because the source address must be bound before connecting;
    // port 0 leaves the choice of the source port to the system. These overloads throw when they
    // fail.
    Client(std::uint16_t port, const std::string& from = "127.0.0.1") {
        auto& s = stream_.socket();
        s.open(net::ip::tcp::v4());
        s.bind({net::ip::make_address(from), 0});
        s.connect({net::ip::make_address("127.0.0.1"), port});
    }

    // Starts one asynchronous write and runs the io_context until it ends, so the caller sees a
    // blocking call. The write is asynchronous because a tcp_stream applies its deadline only to
    // such operations.
    beast::error_code Send(const std::string& bytes) {
        beast::error_code result;
        stream_.expires_after(20s);
        net::async_write(stream_, net::buffer(bytes),
                         [&](beast::error_code ec, std::size_t) { result = ec; });
        run();
        return result;
    }

    // The next answer; nullopt when the connection ends (or nothing comes in time) first.
    std::optional<Answer> Read(std::chrono::milliseconds limit = 20s) {
        // The parser is new for each answer while buffer_ stays with the client, since bytes read
        // past the end of one answer belong to the next.
        bhttp::response_parser<bhttp::string_body> parser;
        // Beast limits a response body to 8 MB by default, and one answer below is a little larger
        // than that.
        parser.body_limit(boost::none);
        beast::error_code result;
        stream_.expires_after(limit);
        bhttp::async_read(stream_, buffer_, parser,
                          [&](beast::error_code ec, std::size_t) { result = ec; });
        run();
        if (result) return std::nullopt;
        return parser.release();
    }

    void Close() {
        beast::error_code ec;
        stream_.socket().close(ec);
    }

  private:
    void run() {
        // An io_context that has run out of work stays stopped; without the restart, every run()
        // after the first would return at once.
        io_.restart();
        io_.run();
    }
    // Declared before the stream, which is built on it and has to be destroyed first.
    net::io_context io_;
    beast::tcp_stream stream_{io_};
    beast::flat_buffer buffer_;
};

// Adds a Content-Length only when there is a body. A caller can thus announce a length in the
// headers and send no body at all. Every header line passed in must end with CRLF, because the
// blank line follows directly.
std::string request(const std::string& method, const std::string& target,
                    const std::string& headers = {}, const std::string& body = {}) {
    std::string r = method + " " + target + " HTTP/1.1\r\nHost: x\r\n" + headers;
    if (!body.empty()) r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return r + "\r\n" + body;
}

struct Page {
    std::string cookie;  // "velmora_sid=..."
    std::string token;
    std::string id;
};

// Members are destroyed in reverse order: the server goes before the application and the sessions
// it was given, and the temporary folder goes last. The server is optional so that it can be built
// after a test has chosen its options.
class HttpListenerTest : public ::testing::Test {
  protected:
    HttpListenerTest() {
        // The folder comes first because an ofstream creates none. The members are built before
        // this body runs, so the application is given its root before these files exist.
        fs::create_directories(tmp / "web");
        std::ofstream(tmp / "web" / "index.html") << "<title>{{TITLE}}</title>";
        std::ofstream(tmp / "web" / "app.js") << "export {};";
    }

    // Port 0 asks the system for a free port. Call this before port(), Start() or MainForm(),
    // which need a running server; a second call replaces the first server.
    HttpServer& Serve(ConnectionOptions connection = {}, unsigned threads = 2) {
        server.emplace(ListenOptions{"127.0.0.1", 0, threads, connection}, app, sessions);
        server->Start();
        return *server;
    }
    std::uint16_t port() const { return server->Port(); }

    // A page's session, started over the listener.
    Page Start(const std::string& from = "127.0.0.1") {
        Client c(port(), from);
        c.Send(request("POST", "/api/start", "Content-Type: application/json\r\n", "{}"));
        auto a = c.Read();
        // Thrown and not asserted, because the ASSERT macros work only in functions that return
        // void.
        if (!a || a->result_int() != 200) throw std::runtime_error("no session");
        Page p;
        // The cookie is the text before the first semicolon and the id is what follows its equals
        // sign: velmora_sid=abc; Path=/ gives velmora_sid=abc and abc.
        auto set = std::string((*a)[bhttp::field::set_cookie]);
        p.cookie = set.substr(0, set.find(';'));
        p.id = p.cookie.substr(p.cookie.find('=') + 1);
        p.token = Json::parse(a->body())["token"];
        return p;
    }
    static std::string pageHeaders(const Page& p, const std::string& type) {
        return "Cookie: " + p.cookie + "\r\nX-Velmora-Token: " + p.token +
               "\r\nContent-Type: " + type + "\r\n";
    }
    // Goes past HTTP to the form object the server itself works on. The result of Find is
    // dereferenced unchecked, so the session must still be alive.
    test::DemoMainForm& MainForm(const Page& p) {
        return *sessions.Find(p.id)->FindForm<test::DemoMainForm>();
    }
    // Makes one request on a connection of its own. 0 means that no answer came, and no HTTP
    // status has that value.
    int Status(std::uint16_t port, const std::string& raw, std::chrono::milliseconds limit = 20s) {
        Client c(port);
        c.Send(raw);
        auto a = c.Read(limit);
        return a ? a->result_int() : 0;
    }

    test::TempDir tmp;
    // Pages from 127.0.0.2 are Arabic.
    SessionManager sessions{
        SessionOptions{std::chrono::seconds(60), 100, tmp.path() / "temp"}, [](Session& s) {
            return std::make_unique<test::DemoApp>(s, s.ClientAddress() == "127.0.0.2");
        }};
    WebApp app{WebAppConfig{tmp.path(), "Title"}, sessions};
    std::optional<HttpServer> server;
};

const std::string kClick = R"({"form":1,"component":"btnEcho","event":"click"})";

TEST_F(HttpListenerTest, AFiveMegabytePictureUploadsThroughTheListener) {
    Serve();
    auto page = Start();
    // The picture is 5 * 1024 * 1024 = 5242880 bytes, the number the caption must end with, so the
    // control's own limit is first raised above it.
    MainForm(page).Find<ui::FileUpload>("upFile")->SetMaxSize(8 * 1024 * 1024);
    std::string picture(5 * 1024 * 1024, '\x89');
    Client c(port());
    c.Send(request("POST", "/api/upload?form=1&component=upFile&name=car.png",
                   pageHeaders(page, "application/octet-stream"), picture));
    auto a = c.Read();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->result_int(), 200) << a->body();
    EXPECT_EQ(MainForm(page).Result.Caption(), "file:car.png:5242880");
}

// Each request sends its header alone: the answer must come without the body.
TEST_F(HttpListenerTest, BodiesAreReadOnlyForTheirPageAndWithinTheirLimit) {
    Serve();
    auto page = Start();
    auto arabic = Start("127.0.0.2");
    // Keeps the cookie of a live session and changes only the token. The session is therefore
    // found and the refusal is 403, not the 401 of a request without a session.
    Page stranger = page;
    stranger.token = std::string(32, '0');
    Page nobody;
    const std::string upload = "/api/upload?form=1&component=upFile&name=car.png";
    const auto huge = std::to_string(15 * 1024 * 1024);
    const auto overUpload = std::to_string(WebApp::kMaxUploadBody + 1);
    const auto overEvent = std::to_string(WebApp::kMaxEventBody + 1);
    struct Case {
        const char* what;
        std::string target;
        const Page& page;
        std::string length;
        std::string from;
        int status;
        std::string error;
    };
    // The third case shows the order of the checks: with no session and too long a body the answer
    // is 401, so the page is judged before the size. A start needs no session and is refused for
    // its length alone.
    const Case cases[] = {
        {"no session", upload, nobody, huge, "127.0.0.1", 401, "The session has ended"},
        {"another page's token", upload, stranger, huge, "127.0.0.1", 403, ""},
        {"an event without a session", "/api/event", nobody, overEvent, "127.0.0.1", 401, ""},
        {"an upload over the limit", upload, page, overUpload, "127.0.0.1", 413,
         "The file is larger than allowed"},
        {"in an Arabic page", upload, arabic, overUpload, "127.0.0.2", 413,
         "الملف أكبر من المسموح به"},
        {"an event over its limit", "/api/event", page, overEvent, "127.0.0.1", 413,
         "The request is larger than allowed"},
        {"a start over the event limit", "/api/start", nobody, overEvent, "127.0.0.1", 413, ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        Client client(port(), c.from);
        std::string headers = c.page.cookie.empty()
                                  ? "Content-Type: application/octet-stream\r\n"
                                  : pageHeaders(c.page, "application/octet-stream");
        // The length is announced but nothing follows, so a server that waited for the body would
        // have no answer to give yet.
        client.Send(request("POST", c.target, headers + "Content-Length: " + c.length + "\r\n"));
        auto a = client.Read();
        ASSERT_TRUE(a);
        EXPECT_EQ(a->result_int(), c.status);
        // With its body unread the connection cannot be used again: the body's bytes would be
        // taken for the next request.
        EXPECT_FALSE(a->keep_alive());
        EXPECT_EQ((*a)["X-Content-Type-Options"], "nosniff");
        EXPECT_NE((*a)["Content-Security-Policy"], "");
        if (!c.error.empty()) {
            EXPECT_EQ(Json::parse(a->body())["error"], c.error);
        }
    }
    // The server goes on.
    EXPECT_EQ(Status(port(), request("GET", "/static/app.js")), 200);
}

TEST_F(HttpListenerTest, ConnectionsAreCappedInAllAndPerAddress) {
    ConnectionOptions o;
    o.maxConnections = 3;
    o.maxConnectionsPerAddress = 2;
    Serve(o);
    const std::string get = request("GET", "/static/app.js");
    // Asks for a file instead of trusting the connect, which can succeed in the kernel even when
    // the server then drops the connection.
    auto served = [&](Client& c) {
        c.Send(get);
        auto a = c.Read(10s);
        return a && a->result_int() == 200;
    };
    auto first = std::make_unique<Client>(port());
    Client second(port());
    ASSERT_TRUE(served(*first));
    ASSERT_TRUE(served(second));
    Client third(port());
    EXPECT_FALSE(served(third)) << "a third connection from one address";
    Client other(port(), "127.0.0.2");
    EXPECT_TRUE(served(other));
    Client fourth(port(), "127.0.0.3");
    EXPECT_FALSE(served(fourth)) << "a fourth connection in all";

    // A place comes free when a connection goes.
    first->Close();
    // The server notices the close in its own time, so new connections are tried up to 100 times
    // with 50 ms between them.
    bool again = false;
    for (int i = 0; i < 100 && !again; ++i) {
        Client next(port());
        again = served(next);
        if (!again) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(again);
}

// Processor time of the whole process, user and system together, over all its threads. A listener
// that spins adds to it and one that sleeps does not. 2 s and 500000 microseconds count as 2.5.
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return s(u.ru_utime) + s(u.ru_stime);
}

TEST_F(HttpListenerTest, OutOfFileHandlesTheListenerWaitsInsteadOfSpinning) {
    Serve();
    {
        // One connection made and gone first: with no handle free the sanitizers cannot check
        // a type they meet for the first time.
        Client warm(port());
        warm.Send(request("GET", "/static/app.js", "Connection: close\r\n"));
        ASSERT_TRUE(warm.Read());
        // The request asked for the connection to be closed, so a second read must find its end.
        // The pause then leaves time for the server's side to go too.
        EXPECT_FALSE(warm.Read());
        std::this_thread::sleep_for(200ms);
    }
    rlimit saved{};
    getrlimit(RLIMIT_NOFILE, &saved);
    rlimit low = saved;
    // Lowered, never raised, so that about a thousand opens are enough to use up the handles. Only
    // the soft limit changes, which lets the saved value be restored.
    low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 1024);
    setrlimit(RLIMIT_NOFILE, &low);

    // The client's socket is made while handles remain; then every handle is taken.
    int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(client, 0);
    std::vector<int> filler;
    // Runs until open() returns -1, when the process has no descriptor left to give.
    for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) filler.push_back(fd);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Succeeds although the server cannot accept: the kernel completes the handshake and keeps the
    // connection in the listen queue.
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);

    // The server cannot take the connection: accepting again at once would keep a core busy.
    double before = cpuSeconds();
    std::this_thread::sleep_for(1s);
    double busy = cpuSeconds() - before;
    // The server needs a free descriptor before it can accept the waiting connection.
    for (int fd : filler) ::close(fd);
    setrlimit(RLIMIT_NOFILE, &saved);
    // One thread spinning through the whole second would use about 1.0; 0.3 leaves room for
    // unrelated work.
    EXPECT_LT(busy, 0.3);

    // With handles free again the waiting connection is served.
    const std::string get = request("GET", "/static/app.js");
    ASSERT_EQ(::write(client, get.data(), get.size()), static_cast<ssize_t>(get.size()));
    // Ends the blocking read after 10 seconds if no answer comes.
    timeval wait{10, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    // Sixteen zeroed bytes, of which at most 15 are filled, so head always ends in a zero.
    char head[16] = {};
    EXPECT_GT(::read(client, head, sizeof head - 1), 0);
    EXPECT_EQ(std::string(head).rfind("HTTP/1.1 200", 0), 0u) << head;
    ::close(client);
}

TEST_F(HttpListenerTest, HeaderBodyAndAnswerHaveLimitsOfTheirOwn) {
    ConnectionOptions o;
    o.headerTimeout = 400ms;
    o.bodyIdleTimeout = 400ms;
    // Generous: a loaded machine may leave the reading client unscheduled for a while.
    o.writeIdleTimeout = 2s;
    Serve(o);
    auto page = Start();

    // A slow upload that keeps coming outlasts every limit and is answered.
    {
        Client c(port());
        std::string head = "POST /api/event HTTP/1.1\r\nHost: x\r\n" +
                           pageHeaders(page, "application/json") +
                           "Content-Length: " + std::to_string(kClick.size()) + "\r\n\r\n";
        c.Send(head);
        // kClick has 48 bytes, so it goes out in five pieces over about a second. That is longer
        // than bodyIdleTimeout, but each pause is only 200 ms, so the limit has to count from the
        // last piece and not from the start of the body.
        for (std::size_t at = 0; at < kClick.size(); at += 10) {
            std::this_thread::sleep_for(200ms);
            c.Send(kClick.substr(at, 10));
        }
        auto a = c.Read();
        ASSERT_TRUE(a);
        EXPECT_EQ(a->result_int(), 200);
    }
    // A handler running past every limit still gets its answer out, one larger than the
    // socket takes at once too.
    const std::string done = "slow done " + std::string(8 * 1024 * 1024, '.');
    MainForm(page).Find<ui::Button>("btnEcho")->OnClick = [&page, &done, this] {
        // Longer than the 400 ms for header and body and the 2 s for writing, so none of these
        // limits may run while the handler works.
        std::this_thread::sleep_for(2500ms);
        MainForm(page).Result.SetCaption(done);
    };
    {
        Client c(port());
        c.Send(request("POST", "/api/event", pageHeaders(page, "application/json"), kClick));
        auto a = c.Read();
        ASSERT_TRUE(a);
        EXPECT_EQ(a->result_int(), 200);
        EXPECT_NE(a->body().find(done), std::string::npos);
    }
    // A header or a body that stops coming ends the connection.
    for (const std::string& stalled :
         {std::string("GET /static/app.js HTTP/1.1\r\nHost: x\r\n"),
          request("POST", "/api/event",
                  pageHeaders(page, "application/json") + "Content-Length: 100\r\n") +
              "{\"form\":"}) {
        // The first request stops before the blank line that ends its header; the second announces
        // 100 bytes and sends 8.
        SCOPED_TRACE(stalled);
        Client c(port());
        c.Send(stalled);
        auto started = std::chrono::steady_clock::now();
        // The client's own limit of 10 s would give nullopt as well. Less than 9 s on the clock
        // shows that the server ended the connection.
        EXPECT_FALSE(c.Read(10s));
        EXPECT_LT(std::chrono::steady_clock::now() - started, 9s);
    }
}

TEST_F(HttpListenerTest, HandlersWaitingForTheDatabaseDoNotHoldTheNetworkThreads) {
    ConnectionOptions o;
    // Four session threads leave room for the two blocked handlers. There are only two network
    // threads, so handlers running on those would leave none for the static file.
    o.sessionThreads = 4;
    Serve(o, 2);
    std::mutex m;
    std::condition_variable changed;
    int entered = 0;
    bool released = false;
    // The wait gives up the mutex, so both handlers can be inside at once. Its 30 s limit lets
    // them end even if release() is never called.
    auto blocking = [&] {
        std::unique_lock lock(m);
        ++entered;
        changed.notify_all();
        changed.wait_for(lock, 30s, [&] { return released; });
    };
    auto release = [&] {
        std::lock_guard lock(m);
        released = true;
        changed.notify_all();
    };
    // Two sessions are needed because a session runs one event at a time and turns a second one
    // away.
    Page pages[] = {Start(), Start()};
    std::vector<std::thread> events;
    std::atomic<int> answered{0};
    for (auto& p : pages) {
        MainForm(p).Find<ui::Button>("btnEcho")->OnClick = blocking;
        events.emplace_back([&, p] {
            if (Status(port(), request("POST", "/api/event", pageHeaders(p, "application/json"),
                                       kClick)) == 200) {
                ++answered;
            }
        });
    }
    {
        std::unique_lock lock(m);
        // Asking for the file before both handlers are inside could find a network thread free and
        // would prove nothing.
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return entered == 2; }));
    }
    // Both handlers wait; a static file is still answered.
    int status = Status(port(), request("GET", "/static/app.js"), 5s);
    bool whileWaiting = [&] {
        std::lock_guard lock(m);
        return !released;
    }();
    release();
    // The count in answered is final only after both threads have been joined.
    for (auto& t : events) t.join();
    EXPECT_EQ(status, 200);
    EXPECT_TRUE(whileWaiting);
    EXPECT_EQ(answered, 2);
}

// A Transfer-Encoding that does not end in "chunked" leaves the body's end unknown: the
// request is refused and the connection closed, so that the body is never taken for a request.
TEST_F(HttpListenerTest, ABodyOfUnknownLengthIsRefused) {
    Serve();
    // A complete request placed where the body would be. A server that read on after the header
    // would answer it with 200.
    const std::string smuggled = request("GET", "/static/app.js");
    for (const char* coding : {"gzip", "chunked, gzip", "identity"}) {
        SCOPED_TRACE(coding);
        Client c(port());
        c.Send(request("POST", "/api/start",
                       std::string("Content-Type: application/json\r\nTransfer-Encoding: ") +
                           coding + "\r\n") +
               smuggled);
        auto a = c.Read();
        ASSERT_TRUE(a);
        EXPECT_EQ(a->result_int(), 400);
        EXPECT_FALSE(a->keep_alive());
        EXPECT_EQ((*a)["X-Content-Type-Options"], "nosniff");
        EXPECT_FALSE(c.Read(5s)) << "the body was answered as a request";
    }
    // The counterpart that must work: with chunked last the body marks its own end, here one chunk
    // of two bytes and then the empty chunk.
    Client c(port());
    c.Send(request("POST", "/api/start",
                   "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n") +
           "2\r\n{}\r\n0\r\n\r\n");
    auto a = c.Read();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->result_int(), 200);
}

TEST_F(HttpListenerTest, ServerTimingOnlyWhenTurnedOn) {
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        ConnectionOptions o;
        o.serverTiming = on;
        server.reset();
        Serve(o);
        Client c(port());
        // A static file and an API answer are both checked, over one connection that stays open
        // between them.
        c.Send(request("GET", "/static/app.js"));
        auto a = c.Read();
        ASSERT_TRUE(a);
        EXPECT_EQ(a->count("Server-Timing") > 0, on);
        c.Send(request("POST", "/api/start", "Content-Type: application/json\r\n", "{}"));
        a = c.Read();
        ASSERT_TRUE(a);
        EXPECT_EQ(a->count("Server-Timing") > 0, on);
    }
}

}  // namespace
}  // namespace velmora::http
