#include "ServiceHosts.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace qel::services {

namespace {

std::string lower(std::string_view text)
{
	std::string out(text);
	std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
	return out;
}

// An address as it is written in a URL: IPv6 in brackets.
std::string url_form(std::string_view address)
{
	// A colon separates IPv6 from IPv4, so only IPv6 is bracketed.
	if (address.find(':') != std::string_view::npos)
		return '[' + lower(address) + ']';
	return lower(address);
}

// One form for each address; empty when the text is no address.
std::string canonical(int family, const void *address)
{
	char text[INET6_ADDRSTRLEN] = {};
	// inet_ntop gives one spelling per address, so "0:0::1" and "::1" compare equal.
	return inet_ntop(family, address, text, sizeof text) ? text : "";
}

std::string canonical(const std::string &text)
{
	in_addr v4{};
	in6_addr v6{};
	// Text that is not an address, such as a host name, yields an empty string.
	if (inet_pton(AF_INET, text.c_str(), &v4) == 1)
		return canonical(AF_INET, &v4);
	if (inet_pton(AF_INET6, text.c_str(), &v6) == 1)
		return canonical(AF_INET6, &v6);
	return {};
}

// The addresses of this host's interfaces that are up.
std::vector<std::string> interface_addresses()
{
	std::vector<std::string> addresses;
	ifaddrs *list = nullptr;
	if (getifaddrs(&list) != 0)
		return addresses;
	for (const ifaddrs *entry = list; entry; entry = entry->ifa_next) {
		// Interfaces that are down or have no address are skipped.
		if (!entry->ifa_addr || !(entry->ifa_flags & IFF_UP))
			continue;
		const int family = entry->ifa_addr->sa_family;
		if (family == AF_INET)
			addresses.push_back(canonical(family, &reinterpret_cast<const sockaddr_in *>(entry->ifa_addr)->sin_addr));
		else if (family == AF_INET6)
			addresses.push_back(canonical(family, &reinterpret_cast<const sockaddr_in6 *>(entry->ifa_addr)->sin6_addr));
	}
	freeifaddrs(list);
	return addresses;
}

// The addresses of this host's name.
std::vector<std::string> host_name_addresses(const char *name)
{
	std::vector<std::string> addresses;
	addrinfo hints{};
	hints.ai_socktype = SOCK_STREAM;
	addrinfo *found = nullptr;
	// A failed lookup gives no addresses, so name_hosts never adds the host name.
	if (getaddrinfo(name, nullptr, &hints, &found) != 0)
		return addresses;
	for (const addrinfo *entry = found; entry; entry = entry->ai_next) {
		if (entry->ai_family == AF_INET)
			addresses.push_back(canonical(AF_INET, &reinterpret_cast<const sockaddr_in *>(entry->ai_addr)->sin_addr));
		else if (entry->ai_family == AF_INET6)
			addresses.push_back(canonical(AF_INET6,
				&reinterpret_cast<const sockaddr_in6 *>(entry->ai_addr)->sin6_addr));
	}
	freeaddrinfo(found);
	return addresses;
}

// Which addresses of this host the listening sockets take connections on.
class Coverage
{
public:
	// interfaces: this host's addresses, used when it listens on every one.
	Coverage(const Listening &listening, const std::vector<std::string> &interfaces)
	{
		for (const std::string &address : listening.addresses) {
			// "::" sets both families because listen_on turns v6_only off for it.
			if (address == "0.0.0.0")
				every_v4_ = true;
			else if (address == "::")
				every_v4_ = every_v6_ = true;
			else if (std::string form = canonical(address); !form.empty())
				named_.push_back(std::move(form));
		}
		// local_ is filled only for a wildcard listener; named addresses need no interface list.
		if (every_v4_ || every_v6_)
			local_ = interfaces;
	}

	bool every_address() const { return every_v4_ || every_v6_; }

	// address: canonical.
	bool covers(const std::string &address) const
	{
		if (std::find(named_.begin(), named_.end(), address) != named_.end())
			return true;
		const bool v6 = address.find(':') != std::string::npos;
		if (!(v6 ? every_v6_ : every_v4_))
			return false;
		// All of 127.0.0.0/8, and ::1, are this host's whatever the interfaces
		// say: a loopback address that comes up later reaches the socket too.
		return (!v6 && address.rfind("127.", 0) == 0) || (v6 && address == "::1") ||
			std::find(local_.begin(), local_.end(), address) != local_.end();
	}

