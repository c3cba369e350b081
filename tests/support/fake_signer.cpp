/*
 * Acts as a signing back end behind the signer_params callbacks. params() stores this object as
 * user_data, and each static callback recovers it through self, appends its name to calls_, and
 * returns 0 when failing for its slot holds. In the raw form key_ signs digests directly. In the
 * seal form a seal signature is built with a certificate made in the constructor. Signatures are
 * cached per digest, and made() and verify_digest check either form against key_. Buffers handed
 * to callers come from malloc.
 */
#include "fake_signer.h"

#include "seal_signature_check.h"

#include <cstdlib>
#include <algorithm>
#include <cstring>

namespace qel::test {

namespace {

// Copies length bytes into a new malloc block viewed as T, so the receiver releases it with free.
template <typename T>
T *malloc_copy(const void *data, size_t length)
{
    T *copy = static_cast<T *>(std::malloc(length));
    std::memcpy(copy, data, length);
    return copy;
}

} // namespace

// Only the seal form needs a certificate; in the raw form certificate_ stays empty.
FakeSigner::FakeSigner(std::string subject, Form form) : subject_(std::move(subject)), form_(form)
{
    if (form_ == Form::SealSignature)
        certificate_ = key_.self_signed_certificate(subject_);
}

// Serial, PIN and usage are fixed. Each slot listed in removed_ is left null, so a test can give
// the seal code a back end that lacks that function.
signer_params FakeSigner::params()
{
    signer_params params{};
    params.user_data = this;
    std::strcpy(params.key_serial, "FAKE0001");
    std::strcpy(params.pin, "123456");
    std::strcpy(params.usage, "All_File");
    auto present = [this](Slot slot) { return removed_.count(slot) == 0; };
    params.check_certificate = present(CheckCertificate) ? check_certificate : nullptr;
    params.sign_digest = present(SignDigest) ? sign_digest : nullptr;
    params.verify_digest = present(VerifyDigest) ? verify_digest : nullptr;
    params.key_from_signature = present(KeyFromSignature) ? key_from_signature : nullptr;
    params.subject_from_signature = present(SubjectFromSignature) ? subject_from_signature : nullptr;
    params.signer_key = present(SignerKey) ? signer_key : nullptr;
    params.signer_subject = present(SignerSubject) ? signer_subject : nullptr;
    return params;
}

// The raw form checks signature over data directly. The seal form hashes data with SM3 and the Z
// value of key_'s public key, then wraps the digest as a BIT STRING: tag 0x03, length digest size
// + 1, a zero unused-bits byte, giving 35 bytes for a 32-byte digest. That encoding must appear in
// the signed part, and the signed part must verify against its value.
bool FakeSigner::made(const Bytes &data, const Bytes &signature) const
{
    if (form_ == Form::RawValue)
        return key_.verify_message(data, signature);
    const auto key = key_.public_key();
    const Bytes digest = openssl_sm3_with_z(Bytes(key.begin(), key.end()), data);
    Bytes hash = {0x03, static_cast<unsigned char>(digest.size() + 1), 0x00};
    hash.insert(hash.end(), digest.begin(), digest.end());
    const SignedParts parts = split_seal_signature(signature);
    return std::search(parts.toSign.begin(), parts.toSign.end(), hash.begin(), hash.end()) != parts.toSign.end() &&
           key_.verify_message(parts.toSign, parts.value);
}

// Always answers 1 with a malloc copy of key_'s public key.
int FakeSigner::give_key(unsigned char **key, int *length) const
{
    auto public_key = key_.public_key();
    *key = malloc_copy<unsigned char>(public_key.data(), public_key.size());
    *length = static_cast<int>(public_key.size());
    return 1;
}

int FakeSigner::check_certificate(void *user_data, const unsigned char *, int)
{
    FakeSigner &signer = self(user_data);
    signer.calls_.push_back("check_certificate");
    return signer.failing(CheckCertificate) ? 0 : 1;
}

int FakeSigner::sign_digest(void *user_data, const char *, const char *, const unsigned char *digest, int digest_length,
                            const char *text, unsigned char **signature, int *signature_length)
{
    FakeSigner &signer = self(user_data);
    // A null digest together with a null signature pointer is a size query. It answers a fixed
    // reported length and signs nothing.
    bool dry_run = !digest && !signature;
    signer.calls_.push_back(dry_run ? "sign_digest:dry" : "sign_digest");
    if (signer.failing(SignDigest))
        return 0;
    const bool seal = signer.form_ == Form::SealSignature;
    if (dry_run) {
        *signature_length = seal ? kReportedSealSignatureLength : kReportedSignatureLength;
        return 1;
    }
    signer.last_digest_.assign(digest, digest + digest_length);
    // A null text is recorded as empty.
    signer.last_text_ = text ? text : "";
    // The map is keyed by the digest bytes, so a repeated digest gets the stored signature bytes
    // instead of a new signature.
    auto [entry, fresh] = signer.signatures_.try_emplace(std::string(digest, digest + digest_length));
    if (fresh)
        entry->second = seal ? make_seal_signature(signer.key_, signer.certificate_, signer.last_digest_)
                             : signer.key_.sign_digest(signer.last_digest_);
    const Bytes &value = entry->second;
    *signature = malloc_copy<unsigned char>(value.data(), value.size());
    *signature_length = static_cast<int>(value.size());
    return 1;
}

int FakeSigner::verify_digest(void *user_data, const char *, const unsigned char *digest, int digest_length,
                              const unsigned char *signature, int signature_length)
{
    FakeSigner &signer = self(user_data);
    signer.calls_.push_back("verify_digest");
    if (signer.failing(VerifyDigest))
        return 0;
    const Bytes signed_digest(digest, digest + digest_length), value(signature, signature + signature_length);
    // The raw form verifies the value as a signature over the digest itself.
    if (signer.form_ == Form::RawValue)
        return signer.key_.verify_digest(signed_digest, value);
    // The seal signature's data hash is a BIT STRING of the digest.
    const SignedParts parts = split_seal_signature(value);
    // This is the same BIT STRING as in made(): a 32-byte digest gives 0x03, 0x21, 0x00 followed
    // by the digest.
    Bytes hash = {0x03, static_cast<unsigned char>(digest_length + 1), 0x00};
    hash.insert(hash.end(), signed_digest.begin(), signed_digest.end());
    return std::search(parts.toSign.begin(), parts.toSign.end(), hash.begin(), hash.end()) != parts.toSign.end() &&
           signer.key_.verify_message(parts.toSign, parts.value);
}

int FakeSigner::key_from_signature(void *user_data, const unsigned char *, int, unsigned char **key, int *length)
{
    FakeSigner &signer = self(user_data);
    signer.calls_.push_back("key_from_signature");
    return signer.failing(KeyFromSignature) ? 0 : signer.give_key(key, length);
}

// Hands out the subject without a terminator, and length is its size. signer_subject below
// includes the NUL, so the caller meets both forms.
int FakeSigner::subject_from_signature(void *user_data, const unsigned char *, int, char **subject, int *length)
{
    FakeSigner &signer = self(user_data);
    signer.calls_.push_back("subject_from_signature");
    if (signer.failing(SubjectFromSignature))
        return 0;
    *subject = malloc_copy<char>(signer.subject_.data(), signer.subject_.size()); // no NUL, as the contract allows
    *length = static_cast<int>(signer.subject_.size());
    return 1;
}

int FakeSigner::signer_key(void *user_data, const char *, unsigned char **key, int *length)
{
    FakeSigner &signer = self(user_data);
    signer.calls_.push_back("signer_key");
    return signer.failing(SignerKey) ? 0 : signer.give_key(key, length);
}

// The copy includes the terminating NUL, and length counts it: "CN" gives 3.
int FakeSigner::signer_subject(void *user_data, const char *, char **subject, int *length)
{
    FakeSigner &signer = self(user_data);
    signer.calls_.push_back("signer_subject");
    if (signer.failing(SignerSubject))
        return 0;
    *subject = malloc_copy<char>(signer.subject_.c_str(), signer.subject_.size() + 1);
    *length = static_cast<int>(signer.subject_.size() + 1);
    return 1;
}

} // namespace qel::test
