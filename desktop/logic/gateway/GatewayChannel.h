// The client's connection to the document service as the rest of the client
// sees it: one request out, its reply (or nothing) back.
#ifndef QEL_DESKTOP_GATEWAY_CHANNEL_H
#define QEL_DESKTOP_GATEWAY_CHANNEL_H

#include "wire/Json.h"

namespace qel::desktop {

class GatewayChannel {
public:
    virtual ~GatewayChannel() = default;

    // Sends the request and waits up to timeout_ms for its reply; null when
    // not connected, on a lost connection or on a time-out.
    virtual qel::wire::Json Request(const cJSON &request, int timeout_ms) = 0;
    // Connected, and the connection still alive: a request that got no
    // reply then timed out.
    virtual bool IsOk() const = 0;
};

} // namespace qel::desktop

#endif
