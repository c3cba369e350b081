#include "signature_value.h"

#include "core/document/core_digest.h"
#include "core/document/seal_value.h"
#include "pkcs7_openssl.h"
#include "seal/der/der_header.h"

#include <openssl/cms.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

#include <string.h>

enum
{
	DER_SEQUENCE = 0x30,
	DER_OID = 0x06,
	DER_BIT_STRING = 0x03,
	CONSTRUCTED = 0x20,
	BER_INDEFINITE = 0x80,
	DIGEST_LENGTH = 32,
	PUBLIC_KEY_LENGTH = 65,
	READ_BLOCK = 64 * 1024,
};

/* 1.2.156.10197.1.501, SM2 with SM3. */
static const unsigned char sm2_sm3_oid[] = { 0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x83, 0x75 };

typedef struct
{
	const unsigned char *p;
	size_t n;
} der_span;

/* The next element of a sequence's content: its whole bytes in *whole and
 * its content in *content. 0 at the end or on malformed bytes. */
static int next_element(der_span *rest, unsigned char *tag, der_span *whole, der_span *content)
{
	der_header header;

	if (!rest->n || !der_read_header(rest->p, rest->n, &header, NULL))
		return 0;
	*tag = header.tag;
	whole->p = rest->p;
	whole->n = header.total_length;
	content->p = rest->p + header.total_length - header.content_length;
	content->n = header.content_length;
	rest->p += header.total_length;
	rest->n -= header.total_length;
	return 1;
}

static der_span skip_leading_zeros(der_span span, size_t keep)
{
	while (span.n > keep && span.p[0] == 0)
	{
		span.p++;
		span.n--;
	}
	return span;
}

/* The parts of a seal signature (SES_Signature) a value check reads. */
typedef struct
{
	der_span to_sign, data_hash, certificate, value;
} seal_parts;

/* SEQUENCE { TBS_Sign { version, eseal, timeInfo, dataHash, propertyInfo, ... },
 * cert, signatureAlgorithm (the OID, or an AlgorithmIdentifier holding it),
 * signature BIT STRING }. */
static int read_seal_parts(const unsigned char *bytes, size_t length, seal_parts *out)
{
	der_span rest = { bytes, length }, whole, content, fields, field;
	unsigned char tag;
	int i;

	if (!next_element(&rest, &tag, &whole, &content) || tag != DER_SEQUENCE)
		return 0;
	rest = content;
	if (!next_element(&rest, &tag, &out->to_sign, &fields) || tag != DER_SEQUENCE)
		return 0;
	for (i = 0; i < 4; i++)
		if (!next_element(&fields, &tag, &whole, &field) || (i == 1) != ((tag & CONSTRUCTED) != 0))
			return 0;
	out->data_hash = skip_leading_zeros(field, DIGEST_LENGTH);
	if (!next_element(&rest, &tag, &whole, &out->certificate) || (tag & CONSTRUCTED))
		return 0;
	if (!next_element(&rest, &tag, &whole, &content))
		return 0;
	if (tag == DER_SEQUENCE && !next_element(&content, &tag, &whole, &content))
		return 0;
	if (tag != DER_OID || content.n != sizeof sm2_sm3_oid || memcmp(content.p, sm2_sm3_oid, content.n))
		return 0;
	/* After the BIT STRING's unused-bits byte. */
	if (!next_element(&rest, &tag, &whole, &content) || tag != DER_BIT_STRING || content.n < 2 || content.p[0] != 0)
		return 0;
	out->value = (der_span){ content.p + 1, content.n - 1 };
	return out->data_hash.n == DIGEST_LENGTH;
}

/* The SM2 key of a certificate: 0x04 || X || Y and the key itself. */
static EVP_PKEY *certificate_key(der_span certificate, unsigned char point[PUBLIC_KEY_LENGTH])
{
	const unsigned char *p = certificate.p;
	X509 *cert = d2i_X509(NULL, &p, (long)certificate.n);
	EVP_PKEY *key = cert ? X509_get_pubkey(cert) : NULL;
	size_t length = 0;

	X509_free(cert);
	if (key &&
		(!EVP_PKEY_is_a(key, "SM2") ||
			!EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point, PUBLIC_KEY_LENGTH,
				&length) ||
			length != PUBLIC_KEY_LENGTH || point[0] != 0x04))
	{
		EVP_PKEY_free(key);
		key = NULL;
	}
	return key;
}

static int seal_signature_verifies(fz_context *ctx, pdf_document *doc, const fz_range ranges[2],
	const unsigned char *bytes, size_t length)
{
	seal_parts parts;
	unsigned char point[PUBLIC_KEY_LENGTH], digest[DIGEST_LENGTH];
	EVP_PKEY *key;
	fz_stream *in = NULL;
	int with_z, matches = 0;

	if (!read_seal_parts(bytes, length, &parts) || !(key = certificate_key(parts.certificate, point)))
		return 0;
	fz_var(in);
	fz_var(matches);
	fz_try(ctx)
	{
		/* The digest is SM3 after the signer's Z value, or plain SM3 as older signers made it. */
		for (with_z = 1; with_z >= 0 && !matches; with_z--)
		{
			in = fz_open_range_filter(ctx, doc->file, (fz_range *)ranges, 2);
			core_sm3_stream(ctx, in, with_z ? point : NULL, digest);
			fz_drop_stream(ctx, in);
			in = NULL;
			matches = !memcmp(digest, parts.data_hash.p, DIGEST_LENGTH);
		}
		matches = matches && seal_sm2_verifies(key, parts.to_sign.p, parts.to_sign.n, parts.value.p, parts.value.n);
	}
	fz_always(ctx)
	{
		fz_drop_stream(ctx, in);
		EVP_PKEY_free(key);
		ERR_clear_error();
	}
	fz_catch(ctx)
		fz_rethrow(ctx);
	return matches;
}

