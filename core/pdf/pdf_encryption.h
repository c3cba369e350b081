/* The key MuPDF holds for an encrypted PDF, checked against the document's
 * own encryption dictionary. A document opened without its password holds
 * a key made from the empty one: whatever is written with it comes out
 * garbled for every reader. */
#ifndef QEL_PDF_ENCRYPTION_H
#define QEL_PDF_ENCRYPTION_H

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the document is not encrypted, or when the key MuPDF holds is its
 * file key under the standard security handler: revisions 2 to 4 recompute
 * /U from the key, 5 and 6 decrypt /Perms with it. 0 otherwise, also for
 * revisions this check does not know. */
int qel_pdf_holds_key(fz_context *ctx, pdf_document *doc);

#ifdef __cplusplus
}
#endif

#endif
