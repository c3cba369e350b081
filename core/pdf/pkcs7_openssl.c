/*
 * Wraps OpenSSL's PKCS#7 functions for MuPDF's signer interface and for checking signatures.
 * pkcs7_read_pfx parses a PFX file into a key, a certificate and a chain, held by a
 * reference-counted pkcs7_signer whose base function table MuPDF calls. max_digest_size signs
 * empty content once to size the placeholder, and create_digest then signs the real bytes into
 * that room. Each check function parses the DER blob on its own, frees every OpenSSL object before
 * it returns, and clears OpenSSL's error queue so later callers see no stale errors.
 * pkcs7_get_cert_info copies certificate fields into the fixed-size buffers of pkcs7_cert_info.
 */
#include "pkcs7_openssl.h"

#include "platform/textconv/hex_digit.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/provider.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <limits.h>
#include <string.h>

/* Room beyond a dry run's length: signatures of one key differ by a few
 * bytes (ECDSA) and the signing time may change its encoding. */
enum
{
	PKCS7_SLACK = 128
};

/* base must stay the first member: MuPDF passes back a pdf_pkcs7_signer pointer, and each callback
   casts it to pkcs7_signer. */
typedef struct pkcs7_signer
{
	pdf_pkcs7_signer base;
	int refs; /* the context has no locks: one thread per handle */
	/* Cached result of pkcs7_max_digest_size. 0 means not yet computed, or that the dry run
	   failed, so the next call tries again. */
	size_t reserved;
	/* key, cert and chain are owned here and freed only by the drop that brings refs to zero.
	   chain may be null. */
	EVP_PKEY *key;
	X509 *cert;
	STACK_OF(X509) * chain;
} pkcs7_signer;

static pdf_pkcs7_signer *pkcs7_keep(fz_context *ctx, pdf_pkcs7_signer *signer)
{
	pkcs7_signer *self = (pkcs7_signer *)signer;
	(void)ctx;
	self->refs++;
	return signer;
}

static void pkcs7_drop(fz_context *ctx, pdf_pkcs7_signer *signer)
{
	pkcs7_signer *self = (pkcs7_signer *)signer;
	/* Every drop decrements, but only the call that reaches zero frees the OpenSSL objects and the
	   struct. */
	if (--self->refs > 0)
		return;
	EVP_PKEY_free(self->key);
	X509_free(self->cert);
	sk_X509_pop_free(self->chain, X509_free);
	fz_free(ctx, self);
}

/* Reads only the first entry with that NID. Returns null when the entry is absent or cannot be
   converted, otherwise a copy the caller frees with fz_free. */
static char *name_entry(fz_context *ctx, const X509_NAME *name, int nid)
{
	int index = X509_NAME_get_index_by_NID(name, nid, -1);
	unsigned char *utf8 = NULL;
	char *copy;
	int length;

	if (index < 0)
		return NULL;
	length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)));
	if (length < 0)
		return NULL;
	copy = fz_strdup(ctx, (const char *)utf8);
	OPENSSL_free(utf8);
	return copy;
}

/* The caller owns the returned name. A missing attribute leaves its field null, and a throw
   part-way frees what was built before rethrowing. */
static pdf_pkcs7_distinguished_name *pkcs7_signing_name(fz_context *ctx, pdf_pkcs7_signer *signer)
{
	pkcs7_signer *self = (pkcs7_signer *)signer;
	const X509_NAME *subject = X509_get_subject_name(self->cert);
	pdf_pkcs7_distinguished_name *name = fz_malloc_struct(ctx, pdf_pkcs7_distinguished_name);

	fz_try(ctx)
	{
		name->cn = name_entry(ctx, subject, NID_commonName);
		name->o = name_entry(ctx, subject, NID_organizationName);
		name->ou = name_entry(ctx, subject, NID_organizationalUnitName);
		name->email = name_entry(ctx, subject, NID_pkcs9_emailAddress);
		name->c = name_entry(ctx, subject, NID_countryName);
	}
	fz_catch(ctx)
	{
		pdf_signature_drop_distinguished_name(ctx, name);
		fz_rethrow(ctx);
	}
	return name;
}

