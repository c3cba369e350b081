// Seals held by the document service: unlocked with "ws_GetUKey", PINs
// changed with "ws_SetPin", each waiting up to 5,000 ms.
#ifndef QEL_DESKTOP_GATEWAY_SEAL_KEYS_H
#define QEL_DESKTOP_GATEWAY_SEAL_KEYS_H

#include "GatewayChannel.h"
#include "desktop/logic/seals/SealKeys.h"

#include <map>

namespace qel::desktop {

// Why a request on a key got no seal or no signature: no reply (a lost
// connection, else a time-out), a pause after too many wrong PINs
// ("pinWait", the seconds to wait), a service that cannot count wrong PINs
// ("pinGuardDown"), a key down to the tries the service keeps ("pinHeld",
// with "pinPromptOnly" for a request not from the PIN dialog), or the seal
// library's code the reply carries as "errCode" with the tries the key has
// left as "retries".
SealFailure SealFailureOfReply(const GatewayChannel &channel, const cJSON *reply, SealFailureDetail &detail);

class GatewaySealKeys : public SealKeys {
public:
    static constexpr int kTimeoutMs = 5000;

    explicit GatewaySealKeys(GatewayChannel &channel) : channel_(channel) {}

    // A refusal names its cause by the service's "errCode" (the seal
    // library's code); no reply is a lost connection or a time-out.
    UnlockOutcome Unlock(const std::string &serial, const std::string &pin) override;
    bool ChangePin(const std::string &serial, const std::string &old_pin, const std::string &new_pin) override;
    // The service tells a key's tries only with a refusal: the last told.
    std::optional<int> TriesLeft(const std::string &serial) override;

private:
    GatewayChannel &channel_;
    std::map<std::string, int> triesTold_;
};

} // namespace qel::desktop

#endif
