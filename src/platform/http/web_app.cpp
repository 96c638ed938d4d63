/*
 * Answers the browser's HTTP requests: the page, its static files, a session's own files and the
 * JSON calls that drive a session. Admit judges a request by its header before the body is read;
 * Handle then routes it by method and path and turns exceptions into a plain 500. The cookie leads
 * to the session, and events and uploads must also carry the page's token. What a session replies
 * goes through fromReply, which keeps the cookie in step with the session's id. Both ways out add
 * the security headers.
 */
#include "platform/http/web_app.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>

#include <boost/asio/ip/address.hpp>

#include "platform/log.h"
#include "platform/text/utf8.h"

namespace velmora::http {

namespace fs = std::filesystem;
using ui::Json;

namespace {

// No inline script or style anywhere; every script, style sheet and picture is our own.
constexpr const char* kPagePolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src 'self'; frame-src 'self'; object-src 'none'; base-uri 'none'; "
    "form-action 'none'; frame-ancestors 'none'";
// A session's PDF is shown by the browser's own viewer inside our page. Chromium's viewer
// does not run in a sandboxed document, so a PDF gets no sandbox; it runs no script of ours.
constexpr const char* kPdfPolicy = "frame-ancestors 'self'";
// Anything else of a session's folder is sandboxed: no script, no origin of ours.
constexpr const char* kFilePolicy =
    "sandbox; default-src 'none'; img-src 'self'; style-src 'unsafe-inline'; "
    "frame-ancestors 'self'";
// What the server writes to a session's folder: reports and pictures. Nothing else is served
// from it, whatever its name.
constexpr const char* kSessionFileTypes[] = {"application/pdf", "image/png", "image/jpeg",
                                             "image/gif", "image/bmp"};

HttpResponse json(int status, const Json& body) {
    HttpResponse r;
    r.status = status;
    r.contentType = "application/json; charset=utf-8";
    // Text that is not valid UTF-8 gets replacement characters; with the default handler dump
    // would throw and the whole answer would be lost.
    r.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    r.headers.emplace_back("Cache-Control", "no-store");
    return r;
}

HttpResponse failure(int status, const std::string& code, const std::string& text) {
    return json(status, {{"ok", false}, {"code", code}, {"error", text}});
}

// A validator that changes whenever the file does; each encoding has its own.
std::string entityTag(const fs::path& file, bool gzipped) {
    std::error_code ec;
    auto size = fs::file_size(file, ec);
    auto time = fs::last_write_time(file, ec).time_since_epoch().count();
    std::ostringstream tag;
    // Size and time are in hexadecimal, so a file of 4096 bytes gives a tag that begins "1000-.
    // The quotes are part of the tag, and EntityTagMatches compares them too.
    tag << '"' << std::hex << size << '-' << static_cast<unsigned long long>(time)
        << (gzipped ? "-gz" : "") << '"';
    return tag.str();
}

bool readFile(const fs::path& file, std::string& out) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

std::string pathOf(const std::string& target) {
    return target.substr(0, target.find('?'));
}

// The first pair with that key wins, and only its value is decoded: for
// "/api/upload?form=3&name=a%20b" the key "name" gives "a b". A missing key and an empty value
// both give an empty text, so callers cannot tell them apart.
std::string queryValue(const std::string& target, const std::string& key) {
    auto q = target.find('?');
    if (q == std::string::npos) return {};
    std::istringstream in(target.substr(q + 1));
    std::string pair;
    while (std::getline(in, pair, '&')) {
        auto eq = pair.find('=');
        if (eq != std::string::npos && pair.substr(0, eq) == key)
            return text::PercentDecode(pair.substr(eq + 1), true);
    }
    return {};
}

HttpResponse expiredSession() {
    return failure(401, "expired", "The session has ended");
}

HttpResponse foreignToken() {
    return failure(403, "bad-token", "The request does not belong to this page");
}

}  // namespace

// Escapes both kinds of quote as well, so the result fits in element text and in a quoted
// attribute. Each character of the input is looked at once, so the ampersands written here are not
// escaped again.
std::string HtmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

WebApp::WebApp(WebAppConfig config, SessionManager& sessions)
    : config_(std::move(config)), sessions_(sessions) {
    // Written as the listener writes a peer, so that the comparison is of one spelling; an
    // entry that is no address trusts nothing rather than something it was not meant to.
    std::vector<std::string> proxies;
    for (const auto& entry : config_.trustedProxies) {
        boost::system::error_code ec;
        auto a = boost::asio::ip::make_address(entry, ec);
        if (ec) {
            ServerLog("trusted proxy ignored, not an address: " + LogValue(entry));
            continue;
        }
        if (a.is_v6() && a.to_v6().is_v4_mapped()) {
            a = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, a.to_v6());
        }
        proxies.push_back(a.to_string());
    }
    config_.trustedProxies = std::move(proxies);
    // The proxy list and the header name work only as a pair. If either is empty, these two lines
    // leave both empty, and start then trusts no peer.
    if (config_.trustedProxies.empty()) config_.proxyUserHeader.clear();
    if (config_.proxyUserHeader.empty()) config_.trustedProxies.clear();
}

