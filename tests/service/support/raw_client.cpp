/*
 * Opens a TCP socket or takes the caller's, connects it to the loopback address at `port`, and
 * sends one request. It then reads until the peer closes, an error comes or the receive timeout
 * expires. The TLS path wraps the same socket in an OpenSSL session. A failure before reading
 * fills `error` and returns at once, with `closed` false.
 */
#include "tests/service/support/raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace testsupport {
namespace {

// Closes the descriptor on every return path, including a socket passed in by the caller.
struct Socket {
    int fd = -1;
    ~Socket()
    {
        if (fd >= 0) ::close(fd);
    }
};

using SslCtx = std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)>;
using Ssl = std::unique_ptr<SSL, decltype(&SSL_free)>;

} // namespace

std::string RequestLine(const std::string& method, const std::string& target, int port)
{
    return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
}

RawAnswer RawExchange(int port, bool tls, const std::string& request, int timeoutMs, int socket)
{
    RawAnswer answer;
    Socket s;
    s.fd = socket >= 0 ? socket : ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s.fd < 0) {
        answer.error = "socket";
        return answer;
    }
    // Example: 2500 ms becomes 2 s and 500000 µs. This receive limit is what ends the read loop on
    // a silent server, with `closed` left false.
    timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(s.fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(s.fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    // AF_INET stays if getsockopt fails. A caller's socket may be IPv6, which decides the address
    // form used below.
    int family = AF_INET;
    socklen_t familySize = sizeof family;
    ::getsockopt(s.fd, SOL_SOCKET, SO_DOMAIN, &family, &familySize);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // An IPv6 socket reaches 127.0.0.1 as ::ffff:127.0.0.1.
    sockaddr_in6 mapped{};
    mapped.sin6_family = AF_INET6;
    mapped.sin6_port = address.sin_port;
    ::inet_pton(AF_INET6, "::ffff:127.0.0.1", &mapped.sin6_addr);
    const bool ipv6 = family == AF_INET6;
    if (::connect(s.fd, ipv6 ? reinterpret_cast<sockaddr*>(&mapped) : reinterpret_cast<sockaddr*>(&address),
                  ipv6 ? sizeof mapped : sizeof address) != 0) {
        answer.error = "connect";
        return answer;
    }

    char buffer[4096];
    if (!tls) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE. A short
        // write counts as a failure too.
        if (::send(s.fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
            answer.error = "send";
            return answer;
        }
        for (;;) {
            const ssize_t n = ::recv(s.fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                answer.bytes.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            // Zero means an orderly close, and a reset also counts as closed. A timeout (EAGAIN)
            // leaves `closed` false.
            answer.closed = n == 0 || errno == ECONNRESET;
            return answer;
        }
    }

    SslCtx context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    if (!context) {
        answer.error = "SSL_CTX_new";
        return answer;
    }
    // The server's certificate is the test's own; what is under test here is the server.
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
    // With this option OpenSSL reports a close without close_notify as SSL_ERROR_ZERO_RETURN,
    // which counts as closed below.
    SSL_CTX_set_options(context.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
    // Declared after the context and the socket, so it is freed before both.
    Ssl ssl(SSL_new(context.get()), SSL_free);
    SSL_set_fd(ssl.get(), s.fd);
    if (SSL_connect(ssl.get()) != 1) {
        answer.error = "TLS handshake failed";
        return answer;
    }
    if (SSL_write(ssl.get(), request.data(), static_cast<int>(request.size())) != static_cast<int>(request.size())) {
        answer.error = "SSL_write";
        return answer;
    }
    for (;;) {
        const int n = SSL_read(ssl.get(), buffer, sizeof buffer);
        if (n > 0) {
            answer.bytes.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        const int error = SSL_get_error(ssl.get(), n);
        answer.closed =
            error == SSL_ERROR_ZERO_RETURN || (error == SSL_ERROR_SYSCALL && errno != EAGAIN && errno != EWOULDBLOCK);
        // Empties this thread's OpenSSL error queue, so a later exchange on the same thread does
        // not see these errors.
        ERR_clear_error();
        return answer;
    }
}

} // namespace testsupport
