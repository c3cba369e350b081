// An SM2 key pair made with OpenSSL, for tests that sign or check signatures
// independently of our own code. Identifiers are always passed explicitly:
// OpenSSL 3.0's default SM2 identifier is empty, ours is SM2_DEFAULT_IDENTIFIER.
#pragma once

#include "sm3/sm3.h"

#include <openssl/evp.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace qel::test {

using Bytes = std::vector<unsigned char>;

class Sm2Key {
public:
    Sm2Key(); // a fresh random key pair

    // 0x04 || X || Y
    std::array<unsigned char, 65> public_key() const;

    // DER SM2 signature over a 32-byte digest e taken as it is (no Z).
    Bytes sign_digest(const Bytes &digest) const;
    bool verify_digest(const Bytes &digest, const Bytes &signature) const;

    // EVP_DigestSign / EVP_DigestVerify with SM3 and the given identifier.
    Bytes sign_message(const Bytes &message, const std::string &id = SM2_DEFAULT_IDENTIFIER) const;
    bool verify_message(const Bytes &message, const Bytes &signature,
                        const std::string &id = SM2_DEFAULT_IDENTIFIER) const;

    // A self-signed X.509 certificate of this key (DER), named by the common name.
    Bytes self_signed_certificate(const std::string &common_name) const;

    EVP_PKEY *pkey() const { return key_.get(); }

private:
    std::shared_ptr<EVP_PKEY> key_;
};

// SM3 by OpenSSL, the reference our own SM3 is checked against.
Bytes openssl_sm3(const unsigned char *data, size_t length);
inline Bytes openssl_sm3(const Bytes &data)
{
    return openssl_sm3(data.data(), data.size());
}

Bytes to_bytes(const std::string &text);
std::string to_hex(const unsigned char *data, size_t length);
inline std::string to_hex(const Bytes &data)
{
    return to_hex(data.data(), data.size());
}
Bytes from_hex(const std::string &hex);

} // namespace qel::test
