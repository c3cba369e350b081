// What every HTTP transfer of ours sets on its libcurl handle: only the
// schemes it names (redirects too), no proxy from the environment, no
// signals, the server's certificate and host name checked against the
// system's trust roots and those of QEL_HTTP_CA_FILE, and time limits.
#ifndef QEL_WIRE_CURL_POLICY_H
#define QEL_WIRE_CURL_POLICY_H

#include <curl/curl.h>

namespace qel::wire {

struct CurlLimits {
	long total_ms = 0;      // the whole transfer; 0: no limit
	long connect_ms = 0;    // 0: libcurl's own
	long stall_seconds = 0; // a transfer that moves nothing this long ends; 0: never
};

// curl_global_init once per process, before the first handle.
void init_curl_once();

// schemes: "http,https", or one of them.
void apply_curl_policy(CURL *curl, const char *schemes, const CurlLimits &limits);

} // namespace qel::wire

#endif