std::size_t WebApp::BodyLimit(const std::string& target) {
    // The query is cut off before comparing, because an upload carries its form, component and
    // name there.
    return pathOf(target) == "/api/upload" ? kMaxUploadBody : kMaxEventBody;
}

bool WebApp::IsSessionWork(const std::string& target) {
    return target.rfind("/api/", 0) == 0;
}

const char* WebApp::CookieName() const {
    return config_.servedOverHttps ? kSecureCookieName : kCookieName;
}

// HttpOnly keeps the id from page scripts, and SameSite=Strict keeps browsers from sending it with
// requests that come from other sites. Secure is added only under HTTPS.
std::string WebApp::cookieHeader(const std::string& id) const {
    return std::string(CookieName()) + "=" + id + "; Path=/; " +
           (config_.servedOverHttps ? "Secure; " : "") + "HttpOnly; SameSite=Strict";
}

// A browser drops a cookie only when name and path match the stored one, so this is built from the
// same text as the cookie that set it.
std::string WebApp::expiredCookieHeader() const {
    return cookieHeader("") + "; Max-Age=0";
}

void WebApp::AddSecurityHeaders(HttpResponse& r) {
    // A response that brings its own policy keeps it alone. Browsers enforce all the policies they
    // receive together, so adding the page's policy would tighten the one chosen for a session's
    // PDF or picture.
    bool hasPolicy = std::any_of(r.headers.begin(), r.headers.end(),
                                 [](auto& h) { return h.first == "Content-Security-Policy"; });
    if (!hasPolicy) r.headers.emplace_back("Content-Security-Policy", kPagePolicy);
    r.headers.emplace_back("X-Content-Type-Options", "nosniff");
    r.headers.emplace_back("Referrer-Policy", "no-referrer");
}

HttpResponse WebApp::ConnectionRefusal(int status, bool rtl, bool upload) {
    HttpResponse r;
    switch (status) {
        case 413:
            if (upload) {
                r = failure(413, "too-large",
                            rtl ? "الملف أكبر من المسموح به" : "The file is larger than allowed");
            } else {
                r = failure(
                    413, "too-large",
                    rtl ? "الطلب أكبر من المسموح به" : "The request is larger than allowed");
            }
            break;
        case 431:
            r = failure(431, "bad-request",
                        rtl ? "ترويسة الطلب أكبر من المسموح بها"
                            : "The request header is larger than allowed");
            break;
        // Any other status is answered as 400, whatever number was passed in.
        default:
            r = failure(400, "bad-request", rtl ? "الطلب غير صالح" : "The request is not valid");
    }
    AddSecurityHeaders(r);
    return r;
}

// Decides from the header alone whether the body may be read and how long it may be. Only uploads
// and events need a session here; /api/start passes because it is the call that creates one. An
// empty refusal means that reading may go on.
Admission WebApp::Admit(const HttpRequest& head, std::optional<std::uint64_t> declaredLength) {
    Admission a;
    std::string path = pathOf(head.target);
    a.upload = head.method == "POST" && path == "/api/upload";
    a.bodyLimit = BodyLimit(head.target);
    if (head.method == "POST" && (a.upload || path == "/api/event")) {
        // Nobody's body is read before the sender is known to hold the page's session.
        HttpResponse refusal;
        auto session = tokenSession(head, refusal);
        if (!session) {
            // This refusal does not pass through Handle, so it gets its headers here.
            // ConnectionRefusal adds them by itself.
            AddSecurityHeaders(refusal);
            a.refusal = std::move(refusal);
            return a;
        }
        a.rightToLeft = session->PageRightToLeft();
    }
    // Without a declared length nothing can be judged yet; the caller still receives bodyLimit.
    if (declaredLength && *declaredLength > a.bodyLimit) {
        a.refusal = ConnectionRefusal(413, a.rightToLeft, a.upload);
    }
    return a;
}

