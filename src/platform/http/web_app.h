#pragma once

// What the server answers to one HTTP request, apart from the sockets: the page, the
// client's files, the button pictures, and the session API.

#include <cstddef>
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
};

class WebApp {
  public:
    WebApp(WebAppConfig config, SessionManager& sessions);

    HttpResponse Handle(const HttpRequest& request, const std::string& clientAddress);

    // Largest body of an event request, and of a file upload.
    static constexpr std::size_t kMaxEventBody = 1024 * 1024;
    static constexpr std::size_t kMaxUploadBody = 16 * 1024 * 1024;
    static std::size_t BodyLimit(const std::string& target);
    static constexpr const char* kCookieName = "velmora_sid";

    // A file under root named by a URL path, or nullopt when the path could leave root,
    // names something that is not a regular file, or has a type we do not serve.
    static std::optional<std::filesystem::path> ResolveStatic(const std::filesystem::path& root,
                                                              const std::string& urlPath);
    static std::string ContentType(const std::filesystem::path& file);
    static std::string CookieValue(const std::string& cookieHeader, const std::string& name);
    // Whether an Accept-Encoding header takes gzip.
    static bool AcceptsGzip(const std::string& acceptEncoding);
    // Whether an If-None-Match header names the entity tag (or any, "*").
    static bool EntityTagMatches(const std::string& ifNoneMatch, const std::string& etag);

  private:
    HttpResponse page(const HttpRequest& request, const std::string& clientAddress);
    HttpResponse staticFile(const std::filesystem::path& root, const std::string& rest,
                            const HttpRequest& request) const;
    bool pageRightToLeft(const HttpRequest& request, const std::string& clientAddress);
    HttpResponse start(const HttpRequest& request, const std::string& clientAddress);
    HttpResponse event(const HttpRequest& request);
    HttpResponse upload(const HttpRequest& request);
    HttpResponse sessionFile(const HttpRequest& request, const std::string& name);
    std::shared_ptr<Session> sessionOf(const HttpRequest& request);
    HttpResponse fromReply(const Reply& reply, const std::string& sessionId);

    WebAppConfig config_;
    SessionManager& sessions_;
};

std::string HtmlEscape(const std::string& text);

}  // namespace velmora::http
