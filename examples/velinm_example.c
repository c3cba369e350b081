/* Opens documents through libdllVelinM.so and prints what it finds. Without
 * arguments it uses a small PDF built in memory, signs it with a software
 * SM2 key, saves it to a temporary file and verifies the signature. */
#include "dllVelinM.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* A two-page PDF with a correct cross-reference table. */
static char *build_default_pdf(int *length)
{
	/* Written in order as objects 1 to 4: the catalog points at the page tree, which lists the two
	   pages. */
	static const char *objects[] = {
		"<< /Type /Catalog /Pages 2 0 R >>",
		"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
		"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.2756 841.8898] >>",
		"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.2756 841.8898] >>",
	};
	enum
	{
		COUNT = sizeof objects / sizeof objects[0]
	};
	/* Byte position of each object, needed for the cross-reference table. */
	long offsets[COUNT];
	size_t capacity = 2048;
	char *pdf = malloc(capacity);
	int n, i;

	if (!pdf)
		return NULL;
	n = snprintf(pdf, capacity, "%%PDF-1.7\n");
	for (i = 0; i < COUNT; i++)
	{
		/* Each object starts where the text so far ends: the first at 9, the length of the header
		   line. */
		offsets[i] = n;
		n += snprintf(pdf + n, capacity - (size_t)n, "%d 0 obj\n%s\nendobj\n", i + 1, objects[i]);
	}
	long xref = n;
	/* Entry 0 is the free head with generation 65535, so the table holds COUNT + 1 = 5 entries. */
	n += snprintf(pdf + n, capacity - (size_t)n, "xref\n0 %d\n0000000000 65535 f \n", COUNT + 1);
	for (i = 0; i < COUNT; i++)
		n += snprintf(pdf + n, capacity - (size_t)n, "%010ld 00000 n \n", offsets[i]);
	/* startxref gives the table's offset; "%%%%" prints as "%%", ending the file with %%EOF. */
	n += snprintf(pdf + n, capacity - (size_t)n, "trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%ld\n%%%%EOF\n",
		COUNT + 1, xref);
	*length = n;
	return pdf;
}

/* The signer: an SM2 key made with OpenSSL. Its signatures are plain DER
 * SM2 values, so the key inside a signature is simply this key. */
static const char subject[] = "cn=Example Signer,o=Example,c=CN";

static unsigned char *malloc_copy(const void *data, size_t length)
{
	unsigned char *copy = malloc(length);
	if (copy)
		memcpy(copy, data, length);
	return copy;
}

static int public_key(EVP_PKEY *key, unsigned char **out, int *length)
{
	/* 65 bytes holds an uncompressed point: a leading 0x04 and two 32-byte coordinates. A key of
	   any other size is refused. */
	unsigned char point[65];
	size_t n = 0;

	if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &n) != 1 ||
		n != sizeof point)
		return 0;
	*out = malloc_copy(point, n);
	*length = *out ? (int)n : 0;
	return *out != NULL;
}

/* Accepts any non-empty signature; no certificate is examined. */
static int check_certificate(void *key, const unsigned char *signature, int length)
{
	(void)key, (void)signature;
	return length > 0;
}

static int sign_digest(void *key, const char *serial, const char *pin, const unsigned char *digest, int digest_length,
	const char *text, unsigned char **signature, int *signature_length)
{
	EVP_PKEY_CTX *ctx;
	unsigned char value[80];
	size_t n = sizeof value;
	int ok;

	(void)serial, (void)pin, (void)text;
	/* With neither digest nor output this is the core's length probe, answered with the buffer
	   size, not a real signature. */
	if (!digest && !signature)
	{
		*signature_length = sizeof value; /* an SM2 DER value is at most 72 bytes */
		return 1;
	}
	ctx = EVP_PKEY_CTX_new(key, NULL);
	/* The digest is signed as given, and n becomes the value's real length; the context is freed
	   on success and failure alike. */
	ok = ctx && EVP_PKEY_sign_init(ctx) == 1 && EVP_PKEY_sign(ctx, value, &n, digest, (size_t)digest_length) == 1;
	EVP_PKEY_CTX_free(ctx);
	*signature = ok ? malloc_copy(value, n) : NULL;
	*signature_length = *signature ? (int)n : 0;
	return *signature != NULL;
}

static int verify_digest(void *key, const char *serial, const unsigned char *digest, int digest_length,
	const unsigned char *signature, int signature_length)
{
	EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(key, NULL);
	int ok = ctx && EVP_PKEY_verify_init(ctx) == 1 &&
		EVP_PKEY_verify(ctx, signature, (size_t)signature_length, digest, (size_t)digest_length) == 1;

	(void)serial;
	EVP_PKEY_CTX_free(ctx);
	return ok;
}

static int key_from_signature(void *key, const unsigned char *signature, int length, unsigned char **out,
	int *out_length)
{
	(void)signature, (void)length;
	return public_key(key, out, out_length);
}

