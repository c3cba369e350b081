// The gateway transport over libVelinMUKey.so, the client library of the
// document service. For "wss" addresses the library checks the service's
// certificate against its trust settings.
#ifndef QEL_DESKTOP_UKEY_TRANSPORT_H
#define QEL_DESKTOP_UKEY_TRANSPORT_H

#include "GatewayLink.h"

namespace qel::desktop {

class UKeyTransport : public GatewayTransport {
public:
    std::unique_ptr<GatewayLink> Connect(const std::string &url, PushHandler on_push) override;
    GatewayListener Probe(const std::string &address, int port) override;
};

} // namespace qel::desktop

#endif
