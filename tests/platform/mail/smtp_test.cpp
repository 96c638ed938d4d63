/*
 * Sends mail through Send to a responder on the loopback address and compares what arrived with
 * what was asked for. The responder keeps each accepted message both parsed and as raw wire text,
 * so the tests can judge the envelope, the decoded content and the line format separately. Where
 * no conversation may start, a bare listening socket takes the responder's place and shows whether
 * a connection was tried. Failures are expected as a SendResult with ok false and a status text,
 * not as exceptions.
 */
#include "platform/mail/smtp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "library/R27_Utils.h"
#include "support/loopback.h"
#include "support/smtp_responder.h"

namespace velmora::mail {
namespace {

using test::SmtpResponder;

// Mail lines travel with CRLF while the message body here uses bare line feeds, so the carriage
// returns go before the two are compared.
std::string withoutCr(std::string s) {
    std::erase(s, '\r');
    return s;
}

Server at(const SmtpResponder& r, std::string password = {}) {
    return {.host = "127.0.0.1",
            .port = r.Port(),
            .user = "office@velmora.test",
            .password = std::move(password),
            .connectTimeoutSeconds = 5,
            .totalTimeoutSeconds = 20};
}

// Every byte value, line ends and a NUL among them: what base64 must carry unchanged.
std::string binaryBytes() {
    // The result is 256 + 5 + 256 = 517 bytes. That is one more than a multiple of three, so the
    // base64 padding is exercised too, and the text is long enough to need several lines. The
    // middle part is the sequence that ends the data phase in SMTP.
    std::string b;
    // The counter is an int because a char-sized one could never reach 256 and the loop would not
    // end.
    for (int i = 0; i < 256; ++i) b += static_cast<char>(i);
    return b + "\r\n.\r\n" + b;
}

TEST(SmtpSend, HeadersBodyAndAttachmentAsAMailReaderSeesThem) {
    SmtpResponder server;
    // Port 0 means the responder did not start; the test stops here and shows its error.
    ASSERT_NE(server.Port(), 0) << server.Error();
    // An encoded word may hold 75 characters. Its frame takes 12, which leaves room for 60 of
    // base64, or 45 bytes. This text is longer than that, so the subject has to be split and
    // joined again without damage to a letter.
    const std::string longArabic =
        "شكراً لاختياركم شركتنا لتأجير السيارات، نتمنى لكم رحلة سعيدة وآمنة (2024)";
    struct Case {
        const char* what;
        std::string subject, attachmentName;
        bool attached;
    };
    const Case cases[] = {
        {"plain subject, no attachment", "Thanks", "", false},
        {"Arabic subject and file name", "شكراً لكم", "عقد الإيجار.pdf", true},
        {"subject longer than one encoded word", longArabic, "report 2024.bin", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Message m{.from = "office@velmora.test",
                  .to = {"zaid@customer.test"},
                  .cc = {"copy@velmora.test"},
                  .bcc = {"archive@velmora.test"},
                  .subject = c.subject,
                  .body = "عزيزي زيد\nThanks you for choosing our company"};
        if (c.attached) m.attachment = Attachment{c.attachmentName, binaryBytes()};
        // One responder serves all the cases and keeps their messages, so each case looks for
        // exactly one more than before and reads the last.
        const auto before = server.Messages().size();
        const SendResult r = Send(at(server), m);
        ASSERT_TRUE(r.ok) << r.status;
        EXPECT_EQ(r.status, "sent");
        const auto all = server.Messages();
        ASSERT_EQ(all.size(), before + 1);
        const auto& got = all.back();
        EXPECT_EQ(got["mail_from"], "office@velmora.test");
        // The envelope lists everyone who gets a copy, in the order To, Cc, Bcc; the blind
        // recipient appears here and not in the headers.
        EXPECT_EQ(got["rcpt_tos"],
                  (std::vector<std::string>{"zaid@customer.test", "copy@velmora.test",
                                            "archive@velmora.test"}));
        EXPECT_EQ(got["from"], "office@velmora.test");
        EXPECT_EQ(got["to"], "zaid@customer.test");
        EXPECT_EQ(got["cc"], "copy@velmora.test");
        EXPECT_EQ(got["bcc"], "");  // blind copies leave no trace in the message
        EXPECT_EQ(got["subject"], c.subject);
        EXPECT_EQ(withoutCr(got["body"].get<std::string>()), m.body);
        const std::string raw = got["raw"].get<std::string>();
        // Every line of the wire text ends in CRLF and stays within the 78 characters
        // readers may rely on; no header carries raw UTF-8.
        std::size_t start = 0;
        while (start < raw.size()) {
            const auto end = raw.find("\r\n", start);
            // This check has to be fatal: npos + 2 wraps around to 1, and the loop would scan the
            // same text forever.
            ASSERT_NE(end, std::string::npos) << "a line without CRLF at " << start;
            EXPECT_LE(end - start, 78u) << raw.substr(start, end - start);
            start = end + 2;
        }
        // The parsed subject compared above is already decoded, so only the raw text can show that
        // it travelled as an encoded word. Plain ASCII needs no encoding.
        if (c.subject != "Thanks") {
            EXPECT_NE(raw.find("Subject: =?UTF-8?B?"), std::string::npos);
        }
        const auto& files = got["attachments"];
        // Fatal on a mismatch, because the checks below index the first file.
        ASSERT_EQ(files.size(), c.attached ? 1u : 0u);
        if (c.attached) {
            EXPECT_EQ(files[0]["name"], c.attachmentName);
            // The responder hands over file content as base64, so it is decoded before the bytes
            // are compared.
            EXPECT_EQ(library::Base64Decode(files[0]["data"].get<std::string>()), binaryBytes());
        }
    }
}

// A listening socket that nobody accepts on: any connection attempt shows as pending.
class Listener {
  public:
    // Runs in the body, when both members already have their defaults. As an initializer of fd_ it
    // would come before port_ = 0, which would then wipe the port.
    Listener() { fd_ = test::ListenOnLoopback(port_); }
    ~Listener() { ::close(fd_); }
    int Port() const { return port_; }
    bool Knocked() const {
        pollfd p{fd_, POLLIN, 0};
        // A zero timeout makes this a look at the present state, not a wait. A listening socket
        // polls as readable once a connection is queued, even if nobody accepts it.
        return ::poll(&p, 1, 0) > 0;
    }

  private:
    int fd_ = -1;
    int port_ = 0;
};

TEST(SmtpSend, ALineBreakInAHeaderIsRefusedBeforeConnecting) {
    Listener listener;
    const Server server{.host = "127.0.0.1", .port = listener.Port(), .connectTimeoutSeconds = 1};
    const Message good{.from = "office@velmora.test",
                       .to = {"zaid@customer.test"},
                       .subject = "Thanks",
                       .body = "line one\nline two",
                       .attachment = Attachment{"a.txt", "x"}};
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; each one spoils
        // a single field.
        void (*spoil)(Message&);
    };
    // The cases cover CRLF, a lone line feed and a lone carriage return, at the start, middle and
    // end of a value. The NUL case passes its length, 7, since the literal would otherwise end
    // after "Tha".
    const Case cases[] = {
        {"from", [](Message& m) { m.from += "\r\nBcc: all@else.test"; }},
        {"to", [](Message& m) { m.to.push_back("b@x.test\nBcc: all@else.test"); }},
        {"cc", [](Message& m) { m.cc = {"c@x.test\r"}; }},
        {"bcc", [](Message& m) { m.bcc = {"\nd@x.test"}; }},
        {"subject", [](Message& m) { m.subject = "Thanks\r\nX-Injected: 1"; }},
        {"attachment name", [](Message& m) { m.attachment->name = "a\n.txt"; }},
        {"a NUL", [](Message& m) { m.subject = std::string("Tha\0nks", 7); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so the refusal can only come from the field just spoiled.
        Message m = good;
        c.spoil(m);
        EXPECT_FALSE(RefusedHeader(m).empty());
        const SendResult r = Send(server, m);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.status, "a header holds a line break");
        // Nothing takes connections off the queue, so a single one would fail this case and those
        // after it.
        EXPECT_FALSE(listener.Knocked());
    }
    // The body is free to hold line breaks.
    EXPECT_TRUE(RefusedHeader(good).empty());
}

TEST(SmtpSend, TheServersAnswerToTheLoginIsTheStatus) {
    SmtpResponder server(SmtpResponder::Login{"office@velmora.test", "right-Pass1"});
    ASSERT_NE(server.Port(), 0) << server.Error();
    const Message m{.from = "office@velmora.test", .to = {"zaid@customer.test"}, .subject = "Hi"};
    struct Case {
        const char* password;
        bool sent;
    };
    for (const Case& c : {Case{"wrong-Pass1", false}, Case{"", false}, Case{"right-Pass1", true}}) {
        SCOPED_TRACE(c.password);
        const SendResult r = Send(at(server, c.password), m);
        EXPECT_EQ(r.ok, c.sent) << r.status;
        if (!c.sent) {
            EXPECT_NE(r.status, "sent");
            EXPECT_FALSE(r.status.empty());
            // Only a password that was given must lead to the server's 535 reply. An empty one is
            // also left out because searching for an empty string matches at position 0, which
            // would fail the second check.
            if (*c.password) {
                EXPECT_NE(r.status.find("535"), std::string::npos) << r.status;
                // The password is never part of what comes back.
                EXPECT_EQ(r.status.find(c.password), std::string::npos);
            }
        }
    }
    // The two failed logins left no message behind; the one kept belongs to the right password.
    ASSERT_EQ(server.Messages().size(), 1u);
    EXPECT_EQ(server.Messages()[0]["login"], "office@velmora.test");
}

TEST(SmtpSend, NoServerListeningIsAStatusNotAThrow) {
    int port = 0;
    {
        // The listener lives only in this block. Its destructor closes the socket, which leaves a
        // port number that was just valid and now has nothing behind it.
        Listener gone;
        port = gone.Port();
    }
    const SendResult r = Send({.host = "127.0.0.1", .port = port, .connectTimeoutSeconds = 2},
                              {.from = "o@v.test", .to = {"z@c.test"}, .subject = "Hi"});
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.status.empty());
}

}  // namespace
}  // namespace velmora::mail
