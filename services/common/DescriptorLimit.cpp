/*
 * Raises the descriptor soft limit to the hard one and derives how many descriptors remain for
 * connections, keeping 64 back for everything else.
 */
#include "DescriptorLimit.h"

#include <sys/resource.h>

namespace qel::services {

namespace {

// Descriptors kept for everything but connections.
constexpr rlim_t kept_descriptors = 64;

rlim_t soft_limit()
{
	struct rlimit limit {};
	if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
		return 1024;
	return limit.rlim_cur;
}

} // namespace

size_t raise_descriptor_limit()
{
	struct rlimit limit {};
	if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
		limit.rlim_cur = limit.rlim_max;
		setrlimit(RLIMIT_NOFILE, &limit);
	}
	return static_cast<size_t>(soft_limit());
}

size_t descriptors_for_connections()
{
	const rlim_t limit = soft_limit();
	// For example, a limit of 1024 leaves 960. Any limit up to 128 yields 64.
	return static_cast<size_t>(limit > 2 * kept_descriptors ? limit - kept_descriptors : kept_descriptors);
}

} // namespace qel::services
