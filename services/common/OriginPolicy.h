// Which web pages may open a WebSocket connection, judged by the Origin header
// of the handshake: a client that sends none is a native program and is let
// in; pages on loopback hosts ("localhost", 127.0.0.0/8, [::1]) and pages the
// service serves itself on a specific address are let in; any other origin
// only when the allow-list names it.
#ifndef QEL_SERVICES_ORIGIN_POLICY_H
#define QEL_SERVICES_ORIGIN_POLICY_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::service {

class OriginPolicy
{
public:
	OriginPolicy() = default;
	// allowed: origins as "scheme://host[:port]"; own_address, own_port: where
	// the service listens (a wildcard address adds nothing).
	OriginPolicy(const std::vector<std::string> &allowed, std::string_view own_address, uint16_t own_port);

	bool allows(std::optional<std::string_view> origin) const;

	// Serves origins and the allow-list in one form: lower-case scheme and
	// host, the port always written out. None when the text is not an origin.
	static std::optional<std::string> normalise(std::string_view origin);

private:
	std::vector<std::string> allowed_;
	std::string own_host_;
	uint16_t own_port_ = 0;
};

} // namespace qel::service

#endif
