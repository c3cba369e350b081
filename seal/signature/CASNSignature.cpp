/*
 * Reads a stored SES_Signature and verifies it against its embedded seal, its signer certificate
 * and the document's digest. ReadSignature leaves the cursor rest_ after the signer certificate
 * and keeps spans for the signed TBS_Sign, seal, time, digest and certificate. ReadAlgorithm and
 * then ReadSignatureValue continue from that cursor, so they must follow it in that order.
 * VerifyWith orders the full check: seal, signer certificate, algorithm form, digest, certificate
 * list, algorithm, SM2 value. VerifySealAndSigner fills identity_ and certInfo_, which the Copy
 * methods hand out afterwards.
 */
#include "CASNSignature.h"

#include "seal/cert/CASNCertificate.h"
#include "seal/errors/ErrorCodes.h"
#include "seal/errors/KeyErrorText.h"
#include "seal/keys/SWUKeyCmd.h"
#include "seal/seal/CASNESeal.h"
#include "sm3/sm3.h"

#include "wire/Hex.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace qel::seal {

namespace {

constexpr size_t kDigestLength = 32;
// The signature value is at least this long once its leading zeros are dropped;
// VerifySignatureValue checks it.
constexpr size_t kMinSignatureValue = 66;
constexpr unsigned char kOidTag = 0x06;
// 1.2.156.10197.1.501, SM2 with SM3: the OID content, and the OID element.
constexpr unsigned char kSm2Sm3Oid[] = {0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x83, 0x75};
constexpr unsigned char kSm2Sm3OidElement[] = {0x06, 0x08, 0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x83, 0x75};

} // namespace

CASNSignature::CASNSignature(const unsigned char *bytes, size_t length, bool isBinary)
    : CASN(isBinary ? bytes : nullptr, isBinary ? length : 0, false)
{
    if (isBinary || !bytes || length == 0)
        return;
    // length / 2 + 1 zeroed bytes hold the decoded bytes. A failed allocation leaves the object
    // without bytes, so later reads fail as data errors.
    std::unique_ptr<unsigned char[]> decoded(new (std::nothrow) unsigned char[length / 2 + 1]());
    if (!decoded)
        return;
    if (!qel::wire::hex_decode_into(reinterpret_cast<const char *>(bytes), length, decoded.get())) {
        Fail(NO_DISPLAY_OR_BAD_DATA, "数据不正确");
        return;
    }
    // Ownership passes from the unique_ptr to the object only after decoding succeeds; 10 hex
    // characters, for example, give length_ 5.
    data_ = decoded.release();
    length_ = length / 2;
    ownsData_ = true;
}

int CASNSignature::ReadSignature(bool withFields)
{
    if (!data_ || length_ == 0)
        return DataError();
    DerElement signature, tbs, cert;
    if (!ReadWhole(Bytes(data_, length_), true, signature))
        return DataError();
    // Reading resumes from rest_, so ReadAlgorithm, ReadSignatureValue and CopyTimeStamp rely on
    // ReadSignature having just run.
    rest_ = DerCursor(signature.content);
    if (!rest_.Constructed(tbs))
        return DataError();
    // SM2 verifies the whole TBS_Sign element, tag and length included, inside the object's bytes.
    signedPart_ = tbs.whole.data();
    signedPartLength_ = tbs.whole.size();
    // Without fields, TBS_Sign is passed over unparsed. That is enough to reach the algorithm form
    // or the time stamp.
    if (withFields && !ParseTbsSign(tbs.content))
        return 0;
    if (!rest_.Primitive(cert))
        return DataError();
    certificate_ = cert.content;
    return 1;
}

int CASNSignature::ParseTbsSign(Bytes content)
{
    DerCursor c(content);
    DerElement version, seal, time, hash, property;
    if (!c.Primitive(version) || !c.Constructed(seal) || !c.Primitive(time) || !c.Primitive(hash) ||
        !c.Primitive(property))
        return DataError();
    // The time text is used as a C string: it must fit and hold no zero byte.
    if (time.content.size() >= sizeof time_ ||
        std::find(time.content.begin(), time.content.end(), 0) != time.content.end())
        return DataError();
    // Zeroing first keeps the copy terminated; the check above allows at most 31 bytes.
    std::memset(time_, 0, sizeof time_);
    std::copy(time.content.begin(), time.content.end(), time_);
    // The seal is kept as its whole element so CASNESeal can parse it as a complete SES_Seal.
    seal_ = seal.whole;
    dataHash_ = hash.content;
    // Trimming stops at 32 bytes. A 33-byte content of 00 followed by a digest gives that digest,
    // while a 32-byte digest starting with zero is kept whole.
    while (dataHash_.size() > kDigestLength && dataHash_[0] == 0)
        dataHash_ = dataHash_.subspan(1);
    return 1;
}

