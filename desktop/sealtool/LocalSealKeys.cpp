#include "LocalSealKeys.h"

#include "keys/pins/KeyPinTries.h"
#include "seal/interface/Tessra2.h"

#include <algorithm>

#include <climits>

namespace qel::desktop {

namespace {

std::optional<std::string> ReadSealName(const char *serial)
{
    SealInfo info{};
    if (!GetSealInfo(&info, serial) || info.length < 0 || info.length == INT_MAX)
        return std::nullopt;
    std::string name(static_cast<size_t>(info.length) + 1, '\0');
    info.name = name.data();
    info.length = static_cast<int>(name.size());
    if (!GetSealInfo(&info, serial))
        return std::nullopt;
    name.resize(static_cast<size_t>(info.length));
    return name;
}

// An empty picture when the key has none or it cannot be read: the caller
// then reports a picture it cannot use. The size is the one the seal states.
void ReadSealPicture(const char *serial, UnlockedSeal &seal)
{
    SealPicture picture{};
    if (!GetSealPicture(&picture, serial) || picture.length <= 0)
        return;
    std::vector<unsigned char> data(static_cast<size_t>(picture.length));
    picture.data = data.data();
    if (!GetSealPicture(&picture, serial))
        return;
    data.resize(static_cast<size_t>(picture.length));
    seal.picture = std::move(data);
    seal.size = {picture.width, picture.height};
}

} // namespace

namespace {
std::optional<int> KeyTriesLeft(std::string_view serial)
{
    if (const auto tries = qel::keys::key_pin_tries(serial))
        return static_cast<int>(std::min<uint32_t>(tries->left, 1000));
    return std::nullopt;
}
} // namespace

SealFailureDetail LocalKeyFailure(std::string_view serial)
{
    SealFailureDetail detail;
    detail.code = GetErrCode();
    detail.triesLeft = KeyTriesLeft(serial);
    return detail;
}

std::optional<int> LocalSealKeys::TriesLeft(const std::string &serial)
{
    return KeyTriesLeft(serial);
}

UnlockOutcome LocalSealKeys::Unlock(const std::string &serial, const std::string &pin)
{
    const char *key = serial.c_str();
    if (IsNeedInputPassword(key) || failed_.count(serial))
        SetKeyPassword(pin.c_str(), key);
    UnlockOutcome outcome;
    std::optional<std::string> name = ReadSealName(key);
    if (!name) {
        failed_.insert(serial);
        outcome.detail = LocalKeyFailure(serial);
        outcome.failure = SealFailureOf(outcome.detail.code, outcome.detail.triesLeft);
        return outcome;
    }
    failed_.erase(serial);
    UnlockedSeal &seal = outcome.seal.emplace();
    seal.sealName = std::move(*name);
    ReadSealPicture(key, seal);
    return outcome;
}

// The key keeps the PIN it holds until the change succeeds (the library then
// holds the new one): a mistyped old PIN must not lock out its seal.
bool LocalSealKeys::ChangePin(const std::string &serial, const std::string &old_pin, const std::string &new_pin)
{
    return ModifyPin(old_pin.c_str(), new_pin.c_str(), serial.c_str()) == 1;
}

} // namespace qel::desktop
