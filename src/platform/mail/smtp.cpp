/*
 * Builds one mail as MIME text in memory and has libcurl deliver it in a single SMTP transaction.
 * Send refuses bad headers, missing recipients and unusable servers before it touches the network,
 * then chooses the encryption from port and host. BuildMime copies addresses into the headers as
 * they are, so it depends on the RefusedHeader check that Send makes first. The finished text
 * stays in Send's frame while curl pulls it piece by piece through readUpload.
 */
#include "platform/mail/smtp.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "platform/text/utf8.h"

namespace velmora::mail {

namespace {

std::string base64(std::string_view bytes) {
    // The length libsodium gives includes the closing NUL, which the resize below cuts off again.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

// Base64 in lines of 76, as MIME bodies must be.
std::string base64Lines(std::string_view bytes) {
    const std::string flat = base64(bytes);
    std::string out;
    for (std::size_t i = 0; i < flat.size(); i += 76) {
        out += flat.substr(i, 76);
        out += "\r\n";
    }
    return out;
}

// Tabs and other control characters count as not plain, so a header value with one goes out
// encoded. Empty text is plain.
bool plainAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c >= 0x20 && c < 0x7f; });
}

// Encoded words cut between characters, so that a reader that decodes word by word never sees
// half a letter; short enough that a header line with its name stays within 78 characters.
std::vector<std::string> encodedWords(std::string_view text) {
    constexpr std::size_t kBytesPerWord = 39;  // 52 base64 characters, 64 with the markers
    std::vector<std::string> words;
    std::size_t start = 0, pos = 0;
    while (pos < text.size()) {
        std::size_t next = pos;
        text::NextCodePoint(text, next);
        // A character that would push the word past the limit closes the word before it and opens
        // the next. Twenty two-byte letters make 40 bytes: at the last one next - start is 40, so
        // 19 letters (38 bytes) form the first word and one letter the second.
        if (next - start > kBytesPerWord) {
            words.push_back("=?UTF-8?B?" + base64(text.substr(start, pos - start)) + "?=");
            start = pos;
        }
        pos = next;
    }
    // Empty text still yields one word, so callers get at least one.
    if (start < text.size() || words.empty()) {
        words.push_back("=?UTF-8?B?" + base64(text.substr(start)) + "?=");
    }
    return words;
}

std::string headerText(std::string_view text) {
    // Up to 900 bytes, the line with its header name stays below the 998 characters that RFC 5322
    // allows. Longer plain text is encoded too, because the encoded words give it places to fold.
    if (plainAscii(text) && text.size() <= 900) return std::string(text);
    std::string out;
    for (const auto& w : encodedWords(text)) {
        // A line break followed by a space continues the same header, and readers drop the white
        // space between neighbouring encoded words, so the text joins up again.
        if (!out.empty()) out += "\r\n ";
        out += w;
    }
    return out;
}

// A file name as a quoted parameter: encoded words where it is not plain ASCII.
std::string nameParameter(std::string_view name) {
    // A quote or backslash would end or alter the quoted string, so a name with one is encoded
    // even when it is ASCII.
    if (plainAscii(name) && name.find_first_of("\"\\") == std::string_view::npos) {
        return "\"" + std::string(name) + "\"";
    }
    std::string out = "\"";
    for (const auto& w : encodedWords(name)) {
        // The opening quote is already in out, so a size above 1 means a word came before.
        if (out.size() > 1) out += "\r\n ";
        out += w;
    }
    return out + "\"";
}

// Text parts travel with CRLF line ends, whatever the browser sent.
std::string crlfLines(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Looks back in the input, not the output, so an existing CRLF is not doubled: "a\nb\r\n"
        // becomes "a\r\nb\r\n".
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& s : items) {
        if (!out.empty()) out += ", ";
        out += s;
    }
    return out;
}

// Needs libsodium initialised, which BuildMime does before its first call. The extra byte holds
// the NUL that sodium_bin2hex writes; 16 random bytes give 32 digits.
std::string randomHex(std::size_t bytes) {
    std::string raw(bytes, '\0');
    randombytes_buf(raw.data(), raw.size());
    std::string out(bytes * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), reinterpret_cast<const unsigned char*>(raw.data()),
                   raw.size());
    out.pop_back();
    return out;
}