/* The returned length leaves out the terminating null that was copied. */
static int subject_from_signature(void *key, const unsigned char *signature, int length, char **out, int *out_length)
{
	(void)key, (void)signature, (void)length;
	*out = (char *)malloc_copy(subject, sizeof subject);
	*out_length = *out ? (int)strlen(subject) : 0;
	return *out != NULL;
}

static int signer_key(void *key, const char *serial, unsigned char **out, int *length)
{
	(void)serial;
	return public_key(key, out, length);
}

static int signer_subject(void *key, const char *serial, char **out, int *length)
{
	(void)key, (void)serial;
	*out = (char *)malloc_copy(subject, sizeof subject);
	*length = *out ? (int)sizeof subject : 0;
	return *out != NULL;
}

static signer_params software_signer(EVP_PKEY *key)
{
	signer_params params;

	/* Zeroing leaves every callback not set below null and the text fields terminated. */
	memset(&params, 0, sizeof params);
	params.user_data = key;
	strcpy(params.key_serial, "EXAMPLE");
	strcpy(params.usage, SIGNER_USAGE_ALL_FILE);
	params.check_certificate = check_certificate;
	params.sign_digest = sign_digest;
	params.verify_digest = verify_digest;
	params.key_from_signature = key_from_signature;
	params.subject_from_signature = subject_from_signature;
	params.signer_key = signer_key;
	params.signer_subject = signer_subject;
	return params;
}

/* Signs the open PDF on page 1, saves it to a temporary file (which the
 * library reopens) and verifies the signature there. */
static int sign_and_verify(core_session *session)
{
	/* A fresh SM2 key each run, so the signature is checked against this key only. */
	EVP_PKEY *key = EVP_PKEY_Q_keygen(NULL, NULL, "SM2");
	/* mkstemp replaces the Xs and creates the file; it is closed at once because the library saves
	   by path. */
	char path[] = "/tmp/velinm-example-XXXXXX";
	velinm_rect box = { 72, 72, 216, 216 };
	verify_result result;
	signer_params params;
	int fd, failed = 1;

	if (!key || (fd = mkstemp(path)) < 0)
	{
		EVP_PKEY_free(key);
		fprintf(stderr, "cannot make the software signer\n");
		return 1;
	}
	close(fd);
	params = software_signer(key);
	/* Signs page 1 in the box from 72 to 216 under the field "Signature1"; each step runs only
	   when the one before succeeded. */
	if (dllVelinMSignDo(session, SIGNER_METHOD_SM2SM3, &params, NULL, 1, box, "Signature1", NULL) != 0)
		fprintf(stderr, "signing failed\n");
	else if (dllVelinMSave(session, path) != 1)
		fprintf(stderr, "saving the signed file failed\n");
	else if (dllVelinMSignVerify(session, SIGNER_METHOD_SM2SM3, &params, "Signature1", &result) != 0)
		fprintf(stderr, "verification could not be carried out\n");
	else
	{
		printf("signed %s: signer %s, signed at %s, certificate %d, digest %d, changed %d\n", path, result.cn, result.m,
			result.cert_result, result.digest_result, result.changed);
		/* Succeeds only when certificate, digest and change results are all zero. */
		failed = result.cert_result != 0 || result.digest_result != 0 || result.changed != 0;
	}
	/* The temporary file is removed whatever the outcome. */
	unlink(path);
	EVP_PKEY_free(key);
	return failed;
}

static void report(core_session *session, const char *name)
{
	int pages = dllVelinMPageCount(session);

	/* A negative page count marks a document that could not be opened. */
	if (pages < 0)
		printf("%s: cannot be opened\n", name);
	else
		printf("%s: %d page%s\n", name, pages, pages == 1 ? "" : "s");
}

int main(int argc, char **argv)
{
	core_session *session = dllVelinMInit();
	int status = 0;
	int i;

	if (!session)
	{
		fprintf(stderr, "cannot start the document library\n");
		return 1;
	}
	/* Without arguments the built-in sample is used; if it did not open, || skips signing and the
	   status is 1. */
	if (argc < 2)
	{
		int length = 0;
		char *pdf = build_default_pdf(&length);
		dllVelinMOpenOn(session, (const unsigned char *)pdf, length);
		report(session, "built-in sample");
		status = dllVelinMPageCount(session) < 0 || sign_and_verify(session);
		free(pdf);
	}
	/* Each argument is opened in turn on the same session, and any that fails to open sets the
	   status to 1. */
	for (i = 1; i < argc; i++)
	{
		dllVelinMOpen(session, argv[i]);
		report(session, argv[i]);
		if (dllVelinMPageCount(session) < 0)
			status = 1;
	}
	/* Exit takes the session's address, after the open document is closed. */
	dllVelinMClose(session);
	dllVelinMExit(&session);
	return status;
}
