// A WebSocket URL ("ws://host[:port]/path" or "wss://..."), split into the
// parts a client connects with.
#ifndef QEL_WIRE_WS_URL_H
#define QEL_WIRE_WS_URL_H

#include <optional>
#include <string>
#include <string_view>

namespace qel::wire {

struct WsUrl {
	bool tls = false;
	std::string host; // without the brackets of an IPv6 literal
	std::string port; // 80 or 443 when the URL gives none
	std::string path; // "/" when the URL gives none

	// None for another scheme, an empty host or a malformed IPv6 literal.
	static std::optional<WsUrl> parse(std::string_view text);

	// The host is this machine's loopback: "localhost", 127.0.0.0/8 or ::1.
	bool on_loopback() const;
};

} // namespace qel::wire

#endif
