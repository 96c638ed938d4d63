/*
 * Feeds hand-built HttpRequest values to WebApp::Handle and checks the status, headers and body
 * that come back. A fixture owns a scratch folder, a SessionManager and a WebApp built on both, so
 * a test can make a request and then look up the session behind it in the same manager. The usual
 * path is a POST to /api/start, whose Set-Cookie header gives the cookie and whose JSON body gives
 * the token; later events send both. The tests near the end put a real HttpServer on loopback in
 * front of the same application and talk to it in raw bytes.
 */
#include "platform/http/web_app.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include "platform/http/http_server.h"
#include "support/demo_forms.h"
#include "support/scratch.h"

namespace velmora::http {
namespace {

namespace fs = std::filesystem;
using ui::Json;

// The name is compared exactly, case included, and the first match wins. A missing header gives an
// empty string, so comparing the result with "" is how the tests assert that a header was not
// sent.
std::string header(const HttpResponse& r, const std::string& name) {
    for (auto& [k, v] : r.headers) {
        if (k == name) return v;
    }
    return {};
}

// The members are built before the constructor body runs, so the application already exists when
// the page and the other files are written. The tests therefore rely on WebApp reading its files
// when a request comes and not at construction.
class WebAppTest : public ::testing::Test {
  protected:
    WebAppTest() {
        fs::create_directories(tmp / "web" / "sub");
        fs::create_directories(tmp / "imgs");
        fs::create_directories(tmp / "files");
        // The placeholder lets a test see the configured title arrive in the page, escaped.
        std::ofstream(tmp / "web" / "index.html") << "<title>{{TITLE}}</title>";
        std::ofstream(tmp / "web" / "app.js") << "export {};";
        std::ofstream(tmp / "web" / "sub" / "x.css") << "a{}";
        // It lies in the right folder but has an extension that is not served.
        std::ofstream(tmp / "web" / "notes.txt") << "text";
        std::ofstream(tmp / "imgs" / "save.png") << "png";
        // This is the file the static routes must not reach: it sits beside web and imgs, not
        // inside them.
        std::ofstream(tmp / "files" / "secret.pdf") << "storage";
        std::ofstream(tmp / "Velmora.ini") << "[Port]\nHTTP=8095\n";
        // The link's own path is inside web while its target is outside, so a check of the path
        // text alone would let it through.
        fs::create_symlink(tmp / "files" / "secret.pdf", tmp / "web" / "link.pdf");
    }

    // Cookie is the raw Cookie header, "name=value" pairs joined by "; ". The peer address is
    // fixed, so sessions opened through this fixture count for one client.
    HttpResponse get(const std::string& target, const std::string& cookie = {}) {
        HttpRequest r;
        r.method = "GET";
        r.target = target;
        r.cookie = cookie;
        return app.Handle(r, "10.0.0.5");
    }
    // The token travels in its own request field, apart from the cookie and the body. /api/start
    // is called with an empty one, because the token is what it hands out.
    HttpResponse post(const std::string& target, const std::string& body, const std::string& cookie,
                      const std::string& token, const std::string& type = "application/json") {
        HttpRequest r;
        r.method = "POST";
        r.target = target;
        r.body = body;
        r.cookie = cookie;
        r.token = token;
        r.contentType = type;
        return app.Handle(r, "10.0.0.5");
    }

