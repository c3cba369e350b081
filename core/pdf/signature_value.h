/* Whether a signature dictionary's value is a signature over the bytes its
 * ranges give, as far as that needs no trust: the value verifies with the
 * key of the certificate it carries. Which certificates to trust is the
 * caller's question, asked through its own verification. */
#ifndef QEL_SIGNATURE_VALUE_H
#define QEL_SIGNATURE_VALUE_H

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

/* 1 when /Contents verifies over the ranges: a seal signature (SM2 with
 * SM3, its signed digest that of the ranges with or without the Z value),
 * a detached PKCS#7 or CMS signature (RSA, ECDSA), or for a document time
 * stamp a token that verifies and whose message imprint is the digest of
 * the ranges. 0 for anything else, a value of another form included.
 * Throws when the file cannot be read. */
int signature_value_verifies(fz_context *ctx, pdf_document *doc, pdf_obj *value, const fz_range ranges[2]);

#endif
