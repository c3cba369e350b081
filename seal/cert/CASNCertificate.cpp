/*
 * Checks an X.509 certificate with an SM2 key by walking its DER with DerCursor, and fills a
 * CertInfo record from it. Verify and CheckContents both run Parse, which records the signed span
 * and runs the TBSCertificate checks in field order (issuer names, validity, subject organization,
 * key, key usage), each check as soon as its field is read. Verify then checks a root against its
 * own key, or builds a second CASNCertificate one level up from a trust file and verifies it
 * (recursively) before checking this signature with its key. FillCertInfo reads the same fields
 * without checks. The stored key, organization and signed span point into der.
 */
#include "CASNCertificate.h"

#include "TrustFiles.h"
#include "TrustFolder.h"
#include "seal/der/DerTime.h"
#include "seal/der/OidText.h"
#include "seal/errors/ErrorCodes.h"
#include "sm3/sm3.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace qel::seal {

namespace {

constexpr size_t kCoordinate = 32;
// The 0x04 prefix of the uncompressed form, then X and Y of 32 bytes each.
constexpr size_t kPointLength = 1 + 2 * kCoordinate;

constexpr unsigned char kBooleanTag = 0x01;
constexpr unsigned char kBitStringTag = 0x03;
constexpr unsigned char kOctetStringTag = 0x04;
constexpr unsigned char kOidTag = 0x06;

// Attribute types 2.5.4.n by n.
constexpr int kCommonName = 3;
constexpr int kCountry = 6;
constexpr int kOrganization = 10;
constexpr int kUnit = 11;
constexpr unsigned char kKeyUsageOid[] = {0x55, 0x1D, 0x0F}; // 2.5.29.15

constexpr std::string_view kBjca = "BJCA";
constexpr std::string_view kYhca = "YHCA";
constexpr std::string_view kYhcaOrganization = "Shandong Cloud Security Certification Authority Ltd.";

// Trust-root file names by group (BJCA, YHCA), role and whether the file is
// the CA file or the root file.
constexpr const char *kTrustFiles[2][2][2] = {
    {{"senderCaRoot.cer", "senderRoot.cer"}, {"userCaRoot.cer", "userRoot.cer"}},
    {{"yhSenderCaRoot.cer", "yhSenderRoot.cer"}, {"yhUserCaRoot.cer", "yhUserRoot.cer"}},
};

bool StartsWith(Bytes value, std::string_view prefix)
{
    // A byte prefix, with no terminator needed: "CNX" starts with "CN".
    return value.size() >= prefix.size() && std::memcmp(value.data(), prefix.data(), prefix.size()) == 0;
}

bool Equals(Bytes value, Bytes expected)
{
    return std::ranges::equal(value, expected);
}

// n for an attribute type 2.5.4.n, -1 for any other type.
int AttributeType(const DerElement &type)
{
    const Bytes c = type.content;
    // An attribute type OID's content is 55 04 n, so 55 04 03 gives 3, a common name.
    return type.tag == kOidTag && c.size() == 3 && c[0] == 0x55 && c[1] == 0x04 ? c[2] : -1;
}

// Calls fn(type, value) for the first attribute of every RDN of a Name's
// content; false when an RDN cannot be read.
template <class Fn>
bool ForEachAttribute(Bytes name, Fn &&fn)
{
    // Each RDN is a SET; only its first type-value pair is read, so other values of a multi-valued
    // RDN are ignored.
    DerCursor rdns(name);
    while (!rdns.AtEnd()) {
        DerElement set, pair, type, value;
        if (!rdns.Constructed(set))
            return false;
        DerCursor inSet(set.content);
        if (!inSet.Constructed(pair))
            return false;
        DerCursor inPair(pair.content);
        if (!inPair.Primitive(type) || !inPair.Primitive(value))
            return false;
        // The value's tag is not checked: its content is passed whatever its string type.
        fn(AttributeType(type), value.content);
    }
    return true;
}

// The uncompressed 65-byte point of a SubjectPublicKeyInfo's content (after
// the BIT STRING's unused-bits byte); empty for any other key.
Bytes SubjectPoint(Bytes spki)
{
    DerCursor c(spki);
    DerElement algorithm, key;
    if (!c.Constructed(algorithm) || !c.Primitive(key))
        return {};
    const Bytes point = SkipLeadingZeros(key.content);
    // A point of any other length, or one not starting with 0x04 (such as a compressed point),
    // gives empty.
    return point.size() == kPointLength && point[0] == 0x04 ? point : Bytes();
}

// CheckKeyUsage treats None and Unreadable alike; FillCertInfo uses only Found.
enum class Lookup { Found, None, Unreadable };

// The extnValue content of the first key-usage extension of an extensions
// [3] element's content.
Lookup FindKeyUsage(Bytes extensions, Bytes &value)
{
    DerElement sequence;
    DerCursor outer(extensions);
    if (!outer.Constructed(sequence))
        return Lookup::Unreadable;
    DerCursor list(sequence.content);
    while (!list.AtEnd()) {
        DerElement extension, id, next;
        if (!list.Constructed(extension))
            return Lookup::Unreadable;
        DerCursor fields(extension.content);
        if (!fields.Primitive(id))
            return Lookup::Unreadable;
        // A non-matching extension is skipped without reading the rest of its fields.
        if (id.tag != kOidTag || !Equals(id.content, kKeyUsageOid))
            continue;
        // An optional critical BOOLEAN may sit before extnValue; when it does, one more element is
        // read. An extnValue that is not an OCTET STRING still counts as Found, with an empty
        // value that KeyUsageBits then rejects.
        if (!fields.Primitive(next) || (next.tag == kBooleanTag && !fields.Primitive(next)))
            return Lookup::Unreadable;
        value = next.tag == kOctetStringTag ? next.content : Bytes();
        return Lookup::Found;
    }
    return Lookup::None;
}

// The content of the BIT STRING that an extnValue holds, empty when it does
// not hold exactly one.
Bytes KeyUsageBits(Bytes extnValue)
{
    DerElement bits;
    return ReadWhole(extnValue, false, bits) && bits.tag == kBitStringTag ? bits.content : Bytes();
}

// Copies an item that fits in capacity - 1 bytes, zero-terminated; an item
// that does not fit is left out. Returns the length copied.
int CopyItem(Bytes item, void *field, size_t capacity)
{
    // An empty item also gives 0; with capacity 16, an item of 15 bytes is copied and one of 16
    // left out.
    if (item.empty() || item.size() >= capacity)
        return 0;
    std::memcpy(field, item.data(), item.size());
    static_cast<unsigned char *>(field)[item.size()] = 0;
    return static_cast<int>(item.size());
}

// "cn=..,ou=..,o=..,c=.." from a Name's content (no ou part for a subject),
// each attribute's last value; empty when the Name cannot be read.
std::string NameText(Bytes name, bool withUnit)
{
    struct Part {
        bool present = false;
        Bytes value;
    } cn, ou, o, c;
    // A later attribute of a type replaces an earlier one.
    const bool read = ForEachAttribute(name, [&](int type, Bytes value) {
        Part *part = type == kCommonName     ? &cn
                     : type == kUnit         ? &ou
                     : type == kOrganization ? &o
                     : type == kCountry      ? &c
                                             : nullptr;
        if (part)
            *part = {true, value};
    });
    if (!read)
        return {};
    std::string text;
    // An absent part adds nothing, so a Name with only O and C gives ",o=X,c=Y", starting with the
    // comma.
    const auto add = [&text](const Part &part, const char *label) {
        if (part.present)
            text.append(label).append(reinterpret_cast<const char *>(part.value.data()), part.value.size());
    };
    add(cn, "cn=");
    if (withUnit)
        add(ou, ",ou=");
    add(o, ",o=");
    add(c, ",c=");
    return text;
}

} // namespace

