/*
 * Builds the JSON listing of a PDF's signature fields. FieldNumbers supplies the field objects,
 * ReadSignatureField reads each stored signature, and MakeEntry turns it into one list entry per
 * field, even when no signature was read, so count equals the number of field references. Each
 * signature's embedded certificate is checked through the seal interface. The signature is then
 * verified against SM3 over its two byte ranges, first with the SM2 Z value of the certificate
 * key, then plain.
 */
#include "SignatureListing.h"

#include "wire/Json.h"
#include "PdfSignatureScan.h"
#include "SigningTime.h"
#include "seal/interface/Tessra2.h"
#include "sm3/sm3.h"

#include <cjson/cJSON.h>

#include <cstring>
#include <memory>

namespace qel::avouch {

namespace {

constexpr size_t kSealNameRoom = 1024;
constexpr size_t kSealSnLengths[] = {13, 14};
constexpr size_t kUsccLength = 18;

// SM3 over the two signed ranges, after the Z value of key when given.
void RangesDigest(std::string_view pdf, const int64_t (&r)[4], const unsigned char *key,
                  unsigned char digest[SM3_DIGEST_LENGTH])
{
    sm3_ctx ctx;
    // key + 1 skips the first byte of the uncompressed point; x and y follow, each
    // SM2_COORDINATE_LENGTH bytes.
    if (key)
        sm3_init_z(&ctx, nullptr, key + 1, key + 1 + SM2_COORDINATE_LENGTH);
    else
        sm3_init(&ctx);
    // ReadSignatureField has already checked that both ranges lie inside pdf, so these reads stay
    // in bounds.
    sm3_update(&ctx, pdf.data() + r[0], static_cast<size_t>(r[1]));
    sm3_update(&ctx, pdf.data() + r[2], static_cast<size_t>(r[3]));
    sm3_final(&ctx, digest);
}

bool VerifyOverRanges(std::string_view pdf, const StoredSignature &signature, const CertInfo &cert)
{
    // Only uncompressed keys are accepted. A certificate left zeroed by a failed check has length
    // 0 and fails here.
    if (cert.publicKeyLength != 1 + 2 * SM2_COORDINATE_LENGTH)
        return false;
    const int length = static_cast<int>(signature.value.size());
    // Tries the Z-prefixed digest first, then the plain one; the first match counts as verified.
    for (const unsigned char *key : {cert.publicKey, static_cast<const unsigned char *>(nullptr)}) {
        unsigned char digest[SM3_DIGEST_LENGTH];
        RangesDigest(pdf, signature.ranges, key, digest);
        if (VerifySignFromHash(signature.value.data(), length, digest, SM3_DIGEST_LENGTH, 1))
            return true;
    }
    return false;
}

// The "cn=" value of a subject text when it is 13 or 14 bytes long.
std::string SealSerial(std::string_view subject)
{
    const size_t at = subject.find("cn=");
    if (at == std::string_view::npos)
        return {};
    // Without a comma after "cn=", npos makes the substring run to the end of the subject. For
    // example, "cn=1234567890123,o=..." keeps those 13 bytes.
    const std::string_view value = subject.substr(at + 3, subject.find(',', at) - (at + 3));
    for (const size_t length : kSealSnLengths)
        if (value.size() == length)
            return std::string(value);
    return {};
}

// The 18 bytes after the subject's first "o=", or as many as there are.
std::string Uscc(std::string_view subject)
{
    const size_t at = subject.find("o=");
    return at == std::string_view::npos ? std::string() : std::string(subject.substr(at + 2, kUsccLength));
}

qel::wire::Json MakeEntry(std::string_view pdf, const std::optional<StoredSignature> &signature)
{
    CertInfo cert = {};
    std::string sealName;
    bool verified = false;
    if (signature) {
        std::string name(kSealNameRoom, '\0');
        SealInfo seal = {0, static_cast<int>(kSealNameRoom), name.data()};
        // The seal name is taken only when the check succeeds and the reported length fits the
        // buffer.
        if (VerifyCertInSignature(signature->value.data(), static_cast<int>(signature->value.size()), 1, &cert,
                                  &seal) &&
            seal.length > 0 && static_cast<size_t>(seal.length) <= kSealNameRoom)
            sealName = name.substr(0, static_cast<size_t>(seal.length));
        // Runs even when the certificate check failed; the key-length test in VerifyOverRanges
        // then decides.
        verified = VerifyOverRanges(pdf, *signature, cert);
    }
    // The subject may not be terminated within its array, so strnlen bounds the view.
    const std::string_view subject(cert.subject, strnlen(cert.subject, sizeof cert.subject));

    qel::wire::Json entry(cJSON_CreateObject());
    cJSON_AddStringToObject(entry.get(), "sealSN", SealSerial(subject).c_str());
    cJSON_AddStringToObject(entry.get(), "sealName", sealName.c_str());
    cJSON_AddStringToObject(entry.get(), "uscc", Uscc(subject).c_str());
    cJSON_AddNumberToObject(entry.get(), "verify", verified ? 1 : 0);
    cJSON_AddStringToObject(entry.get(), "signTime",
                            FormatSigningTime(signature ? signature->signingTime : std::string()).c_str());
    return entry;
}

} // namespace

SignatureListing ListSignatures(std::string_view pdf)
{
    SignatureListing listing;
    const std::optional<std::vector<int64_t>> fields = FieldNumbers(pdf);
    // Without "/Fields", count stays 0 and json stays empty, so AVO_DoX copies nothing.
    if (!fields)
        return listing;
    const qel::wire::Json root(cJSON_CreateObject());
    cJSON *list = cJSON_AddArrayToObject(root.get(), "list");
    for (const int64_t field : *fields)
        cJSON_AddItemToArray(list, MakeEntry(pdf, ReadSignatureField(pdf, field)).release());
    listing.count = static_cast<int>(fields->size());
    listing.json = qel::wire::print_json(root.get(), false);
    return listing;
}

} // namespace qel::avouch
