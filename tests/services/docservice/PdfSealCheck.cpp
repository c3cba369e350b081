#include "PdfSealCheck.h"

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace qel::test {

namespace {

using Bytes = std::vector<unsigned char>;
constexpr char default_id[] = "1234567812345678";

struct SequenceFree {
	void operator()(ASN1_SEQUENCE_ANY *sequence) const { sk_ASN1_TYPE_pop_free(sequence, ASN1_TYPE_free); }
};
using Sequence = std::unique_ptr<ASN1_SEQUENCE_ANY, SequenceFree>;

Sequence parse_sequence(const unsigned char *der, long length)
{
	return Sequence(d2i_ASN1_SEQUENCE_ANY(nullptr, &der, length));
}

const ASN1_TYPE *element(const Sequence &sequence, int index, int type)
{
	if (!sequence || index >= sk_ASN1_TYPE_num(sequence.get()))
		return nullptr;
	const ASN1_TYPE *item = sk_ASN1_TYPE_value(sequence.get(), index);
	return ASN1_TYPE_get(item) == type ? item : nullptr;
}

Bytes bytes_of(const ASN1_STRING *text)
{
	return Bytes(ASN1_STRING_get0_data(text), ASN1_STRING_get0_data(text) + ASN1_STRING_length(text));
}

Bytes sm3(const Bytes &data)
{
	Bytes digest(32);
	unsigned length = 0;
	EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sm3(), nullptr);
	return digest;
}

void append_32(Bytes &out, const BIGNUM *value)
{
	unsigned char bytes[32];
	BN_bn2binpad(value, bytes, 32);
	out.insert(out.end(), bytes, bytes + 32);
}

// Z = SM3(ENTL || ID || a || b || xG || yG || xA || yA).
Bytes z_value(EVP_PKEY *key)
{
	unsigned char point[65];
	size_t length = 0;
	if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &length) != 1 || length != 65)
		return {};
	std::unique_ptr<EC_GROUP, decltype(&EC_GROUP_free)> group(EC_GROUP_new_by_curve_name(NID_sm2), EC_GROUP_free);
	std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), BN_CTX_free);
	BN_CTX_start(ctx.get());
	BIGNUM *p = BN_CTX_get(ctx.get()), *a = BN_CTX_get(ctx.get()), *b = BN_CTX_get(ctx.get());
	BIGNUM *gx = BN_CTX_get(ctx.get()), *gy = BN_CTX_get(ctx.get());
	Bytes input = {0x00, 0x80};
	input.insert(input.end(), default_id, default_id + 16);
	if (!gy || EC_GROUP_get_curve(group.get(), p, a, b, ctx.get()) != 1 ||
		EC_POINT_get_affine_coordinates(group.get(), EC_GROUP_get0_generator(group.get()), gx, gy, ctx.get()) != 1) {
		BN_CTX_end(ctx.get());
		return {};
	}
	for (const BIGNUM *value : {a, b, gx, gy})
		append_32(input, value);
	input.insert(input.end(), point + 1, point + 65);
	BN_CTX_end(ctx.get());
	return sm3(input);
}

// A raw r || s signature as DER; DER as it is.
Bytes der_signature(const Bytes &value)
{
	if (value.size() != 64)
		return value;
	ECDSA_SIG *sig = ECDSA_SIG_new();
	ECDSA_SIG_set0(sig, BN_bin2bn(value.data(), 32, nullptr), BN_bin2bn(value.data() + 32, 32, nullptr));
	unsigned char *der = nullptr;
	const int length = i2d_ECDSA_SIG(sig, &der);
	Bytes out(der, der + (length > 0 ? length : 0));
	OPENSSL_free(der);
	ECDSA_SIG_free(sig);
	return out;
}

// The certificate's key as an SM2 key, whichever type OpenSSL gave it.
std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> sm2_key(EVP_PKEY *key)
{
	std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> sm2(nullptr, EVP_PKEY_free);
	unsigned char point[65];
	size_t length = 0;
	if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &length) != 1)
		return sm2;
	char group[] = "SM2";
	const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
		OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point, length), OSSL_PARAM_construct_end()};
	std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr),
		EVP_PKEY_CTX_free);
	EVP_PKEY *made = nullptr;
	if (ctx && EVP_PKEY_fromdata_init(ctx.get()) == 1 &&
		EVP_PKEY_fromdata(ctx.get(), &made, EVP_PKEY_PUBLIC_KEY, const_cast<OSSL_PARAM *>(params)) == 1)
		sm2.reset(made);
	return sm2;
}

