// Whoever holds the seals' keys, as the PIN dialog sees it: the document
// service over the gateway here, the seal library on local keys in the seal
// tool.
#ifndef QEL_DESKTOP_SEAL_KEYS_H
#define QEL_DESKTOP_SEAL_KEYS_H

#include "KeySealInfo.h"
#include "SealFailure.h"

#include <optional>
#include <string>

namespace qel::desktop {

// The unlocked seal, or why there is none.
struct UnlockOutcome {
    std::optional<UnlockedSeal> seal;
    SealFailure failure = SealFailure::keyFailed;
    SealFailureDetail detail;

    explicit operator bool() const { return seal.has_value(); }
};

class SealKeys {
public:
    virtual ~SealKeys() = default;

    // The seal of the key, unlocked with pin (never empty: callers refuse
    // an empty PIN before the key is asked).
    virtual UnlockOutcome Unlock(const std::string &serial, const std::string &pin) = 0;

    // True when the key took the new PIN. Callers check the repetition first.
    virtual bool ChangePin(const std::string &serial, const std::string &old_pin, const std::string &new_pin) = 0;

    // The PIN tries the key has left, when known without a PIN.
    virtual std::optional<int> TriesLeft(const std::string &serial)
    {
        (void)serial;
        return std::nullopt;
    }
};

} // namespace qel::desktop

#endif