    // Declaration order matters here: sessions and app take paths from tmp, and app takes
    // sessions. Destruction runs the other way, so the folder goes last, after whatever still
    // keeps files in it.
    test::TempDir tmp;
    SessionManager sessions{SessionOptions{std::chrono::seconds(60), 100, tmp.path() / "temp"},
                            [](Session& s) { return std::make_unique<test::DemoApp>(s); }};
    // The title holds each of the characters <, &, > and the double quote, which must be escaped
    // before they go into HTML.
    WebApp app{WebAppConfig{tmp.path(), "Title <&> \"x\""}, sessions};
};

TEST_F(WebAppTest, StaticFilesStayInsideTheirFolders) {
    const fs::path web = tmp / "web";
    struct Case {
        std::string path;
        bool served;
    };
    // Paths are what follows /static/. "sub/../app.js" is refused although it would end up inside
    // the folder, so the dots are rejected as such and not resolved first. The last case passes
    // the length 8 to keep the NUL inside the string; a file call that stops at the NUL would open
    // app.js.
    const std::vector<Case> cases = {
        {"app.js", true},
        {"sub/x.css", true},
        {"../Velmora.ini", false},
        {"sub/../app.js", false},
        {"%2e%2e/Velmora.ini", false},
        {"sub\\x.css", false},
        {".hidden.js", false},
        {"sub/", false},
        {"", false},
        {"notes.txt", false},
        {"link.pdf", false},
        {"missing.js", false},
        {"/etc/passwd", false},
        {std::string("app.js\0x", 8), false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(WebApp::ResolveStatic(web, c.path).has_value(), c.served);
    }
}

TEST_F(WebAppTest, ServesThePageTheClientAndPicturesButNotTheStorageRoot) {
    auto page = get("/");
    EXPECT_EQ(page.status, 200);
    // Title <&> "x" becomes Title &lt;&amp;&gt; &quot;x&quot;, so the configured text cannot open
    // a tag or close an attribute.
    EXPECT_EQ(page.body, "<title>Title &lt;&amp;&gt; &quot;x&quot;</title>");
    auto csp = header(page, "Content-Security-Policy");
    // Scripts may come from the page's own origin, and without unsafe-inline the browser runs no
    // inline script, even if markup slipped into the page.
    EXPECT_NE(csp.find("script-src 'self'"), std::string::npos);
    EXPECT_EQ(csp.find("unsafe-inline"), std::string::npos);
    EXPECT_EQ(header(page, "X-Content-Type-Options"), "nosniff");

    EXPECT_EQ(get("/static/app.js").status, 200);
    EXPECT_EQ(get("/static/app.js").contentType, "text/javascript; charset=utf-8");
    // The query is cut off before the file is looked up, so a version suffix can get past a
    // browser's cache without changing the file's name.
    EXPECT_EQ(get("/imgs/save.png?v=2").status, 200);
    // The check is for anything but 200, since the reasons differ: some paths leave their folder,
    // one is a link, one matches no route and the last needs a session.
    for (const char* path : {"/files/secret.pdf", "/static/../files/secret.pdf", "/Velmora.ini",
                             "/imgs/../files/secret.pdf", "/static/link.pdf", "/api/file/x.pdf"}) {
        SCOPED_TRACE(path);
        EXPECT_NE(get(path).status, 200);
    }
}

TEST_F(WebAppTest, SessionCookieTokenAndEvents) {
    auto start = post("/api/start", "{}", "", "");
    ASSERT_EQ(start.status, 200);
    auto cookie = header(start, "Set-Cookie");
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
    // Everything before the first semicolon of Set-Cookie is the name=value pair, which is also
    // the form a browser sends back. The attributes after it must not reach the jar.
    std::string id = WebApp::CookieValue(cookie.substr(0, cookie.find(';')), WebApp::kCookieName);
    ASSERT_EQ(id.size(), 32u);
    Json body = Json::parse(start.body);
    std::string token = body["token"];
    EXPECT_EQ(body["rtl"], false);
    EXPECT_EQ(body["ops"][0]["op"], "form");
    // A foreign cookie stands first, so the session's cookie must be found by name and not by
    // position.
    const std::string jar = "other=1; velmora_sid=" + id;

    const std::string click = R"({"form":1,"component":"btnEcho","event":"click"})";
    EXPECT_EQ(post("/api/event", click, jar, token).status, 200);
    // Dropping the first character and adding a zero keeps the token's length, so the refusal
    // comes from the content and not from the size.
    EXPECT_EQ(post("/api/event", click, jar, token.substr(1) + "0").status, 403);
    EXPECT_EQ(post("/api/event", click, jar, "").status, 403);
    // 401 means that no session was found and 403 that the session is live but the token does not
    // match. The all-zero id has the right length and still names no session.
    EXPECT_EQ(post("/api/event", click, "", token).status, 401);
    EXPECT_EQ(post("/api/event", click, "velmora_sid=" + std::string(32, '0'), token).status, 401);
    // From here the cookie and token are valid, so the refusals come from the request itself:
    // broken JSON, a wrong content type, then a body one byte over the limit.
    EXPECT_EQ(post("/api/event", "{\"form\":", jar, token).status, 400);
    EXPECT_EQ(post("/api/event", click, jar, token, "text/plain").status, 415);
    EXPECT_EQ(post("/api/event", std::string(WebApp::kMaxEventBody + 1, ' '), jar, token).status,
              400);

    // A reload keeps the session and its token.
    auto again = post("/api/start", "{}", jar, "");
    // No Set-Cookie means the browser goes on with the cookie it has. The start was accepted
    // without a token, since a reloaded page has lost the one it held.
    EXPECT_EQ(header(again, "Set-Cookie"), "");
    EXPECT_EQ(Json::parse(again.body)["token"], token);

    // The session's cache folder is served to it alone.
    auto s = sessions.Find(id);
    // The file is written straight into the session's folder, standing in for a report made by the
    // application.
    std::ofstream(s->CacheFolder() / "R-101010.000.pdf") << "%PDF";
    EXPECT_EQ(get("/api/file/R-101010.000.pdf", jar).status, 200);
    EXPECT_EQ(get("/api/file/R-101010.000.pdf").status, 401);
    // With a valid session an encoded slash gives 404, so the name cannot climb out of the folder
    // once it is decoded.
    EXPECT_EQ(get("/api/file/..%2fx.pdf", jar).status, 404);
}

TEST_F(WebAppTest, TheSetUpTokenOfTheStartReachesTheSession) {
    // Works for a response that set a cookie, so for a new session. A reload sends no Set-Cookie
    // and must be followed through the session pointer taken earlier.
    auto sessionOf = [&](const HttpResponse& r) {
        auto cookie = header(r, "Set-Cookie");
        return sessions.Find(
            WebApp::CookieValue(cookie.substr(0, cookie.find(';')), WebApp::kCookieName));
    };
    // The setup value is taken when it is a JSON string. A number, an array or a body that is not
    // JSON counts as nothing presented, and the session still starts with 200, so a bad value
    // cannot keep a user out.
    struct Case {
        const char* body;
        const char* presented;
    } cases[] = {
        {R"({"setup":"0123abcd"})", "0123abcd"},
        {"{}", ""},
        {R"({"setup":""})", ""},
        {R"({"setup":12})", ""},
        {R"({"setup":["x"]})", ""},
        {"not json", ""},
    };
    for (const auto& c : cases) {
        auto r = post("/api/start", c.body, "", "");
        ASSERT_EQ(r.status, 200) << c.body;
        auto s = sessionOf(r);
        ASSERT_TRUE(s) << c.body;
        EXPECT_EQ(s->PresentedSetupToken(), c.presented) << c.body;
    }
    // A reload of a session presents it again; one without keeps what was presented.
    auto first = post("/api/start", "{}", "", "");
    auto s = sessionOf(first);
    std::string jar = header(first, "Set-Cookie").substr(0, header(first, "Set-Cookie").find(';'));
    // The jar leads to the same session, so s, taken before this request, sees the new value.
    post("/api/start", R"({"setup":"feed"})", jar, "");
    EXPECT_EQ(s->PresentedSetupToken(), "feed");
    post("/api/start", "{}", jar, "");
    EXPECT_EQ(s->PresentedSetupToken(), "feed");
}

TEST_F(WebAppTest, TheProxyUserIsTakenOnlyFromATrustedPeer) {
    WebAppConfig config{tmp.path(), "T"};
    // The second entry is an IPv4 address written in IPv6 form and must match the peer 10.0.0.2.
    // The third is a host name; it matches none of the peers below and must not disturb the
    // entries beside it.
    config.trustedProxies = {"10.0.0.1", "::ffff:10.0.0.2", "proxy.example"};
    config.proxyUserHeader = "X-Remote-User";
    // Both applications share one SessionManager, so a session started through either is found in
    // sessions.
    WebApp proxied{config, sessions};
    auto start = [&](const std::string& peer, const std::string& user, const std::string& jar) {
        HttpRequest r;
        r.method = "POST";
        r.target = "/api/start";
        r.body = "{}";
        r.cookie = jar;
        r.contentType = "application/json";
        // The field is filled for trusted and untrusted peers alike; the decision to believe it
        // belongs to Handle, which compares the peer address with the list.
        r.proxyUser = user;
        return proxied.Handle(r, peer);
    };
    auto jarOf = [](const HttpResponse& r) {
        auto cookie = header(r, "Set-Cookie");
        return cookie.substr(0, cookie.find(';'));
    };
    struct Case {
        const char* peer;
        std::string header;
        const char* kept;
    } cases[] = {
        {"10.0.0.1", "VELMORA\\alice", "VELMORA\\alice"},
        {"10.0.0.2", "alice@velmora.test", "alice@velmora.test"},
        {"10.0.0.5", "VELMORA\\alice", ""},
        {"10.0.0.10", "VELMORA\\alice", ""},
        {"10.0.0.1", "", ""},
        {"10.0.0.1", "alice\r\nX-Other: 1", ""},
        {"10.0.0.1", std::string(300, 'a'), ""},
    };
    for (const auto& c : cases) {
        auto r = start(c.peer, c.header, "");
        ASSERT_EQ(r.status, 200) << c.peer;
        auto s = sessions.Find(WebApp::CookieValue(jarOf(r), WebApp::kCookieName));
        ASSERT_TRUE(s);
        EXPECT_EQ(s->ProxyUser(), c.kept) << c.peer << " " << c.header;
    }
    // A reload through another peer takes the account away again.
    auto first = start("10.0.0.1", "alice@velmora.test", "");
    auto s = sessions.Find(WebApp::CookieValue(jarOf(first), WebApp::kCookieName));
    // The same session is reloaded with a new name from a peer that is not on the list. The new
    // name is not taken and the old one is cleared, so the account depends on the latest start.
    start("10.0.0.5", "mallory@velmora.test", jarOf(first));
    EXPECT_EQ(s->ProxyUser(), "");
    // The application without a proxy configured never takes the header.
    HttpRequest r;
    r.method = "POST";
    r.target = "/api/start";
    r.body = "{}";
    r.contentType = "application/json";
    r.proxyUser = "alice@velmora.test";
    auto plain = app.Handle(r, "10.0.0.1");
    EXPECT_EQ(sessions.Find(WebApp::CookieValue(jarOf(plain), WebApp::kCookieName))->ProxyUser(),
              "");
    // An empty name means that no header is configured.
    EXPECT_EQ(app.ProxyUserHeader(), "");
}

TEST_F(WebAppTest, ARenewedIdReplacesTheCookie) {
    auto start = post("/api/start", "{}", "", "");
    auto cookie = header(start, "Set-Cookie");
    std::string jar = cookie.substr(0, cookie.find(';'));
    std::string token = Json::parse(start.body)["token"];
    std::string id = WebApp::CookieValue(jar, WebApp::kCookieName);
    // The form belongs to the session, so the pointer is good only while that session lives.
    auto* form = sessions.Find(id)->FindForm<test::DemoMainForm>();
    // CurrentSession is available because the handler runs inside the event's request. The id thus
    // changes while a request that came in under the old id is still being answered.
    form->Find<ui::Button>("btnLanguage")->OnClick = [] { CurrentSession()->RenewId(); };
    auto r =
        post("/api/event", R"({"form":1,"component":"btnLanguage","event":"click"})", jar, token);
    EXPECT_EQ(r.status, 200);
    auto renewed = header(r, "Set-Cookie");
    // The replacement carries the same protective attributes as the first cookie, so renewing the
    // id does not weaken it.
    EXPECT_NE(renewed.find("HttpOnly; SameSite=Strict"), std::string::npos);
    std::string newJar = renewed.substr(0, renewed.find(';'));
    std::string newId = WebApp::CookieValue(newJar, WebApp::kCookieName);
    EXPECT_EQ(newId.size(), 32u);
    EXPECT_NE(newId, id);

    // The old id reaches nothing; the new one the same session, with the same token.
    const std::string click = R"({"form":1,"component":"btnEcho","event":"click"})";
    EXPECT_EQ(post("/api/event", click, jar, token).status, 401);
    auto again = post("/api/event", click, newJar, token);
    EXPECT_EQ(again.status, 200);
    // The new cookie is sent once, with the answer to the event that renewed the id. Later answers
    // set nothing.
    EXPECT_EQ(header(again, "Set-Cookie"), "");
}

TEST_F(WebAppTest, RestartDropsTheCookie) {
    auto start = post("/api/start", "{}", "", "");
    auto cookie = header(start, "Set-Cookie");
    std::string jar = cookie.substr(0, cookie.find(';'));
    std::string token = Json::parse(start.body)["token"];
    std::string id = WebApp::CookieValue(jar, WebApp::kCookieName);
    auto* form = sessions.Find(id)->FindForm<test::DemoMainForm>();
    // The restart is asked for inside the handler, yet the event is still answered with 200; the
    // session is out of the table by the time Handle returns.
    form->Find<ui::Button>("btnLanguage")->OnClick = [] { CurrentSession()->RestartSession(); };
    auto r =
        post("/api/event", R"({"form":1,"component":"btnLanguage","event":"click"})", jar, token);
    EXPECT_EQ(r.status, 200);
    // Max-Age=0 makes the browser delete the cookie at once, so its next start comes without the
    // dead id.
    EXPECT_NE(header(r, "Set-Cookie").find("Max-Age=0"), std::string::npos);
    EXPECT_EQ(sessions.Find(id), nullptr);
}

TEST_F(WebAppTest, StaticFilesGoGzippedToBrowsersThatTakeItAndRevalidateBy304) {
    // The content is plain text and not real gzip data. Finding it in an answer proves that the
    // prepared copy beside the file was sent and that nothing was compressed on the fly.
    std::ofstream(tmp / "web" / "app.js.gz") << "gzip of app.js";
    auto fetch = [&](const std::string& target, const std::string& encodings,
                     const std::string& ifNoneMatch = {}) {
        HttpRequest r;
        r.method = "GET";
        r.target = target;
        r.acceptEncoding = encodings;
        r.ifNoneMatch = ifNoneMatch;
        return app.Handle(r, "10.0.0.5");
    };
    // A weight of 0 refuses a coding, names ignore case, x-gzip counts as gzip and "*" covers gzip
    // when it is not named. An explicit gzip entry outranks "*" both ways: "*;q=0, gzip" gets the
    // copy, "gzip;q=0.0, *" does not.
    struct Case {
        std::string acceptEncoding;
        bool gzipped;
    };
    const std::vector<Case> cases = {
        {"gzip, deflate, br", true},
        {"", false},
        {"deflate, br", false},
        {"gzip;q=0", false},
        {"br, GZIP;q=0.5", true},
        {"*", true},
        {"*;q=0, gzip", true},
        {"gzip;q=0.0, *", false},
        {"x-gzip", true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.acceptEncoding);
        auto r = fetch("/static/app.js", c.acceptEncoding);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, c.gzipped ? "gzip of app.js" : "export {};");
        EXPECT_EQ(header(r, "Content-Encoding"), c.gzipped ? "gzip" : "");
        EXPECT_EQ(r.contentType, "text/javascript; charset=utf-8");
        // Vary is expected on the plain answer too. Without it a shared cache could hand the plain
        // or zipped body to a browser that asked for the other.
        EXPECT_EQ(header(r, "Vary"), "Accept-Encoding");
    }

    // Each encoding has its own validator; a matching one gets 304 and no body.
    auto plain = fetch("/static/app.js", "");
    auto zipped = fetch("/static/app.js", "gzip");
    const std::string plainTag = header(plain, "ETag"), zippedTag = header(zipped, "ETag");
    ASSERT_FALSE(plainTag.empty());
    EXPECT_NE(plainTag, zippedTag);
    // The comparison is weak, so a W/ prefix does not matter, and one match in a list is enough.
    // The plain file's tag sent with "gzip" gets a full answer, because the body chosen for that
    // request is the zipped one.
    struct Revalidation {
        std::string acceptEncoding, ifNoneMatch;
        int status;
    };
    const std::vector<Revalidation> revalidations = {
        {"", plainTag, 304},
        {"gzip", zippedTag, 304},
        {"gzip", "W/" + zippedTag, 304},
        {"gzip", "\"other\", " + zippedTag, 304},
        {"gzip", "*", 304},
        {"gzip", plainTag, 200},
        {"", "\"other\"", 200},
    };
    for (auto& c : revalidations) {
        SCOPED_TRACE(c.acceptEncoding + " / " + c.ifNoneMatch);
        auto r = fetch("/static/app.js", c.acceptEncoding, c.ifNoneMatch);
        EXPECT_EQ(r.status, c.status);
        if (c.status == 304) {
            EXPECT_EQ(r.body, "");
            // A 304 names the tag of the encoding that was asked for, so the browser refreshes the
            // right stored copy.
            EXPECT_EQ(header(r, "ETag"), c.acceptEncoding.empty() ? plainTag : zippedTag);
            EXPECT_EQ(header(r, "Vary"), "Accept-Encoding");
        }
    }

    // A changed file is sent again.
    const auto stamp = fs::last_write_time(tmp / "web" / "app.js");
    std::ofstream(tmp / "web" / "app.js") << "export const changed = 1;";
    fs::last_write_time(tmp / "web" / "app.js", stamp + std::chrono::seconds(5));
    // The old tag no longer matches, so the new text comes in full. The request accepts no gzip,
    // so the older copy beside the file plays no part.
    EXPECT_EQ(fetch("/static/app.js", "", plainTag).body, "export const changed = 1;");

    // Pictures have no gzip copy: validators, but nothing varies.
    auto picture = fetch("/imgs/save.png", "gzip");
    EXPECT_EQ(picture.body, "png");
    EXPECT_EQ(header(picture, "Vary"), "");
    EXPECT_EQ(fetch("/imgs/save.png", "gzip", header(picture, "ETag")).status, 304);
    // The copy is never served under its own name.
    EXPECT_EQ(fetch("/static/app.js.gz", "gzip").status, 404);
}

// The page names the style sheet of its language, so that a browser loads only that one.
TEST(WebAppPage, NamesTheStyleSheetOfTheSessionsLanguage) {
    test::TempDir tmp;
    fs::create_directories(tmp / "web");
    std::ofstream(tmp / "web" / "index.html")
        << R"(<html lang="{{LANG}}" dir="{{DIR}}"><link href="/static/vendor/{{BOOTSTRAP_CSS}}">)";
    const std::string arabicAddress = "10.0.0.9";
    // The factory captures arabicAddress by reference, so that string must be declared before the
    // manager and outlive it. A session's language is settled here, from the address it was opened
    // from.
    SessionManager sessions{
        SessionOptions{std::chrono::seconds(60), 100, tmp.path() / "temp"}, [&](Session& s) {
            return std::make_unique<test::DemoApp>(s, s.ClientAddress() == arabicAddress);
        }};
    WebAppConfig config{tmp.path(), "T"};
    // This is asked for visitors who have no session yet; the page has to name a style sheet
    // before /api/start has run.
    config.rightToLeftFor = [&](const std::string& address) { return address == arabicAddress; };
    WebApp app{config, sessions};
    auto request = [&](const std::string& method, const std::string& target,
                       const std::string& address, const std::string& cookie) {
        HttpRequest r;
        r.method = method;
        r.target = target;
        r.cookie = cookie;
        r.contentType = "application/json";
        r.body = "{}";
        return app.Handle(r, address);
    };
    // The one session of this test is opened from the Arabic address. The cases below then send
    // its cookie from another address.
    auto start = request("POST", "/api/start", arabicAddress, "");
    auto set = header(start, "Set-Cookie");
    const std::string arabicJar = set.substr(0, set.find(';'));

    const std::string ltr =
        R"(<html lang="en" dir="ltr"><link href="/static/vendor/bootstrap.min.css">)";
    const std::string rtl =
        R"(<html lang="ar" dir="rtl"><link href="/static/vendor/bootstrap.rtl.min.css">)";
    struct Case {
        const char* what;
        std::string address, cookie, page;
    };
    const std::vector<Case> cases = {
        {"a new English browser", "10.0.0.5", "", ltr},
        {"a new browser of an Arabic address", arabicAddress, "", rtl},
        {"an Arabic session, whatever the address", "10.0.0.5", arabicJar, rtl},
        {"a session that has ended", "10.0.0.5", "velmora_sid=" + std::string(32, '0'), ltr},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto page = request("GET", "/", c.address, c.cookie);
        EXPECT_EQ(page.status, 200);
        EXPECT_EQ(page.body, c.page);
    }

    // The client's page leaves the choice to the server: it names no style sheet itself.
    std::ifstream in(fs::path(VELMORA_SOURCE_DIR) / "web" / "index.html");
    // The extra parentheses around the first iterator keep the line from being read as a function
    // declaration.
    std::string real((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(real.find(R"(href="/static/vendor/{{BOOTSTRAP_CSS}}")"), std::string::npos);
    EXPECT_EQ(real.find("bootstrap.min.css"), std::string::npos);
    EXPECT_EQ(real.find("bootstrap.rtl.min.css"), std::string::npos);
}

// One client cannot take every session: its address has a share, its unused sessions end
// soon, and other addresses still get theirs.
class WebAppSessionCapTest : public ::testing::Test {
  protected:
    // The folder stays empty, since these tests ask for nothing but /api/start.
    WebAppSessionCapTest() { fs::create_directories(tmp / "web"); }
    // Called from the initialiser of app, when tmp is already built. It must not use members
    // declared after app.
    WebAppConfig config() const {
        WebAppConfig c{tmp.path(), "T"};
        // Decides the language of a refusal, where there is no session that could tell it.
        c.rightToLeftFor = [](const std::string& address) { return address == "10.0.0.9"; };
        return c;
    }
    HttpResponse start(const std::string& address, const std::string& cookie = {}) {
        HttpRequest r;
        r.method = "POST";
        r.target = "/api/start";
        r.contentType = "application/json";
        r.body = "{}";
        r.cookie = cookie;
        return app.Handle(r, address);
    }
    test::TempDir tmp;
    // In order: 15 minutes of idling before a session ends, 12 sessions in the whole table, the
    // temp folder, 3 sessions per address group, and 60 seconds for a session that was never used.
    SessionOptions options{std::chrono::seconds(15 * 60), 12, tmp.path() / "temp", 3,
                           std::chrono::seconds(60)};
    SessionManager sessions{options, [](Session& s) { return std::make_unique<test::DemoApp>(s); }};
    WebApp app{config(), sessions};
};

TEST_F(WebAppSessionCapTest, AnAddressBeyondItsShareIsRefusedWhileOthersGetSessions) {
    // The cases run in order and build on each other, since accepted sessions stay open. The first
    // three IPv6 addresses differ only after 2001:db8:1:2, so they fill one share and the fourth
    // gets 429; 2001:db8:1:3::5 is another network and starts its own.
    struct Case {
        std::string address;
        int status;
    };
    // Three per address; an IPv6 client counts with its /64.
    const std::vector<Case> cases = {
        {"10.0.0.5", 200},        {"10.0.0.5", 200},        {"10.0.0.5", 200},
        {"10.0.0.5", 429},        {"10.0.0.5", 429},        {"10.0.0.6", 200},
        {"2001:db8:1:2::5", 200}, {"2001:db8:1:2::6", 200}, {"2001:db8:1:2:ff::1", 200},
        {"2001:db8:1:2::7", 429}, {"2001:db8:1:3::5", 200}, {"10.0.0.9", 200},
        {"10.0.0.9", 200},        {"10.0.0.9", 200},        {"10.0.0.9", 429},
    };
    std::string jar;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto& c = cases[i];
        SCOPED_TRACE(std::to_string(i) + " " + c.address);
        auto r = start(c.address);
        EXPECT_EQ(r.status, c.status);
        if (c.status == 429) {
            auto body = Json::parse(r.body);
            EXPECT_EQ(body["code"], "too-many");
            // In the language a session of that address would have.
            bool arabic = body["error"].get<std::string>().find("جلسات") != std::string::npos;
            EXPECT_EQ(arabic, c.address == "10.0.0.9");
        }
        // The cookie of the first session is kept for the reload further down, made when its
        // address has no share left.
        if (i == 0) jar = header(r, "Set-Cookie").substr(0, header(r, "Set-Cookie").find(';'));
    }
    // A browser that has its session keeps it.
    EXPECT_EQ(start("10.0.0.5", jar).status, 200);
    EXPECT_EQ(sessions.Count(), 11u);

    // The table itself full, a new address is told so.
    EXPECT_EQ(start("10.0.0.7").status, 200);
    auto full = start("10.0.0.8");
    EXPECT_EQ(full.status, 503);
    EXPECT_EQ(Json::parse(full.body)["code"], "full");
}

TEST_F(WebAppSessionCapTest, SessionsThatNeverSentAnEventEndSoon) {
    // Returns the session itself and not its id, so the test can still ask it whether it ended
    // after the manager has dropped it.
    auto opened = [&](const std::string& address) {
        auto r = start(address);
        auto set = header(r, "Set-Cookie");
        auto id = WebApp::CookieValue(set.substr(0, set.find(';')), WebApp::kCookieName);
        return sessions.Find(id);
    };
    auto unused = opened("10.0.0.5");
    auto used = opened("10.0.0.5");
    auto drawn = opened("10.0.0.6");
    ASSERT_TRUE(unused && used && drawn);
    // The event goes straight to the session, past the cookie and token checks, which do not
    // matter here.
    EXPECT_EQ(used->HandleEvent({{"form", 1}, {"component", "btnEcho"}, {"event", "click"}}).status,
              200);
    // The page says it was drawn before its user does anything.
    EXPECT_EQ(drawn->HandleEvent({{"present", true}}).status, 200);
    // Taken after both events, so no session's last activity is later than now. EndIdle is given
    // the time as an argument, which lets the test jump minutes ahead without waiting.
    const auto now = Session::Clock::now();
    EXPECT_EQ(sessions.EndIdle(now + std::chrono::seconds(30)), 0u);
    // At 61 seconds only the untouched session is past its 60 seconds. The other two now have the
    // full 15 minutes: none ends at minute 14, both end at minute 16.
    EXPECT_EQ(sessions.EndIdle(now + std::chrono::seconds(61)), 1u);
    EXPECT_TRUE(unused->Ended());
    EXPECT_FALSE(used->Ended());
    EXPECT_FALSE(drawn->Ended());
    EXPECT_EQ(sessions.EndIdle(now + std::chrono::minutes(14)), 0u);
    EXPECT_EQ(sessions.EndIdle(now + std::chrono::minutes(16)), 2u);
    EXPECT_TRUE(used->Ended());
    EXPECT_TRUE(drawn->Ended());
}

TEST(SessionManagerCap, AnAddressAtItsShareGetsRoomFromItsOwnExpiredUnusedSessions) {
    test::TempDir tmp;
    // The share is 2 and the time for unused sessions is zero, so a session without an event has
    // expired as soon as any time passes.
    SessionManager sessions{SessionOptions{std::chrono::seconds(15 * 60), 100, tmp.path() / "temp",
                                           2, std::chrono::seconds(0)},
                            [](Session& s) { return std::make_unique<test::DemoApp>(s); }};
    auto used = sessions.Create("10.0.0.5");
    // Create alone does not start the application; Begin does, and the form that the event names
    // has to exist first.
    used->Begin();
    used->HandleEvent({{"form", 1}, {"component", "btnEcho"}, {"event", "click"}});
    auto unused = sessions.Create("10.0.0.5");
    unused->Begin();
    // Lets the clock move on, so that the age of the unused session is above zero when the third
    // one is asked for.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Starts with a value that is not the expected one, so the check for None below proves that
    // Create wrote the result.
    CreateRefusal why = CreateRefusal::ServerFull;
    // The address already has its two sessions. Create makes room by ending the expired unused one
    // and leaves the one with an event alone, so two remain.
    auto third = sessions.Create("10.0.0.5", &why);
    ASSERT_TRUE(third);
    EXPECT_EQ(why, CreateRefusal::None);
    EXPECT_TRUE(unused->Ended());
    EXPECT_FALSE(used->Ended());
    EXPECT_EQ(sessions.Count(), 2u);
}

// An IPv6 address is cut to its first four groups, as a single client often holds a whole /64 and
// could otherwise take a new share with every address. IPv4 stays whole, and text that is no
// address becomes its own group unchanged.
TEST(SessionManagerCap, AddressGroups) {
    EXPECT_EQ(AddressGroup("10.0.0.5"), "10.0.0.5");
    EXPECT_EQ(AddressGroup("2001:db8:1:2:3:4:5:6"), "2001:db8:1:2::/64");
    EXPECT_EQ(AddressGroup("2001:db8:1:2::"), "2001:db8:1:2::/64");
    EXPECT_EQ(AddressGroup("::1"), "::/64");
    EXPECT_EQ(AddressGroup("not:an address"), "not:an address");
}

// Several values of the cookie's name can come: one set for a sub-path, or by a neighbouring
// host for the parent domain, beside the page's own. With the page's token the value whose
// session it belongs to counts; without one, a session only when exactly one value names one.
TEST_F(WebAppTest, SeveralSessionCookiesAreToldApartByTheToken) {
    // Opens a session without any cookie and returns its name=value pair together with its token.
    auto begin = [&] {
        auto r = post("/api/start", "{}", "", "");
        auto set = header(r, "Set-Cookie");
        return std::pair(set.substr(0, set.find(';')), std::string(Json::parse(r.body)["token"]));
    };
    auto [mine, token] = begin();
    auto [theirs, theirToken] = begin();
    // The id has the right form but belongs to no session, like a cookie left over from one that
    // ended.
    const std::string dead = "velmora_sid=" + std::string(32, 'a');
    const std::string click = R"({"form":1,"component":"btnEcho","event":"click"})";
    auto s = sessions.Find(WebApp::CookieValue(mine, WebApp::kCookieName));
    std::ofstream(s->CacheFolder() / "R-1.pdf") << "%PDF";
    // Events carry the token of mine, file requests carry none. With two live sessions in the jar
    // the event finds its session by the token, while the file request cannot choose and gets 401.
    // A dead id or a repeated value does not count as a second session. With theirs and a dead id,
    // the token fits no live session, hence 403, and the file is looked for in the folder of
    // theirs, hence 404.
    struct Case {
        std::string jar;
        int event, file;
    };
    const Case cases[] = {
        {mine, 200, 200},
        {theirs + "; " + mine, 200, 401},
        {mine + "; " + theirs, 200, 401},
        {dead + "; " + mine, 200, 200},
        {mine + "; x=1; " + mine, 200, 200},
        {theirs + "; " + dead, 403, 404},
        {dead, 401, 401},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.jar);
        EXPECT_EQ(post("/api/event", click, c.jar, token).status, c.event);
        EXPECT_EQ(get("/api/file/R-1.pdf", c.jar).status, c.file);
    }
    // A reload with two live sessions in the jar takes neither: a fresh session.
    auto reload = post("/api/start", "{}", theirs + "; " + mine, "");
    EXPECT_NE(Json::parse(reload.body)["token"], token);
    // A cookie is set because the start opened a new session; it did not pick one of the two by
    // their order in the jar.
    EXPECT_NE(header(reload, "Set-Cookie"), "");
}

TEST_F(WebAppTest, OverHttpsTheCookieIsSecureAndBoundToTheHost) {
    WebAppConfig config{tmp.path(), "Title"};
    config.servedOverHttps = true;
    WebApp secure(config, sessions);
    HttpRequest start;
    start.method = "POST";
    start.target = "/api/start";
    start.body = "{}";
    start.contentType = "application/json";
    auto r = secure.Handle(start, "10.0.0.5");
    auto cookie = header(r, "Set-Cookie");
    // Searching with rfind from position 0 is a test for "starts with". Browsers accept a __Host-
    // cookie only with Secure, Path=/ and no Domain, so a neighbouring host cannot set it for this
    // one.
    EXPECT_EQ(cookie.rfind("__Host-velmora_sid=", 0), 0u) << cookie;
    EXPECT_NE(cookie.find("; Path=/; Secure; HttpOnly; SameSite=Strict"), std::string::npos);
    EXPECT_EQ(cookie.find("Domain"), std::string::npos);
    std::string id = WebApp::CookieValue(cookie.substr(0, cookie.find(';')), "__Host-velmora_sid");
    std::string token = Json::parse(r.body)["token"];

    // Only the host-bound name counts: the plain one can be set over plain HTTP.
    HttpRequest event = start;
    event.target = "/api/event";
    event.body = R"({"form":1,"component":"btnEcho","event":"click"})";
    event.token = token;
    event.cookie = "__Host-velmora_sid=" + id;
    EXPECT_EQ(secure.Handle(event, "10.0.0.5").status, 200);
    // The id is live and the token is right, so the cookie's name alone is what turns 200 into
    // 401.
    event.cookie = "velmora_sid=" + id;
    EXPECT_EQ(secure.Handle(event, "10.0.0.5").status, 401);
}

TEST_F(WebAppTest, ASessionsFolderServesOnlyWhatTheServerWritesThere) {
    auto start = post("/api/start", "{}", "", "");
    auto cookie = header(start, "Set-Cookie");
    std::string jar = cookie.substr(0, cookie.find(';'));
    auto folder = sessions.Find(WebApp::CookieValue(jar, WebApp::kCookieName))->CacheFolder();
    // Here the extension decides, case ignored, since the files hold the same word. HTML, SVG and
    // script files could run in the page's origin and are refused. The listed images are served
    // with a sandbox policy and the PDF without one.
    struct Case {
        std::string name;
        std::string type;  // empty: refused
        bool sandboxed;
    };
    const Case cases[] = {
        {"R-1.pdf", "application/pdf", false},
        {"car.png", "image/png", true},
        {"car.JPG", "image/jpeg", true},
        {"car.gif", "image/gif", true},
        {"car.bmp", "image/bmp", true},
        {"page.html", "", false},
        {"drawing.svg", "", false},
        {"code.js", "", false},
        {"style.css", "", false},
        {"font.woff2", "", false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is there before it is asked for, so a 404 comes from its type and not from its
        // absence.
        std::ofstream(folder / c.name) << "content";
        auto r = get("/api/file/" + c.name, jar);
        if (c.type.empty()) {
            EXPECT_EQ(r.status, 404);
            EXPECT_EQ(r.contentType, "application/json; charset=utf-8");
            continue;
        }
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.contentType, c.type);
        EXPECT_EQ(header(r, "X-Content-Type-Options"), "nosniff");
        auto policy = header(r, "Content-Security-Policy");
        EXPECT_NE(policy.find("frame-ancestors 'self'"), std::string::npos);
        // The sandbox directive has to come first in the policy for this check to see it.
        EXPECT_EQ(policy.rfind("sandbox", 0) == 0, c.sandboxed) << policy;
    }
}

// Sessions whose user the test logs in and out.
class PictureApp : public test::DemoApp {
  public:
    using DemoApp::DemoApp;
    // GrantPicture refuses when nobody is logged in. The flag is public so that a test can log the
    // user out in the middle of a session.
    bool HasUser() const override { return user; }
    bool user = true;
};

// It has its own manager and application, because its sessions must run PictureApp. Its get and
// post hide those of the base and go to pictureApp; a session opened through them is not found in
// the inherited sessions.
class SessionPictureTest : public WebAppTest {
  protected:
    SessionPictureTest() {
        fs::create_directories(store);
        std::ofstream(store / gif) << "GIF89a picture";
        // An SVG is a picture by name and use but can carry script, so it must not be served.
        std::ofstream(store / svg) << "<svg onload='x()'/>";
        std::ofstream(tmp / "outside.gif") << "GIF89a outside";
        // The link is in the store while its target is beside it, so following it would leave the
        // folder.
        fs::create_symlink(tmp / "outside.gif", store / "link.gif");
    }
    // A started session: its cookie and the session.
    std::pair<std::string, std::shared_ptr<Session>> open() {
        // This is the post declared further down in this class, not the base's, so the session is
        // created by and looked up in pictureSessions.
        auto start = post("/api/start", "{}", "", "");
        auto cookie = header(start, "Set-Cookie");
        std::string jar = cookie.substr(0, cookie.find(';'));
        return {jar, pictureSessions.Find(WebApp::CookieValue(jar, WebApp::kCookieName))};
    }

