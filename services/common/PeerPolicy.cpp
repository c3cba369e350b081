/*
 * Decides at accept time whether the local owner of a connected TCP socket is this process's user
 * or the user the service serves.
 */
#include "PeerPolicy.h"

#include "platform/ipc/socket_peer.h"

#include <unistd.h>

namespace qel::services {

PeerPolicy::PeerPolicy(std::function<std::optional<uid_t>()> served_user)
	: own_(geteuid()), served_user_(std::move(served_user))
{
}

bool PeerPolicy::admits(int socket, std::optional<uid_t> *owner) const
{
	const auto user = platform::tcp_peer_uid(socket);
	if (owner)
		*owner = user;
	// served_user_ is asked on every call; an owner the kernel does not report is refused on
	// loopback and admitted otherwise.
	if (user)
		return *user == own_ || (served_user_ && served_user_() == user);
	return !platform::tcp_peer_is_loopback(socket);
}

} // namespace qel::services