/* The DER of a detached SHA-1 signature over the bytes in data, or null. */
static unsigned char *sign_data(pkcs7_signer *self, BIO *data, int *length)
{
	/* PKCS7_PARTIAL creates an unsigned structure, so the signer and the chain can be added before
	   PKCS7_final computes the signature over data. DETACHED leaves the content out of the DER. */
	PKCS7 *p7 = PKCS7_sign(NULL, NULL, NULL, NULL, PKCS7_PARTIAL | PKCS7_DETACHED | PKCS7_BINARY);
	unsigned char *der = NULL;
	/* ok chains the steps: the first failure skips the rest, but p7 is still freed. */
	int i, ok = p7 != NULL;

	ok = ok && PKCS7_sign_add_signer(p7, self->cert, self->key, EVP_sha1(), PKCS7_BINARY) != NULL;
	/* With a null chain, sk_X509_num returns -1 and no certificate is added. */
	for (i = 0; ok && i < sk_X509_num(self->chain); i++)
		ok = PKCS7_add_certificate(p7, sk_X509_value(self->chain, i));
	ok = ok && PKCS7_final(p7, data, PKCS7_DETACHED | PKCS7_BINARY);
	*length = ok ? i2d_PKCS7(p7, &der) : -1;
	PKCS7_free(p7);
	return *length > 0 ? der : NULL;
}

static size_t pkcs7_max_digest_size(fz_context *ctx, pdf_pkcs7_signer *signer)
{
	pkcs7_signer *self = (pkcs7_signer *)signer;
	BIO *empty;
	unsigned char *der;
	int length;

	(void)ctx;
	/* The cached size is returned on later calls, so the placeholder and the later check against
	   room use the same number. */
	if (self->reserved)
		return self->reserved;
	/* The content is detached, so only its digest enters the DER, and an empty buffer gives the
	   same size as real content. For example, a 1900-byte dry run reserves 2028. */
	empty = BIO_new_mem_buf("", 0);
	der = empty ? sign_data(self, empty, &length) : NULL;
	BIO_free(empty);
	if (!der)
		return 0;
	OPENSSL_free(der);
	self->reserved = (size_t)length + PKCS7_SLACK;
	return self->reserved;
}

/* The stream's bytes in a memory BIO: OpenSSL reads detached content from a BIO. */
static BIO *stream_to_bio(fz_context *ctx, fz_stream *in)
{
	/* The whole stream is read into memory. The length is limited to INT_MAX because BIO_write
	   takes an int. */
	fz_buffer *buffer = fz_read_all(ctx, in, 0);
	unsigned char *data;
	size_t length = fz_buffer_storage(ctx, buffer, &data);
	BIO *bio = length <= INT_MAX ? BIO_new(BIO_s_mem()) : NULL;

	/* A short write counts as a failure and gives null. */
	if (bio && BIO_write(bio, data, (int)length) != (int)length)
	{
		BIO_free(bio);
		bio = NULL;
	}
	fz_drop_buffer(ctx, buffer);
	return bio;
}

static int pkcs7_create_digest(fz_context *ctx, pdf_pkcs7_signer *signer, fz_stream *in, unsigned char *out,
	size_t room)
{
	pkcs7_signer *self = (pkcs7_signer *)signer;
	BIO *data;
	unsigned char *der;
	int length = 0;

	/* Returns 0, with nothing written to out, for a missing stream or buffer, a failed signature,
	   or DER longer than room. */
	if (!in || !out)
		return 0;
	data = stream_to_bio(ctx, in);
	der = data ? sign_data(self, data, &length) : NULL;
	BIO_free(data);
	if (!der || (size_t)length > room)
		length = 0;
	else
		memcpy(out, der, (size_t)length);
	OPENSSL_free(der);
	return length;
}

