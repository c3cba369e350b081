#include "OriginPolicy.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <charconv>

namespace qel::service {

namespace {

struct Origin {
	std::string scheme, host;
	unsigned port = 0;
};

std::string lower(std::string_view text)
{
	std::string out(text);
	std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
	return out;
}

std::optional<Origin> parse(std::string_view text)
{
	const size_t separator = text.find("://");
	if (separator == std::string_view::npos)
		return std::nullopt;
	Origin origin;
	origin.scheme = lower(text.substr(0, separator));
	if (origin.scheme == "http")
		origin.port = 80;
	else if (origin.scheme == "https")
		origin.port = 443;
	else
		return std::nullopt;
	std::string_view rest = text.substr(separator + 3);
	if (rest.empty() || rest.find_first_of("/?#@\\ ") != std::string_view::npos)
		return std::nullopt;
	std::string_view host = rest, port;
	if (rest.front() == '[') {
		const size_t close = rest.find(']');
		if (close == std::string_view::npos)
			return std::nullopt;
		host = rest.substr(0, close + 1);
		const std::string_view after = rest.substr(close + 1);
		if (!after.empty()) {
			if (after.front() != ':')
				return std::nullopt;
			port = after.substr(1);
		}
	} else if (const size_t colon = rest.find(':'); colon != std::string_view::npos) {
		host = rest.substr(0, colon);
		port = rest.substr(colon + 1);
	}
	if (host.empty())
		return std::nullopt;
	if (!port.empty() || rest.back() == ':') {
		unsigned value = 0;
		const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
		if (port.empty() || error != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535)
			return std::nullopt;
		origin.port = value;
	}
	origin.host = lower(host);
	return origin;
}

bool is_loopback_host(const std::string &host)
{
	if (host == "localhost" || host == "[::1]")
		return true;
	in_addr address;
	return inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

std::string bracketed(std::string_view address)
{
	if (address.find(':') != std::string_view::npos)
		return "[" + lower(address) + "]";
	return lower(address);
}

} // namespace

std::optional<std::string> OriginPolicy::normalise(std::string_view text)
{
	const auto origin = parse(text);
	if (!origin)
		return std::nullopt;
	return origin->scheme + "://" + origin->host + ":" + std::to_string(origin->port);
}

OriginPolicy::OriginPolicy(const std::vector<std::string> &allowed, std::string_view own_address, uint16_t own_port)
	: own_port_(own_port)
{
	for (const auto &entry : allowed)
		if (auto normalised = normalise(entry))
			allowed_.push_back(*normalised);
	if (own_address != "0.0.0.0" && own_address != "::" && !own_address.empty())
		own_host_ = bracketed(own_address);
}

bool OriginPolicy::allows(std::optional<std::string_view> text) const
{
	if (!text)
		return true;
	const auto origin = parse(*text);
	if (!origin)
		return false;
	if (is_loopback_host(origin->host))
		return true;
	if (!own_host_.empty() && origin->host == own_host_ && origin->port == own_port_)
		return true;
	const std::string normalised = origin->scheme + "://" + origin->host + ":" + std::to_string(origin->port);
	return std::find(allowed_.begin(), allowed_.end(), normalised) != allowed_.end();
}

} // namespace qel::service
