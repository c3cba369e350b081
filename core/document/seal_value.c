#include "seal_value.h"
#include "seal/der/der_header.h"
#include "sm3/sm3.h"

#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string.h>

enum
{
	TAG_INTEGER = 0x02,
	TAG_BIT_STRING = 0x03,
	TAG_OCTET_STRING = 0x04,
	TAG_SEQUENCE = 0x30,
	CONSTRUCTED = 0x20,
	SM2_COORDINATE = 32,
};

typedef struct cursor
{
	const unsigned char *p;
	size_t left;
} cursor;

/* The next element's header and content; 0 when there is none whole. */
static int next_element(cursor *c, der_header *h, cursor *content)
{
	if (!der_read_header(c->p, c->left, h, NULL))
		return 0;
	content->p = c->p + (h->total_length - h->content_length);
	content->left = h->content_length;
	c->p += h->total_length;
	c->left -= h->total_length;
	return 1;
}

/* The parts of a seal signature its signature covers and is checked with. */
typedef struct seal_parts
{
	cursor tbs_whole; /* the TBS_Sign element, header included */
	cursor cert;      /* the certificate's DER */
	cursor value;     /* the signature BIT STRING's content after its unused-bits byte */
} seal_parts;

/* The 2014 form: TBS_Sign, the certificate, the algorithm, the signature.
 * The older one: TBS_Sign holding the certificate and the algorithm after
 * its property text, then the signature. */
static int read_parts(const unsigned char *data, size_t length, seal_parts *out)
{
	cursor whole = { data, length }, signature, tbs, field, next;
	der_header h;
	unsigned char after_tbs;
	int i;

	if (!next_element(&whole, &h, &signature) || h.tag != TAG_SEQUENCE)
		return 0;
	out->tbs_whole.p = signature.p;
	if (!next_element(&signature, &h, &tbs) || h.tag != TAG_SEQUENCE)
		return 0;
	out->tbs_whole.left = h.total_length;
	if (!next_element(&signature, &h, &next))
		return 0;
	after_tbs = h.tag;
	if (after_tbs == TAG_OCTET_STRING)
	{
		out->cert = next;
		if (!next_element(&signature, &h, &field) || !next_element(&signature, &h, &next))
			return 0;
		after_tbs = h.tag;
	}
	else
		for (i = 0; i < 6; i++)
			if (!next_element(&tbs, &h, &out->cert) || (i == 5 && h.tag != TAG_OCTET_STRING))
				return 0;
	if (after_tbs != TAG_BIT_STRING || next.left < 2 || next.p[0] != 0)
		return 0;
	out->value.p = next.p + 1;
	out->value.left = next.left - 1;
	return 1;
}

/* The DER OpenSSL reads of the SM2 signature r, s. */
static unsigned char *der_of(cursor r_bytes, cursor s_bytes, size_t *length)
{
	ECDSA_SIG *sig = ECDSA_SIG_new();
	BIGNUM *r = BN_bin2bn(r_bytes.p, (int)r_bytes.left, NULL), *s = BN_bin2bn(s_bytes.p, (int)s_bytes.left, NULL);
	unsigned char *der = NULL;
	int n = -1;

	if (sig && r && s && ECDSA_SIG_set0(sig, r, s))
	{
		r = s = NULL;
		n = i2d_ECDSA_SIG(sig, &der);
	}
	BN_free(r);
	BN_free(s);
	ECDSA_SIG_free(sig);
	*length = n > 0 ? (size_t)n : 0;
	return n > 0 ? der : NULL;
}

/* The next INTEGER of a signature: not negative, and at most 32 bytes
 * after the zero bytes before it. */
static int next_number(cursor *c, cursor *number)
{
	der_header h;

	if (!next_element(c, &h, number) || h.tag != TAG_INTEGER || number->left == 0 || number->p[0] & 0x80)
		return 0;
	while (number->left > 1 && number->p[0] == 0)
	{
		number->p++;
		number->left--;
	}
	return number->left <= SM2_COORDINATE;
}