static PKCS12 *read_pkcs12(fz_context *ctx, const char *path)
{
	fz_buffer *buffer = fz_read_file(ctx, path);
	unsigned char *data;
	size_t length = fz_buffer_storage(ctx, buffer, &data);
	const unsigned char *cursor = data;
	/* d2i_PKCS12 takes a long, so a larger buffer is refused before the cast. */
	PKCS12 *p12 = length <= LONG_MAX ? d2i_PKCS12(NULL, &cursor, (long)length) : NULL;

	fz_drop_buffer(ctx, buffer);
	if (!p12)
		fz_throw(ctx, FZ_ERROR_GENERIC, "not a PFX file: %s", path);
	return p12;
}

pdf_pkcs7_signer *pkcs7_read_pfx(fz_context *ctx, const char *path, const char *password)
{
	PKCS12 *p12 = read_pkcs12(ctx, path);
	EVP_PKEY *key = NULL;
	X509 *cert = NULL;
	STACK_OF(X509) *chain = NULL;
	pkcs7_signer *self = NULL;
	/* The first attempt uses whatever providers are already loaded. */
	int parsed = PKCS12_parse(p12, password, &key, &cert, &chain);

	/* Older PFX files use ciphers (RC2) that only the legacy provider has;
	 * loading it stops the default provider from loading by itself. */
	if (!parsed && !OSSL_PROVIDER_available(NULL, "legacy"))
	{
		OSSL_PROVIDER *legacy = OSSL_PROVIDER_load(NULL, "legacy");
		/* The retry runs only when both providers loaded, and each load is matched by an unload
		   afterwards. */
		OSSL_PROVIDER *standard = legacy ? OSSL_PROVIDER_load(NULL, "default") : NULL;

		if (standard)
			parsed = PKCS12_parse(p12, password, &key, &cert, &chain);
		if (standard)
			OSSL_PROVIDER_unload(standard);
		if (legacy)
			OSSL_PROVIDER_unload(legacy);
	}
	PKCS12_free(p12);
	/* Failed parse attempts leave entries in OpenSSL's error queue. */
	ERR_clear_error();
	/* A PFX that opens but yields no key or no certificate is refused as well. */
	if (!parsed || !key || !cert)
	{
		EVP_PKEY_free(key);
		X509_free(cert);
		sk_X509_pop_free(chain, X509_free);
		fz_throw(ctx, FZ_ERROR_GENERIC, "cannot open the PFX file %s with this password", path);
	}

	fz_var(self);
	/* Until the struct exists nothing owns key, cert and chain, so a failed allocation frees them
	   here. */
	fz_try(ctx)
		self = fz_malloc_struct(ctx, pkcs7_signer);
	fz_catch(ctx)
	{
		EVP_PKEY_free(key);
		X509_free(cert);
		sk_X509_pop_free(chain, X509_free);
		fz_rethrow(ctx);
	}
	self->base.keep = pkcs7_keep;
	self->base.drop = pkcs7_drop;
	self->base.get_signing_name = pkcs7_signing_name;
	self->base.max_digest_size = pkcs7_max_digest_size;
	self->base.create_digest = pkcs7_create_digest;
	/* The single reference belongs to the caller, who releases it through base.drop. */
	self->refs = 1;
	self->key = key;
	self->cert = cert;
	self->chain = chain;
	return &self->base;
}

static PKCS7 *parse_pkcs7(const unsigned char *signature, size_t length)
{
	const unsigned char *cursor = signature;
	return length <= LONG_MAX ? d2i_PKCS7(NULL, &cursor, (long)length) : NULL;
}

/* Returns the first signer's certificate, borrowed from p7 and valid only while p7 lives. Only the
   stack is freed. The error queue is cleared because PKCS7_get0_signers fails when no certificate
   matches. */
static X509 *signer_certificate(PKCS7 *p7)
{
	STACK_OF(X509) * signers;
	X509 *cert = NULL;

	if (!PKCS7_type_is_signed(p7))
		return NULL;
	signers = PKCS7_get0_signers(p7, NULL, 0);
	if (signers && sk_X509_num(signers) > 0)
		cert = sk_X509_value(signers, 0);
	sk_X509_free(signers);
	ERR_clear_error();
	return cert;
}