CASNCertificate::CASNCertificate(const unsigned char *der, size_t length, Role role, Level level)
    : CASN(der, length, false), role_(role), level_(level)
{
}

// An empty text leaves the group as it is, so a trust-file certificate can take on the chain's
// group without clearing its own.
void CASNCertificate::SetGroup(const std::string &group)
{
    if (!group.empty())
        group_ = group;
}

int CASNCertificate::Verify(const char *time)
{
    Bytes signatureValue;
    if (!Parse(time, signatureValue))
        return 0;
    // Null or empty time falls back to the reference time for the trust-file step, as Parse does
    // for the TBS checks.
    if (level_ == Level::Root)
        return VerifySelfSigned(signatureValue);
    return VerifyWithTrustFile(signatureValue, time && *time ? time : ReferenceTime());
}

int CASNCertificate::CheckContents(const char *time)
{
    Bytes signatureValue;
    if (!Parse(time, signatureValue))
        return 0;
    // Gives 1 once the TBS checks pass, without any signature check.
    EnsureVerifier();
    return 1;
}

int CASNCertificate::Parse(const char *time, Bytes &signatureValue)
{
    if (!data_ || length_ == 0 || !IsCheckableTime(time))
        return DataError();
    DerElement certificate, tbs, algorithm, value;
    if (!ReadWhole(Bytes(data_, length_), true, certificate))
        return DataError();
    DerCursor fields(certificate.content);
    if (!fields.Constructed(tbs))
        return DataError();
    // The whole TBSCertificate element, header included, is the span the signature covers.
    signedPart_ = tbs.whole.data();
    signedPartLength_ = tbs.whole.size();
    // The TBS checks run before the signature algorithm and value are read, so their failure code
    // takes precedence over a malformed tail.
    if (!CheckTbsCertificate(tbs.content, time && *time ? time : ReferenceTime()))
        return 0;
    if (!fields.Constructed(algorithm) || !fields.Primitive(value))
        return DataError();
    signatureValue = value.content;
    return 1;
}

