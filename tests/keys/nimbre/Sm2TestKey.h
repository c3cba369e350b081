// Sm2TestKey: a fresh SM2 key pair made with OpenSSL, signing and verifying
// the way a peer of ours would, to check Nimbre and its callers against.
#ifndef QEL_TESTS_SM2_TEST_KEY_H
#define QEL_TESTS_SM2_TEST_KEY_H

#include <array>
#include <string_view>
#include <vector>

#include <openssl/types.h>

using Bytes = std::vector<unsigned char>;

inline constexpr std::string_view kDefaultSm2Id = "1234567812345678";

class Sm2TestKey {
public:
    Sm2TestKey(); // throws std::runtime_error when OpenSSL cannot make a key
    ~Sm2TestKey();
    Sm2TestKey(const Sm2TestKey&) = delete;
    Sm2TestKey& operator=(const Sm2TestKey&) = delete;

    // 0x04 || X || Y.
    const std::array<unsigned char, 65>& PublicKey() const { return publicKey_; }
    EVP_PKEY* Pkey() const { return pkey_; }

    // EVP_DigestSign with SM3 and the identifier: DER SEQUENCE { r, s }.
    Bytes SignDer(const Bytes& message, std::string_view id) const;
    // The same as r || s, 32 bytes each.
    std::array<unsigned char, 64> Sign(const Bytes& message, std::string_view id) const;
    // A raw SM2 signature of a given 32-byte digest e, as r || s.
    std::array<unsigned char, 64> SignDigest(const unsigned char* digest) const;
    // EVP_DigestVerify with SM3 and the identifier over r || s.
    bool Verify(const Bytes& message, std::string_view id, const std::array<unsigned char, 64>& rs) const;

private:
    EVP_PKEY* pkey_ = nullptr;
    std::array<unsigned char, 65> publicKey_{};
};

// DER SEQUENCE { r, s } <-> r || s.
std::array<unsigned char, 64> Sm2SignatureToRaw(const Bytes& der);
Bytes Sm2SignatureToDer(const std::array<unsigned char, 64>& rs);

#endif