/* The digest of the ranges with the given algorithm; its length, 0 when
 * the algorithm is unknown. */
static size_t ranges_digest(fz_context *ctx, pdf_document *doc, const fz_range ranges[2], const EVP_MD *md,
	unsigned char digest[EVP_MAX_MD_SIZE])
{
	EVP_MD_CTX *hash = md ? EVP_MD_CTX_new() : NULL;
	fz_stream *in = NULL;
	unsigned char *block = NULL;
	unsigned int length = 0;

	if (!hash || EVP_DigestInit_ex(hash, md, NULL) != 1)
	{
		EVP_MD_CTX_free(hash);
		return 0;
	}
	fz_var(in);
	fz_var(block);
	fz_var(length);
	fz_try(ctx)
	{
		size_t n;

		block = fz_malloc(ctx, READ_BLOCK);
		in = fz_open_range_filter(ctx, doc->file, (fz_range *)ranges, 2);
		while ((n = fz_read(ctx, in, block, READ_BLOCK)) > 0)
			EVP_DigestUpdate(hash, block, n);
		if (EVP_DigestFinal_ex(hash, digest, &length) != 1)
			length = 0;
	}
	fz_always(ctx)
	{
		fz_drop_stream(ctx, in);
		fz_free(ctx, block);
		EVP_MD_CTX_free(hash);
	}
	fz_catch(ctx)
		fz_rethrow(ctx);
	return length;
}

/* An RFC 3161 token: a CMS signature over a TSTInfo that verifies with the
 * certificate it carries, whose message imprint is the ranges' digest. */
static int time_stamp_verifies(fz_context *ctx, pdf_document *doc, const fz_range ranges[2], const unsigned char *bytes,
	size_t length)
{
	const unsigned char *p = bytes;
	CMS_ContentInfo *token = d2i_CMS_ContentInfo(NULL, &p, (long)length);
	BIO *content = BIO_new(BIO_s_mem());
	TS_TST_INFO *info = NULL;
	unsigned char digest[EVP_MAX_MD_SIZE];
	int matches = 0;

	if (token && content && OBJ_obj2nid(CMS_get0_eContentType(token)) == NID_id_smime_ct_TSTInfo &&
		CMS_verify(token, NULL, NULL, NULL, content, CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) == 1 &&
		(info = d2i_TS_TST_INFO_bio(content, NULL)) != NULL)
	{
		TS_MSG_IMPRINT *imprint = TS_TST_INFO_get_msg_imprint(info);
		const ASN1_OCTET_STRING *expected = TS_MSG_IMPRINT_get_msg(imprint);
		const EVP_MD *md = EVP_get_digestbyobj(TS_MSG_IMPRINT_get_algo(imprint)->algorithm);
		size_t n = 0;

		fz_var(n);
		fz_try(ctx)
			n = ranges_digest(ctx, doc, ranges, md, digest);
		fz_catch(ctx)
		{
			TS_TST_INFO_free(info);
			BIO_free(content);
			CMS_ContentInfo_free(token);
			fz_rethrow(ctx);
		}
		matches = n && n == (size_t)ASN1_STRING_length(expected) && !memcmp(digest, ASN1_STRING_get0_data(expected), n);
	}
	TS_TST_INFO_free(info);
	BIO_free(content);
	CMS_ContentInfo_free(token);
	ERR_clear_error();
	return matches;
}

static int detached_signature_verifies(fz_context *ctx, pdf_document *doc, const fz_range ranges[2],
	const unsigned char *bytes, size_t length)
{
	fz_stream *in = fz_open_range_filter(ctx, doc->file, (fz_range *)ranges, 2);
	pdf_signature_error result = PDF_SIGNATURE_ERROR_UNKNOWN;

	fz_var(result);
	fz_try(ctx)
		result = pkcs7_check_digest(ctx, in, bytes, length);
	fz_always(ctx)
		fz_drop_stream(ctx, in);
	fz_catch(ctx)
		fz_rethrow(ctx);
	return result == PDF_SIGNATURE_ERROR_OKAY;
}

int signature_value_verifies(fz_context *ctx, pdf_document *doc, pdf_obj *value, const fz_range ranges[2])
{
	pdf_obj *contents = pdf_dict_get(ctx, value, PDF_NAME(Contents));
	const unsigned char *bytes = (const unsigned char *)pdf_to_str_buf(ctx, contents);
	pdf_obj *type = pdf_dict_get(ctx, value, PDF_NAME(Type));
	der_span rest = { bytes, pdf_to_str_len(ctx, contents) }, whole, content;
	unsigned char tag;

	/* The reserved room is padded with zeros after the value's one element,
	 * which CMS producers may write with indefinite lengths (BER): OpenSSL
	 * then reads it from the whole room. */
	if (rest.n > 2 && rest.p[0] == DER_SEQUENCE && rest.p[1] == BER_INDEFINITE)
	{
		whole = rest;
		tag = rest.p[2];
	}
	else if (!next_element(&rest, &tag, &whole, &content) || tag != DER_SEQUENCE ||
		!next_element(&content, &tag, &rest, &rest))
		return 0;
	if (pdf_is_name(ctx, type) && !strcmp(pdf_to_name(ctx, type), "DocTimeStamp"))
		return tag == DER_OID && time_stamp_verifies(ctx, doc, ranges, whole.p, whole.n);
	if (!pdf_name_eq(ctx, type, PDF_NAME(Sig)))
		return 0;
	if (tag == DER_SEQUENCE)
		return seal_signature_verifies(ctx, doc, ranges, whole.p, whole.n);
	return tag == DER_OID && detached_signature_verifies(ctx, doc, ranges, whole.p, whole.n);
}
