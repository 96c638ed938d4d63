#pragma once

// What the server answers to one HTTP request, apart from the sockets: the page, the
// client's files, the button pictures, and the session API.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/http/session_manager.h"

namespace velmora::http {

struct HttpRequest {
    std::string method;
    std::string target;  // path and query as sent
    std::string body;
    std::string cookie;  // the Cookie header
    std::string token;   // the X-Velmora-Token header
    std::string contentType;
    std::string acceptEncoding;  // the Accept-Encoding header
    std::string ifNoneMatch;     // the If-None-Match header
    std::string proxyUser;       // the configured user header of a trusted proxy, as sent
};

struct HttpResponse {
    int status = 200;
    std::string contentType;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

struct WebAppConfig {
    std::filesystem::path programFolder;  // web/ and imgs/ are served from here
    std::string pageTitle;
    // What the page says while the server cannot be reached.
    std::string connectionErrorText = "Connection Error";
    std::string retryingText = "Retrying...";
    // Whether a new session of that client address starts right to left: the page is sent
    // with the style sheet of its direction. Unset: left to right.
    std::function<bool(const std::string& clientAddress)> rightToLeftFor;
    // The site is served over HTTPS (by a proxy in front): the session cookie is Secure and
    // bound to this host (the "__Host-" prefix).
    bool servedOverHttps = false;
    // The reverse proxies (socket addresses) whose userHeader names the account they
    // authenticated; from any other peer the header is ignored. Either empty: none is trusted.
    std::vector<std::string> trustedProxies;
    std::string proxyUserHeader;
};

// What the connection does with a request once its header has come, before any of its body:
// read a body up to bodyLimit, or send the refusal at once and read nothing more.
struct Admission {
    std::size_t bodyLimit = 0;
    std::optional<HttpResponse> refusal;
    // The language of the page, when the request names its session (for the connection's
    // own answers).
    bool rightToLeft = false;
    bool upload = false;
};

class WebApp {
  public:
    WebApp(WebAppConfig config, SessionManager& sessions);

    HttpResponse Handle(const HttpRequest& request, const std::string& clientAddress);
    // Decides on a request from its header alone (request.body is empty): a body is read
    // only for a request whose session and token check out where it needs them.
    Admission Admit(const HttpRequest& head, std::optional<std::uint64_t> declaredLength);
    // Requests that run session code, on the session threads; the rest (the page, static
    // files) are answered on the network threads.
    static bool IsSessionWork(const std::string& target);
    // The answers of the connection layer itself: 400 malformed, 413 too large, 431 header
    // too large; with the headers every answer carries.
    static HttpResponse ConnectionRefusal(int status, bool rightToLeft = false,
                                          bool upload = false);
    // The security headers every answer carries (a policy already set is kept).
    static void AddSecurityHeaders(HttpResponse& response);

    // Largest body of an event request, and of a file upload.
    static constexpr std::size_t kMaxEventBody = 1024 * 1024;
    static constexpr std::size_t kMaxUploadBody = 16 * 1024 * 1024;
    static std::size_t BodyLimit(const std::string& target);
    static constexpr const char* kCookieName = "velmora_sid";
    static constexpr const char* kSecureCookieName = "__Host-velmora_sid";
    const char* CookieName() const;
    // The header a trusted proxy names the user in; empty when no proxy is trusted.
    const std::string& ProxyUserHeader() const { return config_.proxyUserHeader; }

    // A file under root named by a URL path, or nullopt when the path could leave root,
    // names something that is not a regular file, or has a type we do not serve.
    static std::optional<std::filesystem::path> ResolveStatic(const std::filesystem::path& root,
                                                              const std::string& urlPath);
    static std::string ContentType(const std::filesystem::path& file);
    // The first value of a cookie; CookieValues: every value of that name, in order.
    static std::string CookieValue(const std::string& cookieHeader, const std::string& name);
    // Whether an Accept-Encoding header takes gzip.
    static bool AcceptsGzip(const std::string& acceptEncoding);
    // Whether an If-None-Match header names the entity tag (or any, "*").
    static bool EntityTagMatches(const std::string& ifNoneMatch, const std::string& etag);
    static std::vector<std::string> CookieValues(const std::string& cookieHeader,
                                                 const std::string& name);

  private:
    HttpResponse page(const HttpRequest& request, const std::string& clientAddress);
    HttpResponse staticFile(const std::filesystem::path& root, const std::string& rest,
                            const HttpRequest& request) const;
    bool pageRightToLeft(const HttpRequest& request, const std::string& clientAddress);
    HttpResponse start(const HttpRequest& request, const std::string& clientAddress);
    HttpResponse event(const HttpRequest& request);
    HttpResponse upload(const HttpRequest& request);
    HttpResponse sessionFile(const HttpRequest& request, const std::string& name);
    HttpResponse sessionPicture(const HttpRequest& request, const std::string& token);
    std::vector<std::shared_ptr<Session>> cookieSessions(const HttpRequest& request);
    std::shared_ptr<Session> sessionOf(const HttpRequest& request);
    std::shared_ptr<Session> tokenSession(const HttpRequest& request, HttpResponse& refusal);
    std::string cookieHeader(const std::string& id) const;
    std::string expiredCookieHeader() const;
    HttpResponse fromReply(const Reply& reply, const std::string& sessionId);

    WebAppConfig config_;
    SessionManager& sessions_;
};

std::string HtmlEscape(const std::string& text);

}  // namespace velmora::http
