// Nimbre: SM3 digests (plain, or preceded by the SM2 Z value of a public key)
// and SM2 signature verification, in software.
#ifndef QEL_NIMBRE_H
#define QEL_NIMBRE_H

#include <cstdint>

struct evp_md_ctx_st;

#if defined(QEL_BUILDING_NIMBRE)
#define NIMBRE_API __attribute__((visibility("default")))
#else
#define NIMBRE_API
#endif

// Result codes; 0 is success.
inline constexpr uint32_t NIMBRE_NULL_ARGUMENT = 0x1000;         // null identifier, key, input or output
inline constexpr uint32_t NIMBRE_BAD_LENGTH = 0x1001;            // identifier bits outside 1..0xFFFE, output below 32
inline constexpr uint32_t NIMBRE_NO_DIGEST = 0x1003;             // no digest context, or its Z value failed
inline constexpr uint32_t NIMBRE_NO_BN_CTX = 0x1004;             // big numbers or the curve could not be made
inline constexpr uint32_t NIMBRE_BAD_SIGNATURE_RANGE = 0x1006;   // r or s is 0 or not below n
inline constexpr uint32_t NIMBRE_VERIFY_FAILED = 0x1007;         // no match, or a point operation failed
inline constexpr uint32_t NIMBRE_BAD_DIGEST_LENGTH = 0xFFFFFFFF; // VerifySignWithHash: digest not 32 bytes

// Keys are 65 bytes (0x04, X, Y), signatures 64 bytes (r, s), both big-endian.
// The Z value is used when a key, an identifier and a positive identifier
// length are all given; otherwise the digest is plain SM3 of the message.
// One object serves one thread at a time; objects are independent.
class NIMBRE_API Nimbre {
public:
    Nimbre();
    ~Nimbre();
    Nimbre(const Nimbre &) = delete;
    Nimbre &operator=(const Nimbre &) = delete;

    // Writes the 32-byte digest of msg to out.
    uint32_t GetHash(const unsigned char *msg, unsigned msgLen, const unsigned char *pubKey, unsigned char *out,
                     const unsigned char *userId, int userIdLen);

    // Opens the object's digest (discarding an open one), takes Z and then data.
    uint32_t HashInit(const unsigned char *data, unsigned dataLen, const unsigned char *pubKey,
                      const unsigned char *userId, int userIdLen);
    uint32_t HashUpdate(const unsigned char *data, unsigned len);
    // len is the capacity of out on entry and 32 on success; the digest is
    // closed whatever the outcome.
    uint32_t HashFinal(unsigned char *out, unsigned &len);

    // 0 when sig is a valid signature of msg under pubKey (and userId).
    uint32_t VerifySign(const unsigned char *msg, unsigned msgLen, const unsigned char *pubKey,
                        const unsigned char *sig, const unsigned char *userId, int userIdLen);
    // The same over a given 32-byte digest; userId and userIdLen are not used.
    uint32_t VerifySignWithHash(const unsigned char *hash, unsigned hashLen, const unsigned char *pubKey,
                                const unsigned char *sig, const unsigned char *userId, int userIdLen);

private:
    evp_md_ctx_st *digest_ = nullptr;
};

#endif
