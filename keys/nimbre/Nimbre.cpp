/*
 * Computes SM3 digests, optionally preceded by the SM2 Z value of a public key and identifier, and
 * verifies SM2 signatures with OpenSSL. GetHash and VerifySign hash a whole message in one call
 * through HashMessage. HashInit, HashUpdate and HashFinal do the same in pieces and keep the open
 * EVP context in digest_ between calls, so HashInit must come first and HashFinal closes it.
 * StartDigest decides through UsesZ whether Z is fed before the message, and VerifyDigest checks r
 * and s against the digest using big numbers from one BN_CTX frame.
 */
#include "Nimbre.h"

#include "sm3/sm3.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <array>
#include <cstring>
#include <memory>

namespace {

constexpr unsigned kDigestLength = 32;
constexpr unsigned kCoordinateLength = 32;

// ENTL is two bytes of bits: at most 8,191 identifier bytes.
constexpr int kMaxIdentifierLength = 0xFFFE / 8;

// A deleter that calls the OpenSSL free function given as the template argument, so each
// unique_ptr alias below releases its object with the matching call.
template <auto FreeFn>
struct Release {
    template <class T>
    void operator()(T *p) const
    {
        FreeFn(p);
    }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, Release<EVP_MD_CTX_free>>;
using BnCtx = std::unique_ptr<BN_CTX, Release<BN_CTX_free>>;
using Group = std::unique_ptr<EC_GROUP, Release<EC_GROUP_free>>;
using Point = std::unique_ptr<EC_POINT, Release<EC_POINT_free>>;

// Ends a BN_CTX frame before its context is freed.
struct BnFrame {
    explicit BnFrame(BN_CTX *c) : ctx(c) { BN_CTX_start(ctx); }
    ~BnFrame() { BN_CTX_end(ctx); }
    BnFrame(const BnFrame &) = delete;
    BnFrame &operator=(const BnFrame &) = delete;
    BN_CTX *ctx;
};

using Digest = std::array<unsigned char, kDigestLength>;

bool UsesZ(const unsigned char *pubKey, const unsigned char *userId, int userIdLen)
{
    // Z is skipped rather than treated as an error when the key, the identifier or a positive
    // length is missing; a length of 0 gives a plain digest.
    return pubKey && userId && userIdLen > 0;
}

uint32_t ComputeZ(const unsigned char *userId, int userIdLen, const unsigned char *pubKey, unsigned char *z)
{
    if (!userId || !pubKey || !z)
        return NIMBRE_NULL_ARGUMENT;
    if (userIdLen < 1 || userIdLen > kMaxIdentifierLength)
        return NIMBRE_BAD_LENGTH;
    // ENTL is the identifier length in bits, big-endian: 16 bytes give 128 bits, so entl is {0x00,
    // 0x80}.
    const unsigned bits = 8u * static_cast<unsigned>(userIdLen);
    const unsigned char entl[2] = {static_cast<unsigned char>(bits >> 8), static_cast<unsigned char>(bits)};
    MdCtx ctx(EVP_MD_CTX_new());
    // Z is SM3 of ENTL, identifier, sm2_curve_parameters, X and Y; pubKey + 1 skips the 0x04
    // prefix and takes the 64 coordinate bytes.
    if (!ctx || !EVP_DigestInit_ex(ctx.get(), EVP_sm3(), nullptr) || !EVP_DigestUpdate(ctx.get(), entl, 2) ||
        !EVP_DigestUpdate(ctx.get(), userId, static_cast<size_t>(userIdLen)) ||
        !EVP_DigestUpdate(ctx.get(), sm2_curve_parameters, sizeof sm2_curve_parameters) ||
        !EVP_DigestUpdate(ctx.get(), pubKey + 1, 2 * kCoordinateLength) || !EVP_DigestFinal_ex(ctx.get(), z, nullptr))
        return NIMBRE_NO_DIGEST;
    return 0;
}

// Starts SM3 on ctx and feeds it Z when the arguments call for one.
uint32_t StartDigest(EVP_MD_CTX *ctx, const unsigned char *pubKey, const unsigned char *userId, int userIdLen)
{
    if (!EVP_DigestInit_ex(ctx, EVP_sm3(), nullptr))
        return NIMBRE_NO_DIGEST;
    if (!UsesZ(pubKey, userId, userIdLen))
        return 0;
    Digest z;
    // Any Z failure, including an identifier that is too long, is reported as NIMBRE_NO_DIGEST
    // instead of ComputeZ's own code.
    if (ComputeZ(userId, userIdLen, pubKey, z.data()) != 0 || !EVP_DigestUpdate(ctx, z.data(), z.size()))
        return NIMBRE_NO_DIGEST;
    return 0;
}

uint32_t HashMessage(const unsigned char *msg, unsigned msgLen, const unsigned char *pubKey,
                     const unsigned char *userId, int userIdLen, Digest &out)
{
    // A null message is accepted only with length 0, which gives the digest of Z alone or of empty
    // input.
    if (!msg && msgLen > 0)
        return NIMBRE_NULL_ARGUMENT;
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx)
        return NIMBRE_NO_DIGEST;
    if (uint32_t rc = StartDigest(ctx.get(), pubKey, userId, userIdLen))
        return rc;
    if (!EVP_DigestUpdate(ctx.get(), msg, msgLen) || !EVP_DigestFinal_ex(ctx.get(), out.data(), nullptr))
        return NIMBRE_NO_DIGEST;
    return 0;
}

// SM2 verification of r || s over the digest e with the key 04 || X || Y.
uint32_t VerifyDigest(const unsigned char *e, const unsigned char *pubKey, const unsigned char *sig)
{
    if (!e || !pubKey || !sig)
        return NIMBRE_NULL_ARGUMENT;

    BnCtx bn(BN_CTX_new());
    if (!bn)
        return NIMBRE_NO_BN_CTX;
    // The frame is declared after bn, so it is destroyed first and BN_CTX_end runs before
    // BN_CTX_free.
    BnFrame frame(bn.get());
    BIGNUM *r = BN_CTX_get(bn.get());
    BIGNUM *s = BN_CTX_get(bn.get());
    BIGNUM *t = BN_CTX_get(bn.get());
    BIGNUM *x = BN_CTX_get(bn.get());
    BIGNUM *y = BN_CTX_get(bn.get());
    BIGNUM *value = BN_CTX_get(bn.get());
    Group group(EC_GROUP_new_by_curve_name(NID_sm2));
    // Checking only the last BN_CTX_get is enough, because once one fails, later calls on the same
    // context also return null.
    if (!value || !group)
        return NIMBRE_NO_BN_CTX;
    const BIGNUM *n = EC_GROUP_get0_order(group.get());

    // sig is read as two 32-byte big-endian numbers, r and then s.
    if (!BN_bin2bn(sig, kCoordinateLength, r) || !BN_bin2bn(sig + kCoordinateLength, kCoordinateLength, s))
        return NIMBRE_VERIFY_FAILED;
    // Each of r and s must lie in 1..n-1.
    if (BN_is_zero(r) || BN_cmp(r, n) >= 0 || BN_is_zero(s) || BN_cmp(s, n) >= 0)
        return NIMBRE_BAD_SIGNATURE_RANGE;

    // t = (r + s) mod n; a t of 0 rejects the signature before any point work.
    if (!BN_mod_add(t, r, s, n, bn.get()) || BN_is_zero(t))
        return NIMBRE_VERIFY_FAILED;

    // (x1, y1) = [s]G + [t]P; a key that is not on the curve fails here.
    Point key(EC_POINT_new(group.get()));
    Point sum(EC_POINT_new(group.get()));
    // EC_POINT_mul with the generator scalar s and the point scalar t computes [s]G + [t]P in one
    // call; only x1 is read back, into x.
    if (!key || !sum || !BN_bin2bn(pubKey + 1, kCoordinateLength, x) ||
        !BN_bin2bn(pubKey + 1 + kCoordinateLength, kCoordinateLength, y) ||
        !EC_POINT_set_affine_coordinates(group.get(), key.get(), x, y, bn.get()) ||
        !EC_POINT_mul(group.get(), sum.get(), s, key.get(), t, bn.get()) ||
        !EC_POINT_get_affine_coordinates(group.get(), sum.get(), x, nullptr, bn.get()))
        return NIMBRE_VERIFY_FAILED;

    // R = (e + x1) mod n must equal r.
    if (!BN_bin2bn(e, kDigestLength, value) || !BN_mod_add(value, value, x, n, bn.get()))
        return NIMBRE_VERIFY_FAILED;
    return BN_cmp(value, r) == 0 ? 0 : NIMBRE_VERIFY_FAILED;
}

} // namespace