    const fs::path store = tmp / "root" / "files";
    // The name has no extension, so the type has to come from the file's first bytes.
    const std::string gif = "Contract_id=1_0123456789ABCDEF0123456789ABCDEF";
    const std::string svg = "0123456789ABCDEF0123456789ABCDEE";
    SessionManager pictureSessions{
        SessionOptions{std::chrono::seconds(60), 100, tmp.path() / "temp"},
        [](Session& s) { return std::make_unique<PictureApp>(s); }};
    WebApp pictureApp{WebAppConfig{tmp.path(), "Title"}, pictureSessions};

    HttpResponse get(const std::string& target, const std::string& cookie = {}) {
        HttpRequest r;
        r.method = "GET";
        r.target = target;
        r.cookie = cookie;
        return pictureApp.Handle(r, "10.0.0.5");
    }
    HttpResponse post(const std::string& target, const std::string& body, const std::string& cookie,
                      const std::string& token) {
        HttpRequest r;
        r.method = "POST";
        r.target = target;
        r.body = body;
        r.cookie = cookie;
        r.token = token;
        r.contentType = "application/json";
        return pictureApp.Handle(r, "10.0.0.5");
    }
};

TEST_F(SessionPictureTest, AGrantedPictureGoesToItsOwnSessionAloneWhileItLives) {
    auto [jarA, a] = open();
    auto [jarB, b] = open();
    const std::string address = a->GrantPicture(store, gif);
    // The address shows neither the file's name nor its folder, just 32 hex digits.
    ASSERT_TRUE(std::regex_match(address, std::regex("^/api/picture/[0-9a-f]{32}$"))) << address;
    EXPECT_EQ(a->GrantPicture(store, gif), address) << "one address per file";
    EXPECT_NE(b->GrantPicture(store, gif), address);

    auto r = get(address, jarA);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "GIF89a picture");
    EXPECT_EQ(r.contentType, "image/gif");
    EXPECT_EQ(header(r, "Cache-Control"), "no-store");
    EXPECT_EQ(header(r, "Content-Security-Policy").rfind("sandbox", 0), 0u);
    // The address alone is worth nothing: with another live session it is unknown and gives 404,
    // and without a session the request fails earlier with 401.
    EXPECT_EQ(get(address, jarB).status, 404) << "another session's address";
    EXPECT_EQ(get(address).status, 401) << "no session";
    EXPECT_EQ(get("/api/picture/" + std::string(32, '0'), jarA).status, 404);