int CASNCertificate::CheckTbsCertificate(Bytes content, const char *time)
{
    DerCursor c(content);
    DerElement version, serial, algorithm, issuer, validity, subject, spki, extensions;
    if (!c.Constructed(version) || !c.Primitive(serial) || !c.Constructed(algorithm) || !c.Constructed(issuer))
        return DataError();
    if (!CheckIssuerName(issuer.content))
        return 0;
    if (!c.Constructed(validity))
        return DataError();
    if (!CheckValidity(validity.content, time))
        return 0;
    if (!c.Constructed(subject))
        return DataError();
    if (!ReadSubjectOrganization(subject.content))
        return 0;
    if (!c.Constructed(spki))
        return DataError();
    const Bytes point = SubjectPoint(spki.content);
    // X || Y without the 0x04 prefix, 64 bytes; empty for any other key, so PublicKeyBlob later
    // gives 0.
    publicKey_ = point.empty() ? Bytes() : point.subspan(1);
    // The extensions element is required; a certificate without it is a data error.
    if (!c.Constructed(extensions))
        return DataError();
    return CheckKeyUsage(extensions.content);
}

int CASNCertificate::CheckIssuerName(Bytes issuer)
{
    if (!ForEachAttribute(issuer, [this](int type, Bytes value) { CheckIssuerAttribute(type, value); }))
        return DataError();
    return 1;
}

// A value that breaks the level's rules is recorded, not fatal: the chain
// check that follows decides, and its success clears the code.
void CASNCertificate::CheckIssuerAttribute(int type, Bytes value)
{
    // A country starting "CN" passes at every level.
    if (type == kCountry && StartsWith(value, "CN"))
        return;
    bool accepted = false;
    // For root and CA files only these two prefixes pass, so any OU or other type is rejected
    // there.
    if (level_ != Level::EndEntity) {
        accepted =
            (type == kOrganization && StartsWith(value, "NRCA")) || (type == kCommonName && StartsWith(value, "RO"));
    } else if (type == kOrganization) {
        const std::string_view group = StartsWith(value, kBjca)               ? kBjca
                                       : StartsWith(value, kYhcaOrganization) ? kYhca
                                                                              : std::string_view();
        accepted = !group.empty();
        // The first matching O sets the group only when none is set yet, so a group set through
        // SetGroup is kept.
        if (accepted && group_.empty())
            group_ = group;
    } else if (type == kUnit) {
        accepted = StartsWith(value, kBjca);
    } else if (type == kCommonName) {
        accepted = StartsWith(value, "Beijing SM2 CA");
    } else {
        // At the end-entity level any other attribute type passes.
        accepted = true;
    }
    if (!accepted)
        Fail(CONFIRM_FAILED_OR_ISSUER_REJECTED, "证书发行单位代码错误");
}

int CASNCertificate::CheckValidity(Bytes validity, const char *time)
{
    DerCursor c(validity);
    DerElement notBefore, notAfter;
    if (!c.Primitive(notBefore) || !c.Primitive(notAfter))
        return DataError();
    const Bytes from = notBefore.content, to = notAfter.content;
    if (from.empty() || to.empty() || from.back() != 'Z' || to.back() != 'Z')
        return DataError();
    if (from.size() != to.size() && from.size() < 13)
        return DataError();
    // Both bounds exclusive; an unsupported length is out of range.
    const int afterStart = CompareTime(time, reinterpret_cast<const char *>(from.data()), from.size());
    const int beforeEnd = CompareTime(time, reinterpret_cast<const char *>(to.data()), to.size());
    if (afterStart > 0 && beforeEnd < 0 && beforeEnd != TIME_OUT_OF_RANGE)
        return 1;
    return Fail(CERT_EXPIRED, "证书已过期");
}

