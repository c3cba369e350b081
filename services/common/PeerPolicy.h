// Which local users may connect to a service: a client on this host is let
// in only when its socket belongs to a user the service serves (the user it
// runs as, or the one it serves when it runs as a system service), asked of
// the kernel before a byte is read. A loopback client whose owner the kernel
// does not tell is refused; a client on another host (reachable only when
// the listening address was widened) is not asked.
#ifndef QEL_SERVICES_PEER_POLICY_H
#define QEL_SERVICES_PEER_POLICY_H

#include "platform/ipc/user_account.h"

#include <sys/types.h>

#include <functional>
#include <optional>

namespace qel::services {

class PeerPolicy
{
public:
	// Serves this process's user, and the user served_user gives when it
	// gives one (asked at each connection: the user of a seat may change).
	explicit PeerPolicy(std::function<std::optional<uid_t>()> served_user);
	// Serves this process's user only.
	PeerPolicy() : PeerPolicy(nullptr) {}

	// socket: a connected TCP socket. owner, when given, learns the local
	// user whose socket is at the other end (none for a client on another
	// host).
	bool admits(int socket, std::optional<uid_t> *owner = nullptr) const;

private:
	uid_t own_;
	std::function<std::optional<uid_t>()> served_user_;
};

// Settings name the users a service serves.
using platform::account_id;

} // namespace qel::services

#endif