bool verify(EVP_PKEY *certificate_key, const Bytes &message, const Bytes &signature)
{
	const auto key = sm2_key(certificate_key);
	if (!key)
		return false;
	// The digest context is freed first: it does not own the key context.
	std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> pctx(EVP_PKEY_CTX_new(key.get(), nullptr), EVP_PKEY_CTX_free);
	std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
	if (!md || !pctx || EVP_PKEY_CTX_set1_id(pctx.get(), default_id, 16) <= 0)
		return false;
	EVP_MD_CTX_set_pkey_ctx(md.get(), pctx.get());
	return EVP_DigestVerifyInit(md.get(), nullptr, EVP_sm3(), nullptr, key.get()) == 1 &&
		   EVP_DigestVerify(md.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

Bytes from_hex(const std::string &hex)
{
	Bytes out;
	for (size_t i = 0; i + 1 < hex.size(); i += 2) {
		unsigned value = 0;
		if (std::sscanf(hex.c_str() + i, "%2x", &value) != 1)
			return {};
		out.push_back(static_cast<unsigned char>(value));
	}
	return out;
}

} // namespace

PdfSealCheck check_pdf_seal(const std::string &pdf)
{
	PdfSealCheck check;
	const size_t at = pdf.rfind("/ByteRange");
	long long range[4] = {};
	if (at == std::string::npos ||
		std::sscanf(pdf.c_str() + at, "/ByteRange [%lld %lld %lld %lld]", &range[0], &range[1], &range[2], &range[3]) != 4 ||
		range[0] != 0 || range[1] < 2 || range[2] <= range[1] || range[2] + range[3] > static_cast<long long>(pdf.size())) {
		check.problem = "no /ByteRange";
		return check;
	}
	const std::string gap = pdf.substr(range[1], range[2] - range[1]);
	const Bytes contents = from_hex(gap.substr(1, gap.size() - 2));
	const std::string signed_bytes = pdf.substr(0, range[1]) + pdf.substr(range[2], range[3]);

	const Sequence signature = parse_sequence(contents.data(), static_cast<long>(contents.size()));
	const ASN1_TYPE *to_sign = element(signature, 0, V_ASN1_SEQUENCE);
	const ASN1_TYPE *certificate = element(signature, 1, V_ASN1_OCTET_STRING);
	const ASN1_TYPE *value = element(signature, 3, V_ASN1_BIT_STRING);
	if (!to_sign || !certificate || !value) {
		check.problem = "/Contents is no SES_Signature";
		return check;
	}
	const Bytes tbs = bytes_of(to_sign->value.sequence);
	const Sequence tbs_fields = parse_sequence(tbs.data(), static_cast<long>(tbs.size()));
	const ASN1_TYPE *data_hash = nullptr;
	for (int i = 0; tbs_fields && i < sk_ASN1_TYPE_num(tbs_fields.get()) && !data_hash; i++)
		data_hash = element(tbs_fields, i, V_ASN1_BIT_STRING);
	const Bytes cert_der = bytes_of(certificate->value.octet_string);
	const unsigned char *cursor = cert_der.data();
	std::unique_ptr<X509, decltype(&X509_free)> cert(d2i_X509(nullptr, &cursor, static_cast<long>(cert_der.size())), X509_free);
	EVP_PKEY *key = cert ? X509_get0_pubkey(cert.get()) : nullptr;
	if (!data_hash || !key) {
		check.problem = "no dataHash or no signer certificate";
		return check;
	}
	Bytes message = z_value(key);
	message.insert(message.end(), signed_bytes.begin(), signed_bytes.end());
	check.hash_matches = sm3(message) == bytes_of(data_hash->value.bit_string);
	check.signature_valid = verify(key, tbs, der_signature(bytes_of(value->value.bit_string)));
	if (!check.hash_matches)
		check.problem = "the signed bytes do not give the dataHash";
	else if (!check.signature_valid)
		check.problem = "the SM2 signature over TBS_Sign does not verify";
	return check;
}

} // namespace qel::test
