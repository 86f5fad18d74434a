// A socket made by another account: the kernel records who made a socket when it is
// made, so the test process (root) can connect and use it as that account's client.
#pragma once

#include <sys/types.h>

namespace testsupport {

// A new unconnected TCP socket of `family` (AF_INET, AF_INET6) made by a child process
// running as `uid` and handed over; -1 when that failed (not root, or no such change).
int SocketOfUser(uid_t uid, int family);

} // namespace testsupport
