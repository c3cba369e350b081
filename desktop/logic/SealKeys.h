// Whoever holds the seals' keys, as the PIN dialog sees it: the document
// service over the gateway here, the seal library on local keys in the seal
// tool.
#ifndef QEL_DESKTOP_SEAL_KEYS_H
#define QEL_DESKTOP_SEAL_KEYS_H

#include "KeySealInfo.h"

#include <optional>
#include <string>

namespace desktop {

class SealKeys {
public:
    virtual ~SealKeys() = default;

    // The seal of the key, unlocked with pin; nothing when the PIN is wrong
    // or the key does not answer.
    virtual std::optional<UnlockedSeal> Unlock(const std::string &serial, const std::string &pin) = 0;

    // True when the key took the new PIN. Callers check the repetition first.
    virtual bool ChangePin(const std::string &serial, const std::string &old_pin, const std::string &new_pin) = 0;
};

} // namespace desktop

#endif
