#pragma once

// Test support: a listening socket on a free loopback port.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace velmora::test {

// Opens it; `port` gets the port the system chose. The caller closes the socket.
inline int ListenOnLoopback(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 8);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

}  // namespace velmora::test
