#pragma once

// The HTTP listener: Boost.Beast on a few network threads that only read and write, session
// work on threads of its own, one WebApp answering every request.

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/listen_options.h"
#include "platform/http/web_app.h"

namespace velmora::http {

class HttpServer {
  public:
    HttpServer(ListenOptions options, WebApp& app, SessionManager& sessions);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and starts the threads; throws when the port cannot be had.
    void Start();
    std::uint16_t Port() const;
    // Runs until Stop() (from another thread or a signal).
    void Wait();
    void Stop();

    // "10.0.0.5" for an IPv4 peer seen through an IPv6 socket as well.
    static std::string ClientAddressText(const std::string& address);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::http
