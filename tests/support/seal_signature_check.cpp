/*
 * Builds and takes apart seal signatures and PDF signatures with OpenSSL and the kit DER helpers.
 * split_seal_signature walks a top-level SEQUENCE, keeping the first element's full DER and the
 * content of a later BIT STRING. make_seal_signature builds such a SEQUENCE, whose last element
 * signs its first. openssl_sm3_with_z derives Z from OpenSSL's curve parameters, and
 * last_pdf_signature pulls out the covered bytes and the DER in the last /ByteRange gap.
 */
#include "seal_signature_check.h"

#include "tests/seal/kit/KitDer.h"

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <cstdio>
#include <memory>
#include <string_view>

namespace qel::test {

SignedParts split_seal_signature(const Bytes &der)
{
    SignedParts parts;
    const unsigned char *at = der.data();
    long length = 0;
    int tag = 0, cls = 0;
    // Bit 0x80 of ASN1_get_object's result flags a parse error. A parse error or an outer tag
    // other than SEQUENCE returns empty parts.
    if (ASN1_get_object(&at, &length, &tag, &cls, static_cast<long>(der.size())) & 0x80 || tag != V_ASN1_SEQUENCE)
        return parts;
    const unsigned char *end = at + length;
    bool first = true;
    while (at < end) {
        const unsigned char *element = at;
        // A parse error inside the sequence empties both parts, even if toSign was already filled.
        if (ASN1_get_object(&at, &length, &tag, &cls, end - at) & 0x80)
            return {};
        // toSign spans from the element's tag to the end of its content, which is its full
        // encoding. For a BIT STRING the first content byte (the unused-bit count) is dropped.
        // Each later BIT STRING overwrites value, so the last one wins.
        if (first)
            parts.toSign.assign(element, at + length);
        else if (tag == V_ASN1_BIT_STRING && length > 1)
            parts.value.assign(at + 1, at + length);
        first = false;
        at += length;
    }
    return parts;
}

Bytes make_seal_signature(const Sm2Key &key, const Bytes &certificate, const Bytes &digest, const std::string &property)
{
    using namespace kit;
    // The elements are version 4, an empty SEQUENCE, a time, the digest as a BIT STRING and the
    // property as an IA5String. The outer SEQUENCE adds the certificate, an algorithm OID and the
    // signature over toSign's DER.
    const Bytes toSign = Seq({SmallInt(4), Seq({}), Tlv(tag::GeneralizedTime, Raw("20240101000000Z")), Bits(digest),
                              Tlv(tag::Ia5, Raw(property))});
    return Seq({toSign, Octets(certificate), Oid("1.2.156.10197.1.501"), Bits(key.sign_message(toSign))});
}

Bytes openssl_sm3_with_z(const Bytes &public_key, const Bytes &data, const std::string &id)
{
    std::unique_ptr<EC_GROUP, decltype(&EC_GROUP_free)> group(EC_GROUP_new_by_curve_name(NID_sm2), &EC_GROUP_free);
    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> context(BN_CTX_new(), &BN_CTX_free);
    BIGNUM *p = BN_CTX_get(context.get()), *a = BN_CTX_get(context.get()), *b = BN_CTX_get(context.get());
    BIGNUM *gx = BN_CTX_get(context.get()), *gy = BN_CTX_get(context.get());
    // The result is empty when the curve is unavailable or the key is not 65 bytes.
    if (!group || public_key.size() != 65 || !EC_GROUP_get_curve(group.get(), p, a, b, context.get()) ||
        !EC_POINT_get_affine_coordinates(group.get(), EC_GROUP_get0_generator(group.get()), gx, gy, context.get()))
        return {};
    // Z's input starts with the identifier's length in bits as two big-endian bytes, so a 16-byte
    // id gives 0x00 0x80.
    Bytes z_input = {static_cast<unsigned char>(id.size() * 8 >> 8), static_cast<unsigned char>(id.size() * 8)};
    z_input.insert(z_input.end(), id.begin(), id.end());
    // a, b, Gx and Gy follow, each left-padded to 32 bytes.
    for (const BIGNUM *number : {a, b, gx, gy}) {
        unsigned char bytes[32];
        BN_bn2binpad(number, bytes, sizeof bytes);
        z_input.insert(z_input.end(), bytes, bytes + sizeof bytes);
    }
    // Then the public key without its 0x04 prefix: X followed by Y.
    z_input.insert(z_input.end(), public_key.begin() + 1, public_key.end());
    // The first hash is Z; the second is SM3(Z || data).
    Bytes message = openssl_sm3(z_input);
    message.insert(message.end(), data.begin(), data.end());
    return openssl_sm3(message);
}

PdfSignedRevision last_pdf_signature(const Bytes &pdf)
{
    const std::string_view text(reinterpret_cast<const char *>(pdf.data()), pdf.size());
    const size_t at = text.rfind("/ByteRange");
    long long range[4];
    // Rejects a missing /ByteRange; fewer than four numbers in the 200 bytes after it; a first
    // range not at 0; an empty or backward gap; or a second range running past the end of the
    // file.
    if (at == std::string_view::npos ||
        std::sscanf(std::string(text.substr(at, 200)).c_str(), "/ByteRange [ %lld %lld %lld %lld", &range[0], &range[1],
                    &range[2], &range[3]) != 4 ||
        range[0] != 0 || range[1] <= 0 || range[2] <= range[1] ||
        range[2] + range[3] > static_cast<long long>(pdf.size()))
        return {};
    PdfSignedRevision revision;
    revision.signedBytes.assign(pdf.begin(), pdf.begin() + range[1]);
    revision.signedBytes.insert(revision.signedBytes.end(), pdf.begin() + range[2], pdf.begin() + range[2] + range[3]);
    const std::string_view gap = text.substr(static_cast<size_t>(range[1]), static_cast<size_t>(range[2] - range[1]));
    // The gap must be exactly <hex>. After decoding, the length of the first TLV trims off any
    // padding after the signature.
    if (gap.size() < 2 || gap.front() != '<' || gap.back() != '>')
        return {};
    const Bytes contents = from_hex(std::string(gap.substr(1, gap.size() - 2)));
    const unsigned char *start = contents.data(), *cursor = start;
    long length = 0;
    int tag = 0, cls = 0;
    if (ASN1_get_object(&cursor, &length, &tag, &cls, static_cast<long>(contents.size())) & 0x80)
        return {};
    revision.signature.assign(start, cursor + length);
    return revision;
}

} // namespace qel::test
