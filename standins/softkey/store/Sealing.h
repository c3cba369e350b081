// How the key store keeps secrets: 256-bit keys that are wiped when they go,
// keys derived from a PIN (PBKDF2-HMAC-SM3), and sealed boxes (AES-256-GCM,
// a fresh 12-byte nonce per box, a context text bound in as associated data).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "AtomicFile.h"

namespace qel::softkey {

constexpr int kPinIterations = 10000;
using Salt = std::array<uint8_t, 16>;

struct SecretKey {
    SecretKey() = default;
    ~SecretKey();
    SecretKey(const SecretKey &) = delete;
    SecretKey &operator=(const SecretKey &) = delete;

    std::array<uint8_t, 32> bytes{};
};

// Bytes that are wiped when they go.
struct SecretBytes {
    SecretBytes() = default;
    ~SecretBytes();
    SecretBytes(const SecretBytes &) = delete;
    SecretBytes &operator=(const SecretBytes &) = delete;

    Bytes bytes;
};

bool RandomBytes(uint8_t *out, size_t size);
bool NewSecretKey(SecretKey &key);
bool DeriveFromPin(std::string_view pin, const Salt &salt, SecretKey &key);

// nonce || ciphertext || tag; empty when sealing failed.
Bytes Seal(const SecretKey &key, const uint8_t *data, size_t size, std::string_view context);
// The content of a box sealed with key and context; false when the box was
// made otherwise or changed since.
bool Open(const SecretKey &key, const Bytes &box, std::string_view context, SecretBytes &content);

std::string Hex(const uint8_t *data, size_t size);
std::optional<Bytes> FromHex(std::string_view text);

} // namespace qel::softkey