int CASNCertificate::ReadSubjectOrganization(Bytes subject)
{
    const bool read = ForEachAttribute(subject, [this](int type, Bytes value) {
        // The last O attribute of the subject wins.
        if (type == kOrganization)
            organization_ = value;
    });
    return read ? 1 : DataError();
}

int CASNCertificate::CheckKeyUsage(Bytes extensions)
{
    Bytes value;
    switch (FindKeyUsage(extensions, value)) {
    case Lookup::Unreadable:
    // A certificate without a key-usage extension is a data error, not a key-usage rejection.
    case Lookup::None:
        return DataError();
    case Lookup::Found:
        break;
    }
    // One value byte after the unused-bits count u; a bit of weight w counts
    // only when it lies before the unused tail (2^u <= w).
    const Bytes bits = KeyUsageBits(value);
    // Only an unused-bits byte plus one value byte is accepted; a two-byte value fails.
    if (bits.size() == 2) {
        // The % 32 keeps the shift defined. With 7 unused bits unused is 128, so only 0x80 can
        // count; with 1 unused bit unused is 2, so 0x80, 0x40, 0x04 and 0x02 all can.
        const unsigned unused = 1u << (bits[0] % 32);
        const auto counts = [&](unsigned weight) { return (bits[1] & weight) != 0 && unused <= weight; };
        constexpr unsigned kDigitalSignature = 0x80, kNonRepudiation = 0x40, kKeyCertSign = 0x04, kCrlSign = 0x02;
        if (counts(kDigitalSignature) || counts(kNonRepudiation))
            return 1;
        // Certificate and CRL signing count only for root and CA files.
        if (level_ != Level::EndEntity && (counts(kKeyCertSign) || counts(kCrlSign)))
            return 1;
    }
    return Fail(KEY_USAGE_REJECTED, "证书用途不正确");
}

int CASNCertificate::PublicKeyBlob(unsigned char *blob) const
{
    // Needs the 64-byte X || Y that a check or FillCertInfo stored.
    if (!blob || publicKey_.size() != 2 * kCoordinate)
        return 0;
    // 132 bytes: a 4-byte bit length, then X and Y each right-aligned in a 64-byte field, so X
    // starts at 4 + 32 = 36 and Y at 68 + 32 = 100.
    std::memset(blob, 0, SM2_PUBLIC_KEY_BLOB_LENGTH);
    blob[1] = 0x01; // bit length 256, little-endian
    std::memcpy(blob + 36, publicKey_.data(), kCoordinate);
    std::memcpy(blob + 100, publicKey_.data() + kCoordinate, kCoordinate);
    return 1;
}

int CASNCertificate::VerifySelfSigned(Bytes signatureValue)
{
    EnsureVerifier();
    unsigned char signature[SM2_SIGNATURE_BLOB_LENGTH];
    unsigned char key[SM2_PUBLIC_KEY_BLOB_LENGTH];
    // A root is checked against the key in its own certificate.
    if (!signedPart_ ||
        !DecodeSm2Signature(signature, sizeof signature, signatureValue.data(), signatureValue.size()) ||
        !PublicKeyBlob(key))
        return DataError();
    if (!SignedPartVerifies(key, signature)) {
        errorText_ = "签名校验错误";
        return 0;
    }
    errorText_.clear();
    return 1;
}

