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

/* The DER form of an SM2 signature given as r || s. */
static unsigned char *der_of_raw(const cursor *raw, size_t *length)
{
	ECDSA_SIG *sig = ECDSA_SIG_new();
	BIGNUM *r = BN_bin2bn(raw->p, SM2_COORDINATE, NULL), *s = BN_bin2bn(raw->p + SM2_COORDINATE, SM2_COORDINATE, NULL);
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

int seal_value_verifies(const unsigned char *value, size_t length)
{
	seal_parts parts;
	const unsigned char *p;
	X509 *cert = NULL;
	EVP_MD_CTX *md = NULL;
	EVP_PKEY_CTX *pkey_ctx = NULL;
	unsigned char *raw_der = NULL;
	const unsigned char *signature;
	size_t signature_length;
	int ok = 0;

	if (!value || !read_parts(value, length, &parts))
		return 0;
	p = parts.cert.p;
	cert = d2i_X509(NULL, &p, (long)parts.cert.left);
	if (parts.value.p[0] == TAG_SEQUENCE)
	{
		signature = parts.value.p;
		signature_length = parts.value.left;
	}
	else if (parts.value.left == 2 * SM2_COORDINATE)
		signature = raw_der = der_of_raw(&parts.value, &signature_length);
	else
		signature = NULL;
	if (cert && signature && X509_get0_pubkey(cert) && (md = EVP_MD_CTX_new()) != NULL &&
		(pkey_ctx = EVP_PKEY_CTX_new(X509_get0_pubkey(cert), NULL)) != NULL &&
		EVP_PKEY_CTX_set1_id(pkey_ctx, SM2_DEFAULT_IDENTIFIER, SM2_DEFAULT_IDENTIFIER_LENGTH) > 0)
	{
		EVP_MD_CTX_set_pkey_ctx(md, pkey_ctx);
		ok = EVP_DigestVerifyInit(md, NULL, EVP_sm3(), NULL, X509_get0_pubkey(cert)) == 1 &&
			EVP_DigestVerify(md, signature, signature_length, parts.tbs_whole.p, parts.tbs_whole.left) == 1;
	}
	EVP_MD_CTX_free(md);
	EVP_PKEY_CTX_free(pkey_ctx);
	X509_free(cert);
	OPENSSL_free(raw_der);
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
