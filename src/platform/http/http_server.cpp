#include "platform/http/http_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/version.hpp>

#include <condition_variable>
#include <mutex>

#include "platform/log.h"

namespace velmora::http {

namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr auto kReadTimeout = std::chrono::seconds(60);
constexpr auto kSweepEvery = std::chrono::seconds(30);

class Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection(tcp::socket&& socket, WebApp& app) : stream_(std::move(socket)), app_(app) {}

    void Run() {
        beast::error_code ec;
        auto peer = stream_.socket().remote_endpoint(ec);
        address_ = ec ? "127.0.0.1" : HttpServer::ClientAddressText(peer.address().to_string());
        net::dispatch(stream_.get_executor(),
                      beast::bind_front_handler(&Connection::readHeader, shared_from_this()));
    }

  private:
    void readHeader() {
        parser_.emplace();
        parser_->header_limit(16 * 1024);
        stream_.expires_after(kReadTimeout);
        bhttp::async_read_header(
            stream_, buffer_, *parser_,
            beast::bind_front_handler(&Connection::onHeader, shared_from_this()));
    }

    void onHeader(beast::error_code ec, std::size_t) {
        if (ec == bhttp::error::end_of_stream) return close();
        if (ec) return fail(ec);
        parser_->body_limit(WebApp::BodyLimit(std::string(parser_->get().target())));
        bhttp::async_read(stream_, buffer_, *parser_,
                          beast::bind_front_handler(&Connection::onRead, shared_from_this()));
    }

    void fail(beast::error_code ec) {
        if (ec == bhttp::error::body_limit) return answerAndClose(413, "Request too large");
        if (ec == bhttp::error::header_limit) return answerAndClose(431, "Header too large");
        if (ec.category() == bhttp::make_error_code(bhttp::error::end_of_stream).category() ||
            ec == bhttp::error::bad_target || ec == bhttp::error::bad_method) {
            return answerAndClose(400, "Malformed request");
        }
        close();  // timeouts, resets: nothing to tell
    }

    void answerAndClose(int status, const char* text) {
        auto res = std::make_shared<bhttp::response<bhttp::string_body>>();
        res->result(static_cast<unsigned>(status));
        res->set(bhttp::field::content_type, "application/json; charset=utf-8");
        res->body() = std::string(R"({"ok":false,"code":"bad-request","error":")") + text + "\"}";
        res->keep_alive(false);
        res->prepare_payload();
        bhttp::async_write(
            stream_, *res,
            [self = shared_from_this(), res](beast::error_code, std::size_t) { self->close(); });
    }

    void onRead(beast::error_code ec, std::size_t) {
        if (ec) return fail(ec);
        auto& req = parser_->get();
        HttpRequest in;
        in.method = std::string(req.method_string());
        in.target = std::string(req.target());
        in.body = std::move(req.body());
        in.cookie = std::string(req[bhttp::field::cookie]);
        in.token = std::string(req["X-Velmora-Token"]);
        in.contentType = std::string(req[bhttp::field::content_type]);
        in.acceptEncoding = std::string(req[bhttp::field::accept_encoding]);
        in.ifNoneMatch = std::string(req[bhttp::field::if_none_match]);
        auto started = std::chrono::steady_clock::now();
        HttpResponse out = app_.Handle(in, address_);
        auto took =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started);

        auto res = std::make_shared<bhttp::response<bhttp::string_body>>();
        res->version(req.version());
        res->result(static_cast<unsigned>(out.status));
        res->set(bhttp::field::server, "Velmora");
        if (!out.contentType.empty()) res->set(bhttp::field::content_type, out.contentType);
        for (auto& [k, v] : out.headers) res->insert(k, v);
        res->set("Server-Timing", "app;dur=" + std::to_string(took.count()));
        bool head = req.method() == bhttp::verb::head;
        res->body() = std::move(out.body);
        res->keep_alive(req.keep_alive());
        res->prepare_payload();
        if (head) res->body().clear();
        bhttp::async_write(stream_, *res,
                           [self = shared_from_this(), res](beast::error_code e, std::size_t) {
                               if (e || !res->keep_alive()) return self->close();
                               self->readHeader();
                           });
    }

    void close() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
    WebApp& app_;
    std::string address_;
};

}  // namespace

struct HttpServer::Impl {
    ListenOptions options;
    WebApp& app;
    SessionManager& sessions;
    net::io_context ioc;
    tcp::acceptor acceptor{ioc};
    net::steady_timer sweeper{ioc};
    std::vector<std::thread> threads;
    std::uint16_t port = 0;
    std::mutex mutex;
    std::condition_variable stopped;
    bool running = false;

    Impl(ListenOptions o, WebApp& a, SessionManager& s)
        : options(std::move(o)), app(a), sessions(s) {}

    void accept() {
        acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket s) {
            if (!acceptor.is_open()) return;
            if (!ec) std::make_shared<Connection>(std::move(s), app)->Run();
            accept();
        });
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
    d.accept();
    d.sweep();
    unsigned n =
        d.options.threads ? d.options.threads : std::max(2u, std::thread::hardware_concurrency());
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
    net::post(d.ioc, [&d] {
        beast::error_code ec;
        d.acceptor.close(ec);
        d.sweeper.cancel();
    });
    d.ioc.stop();
    for (auto& t : d.threads) {
        if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
    }
    d.threads.clear();
    {
        std::lock_guard lock(d.mutex);
        d.running = false;
    }
    d.stopped.notify_all();
}

}  // namespace velmora::http
