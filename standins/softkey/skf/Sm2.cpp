/*
 * Converts between SKF public key and signature blobs and OpenSSL SM2 keys, computes the SM2 Z
 * value, and signs or verifies a 32-byte digest. Blob coordinates are 32-byte big-endian values
 * right-aligned in wider fields, with kBlobOffset zero bytes in front. KeyFromBlob rebuilds an
 * uncompressed point and checks that it lies on the curve. ComputeZ hashes the identifier, the
 * curve constants and the key point. SignDigest and VerifyDigest move r and s between the blob and
 * the DER form that OpenSSL's raw sign and verify use.
 */
#include "Sm2.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

namespace qel::softkey {

namespace {

constexpr size_t kCoordinate = 32;
// Number of leading zero bytes before each 32-byte coordinate in a blob field.
constexpr size_t kBlobOffset = sizeof(ECCPUBLICKEYBLOB::XCoordinate) - kCoordinate;

// a, b, xG and yG of the SM2 curve, 32 bytes each.
const std::array<uint8_t, 4 * kCoordinate> *CurveParameters()
{
    // Computed on the first call only. A failure caches null, so ComputeZ then fails on every
    // call. p is fetched by the call but not kept.
    static const auto *parameters = []() -> std::array<uint8_t, 4 * kCoordinate> * {
        std::unique_ptr<EC_GROUP, decltype(&EC_GROUP_free)> group(EC_GROUP_new_by_curve_name(NID_sm2), EC_GROUP_free);
        std::unique_ptr<BIGNUM, decltype(&BN_free)> p(BN_new(), BN_free), a(BN_new(), BN_free), b(BN_new(), BN_free),
            x(BN_new(), BN_free), y(BN_new(), BN_free);
        if (!group || !p || !a || !b || !x || !y ||
            EC_GROUP_get_curve(group.get(), p.get(), a.get(), b.get(), nullptr) != 1 ||
            EC_POINT_get_affine_coordinates(group.get(), EC_GROUP_get0_generator(group.get()), x.get(), y.get(),
                                            nullptr) != 1)
            return nullptr;
        auto *out = new std::array<uint8_t, 4 * kCoordinate>;
        const BIGNUM *values[] = {a.get(), b.get(), x.get(), y.get()};
        for (size_t i = 0; i < 4; ++i)
            BN_bn2binpad(values[i], out->data() + i * kCoordinate, kCoordinate);
        return out;
    }();
    return parameters;
}

std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> SignatureContext(EVP_PKEY *key)
{
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new(key, nullptr),
                                                                        EVP_PKEY_CTX_free);
    return context;
}

} // namespace

bool PointBlob(const uint8_t point[1 + 2 * kCoordinate], ECCPUBLICKEYBLOB &blob)
{
    // Only an uncompressed point, 0x04 followed by X and Y, is accepted.
    if (point[0] != 0x04)
        return false;
    std::memset(&blob, 0, sizeof blob);
    blob.BitLen = 8 * kCoordinate;
    std::memcpy(blob.XCoordinate + kBlobOffset, point + 1, kCoordinate);
    std::memcpy(blob.YCoordinate + kBlobOffset, point + 1 + kCoordinate, kCoordinate);
    return true;
}

PKey KeyFromBlob(const ECCPUBLICKEYBLOB &blob)
{
    PKey none(nullptr, EVP_PKEY_free);
    static const uint8_t zeros[kBlobOffset] = {};
    // Rejects any bit length other than 256 and any nonzero byte in the padding before a
    // coordinate, so each accepted blob maps to exactly one point.
    if (blob.BitLen != 8 * kCoordinate || std::memcmp(blob.XCoordinate, zeros, kBlobOffset) != 0 ||
        std::memcmp(blob.YCoordinate, zeros, kBlobOffset) != 0)
        return none;
    // Builds the 65-byte uncompressed encoding: 0x04, then X, then Y.
    uint8_t point[1 + 2 * kCoordinate] = {0x04};
    std::memcpy(point + 1, blob.XCoordinate + kBlobOffset, kCoordinate);
    std::memcpy(point + 1 + kCoordinate, blob.YCoordinate + kBlobOffset, kCoordinate);

    std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> build(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
    if (!build || OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0) != 1 ||
        OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point) != 1)
        return none;
    std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(build.get()),
                                                                   OSSL_PARAM_free);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new_from_name(nullptr, "SM2",
                                                                                                   nullptr),
                                                                        EVP_PKEY_CTX_free);
    EVP_PKEY *key = nullptr;
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
        EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
        return none;
    PKey result(key, EVP_PKEY_free);
    // fromdata does not check that the point lies on the curve. With the
    // cofactor 1 of SM2 every point on it has the group's order, so the
    // quick check (no multiplication by the order) is the whole check.
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> check(EVP_PKEY_CTX_new(key, nullptr),
                                                                      EVP_PKEY_CTX_free);
    if (!check || EVP_PKEY_public_check_quick(check.get()) != 1)
        return none;
    return result;
}