std::string WebApp::ContentType(const fs::path& file) {
    static const std::pair<const char*, const char*> types[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".gif", "image/gif"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".pdf", "application/pdf"},
        {".bmp", "image/bmp"},
    };
    // Only the last extension counts, in any case of letters: "A.PDF" is a PDF, while "app.js.gz"
    // ends in ".gz", which is not in the table. The empty result for unknown types also makes
    // ResolveStatic refuse the file.
    std::string ext = text::ToLowerAscii(file.extension().string());
    for (auto& [e, t] : types) {
        if (ext == e) return t;
    }
    return {};
}

// Turns the rest of a URL path into a real file under root, or nothing. The name is checked as
// text first, then the disk is asked, and last the resolved file is compared with the resolved
// root.
std::optional<fs::path> WebApp::ResolveStatic(const fs::path& root, const std::string& urlPath) {
    if (urlPath.empty() || urlPath.size() > 512) return std::nullopt;
    // Plain names only: no escapes, no back-slashes, no empty, "." or ".." segments.
    for (char c : urlPath) {
        // The percent sign is not among the allowed characters, so an encoded name is refused
        // rather than decoded. The cast matters because isalnum is undefined for negative values.
        bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '.' || c == '-' ||
                  c == '_';
        if (!ok) return std::nullopt;
    }
    std::istringstream in(urlPath);
    std::string segment;
    fs::path rel;
    while (std::getline(in, segment, '/')) {
        // An empty segment comes from a leading or doubled slash. Names that begin with a dot are
        // refused too, which keeps hidden files from being served.
        if (segment.empty() || segment == "." || segment == ".." || segment[0] == '.') {
            return std::nullopt;
        }
        rel /= segment;
    }
    // getline gives no last empty segment for "a.css/", so the loop above would take it for
    // "a.css".
    if (urlPath.back() == '/') return std::nullopt;
    if (ContentType(rel).empty()) return std::nullopt;
    std::error_code ec;
    // canonical follows links and fails when the path does not exist, so base and file are both
    // real paths and can be compared.
    fs::path base = fs::canonical(root, ec);
    if (ec) return std::nullopt;
    fs::path file = fs::canonical(base / rel, ec);
    if (ec || !fs::is_regular_file(file, ec)) return std::nullopt;
    // A link inside the folder must not lead out of it.
    auto [b, f] = std::mismatch(base.begin(), base.end(), file.begin(), file.end());
    // Paths are compared by whole components, not by characters. With base /srv/web, the file
    // /srv/web2/a.css differs at the second name, so base is not used up and the file is refused.
    if (b != base.end()) return std::nullopt;
    return file;
}

bool WebApp::AcceptsGzip(const std::string& acceptEncoding) {
    // The q-value of gzip itself, else of "*"; absent means not accepted.
    std::optional<bool> gzip, any;
    std::istringstream in(acceptEncoding);
    std::string item;
    while (std::getline(in, item, ',')) {
        auto semi = item.find(';');
        std::string coding = text::ToLowerAscii(text::Trim(item.substr(0, semi)));
        bool refused = false;
        if (semi != std::string::npos) {
            std::string param = text::ToLowerAscii(text::Trim(item.substr(semi + 1)));
            param.erase(std::remove(param.begin(), param.end(), ' '), param.end());
            if (param.rfind("q=", 0) == 0) {
                std::string q = param.substr(2);
                // A weight made only of zeros and a dot refuses the coding: "0", "0.0" and "0.000"
                // do, "0.5" does not. An empty weight counts as acceptance.
                refused = !q.empty() && q.find_first_not_of("0.") == std::string::npos;
            }
        }
        if (coding == "gzip" || coding == "x-gzip") {
            gzip = !refused;
        } else if (coding == "*") {
            any = !refused;
        }
    }
    // The named coding outranks the wildcard wherever each stands in the list. For "gzip;q=0, *"
    // gzip is false and any is true, and the answer is no.
    return gzip ? *gzip : any.value_or(false);
}

