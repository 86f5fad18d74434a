// One request over a raw socket, plain or TLS, and every byte of the answer until the
// server closes the connection.
#pragma once

#include <string>

namespace testsupport {

struct RawAnswer {
    std::string bytes;
    bool closed = false; // the server closed the connection (false: the wait timed out)
    std::string error;   // connection or handshake failure
};

// `socket`: an unconnected TCP socket to connect and use (closed at the end), for a
// client of another account (see SocketOfUser); -1: a new one of this process.
RawAnswer RawExchange(int port, bool tls, const std::string& request, int timeoutMs = 10000, int socket = -1);

// "GET <target> HTTP/1.1" with the Host header a browser sends to 127.0.0.1:<port>.
std::string RequestLine(const std::string& method, const std::string& target, int port);

} // namespace testsupport
