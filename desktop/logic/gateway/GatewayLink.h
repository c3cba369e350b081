// The WebSocket client library as the gateway session uses it: a connection
// with synchronous requests, a liveness test and pushed messages handed to a
// function on the library's receive thread.
#ifndef QEL_DESKTOP_GATEWAY_LINK_H
#define QEL_DESKTOP_GATEWAY_LINK_H

#include "GatewayProbe.h"
#include "wire/Json.h"

#include <functional>
#include <memory>
#include <string>

namespace qel::desktop {

class GatewayLink {
public:
    // Closes the connection; no push arrives after it returns.
    virtual ~GatewayLink() = default;

    // The reply, or null on a time-out or a closed connection.
    virtual qel::wire::Json Request(const cJSON &request, int timeout_ms) = 0;
    // False once either side closed the connection.
    virtual bool IsOk() = 0;
};

class GatewayTransport {
public:
    // Runs on the receive thread with each message that is not a reply; the
    // message belongs to the library. It must return quickly: replies wait
    // behind it.
    using PushHandler = std::function<void(const cJSON &message)>;

    virtual ~GatewayTransport() = default;

    // Null when no connection could be made.
    virtual std::unique_ptr<GatewayLink> Connect(const std::string &url, PushHandler on_push) = 0;
    // What listens at the address and port where Connect failed.
    virtual GatewayListener Probe(const std::string &address, int port)
    {
        (void)address;
        (void)port;
        return GatewayListener::unknown;
    }
};

} // namespace qel::desktop

#endif