    // The bytes decide the type, whatever the name; what is no picture is not served.
    struct Kind {
        std::string name, bytes, type;
    };
    // The PNG is given with its length, 8 signature bytes and 4 of text, and is named .jpg to show
    // that the name is ignored. HTML called logo.png is refused. Empty bytes mean that the file is
    // already in the store.
    const Kind kinds[] = {
        {"logo.jpg", std::string("\x89PNG\r\n\x1a\n png", 12), "image/png"},
        {"logo.gif", "\xff\xd8\xff\xe0 jpeg", "image/jpeg"},
        {"logo.png", "<html><script>x()</script>", ""},
        {svg, "", ""},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        // Binary mode keeps the carriage return and line feed of the PNG signature as they are.
        if (!k.bytes.empty()) std::ofstream(store / k.name, std::ios::binary) << k.bytes;
        auto got = get(a->GrantPicture(store, k.name), jarA);
        EXPECT_EQ(got.status, k.type.empty() ? 404 : 200);
        if (!k.type.empty()) {
            EXPECT_EQ(got.contentType, k.type);
        }
    }

    const std::string id = WebApp::CookieValue(jarA, WebApp::kCookieName);
    pictureSessions.End(id);
    EXPECT_EQ(get(address, jarA).status, 401) << "an ended session";
    // The pointer keeps the session object alive after End, so its grants can still be asked for,
    // and they are gone. "/api/picture/" has 13 characters; what follows is the key.
    EXPECT_FALSE(a->GrantedPicture(address.substr(13)));
}

TEST_F(SessionPictureTest, NoAddressForAFileOutsideTheFolderOrWithoutAUser) {
    auto [jar, s] = open();
    // "x/../" before the good name would lead back to a file in the store and is refused all the
    // same. The link exists but points outside, "." and ".." are folders, and an absolute path
    // would replace the store when joined to it.
    const std::vector<std::string> names{"../outside.gif", "link.gif",    "",           ".", "..",
                                         "x/../" + gif,    "/etc/passwd", "missing.gif"};
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(s->GrantPicture(store, name), "");
    }
    // The file below is one that can be granted, so the missing user is the sole reason for the
    // empty answer.
    dynamic_cast<PictureApp&>(s->App()).user = false;
    EXPECT_EQ(s->GrantPicture(store, gif), "") << "nobody logged in";
}