Nimbre::Nimbre() = default;

Nimbre::~Nimbre()
{
    // Frees a digest that was opened by HashInit but never finished by HashFinal.
    EVP_MD_CTX_free(digest_);
}

uint32_t Nimbre::GetHash(const unsigned char *msg, unsigned msgLen, const unsigned char *pubKey, unsigned char *out,
                         const unsigned char *userId, int userIdLen)
{
    if (!out)
        return NIMBRE_NULL_ARGUMENT;
    Digest digest;
    if (uint32_t rc = HashMessage(msg, msgLen, pubKey, userId, userIdLen, digest))
        return rc;
    std::memcpy(out, digest.data(), digest.size());
    return 0;
}

uint32_t Nimbre::HashInit(const unsigned char *data, unsigned dataLen, const unsigned char *pubKey,
                          const unsigned char *userId, int userIdLen)
{
    // The old context is freed first, so after any failure below digest_ is null and HashUpdate
    // and HashFinal return NIMBRE_NO_DIGEST until a HashInit succeeds.
    EVP_MD_CTX_free(digest_);
    digest_ = nullptr;
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx)
        return NIMBRE_NO_DIGEST;
    if (uint32_t rc = StartDigest(ctx.get(), pubKey, userId, userIdLen))
        return rc;
    // Initial data is optional: null or a zero length feeds nothing after Z.
    if (data && dataLen > 0 && !EVP_DigestUpdate(ctx.get(), data, dataLen))
        return NIMBRE_NO_DIGEST;
    // Ownership passes to digest_ only on success; on the earlier returns ctx frees the context.
    digest_ = ctx.release();
    return 0;
}

