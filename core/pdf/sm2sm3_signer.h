/* The "SM2SM3-QEL" signer: MuPDF's signer interface over a caller's
 * signer_params. The digest is SM3 with the SM2 Z value of the signer's key
 * over the signed byte ranges; the signature comes from slot 2. */
#ifndef QEL_SM2SM3_SIGNER_H
#define QEL_SM2SM3_SIGNER_H

#include "core/document/core_running_digest.h"
#include "core/include/signer_params.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

/* A new signer holding a copy of params; the caller drops it. */
pdf_pkcs7_signer *sm2sm3_new_signer(fz_context *ctx, const signer_params *params);

/* 1 with the key slot 6 gave when the signer reserved its room, for an
 * "SM2SM3-QEL" signer that did; else 0. */
int sm2sm3_signer_key(pdf_pkcs7_signer *signer, unsigned char key[SM2_PUBLIC_KEY_LENGTH]);

/* While a save writes field's signature: the signer takes its digest from
 * running (over the ranges of the field's /V /ByteRange) when running was
 * made for the key slot 6 gives then. Null, null ends it. Nothing for
 * signers of other kinds. */
void sm2sm3_signer_hash_with(pdf_pkcs7_signer *signer, core_running_digest *running, pdf_obj *field);

/* The field's /V /ByteRange when it is [0 a b c] with a <= b, the one gap
 * that MuPDF leaves for /Contents: 1 and ranges filled, else 0. */
int sm2sm3_field_ranges(fz_context *ctx, pdf_obj *field, int64_t ranges[4]);

/* Whether the signer's last signature is the one a saved file holds: 1 when
 * it was made over exactly these byte ranges and contents (a /Contents
 * string) is that signature padded with zeros; 0 when not; -1 for a signer
 * of another kind. */
int sm2sm3_signer_made(pdf_pkcs7_signer *signer, const int64_t ranges[4], const unsigned char *contents, size_t length);

/* 0 when slot 3 accepts the signature over the stream's digest, with the
 * key from slot 4 (Z value when use_z), else 7. */
int sm2sm3_check_digest(fz_context *ctx, const signer_params *params, fz_stream *in, const unsigned char *signature,
	int length, int use_z);

#endif
