/*
 * Implements the Cartouche C entry points over the seal library's signature reader. Every entry
 * goes through Guarded, which rejects a null signature, a non-positive length or a null output
 * pointer, then wraps the bytes in a CASNSignature. It runs the body under qel::RunGuarded, where
 * any fault becomes 0 through NoAnswer. Records the caller passes in are only written, never
 * cleared, so the caller has to zero them first.
 */
#include "Cartouche.h"

#include "platform/barrier/exception_barrier.h"
#include "seal/seal/CASNESeal.h"
#include "seal/signature/CASNSignature.h"

#include <cstdlib>
#include <cstring>

// The offsets are 24 bytes of time, then 64 bytes of digest at 24, then the int at 88, for 92 in
// all. The layout is pinned because callers outside C++ read the struct.
static_assert(sizeof(CartoucheSignInfo) == 92 && offsetof(CartoucheSignInfo, digest) == 24 &&
                  offsetof(CartoucheSignInfo, digestLength) == 88,
              "CartoucheSignInfo layout");

namespace {

int NoAnswer(qel::Fault) noexcept
{
    return 0;
}

template <class Body>
int Guarded(const unsigned char *signature, int length, const void *out, Body &&body)
{
    // The output pointer is only checked for null here. Each body decides what it writes through
    // that pointer.
    if (!signature || length <= 0 || !out)
        return 0;
    return qel::RunGuarded([&] { return body(qel::seal::CASNSignature(signature, static_cast<size_t>(length), true)); },
                           NoAnswer);
}

} // namespace

extern "C" int GetCertFromSignature(const unsigned char *signature, int length, CertInfo *record)
{
    return Guarded(signature, length, record,
                   [&](qel::seal::CASNSignature &&reader) { return reader.ReadCertWithoutVerify(*record) ? 1 : 0; });
}

extern "C" int GetSealFromSignature(const unsigned char *signature, int length, CartoucheSeal **record)
{
    return Guarded(signature, length, record, [&](qel::seal::CASNSignature &&reader) {
        const char *time = nullptr;
        qel::seal::Bytes digest, sealBytes;
        if (!reader.ReadFieldsWithoutVerify(time, digest, sealBytes))
            return 0;
        // The seal is parsed from the seal bytes stored inside the signature, not from the
        // signature itself.
        qel::seal::CASNESeal parsed(sealBytes.data(), sealBytes.size());
        qel::seal::SealPictureRef picture;
        if (!parsed.Parse() || !parsed.GetPicture(picture))
            return 0;
        // calloc leaves buffer null and name empty unless set below. On failure both allocations
        // are freed and *record stays untouched.
        auto *made = static_cast<CartoucheSeal *>(std::calloc(1, sizeof(CartoucheSeal)));
        auto *bytes = static_cast<unsigned char *>(std::malloc(picture.data.size()));
        if (!made || !bytes) {
            std::free(made);
            std::free(bytes);
            return 0;
        }
        std::memcpy(bytes, picture.data.data(), picture.data.size());
        std::memcpy(made->type, picture.type, sizeof made->type);
        made->picture = bytes;
        made->length = static_cast<int>(picture.data.size());
        const qel::seal::Bytes name = parsed.Name();
        // The strict less-than keeps room for the zero byte that calloc already put after the
        // name.
        if (name.size() < sizeof made->name)
            std::memcpy(made->name, name.data(), name.size());
        made->width = picture.width > 0 ? static_cast<unsigned>(picture.width) : 0;
        made->height = picture.height > 0 ? static_cast<unsigned>(picture.height) : 0;
        *record = made;
        return 1;
    });
}

extern "C" int GetSigInfoFromSignature(const unsigned char *signature, int length, CartoucheSignInfo *record)
{
    return Guarded(signature, length, record, [&](qel::seal::CASNSignature &&reader) {
        const char *time = nullptr;
        qel::seal::Bytes digest, sealBytes;
        if (!reader.ReadFieldsWithoutVerify(time, digest, sealBytes))
            return 0;
        // A time of 24 characters or more is skipped, leaving the caller's zeroed field empty. The
        // call still returns 1.
        if (std::strlen(time) < sizeof record->time)
            std::strcpy(record->time, time);
        // A digest longer than 64 bytes leaves digestLength at its zeroed 0.
        if (digest.size() <= sizeof record->digest) {
            std::memcpy(record->digest, digest.data(), digest.size());
            record->digestLength = static_cast<int>(digest.size());
        }
        return 1;
    });
}

extern "C" int VerifySignatureOverDigest(const unsigned char *signature, int length, const unsigned char *digest,
                                         int digestLength)
{
    // A negative length is rejected before the cast to size_t; a zero length goes through.
    if (digestLength < 0)
        return 0;
    return Guarded(signature, length, digest, [&](qel::seal::CASNSignature &&reader) {
        return reader.VerifyHashWithoutTrust(digest, static_cast<size_t>(digestLength)) ? 1 : 0;
    });
}
