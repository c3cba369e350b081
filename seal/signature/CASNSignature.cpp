#include "CASNSignature.h"

#include "SignatureLayout.h"
#include "cert/CASNCertificate.h"
#include "der/DerTime.h"
#include "errors/ErrorCodes.h"
#include "errors/KeyErrorText.h"
#include "keys/BytesFromText.h"
#include "keys/SWUKeyCmd.h"
#include "sm3.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace seal {

namespace {

constexpr size_t kDigestLength = 32;
constexpr size_t kMinSignatureValue = 66;
constexpr unsigned char kOidTag = 0x06;
constexpr unsigned char kVersion = 0x04;
constexpr unsigned char kSequence = 0x30, kInteger = 0x02, kBitString = 0x03, kOctetString = 0x04,
                        kIa5String = 0x16, kGeneralizedTime = 0x18;
constexpr char kAllFile[] = "All_File";
// 1.2.156.10197.1.501, SM2 with SM3: the OID content, and the OID element.
constexpr unsigned char kSm2Sm3Oid[] = {0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x83, 0x75};
constexpr unsigned char kSm2Sm3OidElement[] = {0x06, 0x08, 0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x83, 0x75};

} // namespace

CASNSignature::CASNSignature(const unsigned char* bytes, size_t length, bool isBinary)
    : CASN(isBinary ? bytes : nullptr, isBinary ? length : 0, false)
{
    if (isBinary || !bytes || length == 0)
        return;
    std::unique_ptr<unsigned char[]> decoded(new (std::nothrow) unsigned char[length / 2 + 1]());
    if (!decoded)
        return;
    if (!HexDecode(bytes, length, decoded.get())) {
        Fail(DATA_ERROR, "数据不正确");
        return;
    }
    data_ = decoded.release();
    length_ = length / 2;
    ownsData_ = true;
}

CASNSignature::CASNSignature(std::shared_ptr<KeyAccess> command)
    : CASN(nullptr, 0, false), command_(std::move(command)), keyBacked_(true)
{
}

int CASNSignature::ReadSignature(bool withFields)
{
    if (!data_ || length_ == 0)
        return DataError();
    DerElement signature, tbs, cert;
    if (!ReadWhole(Bytes(data_, length_), true, signature))
        return DataError();
    rest_ = DerCursor(signature.content);
    if (!rest_.Constructed(tbs))
        return DataError();
    signedPart_ = tbs.whole.data();
    signedPartLength_ = tbs.whole.size();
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
    if (!c.Primitive(version) || !c.Constructed(seal) || !c.Primitive(time) || !c.Primitive(hash)
        || !c.Primitive(property))
        return DataError();
    // The time text is used as a C string: it must fit and hold no zero byte.
    if (time.content.size() >= sizeof time_ || std::find(time.content.begin(), time.content.end(), 0) != time.content.end())
        return DataError();
    std::memset(time_, 0, sizeof time_);
    std::copy(time.content.begin(), time.content.end(), time_);
    seal_ = seal.whole;
    dataHash_ = hash.content;
    while (dataHash_.size() > kDigestLength && dataHash_[0] == 0)
        dataHash_ = dataHash_.subspan(1);
    return 1;
}

