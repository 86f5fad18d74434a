// The service serves the user it runs for: a loopback port is open to every local
// account, and another account could otherwise ask for a token with its own challenge
// and read the card holder's data itself, where allowed origins cannot help. A request is
// served only when the other end of its connection is a socket of the service's own user.
#pragma once

#include <sys/types.h>

#include <string>

struct mg_request_info;

namespace zelmor {

// The address both listeners are bound to.
inline constexpr const char kAdresseEcoute[] = "127.0.0.1";

// Empty when the socket at the other end of the request's connection (looked up in the
// kernel's socket table by its exact pair of addresses and ports) is a full socket of
// `utilisateur`; else why it is refused, for the trace: the owner's uid, or that no owner
// was found (no such socket, only a TIME_WAIT entry, or no table could be read).
std::string RefusProprietaire(const mg_request_info& info, uid_t utilisateur);

} // namespace zelmor