// Looks through a comma-separated list, where "*" matches any tag. Dropping the W/ prefix makes
// W/"1000-5" equal to "1000-5"; the quotes stay on both sides.
bool WebApp::EntityTagMatches(const std::string& ifNoneMatch, const std::string& etag) {
    std::istringstream in(ifNoneMatch);
    std::string item;
    while (std::getline(in, item, ',')) {
        std::string t = text::TrimCopy(item);
        if (t == "*") return true;
        // If-None-Match compares weakly.
        if (t.rfind("W/", 0) == 0) t = t.substr(2);
        if (!t.empty() && t == etag) return true;
    }
    return false;
}

// Returns the values in header order: "a=1; b=2; a=3" gives "1" and "3" for the name "a". A part
// is split at its first equals sign, so a value may contain more of them.
std::vector<std::string> WebApp::CookieValues(const std::string& header, const std::string& name) {
    std::vector<std::string> values;
    std::size_t pos = 0;
    while (pos < header.size()) {
        auto end = header.find(';', pos);
        if (end == std::string::npos) end = header.size();
        std::string part = header.substr(pos, end - pos);
        auto b = part.find_first_not_of(' ');
        if (b != std::string::npos) part = part.substr(b);
        auto eq = part.find('=');
        if (eq != std::string::npos && part.substr(0, eq) == name) {
            values.push_back(part.substr(eq + 1));
        }
        pos = end + 1;
    }
    return values;
}

std::string WebApp::CookieValue(const std::string& header, const std::string& name) {
    auto values = CookieValues(header, name);
    return values.empty() ? std::string() : values.front();
}

HttpResponse WebApp::Handle(const HttpRequest& request, const std::string& clientAddress) {
    HttpResponse r;
    // An exception from a handler or a session ends here. Its message goes to the log only, and
    // the browser gets a general text.
    try {
        std::string path = pathOf(request.target);
        if (request.method == "GET" || request.method == "HEAD") {
            if (path == "/" || path == "/index.html") {
                r = page(request, clientAddress);
            } else if (path.rfind("/static/", 0) == 0) {
                // The number skips the prefix just matched, 8 characters for "/static/" and 6 for
                // "/imgs/": "/static/css/a.css" looks for "css/a.css" in the web folder.
                r = staticFile(config_.programFolder / "web", path.substr(8), request);
            } else if (path.rfind("/imgs/", 0) == 0) {
                r = staticFile(config_.programFolder / "imgs", path.substr(6), request);
            } else if (path == "/favicon.ico") {
                r.status = 204;  // the page has no icon of its own
            } else if (path.rfind(Session::kPictureUrl, 0) == 0) {
                r = sessionPicture(request,
                                   path.substr(std::string_view(Session::kPictureUrl).size()));
            } else if (path.rfind(Session::kCacheUrl, 0) == 0) {
                r = sessionFile(request, path.substr(std::string_view(Session::kCacheUrl).size()));
            } else {
                r = failure(404, "not-found", "Not found");
            }
        } else if (request.method == "POST") {
            // An HTML form on another site cannot send application/json, which matters for
            // /api/start because it asks for no token. The prefix test lets a charset follow.
            // Uploads are exempt, since their body is the file itself, and they need the token
            // instead.
            if (request.contentType.rfind("application/json", 0) != 0 && path != "/api/upload") {
                r = failure(415, "bad-request", "JSON expected");
            } else if (path == "/api/start") {
                r = start(request, clientAddress);
            } else if (path == "/api/event") {
                r = event(request);
            } else if (path == "/api/upload") {
                r = upload(request);
            } else {
                r = failure(404, "not-found", "Not found");
            }
        } else {
            r = failure(405, "bad-request", "Method not allowed");
        }
    } catch (const std::exception& e) {
        ServerLog("request failed: " + LogValue(e.what()));
        r = failure(500, "error", "The server could not answer this request");
    }
    AddSecurityHeaders(r);
    return r;
}

