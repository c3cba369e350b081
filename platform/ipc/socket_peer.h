// Who is at the other end of a TCP connection on this host: the kernel's
// socket diagnostics (NETLINK_SOCK_DIAG) name the user that owns the socket
// there. A service asks it of a loopback client before talking to it, and a
// client asks it of a listener on this host before sending it anything.
#ifndef QEL_PLATFORM_SOCKET_PEER_H
#define QEL_PLATFORM_SOCKET_PEER_H

#include <sys/types.h>

#include <optional>

namespace qel::platform {

// The user owning the socket at the other end of the connected TCP socket,
// when that socket belongs to this host (loopback, or any address of its
// own network namespace); none when it does not, when the descriptor is not
// a connected TCP socket, or when the kernel does not answer within a second.
std::optional<uid_t> tcp_peer_uid(int socket);

// Whether the other end's address is a loopback one; true also when the
// address cannot be read (the riskier case).
bool tcp_peer_is_loopback(int socket);

// Whether the listener at the other end of the connected TCP socket may hear
// this process's requests, which carry logins and PINs: one on this host must
// belong to this process's user, to root, or to the account given (a service
// or hub run as an account of its own), so that a process of another user on
// a port the real one left free hears nothing. One on another host is judged
// by TLS alone.
bool listener_owner_trusted(int socket, std::optional<uid_t> account);

} // namespace qel::platform

#endif
