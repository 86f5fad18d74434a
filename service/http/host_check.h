// The DNS-rebinding check: a page whose host name is made to point at 127.0.0.1 would
// otherwise read the service's answers as its own origin. A request is served only when
// its Host names the listener that received it.
#pragma once

#include <string>

struct mg_request_info;

namespace zelmor {

// Empty when the request's Host is "127.0.0.1:<port>" or "localhost:<port>" (any case),
// <port> being the receiving listener's (or the bare name when that port is its scheme's
// default, 80 for HTTP, 443 for TLS), or when an HTTP/1.0 request has none; else why
// it is refused, for the trace (the Host value escaped and cut short).
std::string RefusHote(const mg_request_info& info);

// The whole answer to a refused Host: status 403 and a short page.
const std::string& ReponseHoteRefuse();

} // namespace zelmor