int CASNSignature::ReadAlgorithm()
{
    bool constructed = false;
    if (!rest_.Any(algorithm_, constructed))
        return DataError();
    // 1 marks a primitive (bare OID) element and 0 a constructed one. CheckFileDigest and
    // CheckSignatureAlgorithm both read this value.
    algorithmForm_ = constructed ? 0 : 1;
    return 1;
}

int CASNSignature::ReadSignatureValue()
{
    DerElement value;
    if (!rest_.Primitive(value))
        return DataError();
    signatureValue_ = SkipLeadingZeros(value.content);
    return 1;
}

// The steps of both full verifications; checkDigest compares the signed
// digest with the document's once the signer's key is known.
template <class DigestCheck>
int CASNSignature::VerifyWith(DigestCheck &&checkDigest)
{
    if (!ReadSignature(true))
        return 0;
    CASNESeal seal(seal_.data(), seal_.size());
    // The seal is checked with its chain at the time stored in the signature.
    if (!seal.Verify(false, time_))
        return TakeFailure(seal);
    unsigned char signer[SM2_PUBLIC_KEY_BLOB_LENGTH];
    // ReadAlgorithm must come before the digest check, because CheckFileDigest chooses the Z value
    // by algorithmForm_.
    if (!CheckSignerCertificate(signer) || !ReadAlgorithm() || !checkDigest(signer))
        return 0;
    // The list match comes after the digest, so a wrong document is reported before a signer
    // missing from the seal's list.
    if (!seal.MatchCertInList(certificate_))
        return TakeFailure(seal);
    if (!CheckSignatureAlgorithm() || !ReadSignatureValue())
        return 0;
    return VerifySignatureValue(signer);
}

int CASNSignature::VerifyHash(const unsigned char *digest, size_t digestLength)
{
    return VerifyWith([&](const unsigned char *) {
        // The digests must agree in length and bytes. A null digest counts as a mismatch.
        if (!digest || digestLength != dataHash_.size() || std::memcmp(digest, dataHash_.data(), digestLength) != 0)
            return Fail(DIGEST_MISMATCH, "原文杂凑值不正确");
        return 1;
    });
}

int CASNSignature::VerifyHashWithoutTrust(const unsigned char *digest, size_t digestLength)
{
    // Only the parsing steps of VerifyWith run here. The key comes from the carried certificate,
    // which is not verified.
    if (!ReadSignature(true) || !ReadAlgorithm() || !CheckSignatureAlgorithm() || !ReadSignatureValue())
        return 0;
    if (!digest || digestLength != dataHash_.size() || std::memcmp(digest, dataHash_.data(), digestLength) != 0)
        return Fail(DIGEST_MISMATCH, "原文杂凑值不正确");
    CASNCertificate signer(certificate_.data(), certificate_.size(), CASNCertificate::Role::Signer,
                           CASNCertificate::Level::EndEntity);
    CertInfo record{};
    unsigned char key[SM2_PUBLIC_KEY_BLOB_LENGTH];
    if (!signer.FillCertInfo(record) || !signer.PublicKeyBlob(key))
        return DataError();
    return VerifySignatureValue(key);
}

int CASNSignature::VerifyFileRanges(const ByteRangeList *ranges, FILE *file)
{
    return VerifyWith([&](const unsigned char *signer) { return CheckFileDigest(signer, ranges, file); });
}

int CASNSignature::CheckSignerCertificate(unsigned char *publicKeyBlob)
{
    CASNCertificate signer(certificate_.data(), certificate_.size(), CASNCertificate::Role::Signer,
                           CASNCertificate::Level::EndEntity);
    if (!signer.Verify(time_))
        return TakeFailure(signer);
    return signer.PublicKeyBlob(publicKeyBlob) ? 1 : DataError();
}

// The bare-OID form signs SM3 with the Z value, the AlgorithmIdentifier form
// plain SM3; a failed digest is tried once more with the Z value.
int CASNSignature::CheckFileDigest(const unsigned char *publicKeyBlob, const ByteRangeList *ranges, FILE *file)
{
    EnsureVerifier();
    SWUKeyCmd software(verifier_);
    unsigned char digest[kDigestLength];
    unsigned length = kDigestLength;
    uint32_t rc = software.HashFileRanges(publicKeyBlob, ranges, file, digest, length, SM2_DEFAULT_IDENTIFIER,
                                          algorithmForm_ == 1 ? static_cast<int>(SM2_DEFAULT_IDENTIFIER_LENGTH) : 0);
    if (rc != 0)
        rc = software.HashFileRanges(publicKeyBlob, ranges, file, digest, length, SM2_DEFAULT_IDENTIFIER,
                                     static_cast<int>(SM2_DEFAULT_IDENTIFIER_LENGTH));
    if (rc != 0)
        return KeyFailure(rc, KeyErrorText(rc));
    // After trimming, the stored digest must be exactly 32 bytes to be compared with the computed
    // one.
    if (dataHash_.size() != kDigestLength)
        return Fail(NO_DISPLAY_OR_BAD_DATA, "输入数据错误");
    if (std::memcmp(digest, dataHash_.data(), kDigestLength) != 0)
        return Fail(DIGEST_MISMATCH, "原文杂凑值不正确");
    return 1;
}

