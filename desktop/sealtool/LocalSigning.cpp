#include "LocalSigning.h"

#include "seal/interface/Tessra2.h"
#include "desktop/logic/app/Utf8Text.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace qel::desktop {

namespace {

constexpr char kUsage[] = "All_File";
constexpr int kDigestLength = 32;

const char *Bytes(const unsigned char *bytes)
{
    return reinterpret_cast<const char *>(bytes);
}

// Hands the core a malloc'd copy of length bytes with one zero byte after
// them (the core frees it), and the length; 0 and nothing handed out when
// memory runs out.
int Give(const void *bytes, int length, void **out, int *out_length)
{
    if (length < 0)
        return 0;
    auto *copy = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(length) + 1));
    if (!copy)
        return 0;
    std::memcpy(copy, bytes, static_cast<size_t>(length));
    copy[length] = 0;
    *out = copy;
    *out_length = length;
    return length;
}

int GiveKey(const unsigned char *key, int length, unsigned char **out, int *out_length)
{
    return out && out_length ? Give(key, length, reinterpret_cast<void **>(out), out_length) : 0;
}

int GiveText(std::string_view text, char **out, int *out_length)
{
    return out && out_length ? Give(text.data(), static_cast<int>(text.size()), reinterpret_cast<void **>(out), out_length)
                             : 0;
}

bool ReadSignerCertificate(const unsigned char *signature, int length, CertInfo &record)
{
    record = CertInfo{};
    return GetCertFromSignatureWithoutVerify(Bytes(signature), length, 1, &record) == 1;
}

const KeySealInfo *FindSeal(void *user, const char *serial)
{
    const auto *signer = static_cast<const LocalSigner *>(user);
    return signer && signer->findSeal && serial ? signer->findSeal(serial) : nullptr;
}

} // namespace

signer_params LocalSignerParams(LocalSigner &signer, std::string_view serial)
{
    signer_params params{};
    params.user_data = &signer;
    CopyToField(params.key_serial, serial);
    CopyToField(params.usage, kUsage);
    params.check_certificate = &CbHasCertInSignatureLocal;
    params.sign_digest = &CbSignOnHashLocal;
    params.verify_digest = &CbVerifyOnHashLocal;
    params.key_from_signature = &CbSignerKeyFromSignatureLocal;
    params.subject_from_signature = &CbSignerNameFromSignatureLocal;
    params.signer_key = &CbSigningKeyLocal;
    params.signer_subject = &CbSigningNameLocal;
    return params;
}

int CbHasCertInSignatureLocal(void *, const unsigned char *signature, int length)
{
    return VerifyCertInSignature(Bytes(signature), length, 1, nullptr, nullptr) != 0;
}

int CbSignOnHashLocal(void *user, const char *serial, const char *, const unsigned char *digest, int digest_length,
                      const char *usage, unsigned char **signature, int *signature_length)
{
    if (!signature_length)
        return 0;
    *signature_length = 0;
    if (!digest || !signature) {
        int length = 0;
        if (!GetSignatureFromHash(0, 0, nullptr, nullptr, kDigestLength, usage, nullptr, &length, serial))
            return 0;
        *signature_length = length;
        return length;
    }
    *signature = nullptr;
    char *made = nullptr;
    int length = 0;
    auto *signer = static_cast<LocalSigner *>(user);
    if (signer)
        signer->failure.reset();
    if (!GetSignatureFromHash(0, 0, nullptr, digest, digest_length, usage, &made, &length, serial) || !made) {
        if (signer) {
            signer->failureCode = GetErrCode();
            signer->failure = SealFailureOf(signer->failureCode);
        }
        return 0;
    }
    return Give(made, length, reinterpret_cast<void **>(signature), signature_length);
}

int CbVerifyOnHashLocal(void *, const char *, const unsigned char *digest, int digest_length,
                        const unsigned char *signature, int signature_length)
{
    return VerifySignFromHash(Bytes(signature), signature_length, digest, digest_length, 1);
}

int CbSignerKeyFromSignatureLocal(void *, const unsigned char *signature, int length, unsigned char **key,
                                  int *key_length)
{
    CertInfo record;
    if (!key_length || !ReadSignerCertificate(signature, length, record))
        return 0;
    return GiveKey(record.publicKey, record.publicKeyLength, key, key_length);
}

int CbSignerNameFromSignatureLocal(void *, const unsigned char *signature, int length, char **subject,
                                   int *subject_length)
{
    CertInfo record;
    if (!subject_length || !ReadSignerCertificate(signature, length, record))
        return 0;
    return GiveText(std::string_view(record.subject, strnlen(record.subject, sizeof record.subject)), subject,
                    subject_length);
}

// A seal no longer listed is on a key that was pulled: the save that was to
// sign with it says so.
int CbSigningKeyLocal(void *user, const char *serial, unsigned char **key, int *key_length)
{
    const KeySealInfo *seal = FindSeal(user, serial);
    if (!seal && user) {
        static_cast<LocalSigner *>(user)->failure = SealFailure::keyGone;
        static_cast<LocalSigner *>(user)->failureCode = 0;
    }
    return seal ? GiveKey(seal->pk, seal->pkLen, key, key_length) : 0;
}

int CbSigningNameLocal(void *user, const char *serial, char **subject, int *subject_length)
{
    const KeySealInfo *seal = FindSeal(user, serial);
    return seal ? GiveText(FieldText(seal->subject), subject, subject_length) : 0;
}

int OnOFDGetSignatureImageLocal(fz_context *, const unsigned char *value, int length, int *seal_type,
                                unsigned char **seal, int *seal_length)
{
    if (!seal_type || !seal || !seal_length)
        return 0;
    *seal = nullptr;
    *seal_length = 0;
    auto *buffer = static_cast<unsigned char *>(std::malloc(kOfdSealPictureCapacity));
    if (!buffer)
        return -1;
    CertInfo record{};
    char name[1024];
    SealInfo info{0, sizeof name, name};
    SealPicture picture{};
    picture.length = kOfdSealPictureCapacity;
    picture.data = buffer;
    if (!VerifyCertInSignatureIgnoreIssurer(Bytes(value), length, 1, &record, &info, &picture) ||
        picture.length <= 0) {
        std::free(buffer);
        return -1;
    }
    *seal_type = strncasecmp(picture.type, "ofd", sizeof picture.type) == 0 ? 0 : 1;
    *seal = buffer;
    *seal_length = picture.length;
    return 0;
}

} // namespace qel::desktop
