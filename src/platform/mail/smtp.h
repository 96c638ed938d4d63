#pragma once

// One e-mail per call over SMTP (libcurl): the MIME text is ours, the transport curl's.
// Nothing here logs; the password in particular never leaves the call.

#include <optional>
#include <string>
#include <vector>

namespace velmora::mail {

struct Server {
    std::string host;
    int port = 587;
    // AUTH is tried only when a password is given.
    std::string user, password;
    long connectTimeoutSeconds = 15;
    long totalTimeoutSeconds = 120;
};

struct Attachment {
    std::string name;  // as the receiver sees it (UTF-8)
    std::string data;
};

struct Message {
    std::string from;
    std::vector<std::string> to, cc, bcc;
    std::string subject;  // UTF-8
    std::string body;     // UTF-8
    std::optional<Attachment> attachment;
};

struct SendResult {
    bool ok = false;
    std::string status;  // "sent", or why not
};

// A header value that could start a header of its own: any CR, LF or NUL.
bool BreaksHeader(const std::string& value);

// The first address, name or subject of the message that BreaksHeader; empty when none.
std::string RefusedHeader(const Message& message);

// The whole message as it goes over the wire: headers (non-ASCII ones as RFC 2047
// encoded words), base64 parts, CRLF lines. Bcc is not written.
std::string BuildMime(const Message& message);

// Sends; a refused header, a plain connection to a host that is not this machine, and
// every transport or server error come back as the status, never thrown.
SendResult Send(const Server& server, const Message& message);

}  // namespace velmora::mail
