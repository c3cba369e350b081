// A key's user PIN, kept only as a salted PBKDF2-HMAC-SM3 hash with its retry
// counter. Results are SKF codes.
#pragma once

#include <cstdint>
#include <string_view>

#include "KeyStore.h"
#include "skf.h"

namespace softkey {

// SAR_OK, or SAR_PIN_LEN_RANGE outside 6 to 16 characters.
ULONG CheckPinFormat(std::string_view pin);

// A fresh record with every retry left; false when it could not be written.
bool WritePin(const KeyFolder& key, std::string_view pin, uint32_t maxRetries);

// SAR_OK (retries restored), SAR_PIN_INCORRECT (one retry fewer), SAR_PIN_LOCKED,
// or a store failure. *retries gets the retries left.
ULONG VerifyPin(const KeyFolder& key, std::string_view pin, ULONG* retries);

// Verifies the old PIN as VerifyPin does, then stores the new one.
ULONG ChangePin(const KeyFolder& key, std::string_view oldPin, std::string_view newPin, ULONG* retries);

}  // namespace softkey
