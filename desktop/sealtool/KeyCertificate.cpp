/*
 * Turns the certificate record that the seal library fills into the tool's own values: the key
 * serial, a validity verdict against a given time, and a seal-item copy in which every text and
 * byte field is bounded by its destination. ReadCheckedSealCertificate asks the library to check a
 * stored signature's certificate. It then builds both that copy and the holder's name from the one
 * record the library filled.
 */
#include "KeyCertificate.h"

#include "desktop/logic/text/SignDate.h"
#include "desktop/logic/signatures/SignatureCheck.h"
#include "seal/interface/Tessra2.h"
#include "wire/Utf8Text.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace qel::desktop {

namespace {

// A record's text field with its stated length, or up to its first zero.
template <size_t N>
std::string_view Text(const char (&field)[N], int length = -1)
{
    // With the default negative length the text is what field_text yields; a non-negative length
    // cuts it to at most that many characters, so a length of 40 on a 12-character text keeps all
    // 12.
    const std::string_view whole = wire::field_text(field);
    return length < 0 ? whole : whole.substr(0, static_cast<size_t>(length));
}

template <size_t N, size_t M>
int CopyBytes(unsigned char (&to)[N], const unsigned char (&from)[M], int length)
{
    // The count is the smallest of the stated length (a negative one taken as 0) and both array
    // sizes, so a stated 5000 into a 2048-byte field copies 2048; the caller stores the returned
    // count as the field's length.
    const size_t n = std::min({static_cast<size_t>(std::max(length, 0)), N, M});
    std::memcpy(to, from, n);
    return static_cast<int>(n);
}

} // namespace

std::string KeySerialOf(const CertInfo &record)
{
    return std::string(Text(record.keySerial));
}

KeyValidity CheckKeyValidity(const CertInfo &record, std::time_t now)
{
    const std::string_view begin = Text(record.notBefore), end = Text(record.notAfter);
    // Empty validity texts count as invalid before any parsing is tried.
    if (begin.empty() || end.empty())
        return KeyValidity::invalid;
    const std::optional<std::time_t> from = StoredUtcTime(begin), until = StoredUtcTime(end);
    if (!from || !until)
        return KeyValidity::invalid;
    // Both ends are inclusive: a now equal to either instant is still valid.
    return now < *from || now > *until ? KeyValidity::outside : KeyValidity::valid;
}

KeySealInfo SealRecordOf(const CertInfo &record)
{
    KeySealInfo info;
    wire::copy_to_field(info.sn, Text(record.keySerial));
    wire::copy_to_field(info.algorithm, Text(record.signatureAlgorithm));
    wire::copy_to_field(info.begintime, Text(record.notBefore));
    wire::copy_to_field(info.endtime, Text(record.notAfter));
    // The subject is the only text cut at its stated length instead of at its first zero.
    wire::copy_to_field(info.subject, Text(record.subject, record.subjectLength));
    info.certSerialLen = CopyBytes(info.certSerial, record.serialNumber, record.serialNumberLength);
    info.pkLen = CopyBytes(info.pk, record.publicKey, record.publicKeyLength);
    info.certLen = CopyBytes(info.cert, record.certificate, record.certificateLength);
    return info;
}

std::optional<SignatureCertificate> ReadCheckedSealCertificate(const std::vector<unsigned char> &signature)
{
    // The size goes to the library as an int, so a larger signature is refused rather than
    // truncated.
    if (signature.size() < static_cast<size_t>(kSealSignatureLength) || signature.size() > INT_MAX)
        return std::nullopt;
    CertInfo record{};
    // The seal's name cannot be longer than the signature holding it.
    std::string name(signature.size(), '\0');
    SealInfo seal{0, static_cast<int>(name.size()), name.data()};
    if (VerifyCertInSignature(reinterpret_cast<const char *>(signature.data()), static_cast<int>(signature.size()), 1,
                              &record, &seal) != 1)
        return std::nullopt;
    // The reported length is clamped to the buffer, so a negative length gives an empty name and
    // an overlong one cannot grow it.
    name.resize(static_cast<size_t>(std::clamp(seal.length, 0, static_cast<int>(name.size()))));
    return SignatureCertificate{SealRecordOf(record), std::move(name), record};
}

} // namespace qel::desktop
