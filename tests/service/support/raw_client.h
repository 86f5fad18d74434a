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

RawAnswer RawExchange(int port, bool tls, const std::string& request, int timeoutMs = 10000);

// "GET <target> HTTP/1.1" with the Host header a browser sends to 127.0.0.1:<port>.
std::string RequestLine(const std::string& method, const std::string& target, int port);

} // namespace testsupport