uint32_t Nimbre::HashUpdate(const unsigned char *data, unsigned len)
{
    if (!digest_)
        return NIMBRE_NO_DIGEST;
    if (!data && len > 0)
        return NIMBRE_NULL_ARGUMENT;
    return EVP_DigestUpdate(digest_, data, len) ? 0 : NIMBRE_NO_DIGEST;
}

uint32_t Nimbre::HashFinal(unsigned char *out, unsigned &len)
{
    if (!digest_)
        return NIMBRE_NO_DIGEST;
    // The context leaves digest_ before the checks, so it is freed even when len or out is
    // rejected, and a new HashInit is then needed.
    MdCtx ctx(digest_);
    digest_ = nullptr;
    if (len < kDigestLength)
        return NIMBRE_BAD_LENGTH;
    if (!out)
        return NIMBRE_NULL_ARGUMENT;
    Digest digest;
    if (!EVP_DigestFinal_ex(ctx.get(), digest.data(), nullptr))
        return NIMBRE_NO_DIGEST;
    std::memcpy(out, digest.data(), digest.size());
    len = kDigestLength;
    return 0;
}

uint32_t Nimbre::VerifySign(const unsigned char *msg, unsigned msgLen, const unsigned char *pubKey,
                            const unsigned char *sig, const unsigned char *userId, int userIdLen)
{
    Digest e;
    if (uint32_t rc = HashMessage(msg, msgLen, pubKey, userId, userIdLen, e))
        return rc;
    return VerifyDigest(e.data(), pubKey, sig);
}

uint32_t Nimbre::VerifySignWithHash(const unsigned char *hash, unsigned hashLen, const unsigned char *pubKey,
                                    const unsigned char *sig, const unsigned char *, int)
{
    // Only the digest length is checked here; the identifier arguments are unused.
    if (hashLen != kDigestLength)
        return NIMBRE_BAD_DIGEST_LENGTH;
    return VerifyDigest(hash, pubKey, sig);
}
