// The names a service is reached by: "localhost" and the address it listens
// on, or, listening on every address, the loopback addresses, this host's
// name and the addresses of its interfaces; always with the port it listens
// on. Pages it serves itself have these names in their origin, and requests
// for its static files in their Host header (a page of another name that
// resolves here, by DNS rebinding, is not answered).
#ifndef QEL_SERVICES_SERVICE_HOSTS_H
#define QEL_SERVICES_SERVICE_HOSTS_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::services {

// "host[:port]" ("[v6]:port" for IPv6 literals), the host in lower case with
// the brackets kept. None when the text is not an authority: empty host,
// user information, a path, a port outside 1 to 65535.
struct Authority {
	std::string host;
	uint16_t port = 0;

	static std::optional<Authority> parse(std::string_view text, uint16_t default_port);
};

class ServiceHosts
{
public:
	ServiceHosts() = default;
	// address: where the service listens; port: the port it is bound to.
	ServiceHosts(std::string_view address, uint16_t port);

	uint16_t port() const { return port_; }
	// host in the lower-case form Authority gives.
	bool is_own_host(std::string_view host) const;
	// A Host header's value, default_port when it names none.
	bool names_this_service(std::string_view host_header, uint16_t default_port) const;

private:
	std::vector<std::string> hosts_;
	uint16_t port_ = 0;
};

} // namespace qel::services

#endif
