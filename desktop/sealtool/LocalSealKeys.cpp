#include "LocalSealKeys.h"

#include "keys/pins/KeyPinTries.h"
#include "seal/interface/Tessra2.h"
#include "signing/SealLibrarySeal.h"

#include <algorithm>

namespace qel::desktop {

SealFailureDetail LocalKeyFailure(std::string_view serial)
{
    SealFailureDetail detail;
    detail.code = GetErrCode();
    detail.triesLeft = qel::keys::key_pin_tries_left(serial);
    return detail;
}

std::optional<int> LocalSealKeys::TriesLeft(const std::string &serial)
{
    return qel::keys::key_pin_tries_left(serial);
}

UnlockOutcome LocalSealKeys::Unlock(const std::string &serial, const std::string &pin)
{
    const char *key = serial.c_str();
    if (IsNeedInputPassword(key) || failed_.count(serial))
        SetKeyPassword(pin.c_str(), key);
    UnlockOutcome outcome;
    std::optional<std::string> name = qel::signing::seal_name_on_key(serial);
    if (!name) {
        failed_.insert(serial);
        outcome.detail = LocalKeyFailure(serial);
        outcome.failure = SealFailureOf(outcome.detail.code, outcome.detail.triesLeft);
        return outcome;
    }
    failed_.erase(serial);
    UnlockedSeal &seal = outcome.seal.emplace();
    seal.sealName = std::move(*name);
    // Without a picture the caller reports one it cannot use.
    if (auto picture = qel::signing::seal_picture_on_key(serial)) {
        seal.picture = std::move(picture->bytes);
        seal.size = {picture->width, picture->height};
    }
    return outcome;
}

// The key keeps the PIN it holds until the change succeeds (the library then
// holds the new one): a mistyped old PIN must not lock out its seal.
bool LocalSealKeys::ChangePin(const std::string &serial, const std::string &old_pin, const std::string &new_pin)
{
    return ModifyPin(old_pin.c_str(), new_pin.c_str(), serial.c_str()) == 1;
}

} // namespace qel::desktop