bool WebApp::pageRightToLeft(const HttpRequest& request, const std::string& clientAddress) {
    // The session's own direction comes first, so a reload keeps it. Without a single clear
    // session the configured rule for the address decides, and with no rule the page runs left to
    // right.
    if (auto session = sessionOf(request)) return session->PageRightToLeft();
    return config_.rightToLeftFor && config_.rightToLeftFor(clientAddress);
}

HttpResponse WebApp::page(const HttpRequest& request, const std::string& clientAddress) {
    std::string html;
    if (!readFile(config_.programFolder / "web" / "index.html", html)) {
        return failure(500, "error", "The browser client is missing");
    }
    // The page names the style sheet of its direction, so that only that one is loaded.
    const bool rtl = pageRightToLeft(request, clientAddress);
    const std::pair<std::string, std::string> marks[] = {
        {"{{TITLE}}", config_.pageTitle},
        {"{{CONNECTION_ERROR}}", config_.connectionErrorText},
        {"{{RETRYING}}", config_.retryingText},
        {"{{LANG}}", rtl ? "ar" : "en"},
        {"{{DIR}}", rtl ? "rtl" : "ltr"},
        {"{{BOOTSTRAP_CSS}}", rtl ? "bootstrap.rtl.min.css" : "bootstrap.min.css"}};
    for (auto& [mark, text] : marks) {
        auto escaped = HtmlEscape(text);
        for (auto p = html.find(mark); p != std::string::npos; p = html.find(mark, p)) {
            html.replace(p, mark.size(), escaped);
            // The search goes on after the inserted text. A value that contains its own mark would
            // otherwise be replaced again without end.
            p += escaped.size();
        }
    }
    HttpResponse r;
    r.contentType = "text/html; charset=utf-8";
    r.body = std::move(html);
    r.headers.emplace_back("Cache-Control", "no-store");
    return r;
}

HttpResponse WebApp::staticFile(const fs::path& root, const std::string& rest,
                                const HttpRequest& request) const {
    auto file = ResolveStatic(root, rest);
    if (!file) return failure(404, "not-found", "Not found");
    // The build lays a gzip copy beside each text file it pays to compress.
    fs::path gz = *file;
    gz += ".gz";
    std::error_code ec;
    // symlink_status does not follow links, so a link named like the gzip copy is not used.
    // ResolveStatic has checked only the plain file, and such a link could lead out of the folder.
    bool hasGzip = fs::is_regular_file(fs::symlink_status(gz, ec));
    bool gzipped = hasGzip && AcceptsGzip(request.acceptEncoding);
    HttpResponse r;
    std::string etag = entityTag(*file, gzipped);
    // With no-cache a browser may store the file but must ask again before using it, and the tag
    // lets that answer be a short 304.
    r.headers.emplace_back("Cache-Control", "no-cache");
    r.headers.emplace_back("ETag", etag);
    // Sent with the plain form too once a gzip copy exists, so that a shared cache does not hand
    // one encoding to a browser that needs the other.
    if (hasGzip) r.headers.emplace_back("Vary", "Accept-Encoding");
    if (EntityTagMatches(request.ifNoneMatch, etag)) {
        r.status = 304;
        return r;
    }
    if (!readFile(gzipped ? gz : *file, r.body)) return failure(404, "not-found", "Not found");
    // The type comes from the plain file's name; the compressed copy's name would give none.
    r.contentType = ContentType(*file);
    if (gzipped) r.headers.emplace_back("Content-Encoding", "gzip");
    return r;
}

// Several values of our cookie's name may come (one set for a sub-path or by a neighbouring
// host beside ours): every value that names a live session is a candidate.
std::vector<std::shared_ptr<Session>> WebApp::cookieSessions(const HttpRequest& request) {
    std::vector<std::shared_ptr<Session>> found;
    for (auto& id : CookieValues(request.cookie, CookieName())) {
        // Ids from RandomId have 32 characters, so a value of another length cannot name a session
        // and is skipped without taking the table's lock.
        if (id.size() != 32) continue;
        auto s = sessions_.Find(id);
        // The same id may come twice. It must count once, because sessionOf gives up when it sees
        // more than one candidate.
        if (s && std::find(found.begin(), found.end(), s) == found.end()) found.push_back(s);
    }
    return found;
}

// Without the page's token nothing tells candidates apart: a session only when exactly one.
std::shared_ptr<Session> WebApp::sessionOf(const HttpRequest& request) {
    auto found = cookieSessions(request);
    return found.size() == 1 ? found.front() : nullptr;
}

