/* The save as MuPDF writes it on its own (pdf_save_document into an empty
 * file), after the same sign call the core makes: the reference the core's
 * own file output must match byte for byte. */
#ifndef QEL_STOCK_SAVE_H
#define QEL_STOCK_SAVE_H

#include "core/include/signer_params.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the PDF at in, signs field "Signature1" on the first page at
 * 100,100-200,200 with params when given, saves into the empty file out.
 * 0 on success. */
int stock_sign_and_save(const char *in, const signer_params *params, int incremental, const char *out);

#ifdef __cplusplus
}
#endif

#endif
