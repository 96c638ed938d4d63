#include "platform/http/http_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <optional>

#include "platform/log.h"

namespace velmora::http {

namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

namespace {

constexpr auto kSweepEvery = 30s;
constexpr std::size_t kHeaderLimit = 16 * 1024;
// After an answer given before a body was read, the rest of what the client sends is read
// and dropped for a while: closing at once would reset the connection under the answer.
constexpr auto kLinger = 5s;
// Out of file handles, an accept fails at once for as long as it lasts: wait, longer each time.
constexpr auto kFirstAcceptPause = 50ms;
constexpr auto kLastAcceptPause = 1000ms;

// Open connections, in all and by client address.
class ConnectionCount {
  public:
    ConnectionCount(std::size_t max, std::size_t perAddress) : max_(max), perAddress_(perAddress) {}

    bool TryTake(const std::string& address) {
        std::lock_guard lock(mutex_);
        if (total_ >= max_) return false;
        auto it = byAddress_.try_emplace(address, 0).first;
        if (it->second >= perAddress_) {
            if (it->second == 0) byAddress_.erase(it);
            return false;
        }
        ++it->second;
        ++total_;
        return true;
    }

    void Give(const std::string& address) {
        std::lock_guard lock(mutex_);
        --total_;
        auto it = byAddress_.find(address);
        if (it != byAddress_.end() && --it->second == 0) byAddress_.erase(it);
    }

