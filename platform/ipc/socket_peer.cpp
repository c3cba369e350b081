/*
 * Finds the user that owns the far end of a connected TCP socket by asking the kernel's sock_diag
 * netlink interface about that exact connection. endpoints_of turns the socket's own two addresses
 * into a lookup key seen from the peer's side. tcp_peer_uid sends one SOCK_DIAG_BY_FAMILY request
 * and reads the inet_diag_msg that answers it. listener_owner_trusted combines that uid with the
 * loopback test to decide whether a listener may receive requests. No state is kept between calls;
 * each lookup opens its own netlink socket.
 */
#include "socket_peer.h"

#include "platform/files/unique_fd.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qel::platform {

namespace {

// The kernel looks a socket up by its own end first: the peer's address is
// the socket's source, ours its destination.
struct Endpoints
{
	// The family to ask about. It is AF_INET rather than the socket's AF_INET6 when both ends are
	// v4-mapped.
	int family = AF_UNSPEC;
	inet_diag_sockid id{};
};

// A v4-mapped IPv6 address is an IPv4 peer: its socket is an IPv4 one.
bool is_v4_mapped(const in6_addr &address)
{
	static const unsigned char prefix[12] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff };
	return std::memcmp(address.s6_addr, prefix, sizeof prefix) == 0;
}

std::optional<Endpoints> endpoints_of(int socket)
{
	sockaddr_storage local{}, remote{};
	socklen_t local_length = sizeof local, remote_length = sizeof remote;
	// Both ends must share one family, and a socket that is not connected fails getpeername and
	// gives none.
	if (getsockname(socket, reinterpret_cast<sockaddr *>(&local), &local_length) != 0 ||
		getpeername(socket, reinterpret_cast<sockaddr *>(&remote), &remote_length) != 0 ||
		local.ss_family != remote.ss_family)
		return std::nullopt;
	int type = 0;
	socklen_t type_length = sizeof type;
	// Only stream sockets go on, since the request asks about IPPROTO_TCP.
	if (getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &type_length) != 0 || type != SOCK_STREAM)
		return std::nullopt;

	Endpoints endpoints;
	inet_diag_sockid &id = endpoints.id;
	if (local.ss_family == AF_INET)
	{
		const auto &ours = reinterpret_cast<const sockaddr_in &>(local);
		const auto &theirs = reinterpret_cast<const sockaddr_in &>(remote);
		endpoints.family = AF_INET;
		// Ports and addresses are copied in network byte order, as they come from getsockname and
		// getpeername.
		id.idiag_sport = theirs.sin_port;
		id.idiag_dport = ours.sin_port;
		std::memcpy(id.idiag_src, &theirs.sin_addr, sizeof theirs.sin_addr);
		std::memcpy(id.idiag_dst, &ours.sin_addr, sizeof ours.sin_addr);
	}
	else if (local.ss_family == AF_INET6)
	{
		const auto &ours = reinterpret_cast<const sockaddr_in6 &>(local);
		const auto &theirs = reinterpret_cast<const sockaddr_in6 &>(remote);
		id.idiag_sport = theirs.sin6_port;
		id.idiag_dport = ours.sin6_port;
		if (is_v4_mapped(theirs.sin6_addr) && is_v4_mapped(ours.sin6_addr))
		{
			endpoints.family = AF_INET;
			std::memcpy(id.idiag_src, theirs.sin6_addr.s6_addr + 12, 4);
			std::memcpy(id.idiag_dst, ours.sin6_addr.s6_addr + 12, 4);
		}
		else
		{
			endpoints.family = AF_INET6;
			std::memcpy(id.idiag_src, &theirs.sin6_addr, sizeof theirs.sin6_addr);
			std::memcpy(id.idiag_dst, &ours.sin6_addr, sizeof ours.sin6_addr);
		}
	}
	else
	{
		return std::nullopt;
	}
	// No cookie is known, so the kernel matches on addresses and ports alone.
	id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
	id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
	return endpoints;
}

} // namespace