	// The addresses taken in, in URL form.
	std::vector<std::string> hosts() const
	{
		std::vector<std::string> hosts;
		for (const std::string &address : named_)
			hosts.push_back(url_form(address));
		for (const std::string &address : local_)
			if (covers(address))
				hosts.push_back(url_form(address));
		return hosts;
	}

private:
	std::vector<std::string> named_;
	std::vector<std::string> local_;
	bool every_v4_ = false;
	bool every_v6_ = false;
};

} // namespace

std::optional<Authority> Authority::parse(std::string_view text, uint16_t default_port)
{
	// These characters mark a path, query, fragment, user info or whitespace, none of which
	// belongs in a host and port.
	if (text.empty() || text.find_first_of("/?#@\\ \t") != std::string_view::npos)
		return std::nullopt;
	std::string_view host = text, port;
	bool has_port = false;
	// A bracketed host keeps its brackets, which matches the URL form kept in hosts_.
	if (text.front() == '[') {
		const size_t close = text.find(']');
		if (close == std::string_view::npos)
			return std::nullopt;
		host = text.substr(0, close + 1);
		const std::string_view after = text.substr(close + 1);
		if (!after.empty()) {
			if (after.front() != ':')
				return std::nullopt;
			port = after.substr(1);
			has_port = true;
		}
	} else if (const size_t colon = text.find(':'); colon != std::string_view::npos) {
		host = text.substr(0, colon);
		port = text.substr(colon + 1);
		has_port = true;
	}
	if (host.empty())
		return std::nullopt;
	Authority authority{lower(host), default_port};
	if (has_port) {
		unsigned value = 0;
		const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
		// "localhost:", "localhost:0" and "localhost:80x" are refused; plain "localhost" takes
		// default_port.
		if (port.empty() || error != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535)
			return std::nullopt;
		authority.port = static_cast<uint16_t>(value);
	}
	return authority;
}

ServiceHosts::ServiceHosts(const Listening &listening, uint16_t port) : listening_(listening), port_(port)
{
	const bool every_address = std::any_of(listening.addresses.begin(), listening.addresses.end(),
		[](const std::string &address) { return address == "0.0.0.0" || address == "::"; });
	char name[256] = {};
	if (every_address) {
		interfaces_ = interface_addresses();
		// The buffer is zeroed and one byte is kept back, so the name stays terminated even when
		// gethostname truncates it.
		if (gethostname(name, sizeof name - 1) == 0 && name[0]) {
			host_name_ = lower(name);
			name_addresses_ = host_name_addresses(name);
		}
	}
	name_hosts();
}

ServiceHosts ServiceHosts::holding(const std::string &address) const
{
	ServiceHosts more = *this;
	more.listening_.addresses.push_back(address);
	more.name_hosts();
	return more;
}

void ServiceHosts::name_hosts()
{
	const Coverage coverage(listening_, interfaces_);
	hosts_ = coverage.hosts();
	// "localhost" may resolve to either loopback, so it is listed only when both reach the
	// service.
	if (coverage.covers("127.0.0.1") && coverage.covers("::1"))
		hosts_.push_back("localhost");
	// The host name counts only when every address it resolves to is covered, and never when it
	// resolves to none.
	if (coverage.every_address() && !name_addresses_.empty() &&
		std::all_of(name_addresses_.begin(), name_addresses_.end(),
			[&](const std::string &a) { return coverage.covers(a); }))
		hosts_.push_back(host_name_);
}

bool ServiceHosts::is_own_host(std::string_view host) const
{
	// The comparison is exact; hosts from Authority::parse are already lower-cased.
	return std::find(hosts_.begin(), hosts_.end(), host) != hosts_.end();
}

bool ServiceHosts::names_this_service(std::string_view host_header, uint16_t default_port) const
{
	const auto authority = Authority::parse(host_header, default_port);
	// The port must match as well, so "localhost" defaulting to 80 does not name a service on
	// 8800.
	return authority && authority->port == port_ && is_own_host(authority->host);
}

} // namespace qel::services