  private:
    const std::size_t max_;
    const std::size_t perAddress_;
    std::mutex mutex_;
    std::size_t total_ = 0;
    std::map<std::string, std::size_t> byAddress_;
};

// What every connection of one server shares.
struct Shared {
    WebApp& app;
    ConnectionOptions options;
    ConnectionCount count;
    net::thread_pool* sessionPool = nullptr;
};

class Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection(tcp::socket&& socket, std::string address, Shared& shared)
        : stream_(std::move(socket)), address_(std::move(address)), shared_(shared) {}
    ~Connection() { shared_.count.Give(address_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void Run() {
        net::dispatch(stream_.get_executor(),
                      beast::bind_front_handler(&Connection::readHeader, shared_from_this()));
    }

  private:
    const ConnectionOptions& options() const { return shared_.options; }

    void readHeader() {
        parser_.emplace();
        parser_->header_limit(kHeaderLimit);
        // A declared length is judged once the target and the sender are known, not by the
        // parser as it reads the header. (No limit at all would refuse every length: the
        // parser compares a length with an empty limit as larger.)
        parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
        admission_ = {};
        version_ = 11;
        keepAlive_ = false;
        headRequest_ = false;
        stream_.expires_after(options().headerTimeout);
        bhttp::async_read_header(
            stream_, buffer_, *parser_,
            beast::bind_front_handler(&Connection::onHeader, shared_from_this()));
    }

    void onHeader(beast::error_code ec, std::size_t) {
        if (ec == bhttp::error::end_of_stream) return close();
        if (ec) return fail(ec);
        stream_.expires_never();
        auto& req = parser_->get();
        version_ = req.version();
        // A body whose last coding is not "chunked" has no end the server could find: what
        // follows would be read as another request.
        if (req.count(bhttp::field::transfer_encoding) > 0 && !parser_->chunked()) {
            return refuse(WebApp::ConnectionRefusal(400));
        }
        request_ = HttpRequest{};
        request_.method = std::string(req.method_string());
        request_.target = std::string(req.target());
        request_.cookie = std::string(req[bhttp::field::cookie]);
        request_.token = std::string(req["X-Velmora-Token"]);
        request_.contentType = std::string(req[bhttp::field::content_type]);
        request_.acceptEncoding = std::string(req[bhttp::field::accept_encoding]);
        request_.ifNoneMatch = std::string(req[bhttp::field::if_none_match]);
        // Twice means a proxy that appended to what the browser sent: neither is the proxy's.
        if (const auto& name = shared_.app.ProxyUserHeader();
            !name.empty() && req.count(name) == 1) {
            request_.proxyUser = std::string(req[name]);
        }
        std::optional<std::uint64_t> declared;
        if (auto n = parser_->content_length()) declared = *n;
        admission_ = shared_.app.Admit(request_, declared);
        if (admission_.refusal) return refuse(std::move(*admission_.refusal));
        parser_->body_limit(admission_.bodyLimit);
        readBody();
    }

    // The body in steps, each with its own time limit: a slow upload that keeps coming is
    // never cut, a stalled one is.
    void readBody() {
        if (parser_->is_done()) return onRequest();
        stream_.expires_after(options().bodyIdleTimeout);
        bhttp::async_read_some(
            stream_, buffer_, *parser_,
            beast::bind_front_handler(&Connection::onBodyPart, shared_from_this()));
    }

    void onBodyPart(beast::error_code ec, std::size_t) {
        if (ec) return fail(ec);
        readBody();
    }

    void fail(beast::error_code ec) {
        if (ec == bhttp::error::body_limit) {
            return refuse(
                WebApp::ConnectionRefusal(413, admission_.rightToLeft, admission_.upload));
        }
        if (ec == bhttp::error::header_limit) return refuse(WebApp::ConnectionRefusal(431));
        if (ec.category() == bhttp::make_error_code(bhttp::error::end_of_stream).category()) {
            return refuse(WebApp::ConnectionRefusal(400));
        }
        close();  // timeouts (the stream has closed the socket), resets: nothing to tell
    }

    void onRequest() {
        // No time limit while the answer is being made: a long handler's answer is still
        // written.
        stream_.expires_never();
        auto& req = parser_->get();
        request_.body = std::move(req.body());
        keepAlive_ = req.keep_alive();
        headRequest_ = req.method() == bhttp::verb::head;
        if (WebApp::IsSessionWork(request_.target) && shared_.sessionPool) {
            net::post(*shared_.sessionPool, [self = shared_from_this()] {
                auto out = std::make_shared<Handled>(self->handle());
                net::post(self->stream_.get_executor(),
                          [self, out] { self->answer(std::move(out->response), out->millis); });
            });
        } else {
            auto out = handle();
            answer(std::move(out.response), out.millis);
        }
    }

    struct Handled {
        HttpResponse response;
        double millis = 0;
    };

    Handled handle() {
        auto started = std::chrono::steady_clock::now();
        Handled out;
        out.response = shared_.app.Handle(request_, address_);
        out.millis =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                .count();
        return out;
    }

    // An answer of the connection itself; the connection closes after it.
    void refuse(HttpResponse response) {
        keepAlive_ = false;
        headRequest_ = false;
        lingerAfterAnswer_ = true;
        answer(std::move(response), std::nullopt);
    }

    void answer(HttpResponse out, std::optional<double> millis) {
        auto& res = response_.emplace();
        res.version(version_);
        res.result(static_cast<unsigned>(out.status));
        res.set(bhttp::field::server, "Velmora");
        if (!out.contentType.empty()) res.set(bhttp::field::content_type, out.contentType);
        for (auto& [k, v] : out.headers) res.insert(k, v);
        if (options().serverTiming && millis) {
            res.set("Server-Timing", "app;dur=" + std::to_string(*millis));
        }
        res.body() = std::move(out.body);
        res.keep_alive(keepAlive_);
        res.prepare_payload();
        if (headRequest_) res.body().clear();
        serializer_.emplace(res);
        writeSome();
    }

    // The answer in steps, each with its own time limit, as the body.
    void writeSome() {
        stream_.expires_after(options().writeIdleTimeout);
        bhttp::async_write_some(
            stream_, *serializer_,
            beast::bind_front_handler(&Connection::onWritten, shared_from_this()));
    }

    void onWritten(beast::error_code ec, std::size_t) {
        if (ec) return close();
        if (!serializer_->is_done()) return writeSome();
        stream_.expires_never();
        bool keepAlive = response_->keep_alive();
        serializer_.reset();
        response_.reset();
        if (lingerAfterAnswer_) return linger();
        if (!keepAlive) return close();
        readHeader();
    }

    void linger() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        stream_.expires_after(kLinger);
        drain();
    }

    void drain() {
        buffer_.clear();
        stream_.async_read_some(buffer_.prepare(16 * 1024),
                                [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                    if (!ec) self->drain();
                                });
    }

    void close() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    }

    beast::tcp_stream stream_;
    const std::string address_;
    Shared& shared_;
    beast::flat_buffer buffer_;
    std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
    HttpRequest request_;
    Admission admission_;
    unsigned version_ = 11;
    bool keepAlive_ = false;
    bool headRequest_ = false;
    bool lingerAfterAnswer_ = false;
    std::optional<bhttp::response<bhttp::string_body>> response_;
    std::optional<bhttp::response_serializer<bhttp::string_body>> serializer_;
};

}  // namespace

struct HttpServer::Impl {
    ListenOptions options;
    SessionManager& sessions;
    // Declared before the io_context and the pool: connections, which both may still hold
    // when they go, give their place back here.
    Shared shared;
    net::io_context ioc;
    // Destroyed before the io_context: its queued work holds connections on that context.
    std::optional<net::thread_pool> sessionPool;
    net::strand<net::io_context::executor_type> acceptStrand{net::make_strand(ioc)};
    tcp::acceptor acceptor{acceptStrand};
    net::steady_timer acceptPause{acceptStrand};
    std::chrono::milliseconds nextPause = kFirstAcceptPause;
    net::steady_timer sweeper{ioc};
    std::vector<std::thread> threads;
    std::uint16_t port = 0;
    std::mutex mutex;
    std::condition_variable stopped;
    bool running = false;