int CASNSignature::ReadAlgorithm()
{
    bool constructed = false;
    if (!rest_.Any(algorithm_, constructed))
        return DataError();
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
int CASNSignature::VerifyWith(DigestCheck&& checkDigest)
{
    if (!ReadSignature(true))
        return 0;
    CASNESeal seal(seal_.data(), seal_.size());
    if (!seal.Verify(false, time_))
        return TakeFailure(seal);
    unsigned char signer[SM2_PUBLIC_KEY_BLOB_LENGTH];
    if (!CheckSignerCertificate(signer) || !ReadAlgorithm() || !checkDigest(signer))
        return 0;
    if (!seal.MatchCertInList(certificate_))
        return TakeFailure(seal);
    if (!CheckSignatureAlgorithm() || !ReadSignatureValue())
        return 0;
    return VerifySignatureValue(signer);
}

int CASNSignature::VerifyHash(const unsigned char* digest, size_t digestLength)
{
    return VerifyWith([&](const unsigned char*) {
        if (!digest || digestLength != dataHash_.size() || std::memcmp(digest, dataHash_.data(), digestLength) != 0)
            return Fail(DIGEST_MISMATCH, "原文杂凑值不正确");
        return 1;
    });
}

int CASNSignature::VerifyHashWithoutTrust(const unsigned char* digest, size_t digestLength)
{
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

int CASNSignature::VerifyFileRanges(const ByteRangeList* ranges, FILE* file)
{
    return VerifyWith([&](const unsigned char* signer) { return CheckFileDigest(signer, ranges, file); });
}

int CASNSignature::CheckSignerCertificate(unsigned char* publicKeyBlob)
{
    CASNCertificate signer(certificate_.data(), certificate_.size(), CASNCertificate::Role::Signer,
                           CASNCertificate::Level::EndEntity);
    if (!signer.Verify(time_))
        return TakeFailure(signer);
    return signer.PublicKeyBlob(publicKeyBlob) ? 1 : DataError();
}

// The bare-OID form signs SM3 with the Z value, the AlgorithmIdentifier form
// plain SM3; a failed digest is tried once more with the Z value.
int CASNSignature::CheckFileDigest(const unsigned char* publicKeyBlob, const ByteRangeList* ranges, FILE* file)
{
    EnsureVerifier();
    SWUKeyCmd software(verifier_);
    unsigned char digest[kDigestLength];
    unsigned length = kDigestLength;
    uint32_t rc = software.HashFileRanges(publicKeyBlob, ranges, file, digest, length, SM2_DEFAULT_IDENTIFIER,
                                          algorithmForm_ == 1 ? static_cast<int>(SM2_DEFAULT_IDENTIFIER_LENGTH) : 0);
    if (rc != 0)
        rc = software.HashFileRanges(publicKeyBlob, ranges, file, digest, length, SM2_DEFAULT_IDENTIFIER, static_cast<int>(SM2_DEFAULT_IDENTIFIER_LENGTH));
    if (rc != 0)
        return KeyFailure(rc, KeyErrorText(rc));
    if (dataHash_.size() != kDigestLength)
        return Fail(DATA_ERROR, "输入数据错误");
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
    const bool good = bare ? algorithm_.tag == kOidTag && std::ranges::equal(c, kSm2Sm3Oid)
                           : c.size() >= sizeof kSm2Sm3OidElement
                                 && std::equal(kSm2Sm3OidElement, std::end(kSm2Sm3OidElement), c.begin());
    return good ? 1 : DataError();
}

int CASNSignature::VerifySignatureValue(const unsigned char* publicKeyBlob)
{
    EnsureVerifier();
    unsigned char signature[SM2_SIGNATURE_BLOB_LENGTH];
    if (seal_.empty() || signatureValue_.size() < kMinSignatureValue
        || !DecodeSm2Signature(signature, sizeof signature, signatureValue_.data(), signatureValue_.size()))
        return DataError();
    errorText_.clear();
    return Sm2Verify(publicKeyBlob, signedPart_, signedPartLength_, signature, SM2_DEFAULT_IDENTIFIER, static_cast<int>(SM2_DEFAULT_IDENTIFIER_LENGTH)) == 0 ? 1 : 0;
}

int CASNSignature::VerifySealAndSigner(bool withoutChain)
{
    if (!ReadSignature(true))
        return 0;
    CASNESeal seal(seal_.data(), seal_.size());
    if (!seal.Verify(withoutChain, time_))
        return TakeFailure(seal);
    sealType_ = seal.SealType();
    sealName_ = seal.Name();
    seal.GetPicture(picture_);
    if (!seal.MatchCertInList(certificate_))
        return TakeFailure(seal);
    certInfo_ = {};
    CASNCertificate(certificate_.data(), certificate_.size(), CASNCertificate::Role::Signer,
                    CASNCertificate::Level::EndEntity)
        .FillCertInfo(certInfo_);
    return 1;
}

int CASNSignature::ReadCertWithoutVerify(CertInfo& record)
{
    if (!ReadSignature(true))
        return 0;
    CASNCertificate signer(certificate_.data(), certificate_.size(), CASNCertificate::Role::Signer,
                           CASNCertificate::Level::EndEntity);
    return signer.FillCertInfo(record) ? 1 : TakeFailure(signer);
}

int CASNSignature::ReadFieldsWithoutVerify(const char*& time, Bytes& digest, Bytes& seal)
{
    if (!ReadSignature(true))
        return 0;
    time = time_;
    digest = dataHash_;
    seal = seal_;
    return 1;
}

int CASNSignature::ReadVersion(unsigned char& form)
{
    if (!ReadSignature(false) || !ReadAlgorithm())
        return 0;
    form = static_cast<unsigned char>(algorithmForm_);
    return 1;
}

int CASNSignature::CopyTimeStamp(unsigned char* out, unsigned& length)
{
    if (!ReadSignature(false) || !ReadAlgorithm() || !ReadSignatureValue())
        return 0;
    DerElement stamp;
    if (!rest_.AtEnd() && !rest_.Primitive(stamp))
        return DataError();
    if (out && length < stamp.content.size())
        return DataError();
    if (out && !stamp.content.empty())
        std::memcpy(out, stamp.content.data(), stamp.content.size());
    length = static_cast<unsigned>(stamp.content.size());
    return 1;
}

int CASNSignature::CopyCertInfo(CertInfo* record)
{
    if (!record)
        return DataError();
    *record = certInfo_;
    return 1;
}

int CASNSignature::CopySealInfo(SealInfo* info)
{
    if (!info)
        return DataError();
    info->type = sealType_;
    const size_t length = sealName_.size();
    if (info->name) {
        if (info->length < 0 || static_cast<size_t>(info->length) < length)
            return DataError();
        if (length)
            std::memcpy(info->name, sealName_.data(), length);
    }
    info->length = static_cast<int>(length);
    return 1;
}

int CASNSignature::CopySealPicture(SealPicture* picture)
{
    if (!picture || picture_.data.empty())
        return DataError();
    if (picture->data) {
        if (picture->length < 0 || static_cast<size_t>(picture->length) < picture_.data.size())
            return DataError();
        std::memcpy(picture->data, picture_.data.data(), picture_.data.size());
        std::memcpy(picture->type, picture_.type, sizeof picture->type);
        picture->width = picture_.width;
        picture->height = picture_.height;
    }
    picture->length = static_cast<int>(picture_.data.size());
    return 1;
}

int CASNSignature::CopyOrganizationName(char* buffer, int& length)
{
    const size_t size = organization_.size();
    if (buffer) {
        if (length < 0 || static_cast<size_t>(length) < size)
            return DataError();
        if (size)
            std::memcpy(buffer, organization_.data(), size);
    }
    length = static_cast<int>(size);
    return 1;
}

int CASNSignature::Load(const char* pin, const ByteRangeList* ranges, FILE* file)
{
    return keyBacked_ ? LoadFromKey(pin) : VerifyFileRanges(ranges, file);
}

int CASNSignature::VerifyHashEntry(const unsigned char* digest, size_t digestLength)
{
    return keyBacked_ ? 0 : VerifyHash(digest, digestLength);
}

int CASNSignature::KeyFailure(uint32_t code, const std::string& text)
{
    const bool pin = code >= SKF_PIN_INCORRECT && code <= SKF_PIN_LENGTH;
    return Fail(code, pin ? "pin 不正确" : text.c_str());
}

int CASNSignature::LoadFromKey(const char* pin)
{
    if (!buffers_ || !command_)
        return DataError();
    loaded_ = false;
    std::fill(buffers_->seal.begin(), buffers_->seal.end(), 0);
    std::string text;
    uint32_t length = 0;
    if (const uint32_t rc = command_->ReadSeal(pin, nullptr, length, text); rc != 0)
        return KeyFailure(rc, text);
    if (length > buffers_->seal.size())
        return DataError();
    if (const uint32_t rc = command_->ReadSeal(pin, buffers_->seal.data(), length, text); rc != 0)
        return KeyFailure(rc, text);
    seal_ = Bytes(buffers_->seal.data(), length);

    CASNESeal seal(seal_.data(), seal_.size());
    if (!seal.Verify(false, nullptr))
        return TakeFailure(seal);
    if (!seal.GetPicture(picture_))
        return DataError();
    sealType_ = seal.SealType();
    sealName_ = seal.Name();

    std::fill(buffers_->certificate.begin(), buffers_->certificate.end(), 0);
    length = static_cast<uint32_t>(buffers_->certificate.size());
    if (const uint32_t rc = command_->ReadCertificate(true, buffers_->certificate.data(), length, text); rc != 0)
        return KeyFailure(rc, text);
    certificate_ = Bytes(buffers_->certificate.data(), length);
    CASNCertificate signer(certificate_.data(), certificate_.size(), CASNCertificate::Role::Signer,
                           CASNCertificate::Level::EndEntity);
    if (!signer.Verify(nullptr))
        return TakeFailure(signer);
    if (!seal.MatchCertInList(certificate_))
        return TakeFailure(seal);
    organization_ = signer.GetOrganization();
    loaded_ = true;
    return 1;
}

// The signing key's ECCPUBLICKEYBLOB, read with the PIN, which it proves.
int CASNSignature::ReadKeyPublicKey(const char* pin, unsigned char* publicKeyBlob)
{
    std::string text;
    uint32_t length = SM2_PUBLIC_KEY_BLOB_LENGTH;
    std::memset(publicKeyBlob, 0, SM2_PUBLIC_KEY_BLOB_LENGTH);
    if (const uint32_t rc = command_->ExportPublicKey(true, publicKeyBlob, length, pin, text); rc != 0)
        return KeyFailure(rc, text);
    return 1;
}

bool CASNSignature::AddUnsignedPart(const unsigned char* digest, const char* property, size_t& tbsStart,
                                    size_t& tbsEnd)
{
    char now[32] = {};
    unsigned char dataHash[1 + kDigestLength] = {};
    if (digest)
        std::memcpy(dataHash + 1, digest, kDigestLength);
    const size_t nowLength = FormatNowTime(now, sizeof now);
    DerBuilder& b = builder_;
    b.Clear();
    b.Open(kSequence);
    tbsStart = b.Size();
    b.Open(kSequence);
    b.Add(kInteger, {&kVersion, 1});
    b.AddBytes(seal_);
    b.Add(kGeneralizedTime, {reinterpret_cast<const unsigned char*>(now), nowLength});
    b.Add(kBitString, dataHash);
    b.Add(kIa5String, {reinterpret_cast<const unsigned char*>(property), std::strlen(property)});
    b.Close();
    tbsEnd = b.Size();
    b.Add(kOctetString, certificate_);
    return b.Add(kOidTag, kSm2Sm3Oid);
}

int CASNSignature::BuildFromHash(bool interactive, uint32_t displayLength, const unsigned char* display,
                                 const char* pin, const unsigned char* digest, const char* property,
                                 const unsigned char*& out, int& outLength)
{
    if (!command_ || !loaded_ || seal_.empty() || certificate_.empty() || !property)
        return DataError();
    const char* now = ReferenceTime();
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
    const std::span<const unsigned char> tbs = builder_.Data().subspan(tbsStart, tbsEnd - tbsStart);
    unsigned char signature[SM2_SIGNATURE_BLOB_LENGTH];
    uint32_t signatureLength = 0;
    std::string text;
    // The key's signing session proves the PIN and reads the public key, as
    // a separate read would: one PIN check per signature.
    if (const uint32_t rc = command_->SignData(interactive, tbs.data(), tbs.size(), display, displayLength,
                                               signature, signatureLength, pin, SM2_DEFAULT_IDENTIFIER,
                                               static_cast<int>(SM2_DEFAULT_IDENTIFIER_LENGTH), text);
        rc != 0)
        return KeyFailure(rc, text);
    if (!AddSm2SignatureElement(builder_, signature) || !builder_.Close())
        return DataError();
    out = builder_.Data().data();
    outLength = static_cast<int>(builder_.Size());
    return 1;
}

int CASNSignature::BuildFromFileRanges(bool interactive, uint32_t displayLength, const unsigned char* display,
                                       const char* pin, const ByteRangeList* ranges, FILE* file,
                                       const unsigned char*& out, int& outLength)
{
    if (!command_ || !loaded_ || seal_.empty() || certificate_.empty())
        return DataError();
    ReferenceTime();
    unsigned char publicKey[SM2_PUBLIC_KEY_BLOB_LENGTH];
    if (!ReadKeyPublicKey(pin, publicKey))
        return 0;
    if (!ranges || !file)
        return BuildFromHash(interactive, displayLength, display, pin, nullptr, kAllFile, out, outLength);
    unsigned char digest[kDigestLength];
    uint32_t length = kDigestLength;
    std::string text;
    if (const uint32_t rc =
            command_->HashFileRanges(publicKey, ranges, file, digest, length, SM2_DEFAULT_IDENTIFIER,
                                     static_cast<int>(SM2_DEFAULT_IDENTIFIER_LENGTH), text);
        rc != 0)
        return KeyFailure(rc, text);
    return BuildFromHash(interactive, displayLength, display, pin, digest, kAllFile, out, outLength);
}

} // namespace seal
