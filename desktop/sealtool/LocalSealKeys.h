// The seals of USB keys plugged into this machine, unlocked and their PINs
// changed through the seal library, which keeps each key's PIN.
#ifndef QEL_DESKTOP_LOCAL_SEAL_KEYS_H
#define QEL_DESKTOP_LOCAL_SEAL_KEYS_H

#include "desktop/logic/seals/SealKeys.h"

#include <set>
#include <string>
#include <string_view>

namespace qel::desktop {

// What the seal library and the key tell of the last failed call on the
// key: the library's code and the PIN tries the key has left.
SealFailureDetail LocalKeyFailure(std::string_view serial);

class LocalSealKeys : public SealKeys {
public:
    // Gives the key the PIN when it has none yet or the last unlock of that
    // key failed, then reads the seal's name and picture; the seal's record
    // (its certificate) is the caller's to fill. A failure carries the seal
    // library's code and the tries the key has left.
    UnlockOutcome Unlock(const std::string &serial, const std::string &pin) override;
    bool ChangePin(const std::string &serial, const std::string &old_pin, const std::string &new_pin) override;
    // The key tells its tries without a PIN.
    std::optional<int> TriesLeft(const std::string &serial) override;

private:
    std::set<std::string> failed_; // keys whose last unlock failed
};

} // namespace qel::desktop

#endif
