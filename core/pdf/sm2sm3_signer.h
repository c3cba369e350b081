/* The "SM2SM3-QEL" signer: MuPDF's signer interface over a caller's
 * signer_params. The digest is SM3 with the SM2 Z value of the signer's key
 * over the signed byte ranges; the signature comes from slot 2. */
#ifndef QEL_SM2SM3_SIGNER_H
#define QEL_SM2SM3_SIGNER_H

#include "signer_params.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

/* A new signer holding a copy of params; the caller drops it. */
pdf_pkcs7_signer *sm2sm3_new_signer(fz_context *ctx, const signer_params *params);

/* 0 when slot 3 accepts the signature over the stream's digest, with the
 * key from slot 4 (Z value when use_z), else 7. */
int sm2sm3_check_digest(fz_context *ctx, const signer_params *params, fz_stream *in,
	const unsigned char *signature, int length, int use_z);

#endif