pdf_signature_error pkcs7_check_certificate(const unsigned char *signature, size_t length)
{
	PKCS7 *p7 = parse_pkcs7(signature, length);
	/* result advances stage by stage (no signatures, then no certificate, then unknown), so each
	   goto done reports the stage it reached. */
	pdf_signature_error result = PDF_SIGNATURE_ERROR_NO_SIGNATURES;
	X509_STORE *store = NULL;
	X509_STORE_CTX *check = NULL;
	X509 *cert;

	if (!p7 || !PKCS7_type_is_signed(p7) || sk_PKCS7_SIGNER_INFO_num(PKCS7_get_signer_info(p7)) <= 0)
		goto done;
	result = PDF_SIGNATURE_ERROR_NO_CERTIFICATE;
	cert = signer_certificate(p7);
	if (!cert)
		goto done;
	result = PDF_SIGNATURE_ERROR_UNKNOWN;
	store = X509_STORE_new();
	check = X509_STORE_CTX_new();
	/* The system's default trust paths supply the roots, and the blob's own certificates serve as
	   untrusted intermediates. */
	if (!store || !check || !X509_STORE_set_default_paths(store) ||
		!X509_STORE_CTX_init(check, store, cert, p7->d.sign->cert))
		goto done;
	/* Any purpose is accepted, so the certificate's key usage does not fail the chain. */
	X509_STORE_CTX_set_purpose(check, X509_PURPOSE_ANY);
	if (X509_verify_cert(check) > 0)
		result = PDF_SIGNATURE_ERROR_OKAY;
	else
		switch (X509_STORE_CTX_get_error(check))
		{
		case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT: result = PDF_SIGNATURE_ERROR_SELF_SIGNED; break;
		case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN: result = PDF_SIGNATURE_ERROR_SELF_SIGNED_IN_CHAIN; break;
		default: result = PDF_SIGNATURE_ERROR_NOT_TRUSTED; break;
		}
done:
	X509_STORE_CTX_free(check);
	X509_STORE_free(store);
	PKCS7_free(p7);
	ERR_clear_error();
	return result;
}

/* 1 when every signer's digest is at least as strong as SHA-1: a signature
 * over an MD5 digest says little about the bytes, since other bytes with
 * the same digest can be made. */
static int digests_strong_enough(PKCS7 *p7)
{
	/* An unknown digest OID maps to NID_undef and fails the check. An empty signer list passes,
	   but both callers require at least one signer first. */
	STACK_OF(PKCS7_SIGNER_INFO) *infos = PKCS7_get_signer_info(p7);
	int i;

	for (i = 0; i < sk_PKCS7_SIGNER_INFO_num(infos); i++)
	{
		X509_ALGOR *digest = NULL;
		const EVP_MD *md;

		PKCS7_SIGNER_INFO_get0_algs(sk_PKCS7_SIGNER_INFO_value(infos, i), NULL, &digest, NULL);
		md = digest ? EVP_get_digestbyobj(digest->algorithm) : NULL;
		switch (md ? EVP_MD_get_type(md) : NID_undef)
		{
		case NID_sha1:
		case NID_ripemd160:
		case NID_sm3:
		case NID_sha224:
		case NID_sha256:
		case NID_sha384:
		case NID_sha512:
		case NID_sha512_224:
		case NID_sha512_256:
		case NID_sha3_224:
		case NID_sha3_256:
		case NID_sha3_384:
		case NID_sha3_512: break;
		default: return 0;
		}
	}
	return 1;
}