// Raw requests over a socket: what the parser refuses, the server survives.
class HttpServerTest : public WebAppTest {
  protected:
    // The server member is already built when this body runs; only then can it be started.
    HttpServerTest() { server.Start(); }
    std::string exchange(const std::string& raw) {
        namespace net = boost::asio;
        net::io_context io;
        net::ip::tcp::socket socket(io);
        // The configured port is 0, so the system picks a free one and the real number has to be
        // asked for after Start.
        socket.connect({net::ip::make_address("127.0.0.1"), server.Port()});
        boost::system::error_code ec;
        // The error is stored and not thrown: the server may answer and close before it has read
        // the whole request, and that answer still has to be read.
        net::write(socket, net::buffer(raw), ec);
        std::string out;
        char buf[4096];
        for (;;) {
            auto n = socket.read_some(net::buffer(buf), ec);
            out.append(buf, n);
            // Stops at the end of the header when a Content-Length was seen, without waiting for
            // the body or for a close. An answer without that header is read until the connection
            // ends, so a request that may get one should send "Connection: close".
            if (ec || out.find("\r\n\r\n") != std::string::npos) {
                if (ec || out.find("Content-Length") != std::string::npos) break;
            }
        }
        return out;
    }
    // Declared in the derived class, so it is destroyed before the application and the sessions it
    // serves.
    HttpServer server{ListenOptions{"127.0.0.1", 0, 2}, app, sessions};
};

