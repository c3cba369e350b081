// SM3 on the device, with the Z value of a given public key and identifier
// when one is given, and verification of an SM2 signature of a digest.
#include "Handles.h"
#include "SoftKey.h"
#include "Sm2.h"

using namespace qel::softkey;

namespace {

// SM3 output length in bytes.
constexpr ULONG kDigestLength = 32;

ULONG FindRunningHash(HANDLE hHash, std::shared_ptr<Hash> &hash)
{
    if (ULONG rv = FindHandle(hHash, hash); rv != SAR_OK)
        return rv;
    // A hash can be finished only once; any later update or final on it returns SAR_HASHOBJERR.
    return hash->finished ? SAR_HASHOBJERR : SAR_OK;
}

ULONG Finish(Hash &hash, BYTE *out, ULONG *outLength)
{
    if (!outLength)
        return SAR_INVALIDPARAMERR;
    // A null output only reports the 32-byte length and leaves the hash running.
    if (!out) {
        *outLength = kDigestLength;
        return SAR_OK;
    }
    // A short buffer gets the needed length back, and the hash stays running.
    if (*outLength < kDigestLength) {
        *outLength = kDigestLength;
        return SAR_BUFFER_TOO_SMALL;
    }
    unsigned int length = 0;
    // The hash is marked finished before the final step, so even a failed final ends it.
    hash.finished = true;
    if (EVP_DigestFinal_ex(hash.context.get(), out, &length) != 1)
        return SAR_HASHERR;
    *outLength = length;
    return SAR_OK;
}

} // namespace

extern "C" ULONG SKF_DigestInit(DEVHANDLE hDev, ULONG ulAlgID, ECCPUBLICKEYBLOB *pPubKey, BYTE *pbID, ULONG ulIDLen,
                                HANDLE *phHash)
{
    return Entry([&]() -> ULONG {
        std::shared_ptr<Device> device;
        if (ULONG rv = FindHandle(hDev, device); rv != SAR_OK)
            return rv;
        // A public key needs a non-empty identifier to form Z.
        if (!phHash || (pPubKey && (!pbID || ulIDLen == 0)))
            return SAR_INVALIDPARAMERR;
        if (ulAlgID != SGD_SM3)
            return SAR_NOTSUPPORTYETERR;
        auto hash = std::make_shared<Hash>();
        hash->device = device;
        hash->context.reset(EVP_MD_CTX_new());
        if (!hash->context || EVP_DigestInit_ex(hash->context.get(), EVP_sm3(), nullptr) != 1)
            return SAR_HASHERR;
        // With a public key, the hash starts with its Z value, so the digest covers Z followed by
        // the data. KeyFromBlob only checks the point here.
        if (pPubKey) {
            uint8_t z[kDigestLength];
            if (!KeyFromBlob(*pPubKey) || !ComputeZ(*pPubKey, pbID, ulIDLen, z))
                return SAR_INVALIDPARAMERR;
            if (EVP_DigestUpdate(hash->context.get(), z, sizeof z) != 1)
                return SAR_HASHERR;
        }
        *phHash = AddHandle(std::move(hash));
        return SAR_OK;
    });
}

extern "C" ULONG SKF_DigestUpdate(HANDLE hHash, BYTE *pbData, ULONG ulDataLen)
{
    return Entry([&]() -> ULONG {
        std::shared_ptr<Hash> hash;
        if (ULONG rv = FindRunningHash(hHash, hash); rv != SAR_OK)
            return rv;
        if (!pbData && ulDataLen > 0)
            return SAR_INVALIDPARAMERR;
        return EVP_DigestUpdate(hash->context.get(), pbData, ulDataLen) == 1 ? SAR_OK : SAR_HASHERR;
    });
}

extern "C" ULONG SKF_DigestFinal(HANDLE hHash, BYTE *pHashData, ULONG *pulHashLen)
{
    return Entry([&]() -> ULONG {
        std::shared_ptr<Hash> hash;
        if (ULONG rv = FindRunningHash(hHash, hash); rv != SAR_OK)
            return rv;
        return Finish(*hash, pHashData, pulHashLen);
    });
}

// With no output only the length is reported and the data is not taken.
extern "C" ULONG SKF_Digest(HANDLE hHash, BYTE *pbData, ULONG ulDataLen, BYTE *pbHashData, ULONG *pulHashLen)
{
    return Entry([&]() -> ULONG {
        std::shared_ptr<Hash> hash;
        if (ULONG rv = FindRunningHash(hHash, hash); rv != SAR_OK)
            return rv;
        if ((!pbData && ulDataLen > 0) || !pulHashLen)
            return SAR_INVALIDPARAMERR;
        // Data is hashed only when the output buffer is present and large enough. A length query
        // or a short buffer therefore leaves the hash running and untouched, and the data must be
        // passed again.
        if (pbHashData && *pulHashLen >= kDigestLength && EVP_DigestUpdate(hash->context.get(), pbData, ulDataLen) != 1)
            return SAR_HASHERR;
        return Finish(*hash, pbHashData, pulHashLen);
    });
}

extern "C" ULONG SKF_ECCVerify(DEVHANDLE hDev, ECCPUBLICKEYBLOB *pECCPubKeyBlob, BYTE *pbData, ULONG ulDataLen,
                               PECCSIGNATUREBLOB pSignature)
{
    return Entry([&]() -> ULONG {
        std::shared_ptr<Device> device;
        if (ULONG rv = FindHandle(hDev, device); rv != SAR_OK)
            return rv;
        if (!pECCPubKeyBlob || !pbData || !pSignature)
            return SAR_INVALIDPARAMERR;
        // The data is taken as the 32-byte digest itself; VerifyDigest adds no Z.
        if (ulDataLen != kDigestLength)
            return SAR_INDATALENERR;
        PKey key = KeyFromBlob(*pECCPubKeyBlob);
        if (!key)
            return SAR_INVALIDPARAMERR;
        // The device handle is only checked for validity; the key comes from the blob.
        return VerifyDigest(key.get(), pbData, *pSignature) ? SAR_OK : SAR_FAIL;
    });
}