bool ComputeZ(const ECCPUBLICKEYBLOB &blob, const uint8_t *id, size_t idLength, uint8_t z[32])
{
    const auto *curve = CurveParameters();
    // The identifier's bit length must fit in 16 bits: 0x1FFF bytes give 0xFFF8 bits.
    if (!curve || idLength > 0x1FFF)
        return false;
    // ENTL is the identifier's bit length in big-endian order; 16 bytes give 128 bits, stored as
    // bytes 0x00 and 0x80.
    const uint8_t entl[2] = {static_cast<uint8_t>(idLength >> 5), static_cast<uint8_t>(idLength << 3)};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned int length = 0;
    // Z is SM3 over ENTL, the identifier, a, b, xG, yG and the key's X and Y, and the result must
    // be 32 bytes.
    return md && EVP_DigestInit_ex(md.get(), EVP_sm3(), nullptr) == 1 &&
           EVP_DigestUpdate(md.get(), entl, sizeof entl) == 1 && EVP_DigestUpdate(md.get(), id, idLength) == 1 &&
           EVP_DigestUpdate(md.get(), curve->data(), curve->size()) == 1 &&
           EVP_DigestUpdate(md.get(), blob.XCoordinate + kBlobOffset, kCoordinate) == 1 &&
           EVP_DigestUpdate(md.get(), blob.YCoordinate + kBlobOffset, kCoordinate) == 1 &&
           EVP_DigestFinal_ex(md.get(), z, &length) == 1 && length == 32;
}

bool SignDigest(EVP_PKEY *key, const uint8_t digest[32], ECCSIGNATUREBLOB &signature)
{
    auto context = SignatureContext(key);
    // Sized to the largest DER signature for the key; length then receives the actual size.
    std::vector<uint8_t> der(EVP_PKEY_get_size(key));
    size_t length = der.size();
    // The raw sign operation takes the digest as e: no identifier or Z is involved.
    if (!context || EVP_PKEY_sign_init(context.get()) != 1 ||
        EVP_PKEY_sign(context.get(), der.data(), &length, digest, 32) != 1)
        return false;
    const uint8_t *cursor = der.data();
    std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(d2i_ECDSA_SIG(nullptr, &cursor,
                                                                            static_cast<long>(length)),
                                                              ECDSA_SIG_free);
    if (!sig)
        return false;
    std::memset(&signature, 0, sizeof signature);
    // r and s each take 32 right-aligned bytes. A value that would not fit makes BN_bn2binpad
    // return -1, and the call fails.
    return BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), signature.r + kBlobOffset, kCoordinate) == kCoordinate &&
           BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), signature.s + kBlobOffset, kCoordinate) == kCoordinate;
}

bool VerifyDigest(EVP_PKEY *key, const uint8_t digest[32], const ECCSIGNATUREBLOB &signature)
{
    std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(ECDSA_SIG_new(), ECDSA_SIG_free);
    // The whole field, padding included, is read as r or s; leading zeros do not change the value.
    BIGNUM *r = BN_bin2bn(signature.r, sizeof signature.r, nullptr);
    BIGNUM *s = BN_bin2bn(signature.s, sizeof signature.s, nullptr);
    // ECDSA_SIG_set0 takes ownership of r and s only on success, so they are freed here only on
    // failure.
    if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        return false;
    }
    unsigned char *der = nullptr;
    // The signature is re-encoded to DER because EVP_PKEY_verify takes that form. A failed
    // encoding gives a length of 0 or less, and the check then fails.
    int length = i2d_ECDSA_SIG(sig.get(), &der);
    std::unique_ptr<unsigned char, void (*)(unsigned char *)> owned(der, [](unsigned char *p) { OPENSSL_free(p); });
    auto context = SignatureContext(key);
    return length > 0 && context && EVP_PKEY_verify_init(context.get()) == 1 &&
           EVP_PKEY_verify(context.get(), der, static_cast<size_t>(length), digest, 32) == 1;
}

} // namespace qel::softkey