// RFC 5322 date, in UTC; English names whatever the process locale.
std::string mailDate() {
    static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed",
                                                         "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> kMonths = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    gmtime_r(&now, &t);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[t.tm_wday],
                  t.tm_mday, kMonths[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

std::string domainOf(const std::string& address) {
    const auto at = address.rfind('@');
    std::string d = at == std::string::npos ? "localhost" : address.substr(at + 1);
    d.erase(
        std::remove_if(d.begin(), d.end(), [](unsigned char c) { return c == '>' || c <= ' '; }),
        d.end());
    return d.empty() ? "localhost" : d;
}

bool isLoopback(std::string host) {
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    if (text::ToLowerAscii(host) == "localhost") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// Holds a reference, so the text must outlive the transfer.
struct Upload {
    const std::string& text;
    std::size_t pos = 0;
};

// Curl calls this repeatedly, and pos remembers how far it got. A text of 20000 bytes read through
// a 16384-byte buffer goes as 16384, then 3616; a return of 0 tells curl that the upload is
// complete.
std::size_t readUpload(char* to, std::size_t size, std::size_t count, void* state) {
    auto& u = *static_cast<Upload*>(state);
    const std::size_t n = std::min(size * count, u.text.size() - u.pos);
    std::memcpy(to, u.text.data() + u.pos, n);
    u.pos += n;
    return n;
}

struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

std::once_flag curlStarted;

}  // namespace

bool BreaksHeader(const std::string& value) {
    // The explicit length 3 keeps the NUL in the search set; built from the literal alone, the
    // string would end before it.
    return value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// A refused value holds at least one forbidden byte and so is never empty, which lets an empty
// result mean that all passed. The body needs no check because BuildMime sends it as base64.
std::string RefusedHeader(const Message& m) {
    std::vector<const std::string*> values = {&m.from, &m.subject};
    for (const auto* list : {&m.to, &m.cc, &m.bcc}) {
        for (const auto& a : *list) values.push_back(&a);
    }
    if (m.attachment) values.push_back(&m.attachment->name);
    for (const auto* v : values) {
        if (BreaksHeader(*v)) return *v;
    }
    return {};
}

std::string BuildMime(const Message& m) {
    // A second initialisation returns 1, so only a negative result is a failure.
    if (sodium_init() < 0) throw std::runtime_error("no random source");
    std::string out;
    out += "From: " + m.from + "\r\n";
    out += "To: " + joined(m.to) + "\r\n";
    if (!m.cc.empty()) out += "Cc: " + joined(m.cc) + "\r\n";
    out += "Subject: " + headerText(m.subject) + "\r\n";
    out += "Date: " + mailDate() + "\r\n";
    out += "Message-ID: <" + randomHex(16) + "@" + domainOf(m.from) + ">\r\n";
    out += "MIME-Version: 1.0\r\n";
    // Carries its own headers and blank line, so it can either finish the top-level headers of a
    // simple mail or stand as the first part of a multipart one.
    const std::string textPart =
        "Content-Type: text/plain; charset=UTF-8\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\n" +
        base64Lines(crlfLines(m.body));
    if (!m.attachment) return out + textPart;
    // The underscore is not in the base64 alphabet used here, so no line of an encoded part can
    // look like the boundary.
    const std::string boundary = "=_" + randomHex(12);
    out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    out += "--" + boundary + "\r\n" + textPart;
    const std::string name = nameParameter(m.attachment->name);
    out += "--" + boundary + "\r\n";
    out += "Content-Type: application/octet-stream;\r\n name=" + name + "\r\n";
    out += "Content-Disposition: attachment;\r\n filename=" + name + "\r\n";
    out += "Content-Transfer-Encoding: base64\r\n\r\n";
    out += base64Lines(m.attachment->data);
    out += "--" + boundary + "--\r\n";
    return out;
}

SendResult Send(const Server& server, const Message& m) {
    if (!RefusedHeader(m).empty()) return {false, "a header holds a line break"};
    if (m.to.empty() && m.cc.empty() && m.bcc.empty()) return {false, "no recipient"};
    if (server.host.empty() || BreaksHeader(server.host) || server.port <= 0 ||
        server.port > 65535) {
        return {false, "no mail server"};
    }
    std::string host = server.host;
    if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
    // 465 speaks TLS from the start; every other port must upgrade with STARTTLS, except a
    // relay on this machine, where a plain connection never leaves the host.
    const bool implicitTls = server.port == 465;
    const bool plainAllowed = server.port != 587 && !implicitTls && isLoopback(server.host);
    const std::string url = std::string(implicitTls ? "smtps://" : "smtp://") + host + ":" +
                            std::to_string(server.port);

    // Curl's global setup runs once per process, even when the first sends start together on
    // several threads.
    std::call_once(curlStarted, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return {false, "the connection could not be prepared"};
    CURL* c = curl.get();

    Slist rcpt;
    for (const auto* list : {&m.to, &m.cc, &m.bcc}) {
        for (const auto& a : *list) {
            // Append returns the head of the list, or null with the old list intact and still
            // owned by rcpt. The old pointer must be released before the reset, which would
            // otherwise free the nodes that next still contains.
            curl_slist* next = curl_slist_append(rcpt.get(), a.c_str());
            if (!next) return {false, "out of memory"};
            (void)rcpt.release();
            rcpt.reset(next);
        }
    }
    const std::string mime = BuildMime(m);
    Upload upload{mime};
    char error[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(c, CURLOPT_USE_SSL, plainAllowed ? CURLUSESSL_NONE : CURLUSESSL_ALL);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, server.connectTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, server.totalTimeoutSeconds);
    // Keeps curl from using signals for its timeouts, which is needed where several threads run.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    if (!server.password.empty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, server.user.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, server.password.c_str());
    }
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, m.from.c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, readUpload);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(mime.size()));

    const CURLcode rc = curl_easy_perform(c);
    if (rc == CURLE_OK) return {true, "sent"};
    // Curl does not fill the error buffer for every failure; its general text for the code stands
    // in then.
    std::string status = error[0] ? error : curl_easy_strerror(rc);
    long code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    // Adds the server's reply code only when the text lacks it: a message that already names 550
    // stays as it is, another gets " (550)".
    if (code > 0 && status.find(std::to_string(code)) == std::string::npos) {
        status += " (" + std::to_string(code) + ")";
    }
    return {false, status};
}

}  // namespace velmora::mail
