// What listens where a login found no gateway: nothing, a listener that
// answers a TLS greeting, or one that does not, so that a login with SSL
// against a plain gateway, or without it against a TLS one, says so.
#ifndef QEL_DESKTOP_GATEWAY_PROBE_H
#define QEL_DESKTOP_GATEWAY_PROBE_H

#include <string>

namespace qel::desktop {

enum class GatewayListener {
    unknown, // nothing listens, or a listener the client library would not talk to
    tls,     // it answered a TLS ClientHello with a TLS record
    plain,   // it answered otherwise, closed, or kept silent
};

// Connects to the address and port, checks the listener's owner as the
// client library does (it must be this user, root or the document
// service's account when on this host), sends a ClientHello and reads the
// first bytes of the answer; each step waits at most timeout_ms. Nothing
// else is sent.
GatewayListener ProbeGatewayListener(const std::string &address, int port, int timeout_ms = 3000);

} // namespace qel::desktop

#endif