    Impl(ListenOptions o, WebApp& a, SessionManager& s)
        : options(std::move(o)),
          sessions(s),
          shared{a, options.connection,
                 ConnectionCount(
                     std::max<std::size_t>(1, options.connection.maxConnections),
                     std::max<std::size_t>(1, options.connection.maxConnectionsPerAddress))} {}

    void accept() {
        acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket s) {
            if (!acceptor.is_open()) return;
            if (ec && ec != net::error::connection_aborted) return pauseAccepting(ec);
            nextPause = kFirstAcceptPause;
            if (!ec) admit(std::move(s));
            accept();
        });
    }

    void pauseAccepting(const beast::error_code& ec) {
        if (nextPause == kFirstAcceptPause) {
            ServerLog("cannot accept connections (" + ec.message() + "): trying again shortly");
        }
        acceptPause.expires_after(nextPause);
        nextPause = std::min<std::chrono::milliseconds>(nextPause * 2, kLastAcceptPause);
        acceptPause.async_wait([this](beast::error_code e) {
            if (e || !acceptor.is_open()) return;
            accept();
        });
    }

    // Over a cap the socket is closed as it goes: nothing is read from it.
    void admit(tcp::socket socket) {
        beast::error_code ec;
        auto peer = socket.remote_endpoint(ec);
        if (ec) return;
        auto address = HttpServer::ClientAddressText(peer.address().to_string());
        if (!shared.count.TryTake(address)) return;
        std::make_shared<Connection>(std::move(socket), std::move(address), shared)->Run();
    }

    void sweep() {
        sweeper.expires_after(kSweepEvery);
        sweeper.async_wait([this](beast::error_code ec) {
            if (ec) return;
            sessions.EndIdle();
            sweep();
        });
    }

    void open(const tcp::endpoint& ep, bool dualStack) {
        acceptor.open(ep.protocol());
        acceptor.set_option(net::socket_base::reuse_address(true));
        if (dualStack) acceptor.set_option(net::ip::v6_only(false));
        acceptor.bind(ep);
        acceptor.listen(net::socket_base::max_listen_connections);
    }
};

HttpServer::HttpServer(ListenOptions options, WebApp& app, SessionManager& sessions)
    : impl_(std::make_unique<Impl>(std::move(options), app, sessions)) {}

HttpServer::~HttpServer() {
    Stop();
}

std::string HttpServer::ClientAddressText(const std::string& address) {
    beast::error_code ec;
    auto a = net::ip::make_address(address, ec);
    if (ec) return "127.0.0.1";
    if (a.is_v6() && a.to_v6().is_v4_mapped()) {
        return net::ip::make_address_v4(net::ip::v4_mapped, a.to_v6()).to_string();
    }
    return a.to_string();
}

void HttpServer::Start() {
    auto& d = *impl_;
    if (d.options.address.empty()) {
        try {
            d.open(tcp::endpoint(net::ip::address_v6::any(), d.options.port), true);
        } catch (const std::exception&) {
            // No IPv6 on this machine: IPv4 alone.
            beast::error_code ignored;
            d.acceptor.close(ignored);
            d.open(tcp::endpoint(net::ip::address_v4::any(), d.options.port), false);
        }
    } else {
        d.open(tcp::endpoint(net::ip::make_address(d.options.address), d.options.port), false);
    }
    d.port = d.acceptor.local_endpoint().port();
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    unsigned sessionThreads = d.options.connection.sessionThreads
                                  ? d.options.connection.sessionThreads
                                  : std::max(8u, 4 * cores);
    d.sessionPool.emplace(sessionThreads);
    d.shared.sessionPool = &*d.sessionPool;
    net::post(d.acceptStrand, [&d] { d.accept(); });
    d.sweep();
    unsigned n = d.options.threads ? d.options.threads : std::max(2u, cores);
    d.running = true;
    for (unsigned i = 0; i < n; ++i) d.threads.emplace_back([&d] { d.ioc.run(); });
}

std::uint16_t HttpServer::Port() const {
    return impl_->port;
}

void HttpServer::Wait() {
    std::unique_lock lock(impl_->mutex);
    impl_->stopped.wait(lock, [this] { return !impl_->running; });
}

void HttpServer::Stop() {
    auto& d = *impl_;
    {
        std::lock_guard lock(d.mutex);
        if (!d.running && d.threads.empty()) return;
    }
    d.ioc.stop();
    for (auto& t : d.threads) {
        if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
    }
    d.threads.clear();
    // Handlers still running finish; what waits for a session thread is dropped.
    if (d.sessionPool) {
        d.sessionPool->stop();
        d.sessionPool->join();
    }
    beast::error_code ec;
    d.acceptor.close(ec);
    d.acceptPause.cancel();
    d.sweeper.cancel();
    {
        std::lock_guard lock(d.mutex);
        d.running = false;
    }
    d.stopped.notify_all();
}

}  // namespace velmora::http
