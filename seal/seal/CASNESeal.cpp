/*
 * Reads a DER-encoded SES_Seal over the caller's bytes and checks it. Parse walks the outer
 * SEQUENCE into the seal information, the maker's certificate, the algorithm and the signature
 * value. It keeps spans into the caller's bytes rather than copies, and records where the signed
 * seal information starts and ends. Verify runs Parse, then checks the maker's SM2 signature over
 * that span with a key taken from the maker's certificate, and then the validity window.
 * GetPicture, SealType, Name and MatchCertInList only read what a successful Parse stored.
 */
#include "CASNESeal.h"

#include "seal/cert/CASNCertificate.h"
#include "seal/der/DerTime.h"
#include "seal/errors/ErrorCodes.h"
#include "sm3/sm3.h"

#include <algorithm>
#include <cstring>

namespace qel::seal {

namespace {

// An SM2 signature value holds at least two 32-byte INTEGERs in a SEQUENCE.
constexpr size_t kMinSignedValue = 66;
// ParsePicture refuses a picture type of any other length before copying it into
// SealPictureRef::type.
constexpr size_t kPictureTypeLength = 3;
// A start time shorter than this, or start and end texts of unequal length, put the seal outside
// its window.
constexpr size_t kShortestWindowTime = 13;

// Certificate list of whole certificates; type 2 (digests) is not supported.
constexpr unsigned char kWholeCertificates = 1;

// A width or height: an INTEGER of one or two content bytes.
bool ReadDimension(DerCursor &c, int &value)
{
    DerElement e;
    if (!c.Primitive(e) || e.content.empty() || e.content.size() > 2)
        return false;
    // Big-endian: contents {0x01, 0x90} give 0x0190 = 400, and a single byte {0xC8} gives 200.
    // Longer contents were refused above, so the value stays within 0 to 65535.
    value = e.content.size() == 1 ? e.content[0] : e.content[0] << 8 | e.content[1];
    return true;
}

} // namespace

CASNESeal::CASNESeal(const unsigned char *bytes, size_t length) : CASN(bytes, length, false) {}

int CASNESeal::Verify(bool withoutChain, const char *time)
{
    // The time text is checked before any parsing, so a malformed time fails as a data error
    // whatever the seal holds.
    if (!IsCheckableTime(time))
        return DataError();
    if (!Parse())
        return 0;
    // A null or empty time falls back to ReferenceTime. The same text is then used for the
    // certificate checks and for the validity window.
    const char *at = time && *time ? time : ReferenceTime();
    // Signature and certificate come before the window, so an expired seal with a bad signature
    // reports the signature failure.
    if (!VerifySealSignature(withoutChain, at))
        return 0;
    if (!InsideValidityWindow(at))
        return Fail(CONFIRM_TIMEOUT_OR_SEAL_EXPIRED, "电子印章过期");
    return 1;
}

int CASNESeal::Parse()
{
    if (!data_ || length_ == 0)
        return DataError();
    DerElement seal, info, cert, algorithm, value;
    bool algorithmConstructed = false;
    if (!ReadWhole(Bytes(data_, length_), true, seal))
        return DataError();
    DerCursor c(seal.content);
    if (!c.Constructed(info))
        return DataError();
    // The signed span is the whole SES_SealInfo element, tag and length included, inside the
    // caller's bytes. It is set before the fields are parsed.
    signedPart_ = info.whole.data();
    signedPartLength_ = info.whole.size();
    if (!ParseSealInfo(info.content))
        return 0;
    // The algorithm may be an AlgorithmIdentifier or a bare OID; it is not
    // checked: the maker's key and the SM2 check decide.
    if (!c.Primitive(cert) || !c.Any(algorithm, algorithmConstructed) || !c.Primitive(value))
        return DataError();
    makerCertificate_ = cert.content;
    // Leading zero bytes are dropped first, so they do not count toward the minimum length.
    signedValue_ = SkipLeadingZeros(value.content);
    if (signedValue_.size() < kMinSignedValue)
        return DataError();
    return 1;
}

int CASNESeal::ParseSealInfo(Bytes content)
{
    DerCursor c(content);
    DerElement header, id, property, picture, extDatas;
    if (!c.Constructed(header) || !ParseHeader(header.content) || !c.Primitive(id) || !c.Constructed(property) ||
        !ParseProperty(property.content) || !c.Constructed(picture) || !ParsePicture(picture.content))
        return DataError();
    // ExtDatas is optional: seal information that ends right after the picture is accepted.
    if (c.AtEnd())
        return 1;
    // Only the first ExtData is read, and it must carry all three fields.
    DerElement extData, extnId, critical, extnValue;
    if (!c.Constructed(extDatas) || !DerCursor(extDatas.content).Constructed(extData))
        return DataError();
    DerCursor fields(extData.content);
    if (!fields.Primitive(extnId) || !fields.Primitive(critical) || !fields.Primitive(extnValue))
        return DataError();
    return 1;
}

int CASNESeal::ParseHeader(Bytes content)
{
    DerCursor c(content);
    DerElement id, version, vid;
    // Only the first two bytes of the header ID must be 'E' and 'S'. The version and vid are read
    // but their values are not checked.
    return c.Primitive(id) && id.content.size() >= 2 && id.content[0] == 'E' && id.content[1] == 'S' &&
           c.Primitive(version) && c.Primitive(vid) && c.AtEnd();
}

int CASNESeal::ParseProperty(Bytes content)
{
    DerCursor c(content);
    DerElement type, name, listType, list, createDate, validStart, validEnd;
    if (!c.Primitive(type) || type.content.empty() || !c.Primitive(name) || !c.Primitive(listType) ||
        !c.Constructed(list))
        return 0;
    DerCursor entries(list.content);
    DerElement entry;
    // Each list entry must be a primitive element. Here the entries are only walked;
    // MatchCertInList compares them later.
    while (!entries.AtEnd())
        if (!entries.Primitive(entry))
            return 0;
    if (!c.Primitive(createDate) || !c.Primitive(validStart) || !c.Primitive(validEnd) || !c.AtEnd())
        return 0;
    // Only the first byte of the type is kept; the check above ensured it exists.
    sealType_ = type.content[0];
    name_ = name.content;
    // listType and list were read back to back, so one span from listType's start over both wholes
    // covers exactly the two elements that MatchCertInList reads again.
    certList_ = Bytes(listType.whole.data(), listType.whole.size() + list.whole.size());
    // The validity times are kept as raw text for InsideValidityWindow. createDate is read but not
    // kept.
    validStart_ = validStart.content;
    validEnd_ = validEnd.content;
    return 1;
}

int CASNESeal::ParsePicture(Bytes content)
{
    DerCursor c(content);
    DerElement type, data;
    SealPictureRef picture;
    if (!c.Primitive(type) || type.content.size() != kPictureTypeLength || !c.Primitive(data) ||
        !ReadDimension(c, picture.width) || !ReadDimension(c, picture.height) || !c.AtEnd())
        return 0;
    std::memcpy(picture.type, type.content.data(), kPictureTypeLength);
    picture.data = data.content;
    // picture_ is assigned only after every picture field parsed, so a failed parse leaves the
    // earlier picture in place.
    picture_ = picture;
    return 1;
}

int CASNESeal::VerifySealSignature(bool withoutChain, const char *time)
{
    EnsureVerifier();
    unsigned char signature[SM2_SIGNATURE_BLOB_LENGTH];
    unsigned char key[SM2_PUBLIC_KEY_BLOB_LENGTH];
    // The signed value is decoded into the fixed SM2 blob before any certificate work, so a
    // malformed value fails before a certificate is parsed.
    if (!signedPart_ || !DecodeSm2Signature(signature, sizeof signature, signedValue_.data(), signedValue_.size()))
        return DataError();
    // Without the chain, only the maker certificate's own contents are checked at the time. With
    // the chain, VerifyMakerCertificate runs its full Verify.
    if (withoutChain) {
        CASNCertificate maker(makerCertificate_.data(), makerCertificate_.size(), CASNCertificate::Role::SealMaker,
                              CASNCertificate::Level::EndEntity);
        if (!maker.CheckContents(time))
            return TakeFailure(maker);
        if (!maker.PublicKeyBlob(key))
            return DataError();
    } else if (!VerifyMakerCertificate(time, key)) {
        return 0;
    }
    if (!SignedPartVerifies(key, signature)) {
        errorText_ = "签名验证失败";
        return 0;
    }
    // A passing check clears any text left by an earlier failure.
    errorText_.clear();
    return 1;
}

// The maker's key is used only when its certificate passed the whole check:
// a certificate that failed after an issuer-name violation is refused too.
int CASNESeal::VerifyMakerCertificate(const char *time, unsigned char *publicKeyBlob)
{
    if (makerCertificate_.empty())
        return DataError();
    CASNCertificate maker(makerCertificate_.data(), makerCertificate_.size(), CASNCertificate::Role::SealMaker,
                          CASNCertificate::Level::EndEntity);
    if (!maker.Verify(time))
        return TakeFailure(maker);
    return maker.PublicKeyBlob(publicKeyBlob) ? 1 : DataError();
}

bool CASNESeal::InsideValidityWindow(const char *time) const
{
    // Each comparison uses the stored text's length, so start and end must have the same length to
    // be compared alike.
    if (validStart_.size() < kShortestWindowTime || validStart_.size() != validEnd_.size())
        return false;
    const auto text = [](Bytes b) { return reinterpret_cast<const char *>(b.data()); };
    const int afterStart = CompareTime(time, text(validStart_), validStart_.size());
    const int beforeEnd = CompareTime(time, text(validEnd_), validEnd_.size());
    // The time must compare above the start and below the end, both strictly. A TIME_OUT_OF_RANGE
    // result for the end counts as outside.
    return afterStart > 0 && beforeEnd < 0 && beforeEnd != TIME_OUT_OF_RANGE;
}

int CASNESeal::GetPicture(SealPictureRef &out) const
{
    // A picture without data counts as absent, which also covers a seal that was never parsed.
    if (picture_.data.empty())
        return 0;
    out = picture_;
    return 1;
}

int CASNESeal::MatchCertInList(Bytes certificate)
{
    if (certList_.empty() || certificate.empty())
        return DataError();
    DerCursor c(certList_);
    DerElement type, list;
    // Only list type 1, whole certificates, is walked. Any other type gives a data error.
    if (!c.Primitive(type) || type.content.empty() || type.content[0] != kWholeCertificates || !c.Constructed(list))
        return DataError();
    DerCursor entries(list.content);
    while (!entries.AtEnd()) {
        DerElement entry;
        if (!entries.Primitive(entry))
            return DataError();
        // Matching compares the exact bytes of an entry's content with the given DER, and the
        // first equal entry ends the search.
        if (std::ranges::equal(entry.content, certificate))
            return 1;
    }
    // A well-formed list without the certificate gives its own failure code, distinct from
    // malformed data.
    return Fail(CERT_NOT_IN_SEAL, "证书不匹配");
}

} // namespace qel::seal