// SM2 with SM3 only: the OID exactly, bare or as the first field of an
// AlgorithmIdentifier (whose parameters are ignored).
int CASNSignature::CheckSignatureAlgorithm()
{
    const Bytes c = algorithm_.content;
    const bool bare = algorithmForm_ == 1;
    // The bare form must be tag 06 with content equal to the OID. The identifier form only needs
    // its content to begin with the 10-byte OID element.
    const bool good = bare ? algorithm_.tag == kOidTag && std::ranges::equal(c, kSm2Sm3Oid)
                           : c.size() >= sizeof kSm2Sm3OidElement &&
                                 std::equal(kSm2Sm3OidElement, std::end(kSm2Sm3OidElement), c.begin());
    return good ? 1 : DataError();
}

int CASNSignature::VerifySignatureValue(const unsigned char *publicKeyBlob)
{
    EnsureVerifier();
    unsigned char signature[SM2_SIGNATURE_BLOB_LENGTH];
    // The value must reach the minimum length and decode to the fixed SM2 blob. An empty seal_
    // means ReadSignature did not fill the fields.
    if (seal_.empty() || signatureValue_.size() < kMinSignatureValue ||
        !DecodeSm2Signature(signature, sizeof signature, signatureValue_.data(), signatureValue_.size()))
        return DataError();
    errorText_.clear();
    // The check covers the TBS_Sign span with the default SM2 identifier. Any nonzero result from
    // Sm2Verify gives 0.
    return Sm2Verify(publicKeyBlob, signedPart_, signedPartLength_, signature, SM2_DEFAULT_IDENTIFIER,
                     static_cast<int>(SM2_DEFAULT_IDENTIFIER_LENGTH)) == 0
               ? 1
               : 0;
}

int CASNSignature::VerifySealAndSigner(bool withoutChain)
{
    if (!ReadSignature(true))
        return 0;
    CASNESeal seal(seal_.data(), seal_.size());
    if (!seal.Verify(withoutChain, time_))
        return TakeFailure(seal);
    // identity_ is read from a seal that has just passed its check.
    identity_.ReadFrom(seal);
    if (!seal.MatchCertInList(certificate_))
        return TakeFailure(seal);
    // certInfo_ is cleared first, so a failed fill leaves zeros rather than an earlier signer's
    // data.
    certInfo_ = {};
    CASNCertificate(certificate_.data(), certificate_.size(), CASNCertificate::Role::Signer,
                    CASNCertificate::Level::EndEntity)
        .FillCertInfo(certInfo_);
    return 1;
}

int CASNSignature::ReadCertWithoutVerify(CertInfo &record)
{
    if (!ReadSignature(true))
        return 0;
    CASNCertificate signer(certificate_.data(), certificate_.size(), CASNCertificate::Role::Signer,
                           CASNCertificate::Level::EndEntity);
    return signer.FillCertInfo(record) ? 1 : TakeFailure(signer);
}

int CASNSignature::ReadFieldsWithoutVerify(const char *&time, Bytes &digest, Bytes &seal)
{
    if (!ReadSignature(true))
        return 0;
    // time points into time_. It stays valid while the object lives and until the next
    // ReadSignature.
    time = time_;
    digest = dataHash_;
    seal = seal_;
    return 1;
}

int CASNSignature::ReadVersion(unsigned char &form)
{
    // TBS_Sign fields are not needed to reach the algorithm, so they stay unparsed.
    if (!ReadSignature(false) || !ReadAlgorithm())
        return 0;
    form = static_cast<unsigned char>(algorithmForm_);
    return 1;
}

int CASNSignature::CopyTimeStamp(unsigned char *out, unsigned &length)
{
    if (!ReadSignature(false) || !ReadAlgorithm() || !ReadSignatureValue())
        return 0;
    DerElement stamp;
    // With nothing after the value, stamp stays empty and the call succeeds with length 0.
    if (!rest_.AtEnd() && !rest_.Primitive(stamp))
        return DataError();
    // With out given, length is the capacity. A 300-byte stamp with length 256, for example, is a
    // data error and nothing is copied.
    if (out && length < stamp.content.size())
        return DataError();
    if (out && !stamp.content.empty())
        std::memcpy(out, stamp.content.data(), stamp.content.size());
    // With a null out only the length is written, as a size query.
    length = static_cast<unsigned>(stamp.content.size());
    return 1;
}

int CASNSignature::CopyCertInfo(CertInfo *record)
{
    if (!record)
        return DataError();
    *record = certInfo_;
    return 1;
}

int CASNSignature::CopySealInfo(SealInfo *info)
{
    // In this class only VerifySealAndSigner fills identity_.
    return identity_.CopyInfo(info) ? 1 : DataError();
}

int CASNSignature::CopySealPicture(SealPicture *picture)
{
    return identity_.CopyPicture(picture) ? 1 : DataError();
}

} // namespace qel::seal
