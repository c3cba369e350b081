// How many tries of its user PIN a USB key has left, as the key itself
// reports them (SKF_GetPINInfo): asked without presenting a PIN, so asking
// never spends one. The devices of every known kind are looked at for the
// key's serial number (its DEVINFO SerialNumber).
#ifndef QEL_KEYS_KEY_PIN_TRIES_H
#define QEL_KEYS_KEY_PIN_TRIES_H

#include <cstdint>
#include <optional>
#include <string_view>

namespace qel::keys {

struct PinTries {
    uint32_t left = 0;
    uint32_t most = 0;
};

// None when no present key has the serial or its library does not tell.
std::optional<PinTries> key_pin_tries(std::string_view serial);

// The tries left as an int, at most 1000 (no key allows nearly as many, so
// a larger count is nonsense kept in range); none as above.
std::optional<int> key_pin_tries_left(std::string_view serial);

} // namespace qel::keys

#endif
