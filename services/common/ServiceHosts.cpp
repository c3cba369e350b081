#include "ServiceHosts.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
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
	if (address.find(':') != std::string_view::npos)
		return "[" + lower(address) + "]";
	return lower(address);
}

void add_interface_addresses(std::vector<std::string> &hosts)
{
	ifaddrs *list = nullptr;
	if (getifaddrs(&list) != 0)
		return;
	for (const ifaddrs *entry = list; entry; entry = entry->ifa_next) {
		if (!entry->ifa_addr || !(entry->ifa_flags & IFF_UP))
			continue;
		char text[INET6_ADDRSTRLEN] = {};
		const int family = entry->ifa_addr->sa_family;
		const void *address = nullptr;
		if (family == AF_INET)
			address = &reinterpret_cast<const sockaddr_in *>(entry->ifa_addr)->sin_addr;
		else if (family == AF_INET6)
			address = &reinterpret_cast<const sockaddr_in6 *>(entry->ifa_addr)->sin6_addr;
		if (address && inet_ntop(family, address, text, sizeof text))
			hosts.push_back(url_form(text));
	}
	freeifaddrs(list);
}

} // namespace

std::optional<Authority> Authority::parse(std::string_view text, uint16_t default_port)
{
	if (text.empty() || text.find_first_of("/?#@\\ \t") != std::string_view::npos)
		return std::nullopt;
	std::string_view host = text, port;
	bool has_port = false;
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
		if (port.empty() || error != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535)
			return std::nullopt;
		authority.port = static_cast<uint16_t>(value);
	}
	return authority;
}

ServiceHosts::ServiceHosts(std::string_view address, uint16_t port) : port_(port)
{
	hosts_.push_back("localhost");
	if (address != "0.0.0.0" && address != "::" && !address.empty()) {
		hosts_.push_back(url_form(address));
		return;
	}
	hosts_.push_back("127.0.0.1");
	hosts_.push_back("[::1]");
	char name[256] = {};
	if (gethostname(name, sizeof name - 1) == 0 && name[0])
		hosts_.push_back(lower(name));
	add_interface_addresses(hosts_);
}

bool ServiceHosts::is_own_host(std::string_view host) const
{
	return std::find(hosts_.begin(), hosts_.end(), host) != hosts_.end();
}

bool ServiceHosts::names_this_service(std::string_view host_header, uint16_t default_port) const
{
	const auto authority = Authority::parse(host_header, default_port);
	return authority && authority->port == port_ && is_own_host(authority->host);
}

} // namespace qel::services
