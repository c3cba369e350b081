/* PKCS#7 detached SHA-1 signatures with OpenSSL 3: a signer read from a
 * PFX file, the checks verification makes, and the certificates of a blob. */
#ifndef QEL_PKCS7_OPENSSL_H
#define QEL_PKCS7_OPENSSL_H

#include "core/include/pkcs7_cert_info.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

/* Throws when the file cannot be read or the password does not open it. */
pdf_pkcs7_signer *pkcs7_read_pfx(fz_context *ctx, const char *path, const char *password);

/* MuPDF's codes: the signer's chain checked against the system's roots. */
pdf_signature_error pkcs7_check_certificate(const unsigned char *signature, size_t length);

/* PKCS7_verify of the detached content read from the stream; a digest
 * weaker than SHA-1 is a digest failure. */
pdf_signature_error pkcs7_check_digest(fz_context *ctx, fz_stream *in, const unsigned char *signature, size_t length);

/* "CN=cn, O=o, OU=ou, emailAddress=email, C=c" of the signer's certificate,
 * each label always written, at most size - 1 bytes; 0 when there is none. */
int pkcs7_signatory(const unsigned char *signature, size_t length, char *text, size_t size);

/* Fills out from each certificate of the blob in turn. */
void pkcs7_get_cert_info(const unsigned char *signature, int length, pkcs7_cert_info *out);

#endif