std::optional<uid_t> tcp_peer_uid(int socket)
{
	const auto endpoints = endpoints_of(socket);
	if (!endpoints)
		return std::nullopt;
	const UniqueFd netlink(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
	if (!netlink)
		return std::nullopt;
	const timeval limit{ 1, 0 };
	// Bounds the wait for an answer to one second; when it runs out, recvfrom fails and the lookup
	// gives none.
	setsockopt(netlink.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

	struct
	{
		nlmsghdr header;
		inet_diag_req_v2 request;
	} message{};
	constexpr unsigned sequence = 1;
	message.header.nlmsg_len = sizeof message;
	message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
	message.header.nlmsg_flags = NLM_F_REQUEST;
	message.header.nlmsg_seq = sequence;
	message.request.sdiag_family = static_cast<__u8>(endpoints->family);
	message.request.sdiag_protocol = IPPROTO_TCP;
	// All bits set asks for the socket in whatever TCP state it is.
	message.request.idiag_states = ~0u;
	message.request.id = endpoints->id;
	sockaddr_nl kernel{};
	kernel.nl_family = AF_NETLINK;
	if (sendto(netlink.get(), &message, sizeof message, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) !=
		static_cast<ssize_t>(sizeof message))
		return std::nullopt;

	alignas(nlmsghdr) unsigned char reply[8192];
	for (;;)
	{
		sockaddr_nl sender{};
		socklen_t sender_length = sizeof sender;
		const ssize_t length =
			recvfrom(netlink.get(), reply, sizeof reply, 0, reinterpret_cast<sockaddr *>(&sender), &sender_length);
		if (length < 0 && errno == EINTR)
			continue;
		if (length < 0)
			return std::nullopt;
		if (sender.nl_pid != 0)
			continue; // only the kernel answers
		int remaining = static_cast<int>(length);
		for (auto *header = reinterpret_cast<nlmsghdr *>(reply); NLMSG_OK(header, remaining);
			 header = NLMSG_NEXT(header, remaining))
		{
			// A message with another sequence number answers no request of this call and is passed
			// over.
			if (header->nlmsg_seq != sequence)
				continue;
			// An error message, or one too short to hold an inet_diag_msg, means the kernel found
			// no such socket.
			if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
				return std::nullopt;
			const auto *found = static_cast<const inet_diag_msg *>(NLMSG_DATA(header));
			// The kernel matched all four parts; the ports tell that this is
			// the answer to our question.
			if (found->id.idiag_sport != endpoints->id.idiag_sport ||
				found->id.idiag_dport != endpoints->id.idiag_dport)
				return std::nullopt;
			return static_cast<uid_t>(found->idiag_uid);
		}
		// A datagram from the kernel with no message of our sequence ends the lookup instead of
		// waiting for another.
		return std::nullopt;
	}
}

bool tcp_peer_is_loopback(int socket)
{
	sockaddr_storage peer{};
	socklen_t length = sizeof peer;
	if (getpeername(socket, reinterpret_cast<sockaddr *>(&peer), &length) != 0)
		return true;
	if (peer.ss_family == AF_INET)
		return (ntohl(reinterpret_cast<const sockaddr_in &>(peer).sin_addr.s_addr) >> 24) == 127;
	if (peer.ss_family == AF_INET6)
	{
		const in6_addr &address = reinterpret_cast<const sockaddr_in6 &>(peer).sin6_addr;
		return IN6_IS_ADDR_LOOPBACK(&address) || (is_v4_mapped(address) && address.s6_addr[12] == 127);
	}
	return true;
}

bool listener_owner_trusted(int socket, std::optional<uid_t> account)
{
	const auto owner = tcp_peer_uid(socket);
	// When the owner cannot be found, a non-loopback peer is treated as another host and left to
	// TLS, while a loopback peer is refused.
	if (!owner)
		return !tcp_peer_is_loopback(socket);
	// Accepts our own uid, root, or the given account. With account 990, a listener owned by 990
	// passes and one owned by 1001 fails unless 1001 is our uid.
	return *owner == geteuid() || *owner == 0 || (account && *account == *owner);
}

} // namespace qel::platform
