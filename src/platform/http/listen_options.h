#pragma once

// What the listener is told: where to listen, and the limits of its connections (the server
// reads each of these from its settings file).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace velmora::http {

struct ConnectionOptions {
    // Threads that run session work (events, uploads, a session's files); the network
    // threads only read and write. 0: four per core, at least eight.
    unsigned sessionThreads = 0;
    // Open connections at once, in all and from one client address; over either cap a new
    // connection is closed as soon as it is accepted.
    std::size_t maxConnections = 512;
    std::size_t maxConnectionsPerAddress = 128;
    // A request's header, from the first wait for it (an idle kept-alive connection waits
    // here too) to its end.
    std::chrono::milliseconds headerTimeout{std::chrono::seconds(60)};
    // The longest a body may go without a byte arriving, however long it takes in all.
    std::chrono::milliseconds bodyIdleTimeout{std::chrono::seconds(30)};
    // The longest an answer may go without a byte leaving.
    std::chrono::milliseconds writeIdleTimeout{std::chrono::seconds(60)};
    // Answers tell the handling time (Server-Timing): for load measurements only, since it
    // hands anyone a clock on the server's work.
    bool serverTiming = false;
};

struct ListenOptions {
    std::string address;        // empty: every interface (IPv6 and IPv4)
    std::uint16_t port = 8095;  // 0: any free port
    unsigned threads = 0;       // network threads; 0: one per core, at least two
    ConnectionOptions connection;
};

}  // namespace velmora::http
