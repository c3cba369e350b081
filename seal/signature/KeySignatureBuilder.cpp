/*
 * Builds SES_Signature bytes with a signing key reached through KeyAccess. LoadFromKey must
 * succeed first: it reads the seal and the signer certificate from the key into the shared
 * KeyBuffers, checks both and checks that the seal lists the certificate. BuildFromHash writes
 * TBS_Sign, the certificate and the algorithm into builder_, has the key sign the TBS_Sign span
 * and appends that signature. With a null digest it only reports the buffer size needed.
 * BuildFromFileRanges has the key hash the file ranges first, then passes the digest to
 * BuildFromHash.
 */
#include "KeySignatureBuilder.h"

#include "SignatureLayout.h"
#include "seal/cert/CASNCertificate.h"
#include "seal/der/DerTime.h"
#include "seal/seal/CASNESeal.h"
#include "sm3/sm3.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>

namespace qel::seal {

namespace {

constexpr size_t kDigestLength = 32;
// This is written as the TBS_Sign version INTEGER.
constexpr unsigned char kVersion = 0x04;
constexpr unsigned char kSequence = 0x30, kInteger = 0x02, kBitString = 0x03, kOctetString = 0x04, kIa5String = 0x16,
                        kGeneralizedTime = 0x18, kOidTag = 0x06;
// Property text stored in signatures built over file ranges.
constexpr char kAllFile[] = "All_File";
// 1.2.156.10197.1.501, SM2 with SM3: the OID content.
constexpr unsigned char kSm2Sm3Oid[] = {0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x83, 0x75};

} // namespace

KeySignatureBuilder::KeySignatureBuilder(std::shared_ptr<KeyAccess> command, KeyBuffers &buffers)
    : CASN(nullptr, 0, false), command_(std::move(command)), buffers_(buffers)
{
}

int KeySignatureBuilder::CopySealInfo(SealInfo *info)
{
    return identity_.CopyInfo(info) ? 1 : DataError();
}

int KeySignatureBuilder::CopySealPicture(SealPicture *picture)
{
    return identity_.CopyPicture(picture) ? 1 : DataError();
}

int KeySignatureBuilder::CopyOrganizationName(char *buffer, int &length)
{
    return CopyWithLength(organization_, buffer, length) ? 1 : DataError();
}

int KeySignatureBuilder::LoadFromKey(const char *pin)
{
    if (!command_)
        return DataError();
    // loaded_ is cleared first, so a load that fails partway leaves the builder refusing to build.
    loaded_ = false;
    std::fill(buffers_.seal.begin(), buffers_.seal.end(), 0);
    std::string text;
    uint32_t length = 0;
    // The first call, with a null buffer, asks the key for the seal's length. The second reads the
    // seal once it fits.
    if (const uint32_t rc = command_->ReadSeal(pin, nullptr, length, text); rc != 0)
        return KeyFailure(rc, text);
    if (length > buffers_.seal.size())
        return DataError();
    if (const uint32_t rc = command_->ReadSeal(pin, buffers_.seal.data(), length, text); rc != 0)
        return KeyFailure(rc, text);
    // seal_ refers into buffers_.seal, so those bytes must stay unchanged while the builder is
    // used.
    seal_ = Bytes(buffers_.seal.data(), length);

    CASNESeal seal(seal_.data(), seal_.size());
    // A null time checks the seal at the object's reference time.
    if (!seal.Verify(false, nullptr))
        return TakeFailure(seal);
    if (!identity_.ReadFrom(seal))
        return DataError();

    std::fill(buffers_.certificate.begin(), buffers_.certificate.end(), 0);
    // length goes in as the buffer's capacity and comes back as the certificate's length.
    length = static_cast<uint32_t>(buffers_.certificate.size());
    if (const uint32_t rc = command_->ReadCertificate(true, buffers_.certificate.data(), length, text); rc != 0)
        return KeyFailure(rc, text);
    certificate_ = Bytes(buffers_.certificate.data(), length);
    CASNCertificate signer(certificate_.data(), certificate_.size(), CASNCertificate::Role::Signer,
                           CASNCertificate::Level::EndEntity);
    if (!signer.Verify(nullptr))
        return TakeFailure(signer);
    // The signer must be in the seal's list of whole certificates, as CASNSignature requires when
    // it verifies.
    if (!seal.MatchCertInList(certificate_))
        return TakeFailure(seal);
    organization_ = signer.GetOrganization();
    loaded_ = true;
    return 1;
}

// The signing key's ECCPUBLICKEYBLOB, read with the PIN, which it proves.
int KeySignatureBuilder::ReadKeyPublicKey(const char *pin, unsigned char *publicKeyBlob)
{
    std::string text;
    uint32_t length = SM2_PUBLIC_KEY_BLOB_LENGTH;
    // The blob is zeroed, so a short export leaves no stale bytes.
    std::memset(publicKeyBlob, 0, SM2_PUBLIC_KEY_BLOB_LENGTH);
    if (const uint32_t rc = command_->ExportPublicKey(true, publicKeyBlob, length, pin, text); rc != 0)
        return KeyFailure(rc, text);
    return 1;
}

bool KeySignatureBuilder::AddUnsignedPart(const unsigned char *digest, const char *property, size_t &tbsStart,
                                          size_t &tbsEnd)
{
    char now[32] = {};
    // BIT STRING content: a zero unused-bits byte, then the 32-byte digest. With a null digest it
    // stays all zero for the sizing pass, and CASNSignature trims the first byte off again.
    unsigned char dataHash[1 + kDigestLength] = {};
    if (digest)
        std::memcpy(dataHash + 1, digest, kDigestLength);
    const size_t nowLength = FormatNowTime(now, sizeof now);
    DerBuilder &b = builder_;
    b.Clear();
    b.Open(kSequence);
    // tbsStart is taken before TBS_Sign is opened and tbsEnd after it is closed, so the marks
    // enclose the whole TBS_Sign element that CASNSignature verifies.
    tbsStart = b.Size();
    b.Open(kSequence);
    b.Add(kInteger, {&kVersion, 1});
    // The seal goes in as its complete DER, already a whole element.
    b.AddBytes(seal_);
    b.Add(kGeneralizedTime, {reinterpret_cast<const unsigned char *>(now), nowLength});
    b.Add(kBitString, dataHash);
    b.Add(kIa5String, {reinterpret_cast<const unsigned char *>(property), std::strlen(property)});
    b.Close();
    tbsEnd = b.Size();
    // The certificate and the algorithm OID follow TBS_Sign under the outer SEQUENCE, which stays
    // open for the signature.
    b.Add(kOctetString, certificate_);
    // The result reported is that of this final Add.
    return b.Add(kOidTag, kSm2Sm3Oid);
}

int KeySignatureBuilder::BuildFromHash(bool interactive, uint32_t displayLength, const unsigned char *display,
                                       const char *pin, const unsigned char *digest, const char *property,
                                       const unsigned char *&out, int &outLength)
{
    if (!command_ || !loaded_ || seal_.empty() || certificate_.empty() || !property)
        return DataError();
    // Seal and signer are checked again at this build's reference time, not only at load.
    const char *now = ReferenceTime();
    CASNESeal seal(seal_.data(), seal_.size());
    if (!seal.Verify(false, now))
        return TakeFailure(seal);
    CASNCertificate signer(certificate_.data(), certificate_.size(), CASNCertificate::Role::Signer,
                           CASNCertificate::Level::EndEntity);
    if (!signer.Verify(now))
        return TakeFailure(signer);
    // The signature under the outer SEQUENCE: TBS_Sign, cert and
    // signatureAlgorithm, then the signature over TBS_Sign, which the key
    // makes while the outer length is still open.
    size_t tbsStart = 0, tbsEnd = 0;
    // Sizing pass: reading the public key proves the PIN, the element is built and closed without
    // a signature, and outLength returns the size needed. out is left unset.
    if (!digest) {
        unsigned char publicKey[SM2_PUBLIC_KEY_BLOB_LENGTH];
        if (!ReadKeyPublicKey(pin, publicKey))
            return 0;
        if (!AddUnsignedPart(digest, property, tbsStart, tbsEnd) || !builder_.Close())
            return DataError();
        outLength = static_cast<int>(SignatureBufferSize(builder_.Size()));
        return 1;
    }
    if (!AddUnsignedPart(digest, property, tbsStart, tbsEnd))
        return DataError();
    // One allocation in the common case: the buffer grows in whole KiB with
    // room for the signature element, and keeps its size for later builds.
    builder_.Reserve(SignatureBufferSize(builder_.Size()));
    // The key signs exactly the TBS_Sign bytes between the two marks.
    const std::span<const unsigned char> tbs = builder_.Data().subspan(tbsStart, tbsEnd - tbsStart);
    unsigned char signature[SM2_SIGNATURE_BLOB_LENGTH];
    uint32_t signatureLength = 0;
    std::string text;
    // The key's signing session proves the PIN and reads the public key, as
    // a separate read would: one PIN check per signature.
    if (const uint32_t rc =
            command_->SignData(interactive, tbs.data(), tbs.size(), display, displayLength, signature, signatureLength,
                               pin, SM2_DEFAULT_IDENTIFIER, static_cast<int>(SM2_DEFAULT_IDENTIFIER_LENGTH), text);
        rc != 0)
        return KeyFailure(rc, text);
    // The signature element closes the outer SEQUENCE. out then points into builder_ and is valid
    // until its next build.
    if (!AddSm2SignatureElement(builder_, signature) || !builder_.Close())
        return DataError();
    out = builder_.Data().data();
    outLength = static_cast<int>(builder_.Size());
    return 1;
}

int KeySignatureBuilder::BuildFromFileRanges(bool interactive, uint32_t displayLength, const unsigned char *display,
                                             const char *pin, const ByteRangeList *ranges, FILE *file,
                                             const unsigned char *&out, int &outLength)
{
    if (!command_ || !loaded_ || seal_.empty() || certificate_.empty())
        return DataError();
    ReferenceTime();
    unsigned char publicKey[SM2_PUBLIC_KEY_BLOB_LENGTH];
    if (!ReadKeyPublicKey(pin, publicKey))
        return 0;
    // Without ranges or a file, the call falls back to the sizing pass of BuildFromHash with a
    // null digest.
    if (!ranges || !file)
        return BuildFromHash(interactive, displayLength, display, pin, nullptr, kAllFile, out, outLength);
    unsigned char digest[kDigestLength];
    uint32_t length = kDigestLength;
    std::string text;
    // The key hashes the ranges with the default SM2 identifier and the public key just read, so
    // the digest includes the Z value, as the bare-OID form that AddUnsignedPart writes requires.
    if (const uint32_t rc = command_->HashFileRanges(publicKey, ranges, file, digest, length, SM2_DEFAULT_IDENTIFIER,
                                                     static_cast<int>(SM2_DEFAULT_IDENTIFIER_LENGTH), text);
        rc != 0)
        return KeyFailure(rc, text);
    return BuildFromHash(interactive, displayLength, display, pin, digest, kAllFile, out, outLength);
}

} // namespace qel::seal