TEST_F(HttpServerTest, RefusesOversizedAndMalformedRequestsAndStaysUp) {
    // Announces more than the limit but sends no body. The 413 must come from the announced
    // length, or the exchange would wait for bytes that never arrive.
    std::string big =
        "POST /api/start HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
        "Content-Length: " +
        std::to_string(WebApp::kMaxEventBody + 10) + "\r\n\r\n";
    // This makes a single header line of over 64 KiB, which has to be refused while the header is
    // still being read.
    std::string hugeHeader =
        "GET / HTTP/1.1\r\nX-Long: " + std::string(64 * 1024, 'a') + "\r\n\r\n";
    struct Case {
        std::string raw;
        const char* status;
    };
    for (auto& c : {Case{big, "HTTP/1.1 413"}, Case{"GARBAGE\r\n\r\n", "HTTP/1.1 400"},
                    Case{hugeHeader, "HTTP/1.1 431"}}) {
        SCOPED_TRACE(c.status);
        auto answer = exchange(c.raw);
        EXPECT_EQ(answer.rfind(c.status, 0), 0u);
        // The connection's own answers carry the headers of every other answer.
        EXPECT_NE(answer.find("X-Content-Type-Options: nosniff"), std::string::npos);
        EXPECT_NE(answer.find("Content-Security-Policy: default-src 'none'"), std::string::npos);
        EXPECT_NE(answer.find("Referrer-Policy: no-referrer"), std::string::npos);
    }
    // A good request on a new connection, after three refused ones, shows that the listener still
    // accepts and serves.
    auto ok = exchange("GET /static/app.js HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(ok.rfind("HTTP/1.1 200", 0), 0u);
}

TEST_F(HttpServerTest, CompressedFilesAndRevalidationPassThroughTheListener) {
    std::ofstream(tmp / "web" / "app.js.gz") << "gzip of app.js";
    auto zipped = exchange(
        "GET /static/app.js HTTP/1.1\r\nHost: x\r\nAccept-Encoding: gzip, br\r\n"
        "Connection: close\r\n\r\n");
    EXPECT_EQ(zipped.rfind("HTTP/1.1 200", 0), 0u);
    EXPECT_NE(zipped.find("Content-Encoding: gzip\r\n"), std::string::npos);
    auto at = zipped.find("ETag: ");
    ASSERT_NE(at, std::string::npos);
    // Skips the 6 characters of "ETag: " and takes the rest of the line. The quotes belong to the
    // tag and must go back in If-None-Match with it.
    std::string etag = zipped.substr(at + 6, zipped.find("\r\n", at) - at - 6);
    auto again = exchange(
        "GET /static/app.js HTTP/1.1\r\nHost: x\r\nAccept-Encoding: gzip\r\n"
        "If-None-Match: " +
        etag + "\r\nConnection: close\r\n\r\n");
    // The 304 shows that the listener handed both request headers on to the application.
    // If-None-Match alone would not match, because the tag is that of the zipped copy.
    EXPECT_EQ(again.rfind("HTTP/1.1 304", 0), 0u);
    EXPECT_EQ(again.find("gzip of app.js"), std::string::npos);
}

// The IPv4 form matters to code that compares addresses, such as the proxy list and the share per
// address: one client must not appear under two spellings. A real IPv6 address is kept, and text
// that does not parse becomes the loopback address.
TEST(HttpServerAddress, IPv4SeenThroughIPv6IsPlainIPv4) {
    EXPECT_EQ(HttpServer::ClientAddressText("::ffff:10.0.0.5"), "10.0.0.5");
    EXPECT_EQ(HttpServer::ClientAddressText("::1"), "::1");
    EXPECT_EQ(HttpServer::ClientAddressText("not an address"), "127.0.0.1");
}

}  // namespace
}  // namespace velmora::http
