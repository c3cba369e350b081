#include "WsUrl.h"

#include <arpa/inet.h>

#include <cstring>

namespace qel::wire {

std::optional<WsUrl> WsUrl::parse(std::string_view rest)
{
	WsUrl url;
	if (rest.substr(0, 5) == "ws://")
		rest.remove_prefix(5);
	else if (rest.substr(0, 6) == "wss://") {
		url.tls = true;
		rest.remove_prefix(6);
	} else
		return std::nullopt;
	const size_t slash = rest.find('/');
	// The authority ends at the first '/', and everything from there on, query included, is the
	// path.
	const std::string_view authority = rest.substr(0, slash);
	url.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
	std::string_view host = authority, port;
	if (!authority.empty() && authority.front() == '[') {
		// "[::1]:9000" gives host "::1" and port "9000"; anything other than ':' after the bracket
		// is refused.
		const size_t close = authority.find(']');
		if (close == std::string_view::npos)
			return std::nullopt;
		host = authority.substr(1, close - 1);
		if (authority.size() > close + 1) {
			if (authority[close + 1] != ':')
				return std::nullopt;
			port = authority.substr(close + 2);
		}
	} else if (const size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
		host = authority.substr(0, colon);
		port = authority.substr(colon + 1);
	}
	if (host.empty())
		return std::nullopt;
	url.host = host;
	url.port = port.empty() ? (url.tls ? "443" : "80") : std::string(port);
	return url;
}

bool WsUrl::on_loopback() const
{
	if (host == "localhost")
		return true;
	in_addr v4;
	if (inet_pton(AF_INET, host.c_str(), &v4) == 1)
		return (ntohl(v4.s_addr) >> 24) == 127;
	in6_addr v6;
	return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
}

} // namespace qel::wire