int CASNCertificate::VerifyWithTrustFile(Bytes signatureValue, const char *time)
{
    EnsureVerifier();
    if (!signedPart_)
        return DataError();
    // An end entity is checked against the CA file, a CA file against the root file; a root never
    // comes here.
    const Level fileLevel = level_ == Level::EndEntity ? Level::Ca : Level::Root;
    std::string path = TrustFolder();
    if (path.empty())
        return Fail(TRUST_ROOT_MISSING, "");
    // Without a known group the path names the folder, which is no file.
    const int group = group_ == kBjca ? 0 : group_ == kYhca ? 1 : -1;
    if (group >= 0)
        path += kTrustFiles[group][static_cast<int>(role_)][fileLevel == Level::Ca ? 0 : 1];
    const auto file = ReadTrustFile(path);
    if (!file)
        return Fail(TRUST_ROOT_MISSING, "");

    // The issuer refers to the file's bytes, which file keeps alive until this function returns,
    // after the issuer is gone. A CA-level issuer goes on to the root file, and the root checks
    // itself.
    CASNCertificate issuer(file->data.get(), file->length, role_, fileLevel);
    issuer.SetGroup(group_);
    if (!issuer.Verify(time))
        return TakeFailure(issuer);
    unsigned char signature[SM2_SIGNATURE_BLOB_LENGTH];
    unsigned char key[SM2_PUBLIC_KEY_BLOB_LENGTH];
    if (!DecodeSm2Signature(signature, sizeof signature, signatureValue.data(), signatureValue.size()) ||
        !issuer.PublicKeyBlob(key))
        return DataError();
    const bool good = SignedPartVerifies(key, signature);
    // The text is cleared whether or not the signature matches; a mismatch still returns 0.
    errorText_.clear();
    return good ? 1 : 0;
}

int CASNCertificate::FillCertInfo(CertInfo &record)
{
    if (!data_ || length_ == 0)
        return DataError();
    // A certificate too long for the field is not copied and its length stays as in the zeroed
    // record.
    if (length_ <= sizeof record.certificate) {
        std::memcpy(record.certificate, data_, length_);
        record.certificateLength = static_cast<int>(length_);
    }
    DerElement certificate, tbs;
    if (!ReadWhole(Bytes(data_, length_), true, certificate) || !DerCursor(certificate.content).Constructed(tbs))
        return DataError();

    // Failed reads of the TBSCertificate's elements fail the fill; an item
    // inside them that cannot be read or does not fit is left empty.
    DerCursor c(tbs.content);
    DerElement version, serial, algorithm, issuer, validity, subject, spki, extensions;
    if (!c.Constructed(version) || !c.Primitive(serial) || !c.Constructed(algorithm) || !c.Constructed(issuer) ||
        !c.Constructed(validity) || !c.Constructed(subject) || !c.Constructed(spki) || !c.Constructed(extensions))
        return DataError();

    // The serial's raw content bytes, any leading zero included.
    if (!serial.content.empty() && serial.content.size() <= sizeof record.serialNumber) {
        std::memcpy(record.serialNumber, serial.content.data(), serial.content.size());
        record.serialNumberLength = static_cast<int>(serial.content.size());
    }
    DerElement oid;
    if (DerCursor(algorithm.content).Primitive(oid))
        OidText(oid.content, record.signatureAlgorithm, sizeof record.signatureAlgorithm);

    const auto text = [](const std::string &s) {
        return Bytes(reinterpret_cast<const unsigned char *>(s.data()), s.size());
    };
    // The issuer text includes its OU, the subject text does not; a text too long for the field
    // leaves length 0.
    record.issuerLength = CopyItem(text(NameText(issuer.content, true)), record.issuer, sizeof record.issuer);
    DerCursor times(validity.content);
    DerElement notBefore, notAfter;
    if (times.Primitive(notBefore) && times.Primitive(notAfter)) {
        // The times are copied as their raw text, such as the 13 characters of a UTCTime; no
        // length is stored for them.
        CopyItem(notBefore.content, record.notBefore, sizeof record.notBefore);
        CopyItem(notAfter.content, record.notAfter, sizeof record.notAfter);
    }
    record.subjectLength = CopyItem(text(NameText(subject.content, false)), record.subject, sizeof record.subject);

    const Bytes point = SubjectPoint(spki.content);
    if (!point.empty()) {
        // The record keeps the 65-byte point with its 0x04 prefix; publicKey_ keeps X || Y so
        // PublicKeyBlob works without a check.
        std::memcpy(record.publicKey, point.data(), point.size());
        record.publicKeyLength = static_cast<int>(point.size());
        publicKey_ = point.subspan(1);
    }
    Bytes value;
    const Bytes bits = FindKeyUsage(extensions.content, value) == Lookup::Found ? KeyUsageBits(value) : Bytes();
    if (!bits.empty() && bits.size() <= sizeof record.keyUsage) {
        // Right-aligned in the field: with a field of N bytes, two bits bytes go to positions N -
        // 2 and N - 1.
        std::memcpy(record.keyUsage + sizeof record.keyUsage - bits.size(), bits.data(), bits.size());
        record.keyUsageLength = static_cast<int>(bits.size());
    }
    return 1;
}

} // namespace qel::seal
