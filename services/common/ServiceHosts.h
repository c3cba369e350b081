// The names a service is reached by, always with the port it listens on:
// the addresses it holds there, and a host name only when every address the
// name leads to at that port is the service's own. "localhost" leads to both
// loopback addresses (a browser tries [::1] first), so it is the service's
// only while it holds both; this host's name is taken only when the service
// listens on every address. Pages it serves itself have these names in their
// origin, and requests for its static files in their Host header (a page of
// another name that resolves here, by DNS rebinding, is not answered).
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

// What a service holds at its port: the addresses it listens on, where
// "0.0.0.0" stands for every IPv4 address and "::" for every address of both
// families.
struct Listening {
	std::vector<std::string> addresses;
};

class ServiceHosts
{
public:
	ServiceHosts() = default;
	ServiceHosts(const Listening &listening, uint16_t port);

	// The names once the service holds address as well; this host's
	// addresses are not looked up again.
	ServiceHosts holding(const std::string &address) const;

	uint16_t port() const { return port_; }
	// host in the lower-case form Authority gives.
	bool is_own_host(std::string_view host) const;
	// A Host header's value, default_port when it names none.
	bool names_this_service(std::string_view host_header, uint16_t default_port) const;

private:
	void name_hosts();

	Listening listening_;
	uint16_t port_ = 0;
	std::vector<std::string> interfaces_;     // this host's addresses that are up
	std::string host_name_;                   // lower case
	std::vector<std::string> name_addresses_; // where that name leads
	std::vector<std::string> hosts_;
};

} // namespace qel::services

#endif
