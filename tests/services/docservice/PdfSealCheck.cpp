/*
 * Checks the last seal signature of a PDF with OpenSSL calls. check_pdf_seal takes the signature
 * bytes and the signed bytes from last_pdf_signature, parses both the whole signature and its
 * to-be-signed part as DER sequences, and looks among their top-level elements for a bit-string
 * hash, a time and a certificate. The certificate's public point is rebuilt as an SM2 key, which
 * feeds both the hash comparison and the digest-verify of the to-be-signed part. The helpers share
 * no state, and each one frees its OpenSSL objects through unique_ptr deleters.
 */
#include "PdfSealCheck.h"

#include "tests/seal/kit/KeyKit.h"
#include "tests/support/seal_signature_check.h"

#include <openssl/asn1.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/x509.h>

#include <memory>

namespace qel::test {

namespace {

struct SequenceFree {
	// Pops and frees every element before the stack, so dropping a Sequence releases the whole
	// parsed tree.
	void operator()(ASN1_SEQUENCE_ANY *sequence) const { sk_ASN1_TYPE_pop_free(sequence, ASN1_TYPE_free); }
};
using Sequence = std::unique_ptr<ASN1_SEQUENCE_ANY, SequenceFree>;
using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

Sequence parse_sequence(const Bytes &der)
{
	// d2i advances the pointer it is given, so a copy is passed; malformed or empty input gives a
	// null Sequence.
	const unsigned char *at = der.data();
	return Sequence(d2i_ASN1_SEQUENCE_ANY(nullptr, &at, static_cast<long>(der.size())));
}

// The first element of the type, or null.
const ASN1_TYPE *first_of(const Sequence &sequence, int type)
{
	// Only top-level elements are searched, not nested ones; a null sequence yields null.
	for (int i = 0; sequence && i < sk_ASN1_TYPE_num(sequence.get()); i++)
		if (ASN1_TYPE_get(sk_ASN1_TYPE_value(sequence.get(), i)) == type)
			return sk_ASN1_TYPE_value(sequence.get(), i);
	return nullptr;
}

Bytes bytes_of(const ASN1_STRING *text)
{
	return Bytes(ASN1_STRING_get0_data(text), ASN1_STRING_get0_data(text) + ASN1_STRING_length(text));
}

// 0x04 || X || Y of the signer certificate the signature carries.
Bytes signer_public_key(const Sequence &signature)
{
	const ASN1_TYPE *certificate = first_of(signature, V_ASN1_OCTET_STRING);
	if (!certificate)
		return {};
	const Bytes der = bytes_of(certificate->value.octet_string);
	const unsigned char *at = der.data();
	std::unique_ptr<X509, decltype(&X509_free)> x509(d2i_X509(nullptr, &at, static_cast<long>(der.size())), X509_free);
	// Room for an uncompressed point of 65 bytes; a larger key makes the parameter read fail, and
	// the function returns empty.
	Bytes point(65);
	size_t length = 0;
	EVP_PKEY *key = x509 ? X509_get0_pubkey(x509.get()) : nullptr;
	if (!key || EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(), &length) != 1)
		return {};
	point.resize(length);
	return point;
}

// The point as an SM2 key, however OpenSSL typed the certificate's key.
Key sm2_key(Bytes point)
{
	// The UTF-8 parameter constructor takes a non-const char buffer; a length of 0 lets OpenSSL
	// measure the string.
	char group[] = "SM2";
	const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
		OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()),
		OSSL_PARAM_construct_end()};
	std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr),
		EVP_PKEY_CTX_free);
	EVP_PKEY *made = nullptr;
	// If either step fails, made stays null and the returned Key is empty, which verify treats as
	// failure.
	if (ctx && EVP_PKEY_fromdata_init(ctx.get()) == 1)
		EVP_PKEY_fromdata(ctx.get(), &made, EVP_PKEY_PUBLIC_KEY, const_cast<OSSL_PARAM *>(params));
	return Key(made, EVP_PKEY_free);
}

bool verify(const Bytes &point, const Bytes &message, const Bytes &signature)
{
	const Key key = sm2_key(point);
	if (!key || signature.empty())
		return false;
	// The digest context is freed first: it does not own the key context.
	std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> pctx(EVP_PKEY_CTX_new(key.get(), nullptr),
		EVP_PKEY_CTX_free);
	std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
	// The identifier is set on the key context before that context is attached to the digest
	// context.
	if (!md || !pctx || EVP_PKEY_CTX_set1_id(pctx.get(), SM2_DEFAULT_IDENTIFIER, 16) <= 0)
		return false;
	EVP_MD_CTX_set_pkey_ctx(md.get(), pctx.get());
	return EVP_DigestVerifyInit(md.get(), nullptr, EVP_sm3(), nullptr, key.get()) == 1 &&
		EVP_DigestVerify(md.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

} // namespace

PdfSealCheck check_pdf_seal(const std::string &pdf)
{
	PdfSealCheck check;
	const PdfSignedRevision revision = last_pdf_signature(Bytes(pdf.begin(), pdf.end()));
	const SignedParts parts = split_seal_signature(revision.signature);
	const Sequence signature = parse_sequence(revision.signature);
	const Sequence tbs = parse_sequence(parts.toSign);
	const ASN1_TYPE *data_hash = first_of(tbs, V_ASN1_BIT_STRING);
	const Bytes point = signer_public_key(signature);
	// Any of the three parts missing stops the check here, with both flags left false.
	if (parts.toSign.empty() || !data_hash || point.size() != 65) {
		check.problem = "no SES_Signature with a dataHash and a signer certificate in the last /ByteRange gap";
		return check;
	}
	// Both time types are tried in this order, so if both are present the UTC time overwrites the
	// generalized one.
	for (const int type : {V_ASN1_GENERALIZEDTIME, V_ASN1_UTCTIME})
		if (const ASN1_TYPE *time = first_of(tbs, type)) {
			const Bytes text = bytes_of(time->value.asn1_string);
			check.signed_time.assign(text.begin(), text.end());
		}
	check.hash_matches = openssl_sm3_with_z(point, revision.signedBytes) == bytes_of(data_hash->value.bit_string);
	// The signature value is passed through kit::MinimalSignatureDer before the SM2 check.
	check.signature_valid = verify(point, parts.toSign, kit::MinimalSignatureDer(parts.value));
	// A hash mismatch is reported in preference to a bad signature; when both checks pass, problem
	// stays empty.
	if (!check.hash_matches)
		check.problem = "the signed bytes do not give the dataHash";
	else if (!check.signature_valid)
		check.problem = "the SM2 signature over TBS_Sign does not verify";
	return check;
}

} // namespace qel::test