pdf_signature_error pkcs7_check_digest(fz_context *ctx, fz_stream *in, const unsigned char *signature, size_t length)
{
	PKCS7 *p7 = parse_pkcs7(signature, length);
	pdf_signature_error result = PDF_SIGNATURE_ERROR_NO_SIGNATURES;
	BIO *data = NULL;

	if (p7 && PKCS7_type_is_signed(p7) && sk_PKCS7_SIGNER_INFO_num(PKCS7_get_signer_info(p7)) > 0)
	{
		result = PDF_SIGNATURE_ERROR_DIGEST_FAILURE;
		if (digests_strong_enough(p7))
		{
			fz_try(ctx)
				data = stream_to_bio(ctx, in);
			fz_catch(ctx)
			{
				PKCS7_free(p7);
				fz_rethrow(ctx);
			}
			/* PKCS7_verify copies a memory BIO into one of its own, which
			 * OpenSSL 3.0 leaks when the signature's digests cannot be set
			 * up; read the content through a buffer BIO instead. */
			if (data)
				data = BIO_push(BIO_new(BIO_f_buffer()), data);
			/* PKCS7_NOVERIFY skips the chain, which pkcs7_check_certificate judges. This call
			   checks only that each signature matches the content. */
			if (data && PKCS7_verify(p7, NULL, NULL, data, NULL, PKCS7_NOVERIFY | PKCS7_BINARY) == 1)
				result = PDF_SIGNATURE_ERROR_OKAY;
		}
	}
	/* BIO_free_all frees both the buffer BIO and the memory BIO under it. Null does nothing. */
	BIO_free_all(data);
	PKCS7_free(p7);
	ERR_clear_error();
	return result;
}

int pkcs7_signatory(const unsigned char *signature, size_t length, char *text, size_t size)
{
	static const struct
	{
		const char *label;
		int nid;
	} parts[] = {
		{ "CN=", NID_commonName },
		{ ", O=", NID_organizationName },
		{ ", OU=", NID_organizationalUnitName },
		{ ", emailAddress=", NID_pkcs9_emailAddress },
		{ ", C=", NID_countryName },
	};
	PKCS7 *p7 = parse_pkcs7(signature, length);
	X509 *cert = p7 ? signer_certificate(p7) : NULL;
	size_t i;

	if (cert)
	{
		const X509_NAME *subject = X509_get_subject_name(cert);
		text[0] = 0;
		for (i = 0; i < sizeof parts / sizeof parts[0]; i++)
		{
			int index = X509_NAME_get_index_by_NID(subject, parts[i].nid, -1);
			unsigned char *utf8 = NULL;

			/* The label is appended even when the attribute is missing; for example, with no O,
			   the text reads "CN=x, O=, OU=...". fz_strlcat truncates at size. */
			fz_strlcat(text, parts[i].label, size);
			if (index >= 0 &&
				ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index))) >= 0)
				fz_strlcat(text, (const char *)utf8, size);
			OPENSSL_free(utf8);
		}
	}
	PKCS7_free(p7);
	ERR_clear_error();
	return cert != NULL;
}

/* OpenSSL's one-line print of a name ("C=CN, O=..., CN=..."), bytes above
 * 127 as "\xHH"; at most size - 1 bytes. Returns the bytes kept. */
static int print_name(const X509_NAME *name, char *text, size_t size)
{
	BIO *bio = BIO_new(BIO_s_mem());
	char *printed;
	long length;
	size_t kept = 0;

	/* Flag 0 selects OpenSSL's old one-line format. */
	if (bio && X509_NAME_print(bio, name, 0) == 1)
	{
		length = BIO_get_mem_data(bio, &printed);
		kept = length > 0 ? (size_t)length : 0;
		if (kept > size - 1)
			kept = size - 1;
		memcpy(text, printed, kept);
	}
	/* The terminator is written even when printing fails, which leaves an empty string. */
	text[kept] = 0;
	BIO_free(bio);
	return (int)kept;
}

/* "\x" and two hexadecimal digits become that byte, in place. */
static int unescape_hex_name(char *text)
{
	/* The output is never longer than the input (four bytes become one), so rewriting in place is
	   possible. For example, "\xC3\xA9" becomes the two bytes 0xC3 0xA9. */
	char *in = text, *out = text;

	while (*in)
	{
		if (in[0] == '\\' && in[1] == 'x' && hex_digit_value(in[2]) >= 0 && hex_digit_value(in[3]) >= 0)
		{
			*out++ = (char)(hex_digit_value(in[2]) * 16 + hex_digit_value(in[3]));
			in += 4;
		}
		else
			*out++ = *in++;
	}
	*out = 0;
	return (int)(out - text);
}