/* Keys write r and s 32 bytes long, leading zero bytes kept, which DER
 * does not allow and OpenSSL refuses: the signature is read as they write
 * it and handed to OpenSSL in DER. */
static unsigned char *signature_der(const unsigned char *signature, size_t length, size_t *der_length)
{
	cursor whole = { signature, length }, numbers, r, s;
	der_header h;

	if (length == 2 * SM2_COORDINATE && signature[0] != TAG_SEQUENCE)
	{
		r = (cursor){ signature, SM2_COORDINATE };
		s = (cursor){ signature + SM2_COORDINATE, SM2_COORDINATE };
		return der_of(r, s, der_length);
	}
	if (!next_element(&whole, &h, &numbers) || h.tag != TAG_SEQUENCE || whole.left != 0 || !next_number(&numbers, &r) ||
		!next_number(&numbers, &s) || numbers.left != 0)
		return NULL;
	return der_of(r, s, der_length);
}

int seal_sm2_verifies(EVP_PKEY *key, const unsigned char *message, size_t message_length,
	const unsigned char *signature, size_t signature_length)
{
	EVP_MD_CTX *md = EVP_MD_CTX_new();
	EVP_PKEY_CTX *pkey_ctx = key ? EVP_PKEY_CTX_new(key, NULL) : NULL;
	size_t der_length = 0;
	unsigned char *der = signature ? signature_der(signature, signature_length, &der_length) : NULL;
	int ok = 0;

	if (der && md && pkey_ctx &&
		EVP_PKEY_CTX_set1_id(pkey_ctx, SM2_DEFAULT_IDENTIFIER, SM2_DEFAULT_IDENTIFIER_LENGTH) > 0)
	{
		EVP_MD_CTX_set_pkey_ctx(md, pkey_ctx);
		ok = EVP_DigestVerifyInit(md, NULL, EVP_sm3(), NULL, key) == 1 &&
			EVP_DigestVerify(md, der, der_length, message, message_length) == 1;
	}
	EVP_MD_CTX_free(md);
	EVP_PKEY_CTX_free(pkey_ctx);
	OPENSSL_free(der);
	return ok;
}

int seal_value_verifies(const unsigned char *value, size_t length)
{
	seal_parts parts;
	const unsigned char *p;
	X509 *cert;
	int ok;

	if (!value || !read_parts(value, length, &parts))
		return 0;
	p = parts.cert.p;
	cert = d2i_X509(NULL, &p, (long)parts.cert.left);
	ok = cert &&
		seal_sm2_verifies(X509_get0_pubkey(cert), parts.tbs_whole.p, parts.tbs_whole.left, parts.value.p,
			parts.value.left);
	X509_free(cert);
	return ok;
}

int seal_value_digest(const unsigned char *value, size_t length, unsigned char digest[32])
{
	cursor whole = { value, length }, signature, tbs, field;
	der_header h;

	/* Bytes after the signature are no reason to stop reading it: they would
	 * hide the digest it signed. */
	if (!value || !next_element(&whole, &h, &signature) || h.tag != TAG_SEQUENCE ||
		!next_element(&signature, &h, &tbs) || h.tag != TAG_SEQUENCE)
		return 0;
	if (!next_element(&tbs, &h, &field) || h.tag != TAG_INTEGER || !next_element(&tbs, &h, &field) ||
		h.tag != TAG_SEQUENCE || !next_element(&tbs, &h, &field) || (h.tag & CONSTRUCTED) ||
		!next_element(&tbs, &h, &field) || h.tag != TAG_BIT_STRING || field.left == 0 || field.p[0] != 0)
		return 0;
	/* The BIT STRING's unused-bits byte, then the digest, maybe after zero
	 * bytes that pad it. */
	field.p++;
	field.left--;
	while (field.left > 32 && field.p[0] == 0)
	{
		field.p++;
		field.left--;
	}
	if (field.left != 32)
		return 0;
	memcpy(digest, field.p, 32);
	return 1;
}
