#pragma once

// A test mail server on a free loopback port (smtp_responder.py, on Debian's aiosmtpd),
// saving each message it takes as read by Python's own e-mail parser.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/component.h"
#include "support/scratch.h"

namespace velmora::test {

class SmtpResponder {
  public:
    // A login is asked for when given; any other is refused.
    struct Login {
        std::string user, password;
    };
    explicit SmtpResponder(std::optional<Login> login = std::nullopt);
    ~SmtpResponder();
    SmtpResponder(const SmtpResponder&) = delete;
    SmtpResponder& operator=(const SmtpResponder&) = delete;

    // 0 when it could not start (the reason in Error()).
    int Port() const { return port_; }
    const std::string& Error() const { return error_; }
    // Every message taken so far, in the order received.
    std::vector<ui::Json> Messages() const;

  private:
    TempDir dir_;
    pid_t pid_ = -1;
    int toChild_ = -1;
    int port_ = 0;
    std::string error_;
};

}  // namespace velmora::test
