/*
 * Gives each HTTP handle one libcurl setup: the allowed schemes, no redirects, no proxy and no
 * signals. It also sets optional time limits and peer checks, with the CA bundle path taken from
 * QEL_HTTP_CA_FILE.
 */
#include "CurlPolicy.h"

#include <cstdlib>
#include <mutex>

namespace qel::wire {

namespace {

constexpr char ca_file_setting[] = "QEL_HTTP_CA_FILE";

} // namespace

void init_curl_once()
{
	static std::once_flag once;
	// call_once makes concurrent first callers wait until the global init has run once.
	std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void apply_curl_policy(CURL *curl, const char *schemes, const CurlLimits &limits)
{
	curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, schemes);
	curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, schemes);
	// Redirects are never followed; 3xx replies come back to the caller as they are.
	curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
	// An empty proxy string turns off proxies taken from environment variables.
	curl_easy_setopt(curl, CURLOPT_PROXY, "");
	// Without signals, timeouts work across threads without SIGALRM.
	curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
	if (limits.total_ms > 0)
		curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, limits.total_ms);
	if (limits.connect_ms > 0)
		curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limits.connect_ms);
	if (limits.stall_seconds > 0) {
		// Less than 1 byte per second for stall_seconds ends the transfer.
		curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
		curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.stall_seconds);
	}
	// The system's trust roots (the default folder) and those of the
	// setting, which takes the place of the default bundle file.
	curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
	curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
	// An empty setting counts as unset.
	if (const char *ca_file = std::getenv(ca_file_setting); ca_file && *ca_file)
		curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file);
}

} // namespace qel::wire
