#include "OriginPolicy.h"

#include <algorithm>
#include <cctype>

namespace qel::services {

namespace {

struct Origin {
	std::string scheme;
	Authority authority;

	std::string text() const { return scheme + "://" + authority.host + ":" + std::to_string(authority.port); }
};

std::optional<Origin> parse(std::string_view text)
{
	const size_t separator = text.find("://");
	if (separator == std::string_view::npos)
		return std::nullopt;
	std::string scheme(text.substr(0, separator));
	std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
	if (scheme != "http" && scheme != "https")
		return std::nullopt;
	auto authority = Authority::parse(text.substr(separator + 3), scheme == "https" ? 443 : 80);
	if (!authority)
		return std::nullopt;
	return Origin{std::move(scheme), std::move(*authority)};
}

} // namespace

std::optional<std::string> OriginPolicy::normalise(std::string_view text)
{
	const auto origin = parse(text);
	if (!origin)
		return std::nullopt;
	return origin->text();
}

OriginPolicy::OriginPolicy(const std::vector<std::string> &allowed)
{
	for (const auto &entry : allowed)
		if (auto normalised = normalise(entry))
			allowed_.push_back(*normalised);
}

bool OriginPolicy::allows(std::optional<std::string_view> text, const ServiceHosts &own, bool tls) const
{
	if (!text)
		return true;
	const auto origin = parse(*text);
	if (!origin)
		return false;
	// The scheme must match as well: an http page asking an https service is judged only by the
	// allow-list.
	if (origin->scheme == (tls ? "https" : "http") && origin->authority.port == own.port() &&
		own.is_own_host(origin->authority.host))
		return true;
	return std::find(allowed_.begin(), allowed_.end(), origin->text()) != allowed_.end();
}

} // namespace qel::services