// With the page's token: the candidate that token belongs to.
std::shared_ptr<Session> WebApp::tokenSession(const HttpRequest& request, HttpResponse& refusal) {
    // The two refusals differ: 401 when no cookie names a live session, 403 when one does but the
    // token belongs to none of them.
    auto found = cookieSessions(request);
    if (found.empty()) {
        refusal = expiredSession();
        return nullptr;
    }
    for (auto& s : found) {
        if (SecureEquals(request.token, s->Token())) return s;
    }
    refusal = foreignToken();
    return nullptr;
}

// Turns a session's reply into the HTTP answer and its cookie. A restart outranks a new id: the
// session is ended and the cookie deleted. The id passed in must be the current one, as it is what
// the new cookie will hold.
HttpResponse WebApp::fromReply(const Reply& reply, const std::string& sessionId) {
    auto r = json(reply.status, reply.body);
    if (reply.restart) {
        sessions_.End(sessionId);
        r.headers.emplace_back("Set-Cookie", expiredCookieHeader());
    } else if (reply.newId) {
        r.headers.emplace_back("Set-Cookie", cookieHeader(sessionId));
    }
    return r;
}

namespace {

// The "setup" text of a start body; none when absent or not a plausible token.
std::optional<std::string> setupTokenOf(const std::string& body) {
    if (body.empty()) return std::nullopt;
    // With exceptions switched off, malformed text gives a discarded value instead of throwing. A
    // bad body then means only that there is no token, and the start goes on.
    Json j = Json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    auto it = j.find("setup");
    if (it == j.end() || !it->is_string()) return std::nullopt;
    auto value = it->get<std::string>();
    if (value.empty() || value.size() > 64) return std::nullopt;
    return value;
}

// What a trusted proxy says of the user: one line of printable text, else nothing.
std::string proxyUserOf(const std::string& value) {
    if (value.empty() || value.size() > 256) return {};
    // The loop variable has to be unsigned. Bytes from 0x80 up, as in UTF-8 names, would be
    // negative in a signed char and would be refused as control characters.
    for (unsigned char c : value) {
        if (c < 0x20 || c == 0x7f) return {};
    }
    return value;
}

}  // namespace

// Opens the page's session or picks up the one its cookie names, so a reload keeps its session. If
// the cookies name several live sessions, none is chosen and a new one is made.
HttpResponse WebApp::start(const HttpRequest& request, const std::string& clientAddress) {
    if (request.body.size() > kMaxEventBody) return failure(413, "too-large", "Request too large");
    auto session = sessionOf(request);
    bool created = false;
    if (!session) {
        CreateRefusal why = CreateRefusal::None;
        session = sessions_.Create(clientAddress, &why);
        if (!session) {
            // No session, no language of its own: the one a session of the address would have.
            bool rtl = config_.rightToLeftFor && config_.rightToLeftFor(clientAddress);
            if (why == CreateRefusal::AddressFull) {
                return failure(429, "too-many",
                               rtl ? "فُتحت جلسات كثيرة من هذا العنوان؛ حاول بعد دقائق"
                                   : "Too many sessions are open from this address; try again "
                                     "in a few minutes");
            }
            return failure(503, "full",
                           rtl ? "الخادم مشغول بعدد كبير من الجلسات؛ حاول بعد قليل"
                               : "The server has too many sessions; try again shortly");
        }
        created = true;
    }
    // Before the session's first event, which decides whether the set-up may open; a reload
    // presents it again.
    if (auto setup = setupTokenOf(request.body)) session->PresentSetupToken(*setup);
    // Only the socket's peer counts: anyone can send the header, and a forwarded address.
    const auto& proxies = config_.trustedProxies;
    const bool trusted = std::find(proxies.begin(), proxies.end(), clientAddress) != proxies.end();
    // Set on every start, with an empty text for a peer that is not trusted, so a name from an
    // earlier start does not stay on the session.
    session->SetProxyUser(trusted ? proxyUserOf(request.proxyUser) : std::string());
    Reply reply = session->Begin();
    if (reply.status == 200 && !reply.restart) reply.body["title"] = config_.pageTitle;
    // Marks the id as new so that fromReply sends the cookie; without it the browser could not
    // find this session again. If the reply asks for a restart, the cookie is deleted instead.
    if (created) reply.newId = true;
    return fromReply(reply, session->Id());
}