/* A negative length copies nothing. Data is cut at size, and no terminator is added. */
static int copy_bounded(void *field, size_t size, const unsigned char *data, int length)
{
	size_t kept = length > 0 ? (size_t)length : 0;
	if (kept > size)
		kept = size;
	memcpy(field, data, kept);
	return (int)kept;
}

static void copy_serial(const ASN1_INTEGER *serial, pkcs7_cert_info *out)
{
	int64_t value;
	int32_t small;

	/* A serial of up to four content bytes that fits int32 is stored as a native int32: serial
	   0x0102 is stored as 258 with length 4. Any other serial keeps its raw content bytes, cut to
	   the field's size. */
	if (ASN1_STRING_length(serial) <= 4 && ASN1_INTEGER_get_int64(&value, serial) == 1 && value >= INT32_MIN &&
		value <= INT32_MAX)
	{
		small = (int32_t)value;
		memcpy(out->serial, &small, sizeof small);
		out->serial_length = sizeof small;
	}
	else
		out->serial_length =
			copy_bounded(out->serial, sizeof out->serial, ASN1_STRING_get0_data(serial), ASN1_STRING_length(serial));
}

static void copy_time(char field[24], const ASN1_TIME *time)
{
	/* The field is zeroed first, so a time shorter than 24 bytes ends in NUL. */
	memset(field, 0, 24);
	copy_bounded(field, 24, ASN1_STRING_get0_data(time), ASN1_STRING_length(time));
}

static void copy_certificate(X509 *cert, pkcs7_cert_info *out)
{
	const ASN1_BIT_STRING *signature;
	const ASN1_BIT_STRING *key_bits = X509_get0_pubkey_bitstr(cert);

	/* X509_get_version gives 0 for v1, so stored versions run 1 to 3. */
	out->version = (int)X509_get_version(cert) + 1;
	copy_serial(X509_get0_serialNumber(cert), out);
	/* sig_alg is written only for sha1WithRSA. Otherwise it keeps its previous contents. */
	if (X509_get_signature_nid(cert) == NID_sha1WithRSAEncryption)
		fz_strlcpy(out->sig_alg, "1.2.840.113549.1.1.5", sizeof out->sig_alg);
	out->issuer_length = print_name(X509_get_issuer_name(cert), out->issuer, sizeof out->issuer);
	print_name(X509_get_subject_name(cert), out->subject, sizeof out->subject);
	/* The issuer keeps the \xHH escapes, while the subject is unescaped, and its length counts the
	   unescaped bytes. */
	out->subject_length = unescape_hex_name(out->subject);
	copy_time(out->not_before, X509_get0_notBefore(cert));
	copy_time(out->not_after, X509_get0_notAfter(cert));
	out->public_key_length =
		key_bits ? copy_bounded(out->public_key, sizeof out->public_key, key_bits->data, key_bits->length) : 0;
	X509_get0_signature(&signature, NULL, cert);
	out->signature_length =
		signature ? copy_bounded(out->signature, sizeof out->signature, signature->data, signature->length) : 0;
}

/* Each certificate overwrites the same fields, so those each copy writes end up holding the last
   certificate's values. A blob that does not parse, or is neither signed nor signed-and-enveloped,
   leaves out untouched. */
void pkcs7_get_cert_info(const unsigned char *signature, int length, pkcs7_cert_info *out)
{
	PKCS7 *p7;
	STACK_OF(X509) *certs = NULL;
	int i;

	if (!signature || length < 0)
		return;
	p7 = parse_pkcs7(signature, (size_t)length);
	if (p7 && PKCS7_type_is_signed(p7))
		certs = p7->d.sign->cert;
	else if (p7 && PKCS7_type_is_signedAndEnveloped(p7))
		certs = p7->d.signed_and_enveloped->cert;
	for (i = 0; i < sk_X509_num(certs); i++)
		copy_certificate(sk_X509_value(certs, i), out);
	PKCS7_free(p7);
	ERR_clear_error();
}
