// A key's user PIN: the key's master key wrapped under a key derived from the
// PIN (PBKDF2-HMAC-SM3, a salt of its own), and the retry counter. The PIN is
// right when it unwraps the master key; no hash of it is stored. Results are
// SKF codes.
#pragma once

#include <cstdint>
#include <string_view>

#include "KeyStore.h"
#include "Sealing.h"
#include "keys/skf/skf.h"

namespace qel::softkey {

// SAR_OK, or SAR_PIN_LEN_RANGE outside 6 to 16 characters.
ULONG CheckPinFormat(std::string_view pin);

// A fresh record with every retry left, master wrapped under the PIN; false
// when it could not be written.
bool WritePin(const KeyFolder &key, std::string_view pin, uint32_t maxRetries, const SecretKey &master);

// SAR_OK (retries restored, master set), SAR_PIN_INCORRECT (one retry fewer),
// SAR_PIN_LOCKED, or a store failure. *retries gets the retries left. A PIN
// proven right under the same plug id is recognised without a derivation.
ULONG VerifyPin(const KeyFolder &key, std::string_view plugId, std::string_view pin, ULONG *retries, SecretKey &master);

// The retry counter as it stands: SAR_OK with the most retries and those
// left, or a store failure. Asking spends nothing.
ULONG PinInfo(const KeyFolder &key, ULONG *maxRetries, ULONG *retries);

// Verifies the old PIN as VerifyPin does, then stores the new one with the
// master key wrapped under it; the objects the master key seals stay as they
// are.
ULONG ChangePin(const KeyFolder &key, std::string_view oldPin, std::string_view newPin, ULONG *retries);

} // namespace qel::softkey