HttpResponse WebApp::event(const HttpRequest& request) {
    HttpResponse refusal;
    auto session = tokenSession(request, refusal);
    if (!session) return refusal;
    // A body that is not a JSON object is answered with 400 and never reaches the session.
    Json ev = Json::parse(request.body, nullptr, false);
    if (ev.is_discarded() || !ev.is_object()) {
        return failure(400, "bad-request", "The request is not a valid event");
    }
    // The event may renew the session's id: it is read after the event.
    Reply reply = session->HandleEvent(ev);
    return fromReply(reply, session->Id());
}

HttpResponse WebApp::upload(const HttpRequest& request) {
    HttpResponse refusal;
    auto session = tokenSession(request, refusal);
    if (!session) return refusal;
    std::string form = queryValue(request.target, "form");
    // Nine digits at most keep the number at or below 999999999, which fits a 32-bit int, so stoi
    // below cannot overflow. Requiring digits alone also rules out signs and spaces.
    if (form.empty() || form.size() > 9 ||
        !std::all_of(form.begin(), form.end(), [](unsigned char c) { return std::isdigit(c); })) {
        return failure(400, "bad-request", "Bad form");
    }
    Reply reply = session->Upload(std::stoi(form), queryValue(request.target, "component"),
                                  queryValue(request.target, "name"), request.body);
    return fromReply(reply, session->Id());
}

// Serves a file the session wrote, found by cookie alone, because a picture or frame loaded by the
// browser cannot add the page's token. If the cookies name several live sessions, the answer is
// the same as for none.
HttpResponse WebApp::sessionFile(const HttpRequest& request, const std::string& name) {
    auto session = sessionOf(request);
    if (!session) return expiredSession();
    // ResolveStatic would accept subfolders, but here only names directly in the session's folder
    // are served.
    if (name.find('/') != std::string::npos) return failure(404, "not-found", "Not found");
    std::string type = ContentType(name);
    // This list is narrower than what ContentType knows: HTML, scripts and SVG have a type there
    // but are refused here. An unknown extension gives an empty type, which is not in the list
    // either.
    if (std::find(std::begin(kSessionFileTypes), std::end(kSessionFileTypes), type) ==
        std::end(kSessionFileTypes)) {
        return failure(404, "not-found", "Not found");
    }
    auto file = ResolveStatic(session->CacheFolderPath(), name);
    HttpResponse r;
    if (!file || !readFile(*file, r.body)) return failure(404, "not-found", "Not found");
    r.contentType = type;
    r.headers.emplace_back("Cache-Control", "no-store");
    // Set before AddSecurityHeaders runs, which then leaves out the page's policy.
    r.headers.emplace_back("Content-Security-Policy",
                           type == "application/pdf" ? kPdfPolicy : kFilePolicy);
    return r;
}

// Only what the session was granted, and only as a GIF, PNG or JPEG picture: the bytes, not
// a name, decide the type, and anything else is not served.
HttpResponse WebApp::sessionPicture(const HttpRequest& request, const std::string& token) {
    auto session = sessionOf(request);
    if (!session) return expiredSession();
    // The token is looked up in the session's own grants, so no path from the request is used to
    // open the file.
    auto file = session->GrantedPicture(token);
    HttpResponse r;
    if (!file || !readFile(*file, r.body)) return failure(404, "not-found", "Not found");
    // rfind with position 0 tests only the start of the body. A body shorter than the signature
    // does not match and ends in the 404 below.
    const auto starts = [&r](std::string_view magic) { return r.body.rfind(magic, 0) == 0; };
    if (starts("GIF87a") || starts("GIF89a")) {
        r.contentType = "image/gif";
    } else if (starts("\x89PNG\r\n\x1a\n")) {
        r.contentType = "image/png";
    } else if (starts("\xff\xd8\xff")) {
        r.contentType = "image/jpeg";
    } else {
        return failure(404, "not-found", "Not found");
    }
    r.headers.emplace_back("Cache-Control", "no-store");
    r.headers.emplace_back("Content-Security-Policy", kFilePolicy);
    return r;
}

}  // namespace velmora::http
