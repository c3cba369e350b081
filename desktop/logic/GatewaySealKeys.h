// Seals held by the document service: unlocked with "ws_GetUKey", PINs
// changed with "ws_SetPin", each waiting up to 5,000 ms.
#ifndef QEL_DESKTOP_GATEWAY_SEAL_KEYS_H
#define QEL_DESKTOP_GATEWAY_SEAL_KEYS_H

#include "GatewayChannel.h"
#include "SealKeys.h"

namespace desktop {

class GatewaySealKeys : public SealKeys {
public:
    static constexpr int kTimeoutMs = 5000;

    explicit GatewaySealKeys(GatewayChannel &channel) : channel_(channel) {}

    std::optional<UnlockedSeal> Unlock(const std::string &serial, const std::string &pin) override;
    bool ChangePin(const std::string &serial, const std::string &old_pin, const std::string &new_pin) override;

private:
    GatewayChannel &channel_;
};

} // namespace desktop

#endif
