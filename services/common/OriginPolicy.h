// Which web pages may open a WebSocket connection, judged by the Origin header
// of the handshake: a client that sends none is a native program (whose user
// the listener has checked) and is let in; a page is let in when the service
// served it itself (its scheme, one of its host names, its port) or when the
// allow-list names its origin. Pages on other ports of this host are other
// web systems and need the list as well.
#ifndef QEL_SERVICES_ORIGIN_POLICY_H
#define QEL_SERVICES_ORIGIN_POLICY_H

#include "ServiceHosts.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::services {

class OriginPolicy
{
public:
	OriginPolicy() = default;
	// allowed: origins as "scheme://host[:port]"; entries that are not
	// origins are ignored.
	explicit OriginPolicy(const std::vector<std::string> &allowed);

	// own: the service's names and port; tls: whether it speaks https.
	bool allows(std::optional<std::string_view> origin, const ServiceHosts &own, bool tls) const;

	// Serves origins and the allow-list in one form: lower-case scheme and
	// host, the port always written out. None when the text is not an origin.
	static std::optional<std::string> normalise(std::string_view origin);

private:
	std::vector<std::string> allowed_;
};

} // namespace qel::services

#endif
