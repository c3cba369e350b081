/* Encrypted PDFs for the tests, written by MuPDF, and password
 * authentication on a document the core opened; kept in C so that no C++
 * frame lies between MuPDF's fz_try and fz_throw. */
#ifndef QEL_PDF_ENCRYPTED_FIXTURE_H
#define QEL_PDF_ENCRYPTED_FIXTURE_H

#include <mupdf/fitz.h>

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One per revision of the standard security handler: 2, 3, 4 and 6. */
enum fixture_cipher
{
	FIXTURE_RC4_40,
	FIXTURE_RC4_128,
	FIXTURE_AES_128,
	FIXTURE_AES_256,
};

/* A malloc'd copy of the PDF encrypted with the cipher and passwords, or null. */
unsigned char *encrypt_fixture_pdf(const unsigned char *pdf, size_t length, enum fixture_cipher cipher,
	const char *user_password, const char *owner_password, size_t *out_length);

/* fz_authenticate_password: non-zero when the password opens the document. */
int fixture_authenticate(fz_context *ctx, fz_document *doc, const char *password);

#ifdef __cplusplus
}
#endif

#endif
