#include "PeerPolicy.h"

#include "socket_peer.h"

#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qel::service {

namespace {

bool peer_is_loopback(int socket)
{
	sockaddr_storage peer{};
	socklen_t length = sizeof peer;
	if (getpeername(socket, reinterpret_cast<sockaddr *>(&peer), &length) != 0)
		return true; // nothing known: taken as the riskier case
	if (peer.ss_family == AF_INET)
		return (ntohl(reinterpret_cast<const sockaddr_in &>(peer).sin_addr.s_addr) >> 24) == 127;
	if (peer.ss_family == AF_INET6) {
		const in6_addr &address = reinterpret_cast<const sockaddr_in6 &>(peer).sin6_addr;
		return IN6_IS_ADDR_LOOPBACK(&address) || (IN6_IS_ADDR_V4MAPPED(&address) && address.s6_addr[12] == 127);
	}
	return true;
}

} // namespace

PeerPolicy::PeerPolicy(std::function<std::optional<uid_t>()> served_user)
	: own_(geteuid()), served_user_(std::move(served_user))
{
}

bool PeerPolicy::admits(int socket) const
{
	if (const auto owner = platform::tcp_peer_uid(socket))
		return *owner == own_ || (served_user_ && served_user_() == owner);
	return !peer_is_loopback(socket);
}

std::optional<uid_t> account_id(const std::string &name)
{
	std::string buffer(16384, '\0');
	passwd entry{}, *found = nullptr;
	if (name.empty() || getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
		return std::nullopt;
	return found->pw_uid;
}

} // namespace qel::service
