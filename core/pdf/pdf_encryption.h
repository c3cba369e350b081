/* The key MuPDF holds for an encrypted PDF, checked against the document's
 * own encryption dictionary. A document opened without its password holds
 * a key made from the empty one: whatever is written with it comes out
 * garbled for every reader. A file the document was saved to opens without
 * the password too, so it is handed the document's key. */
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

/* 1 when both documents are unencrypted, or encrypted alike as MuPDF read
 * them at the open (the dictionary's values and the first /ID string,
 * which make the key): only then does one password open both. */
int qel_pdf_same_encryption(fz_context *ctx, pdf_document *a, pdf_document *b);

/* Gives saved, a file written from doc and just opened, the key doc holds,
 * when both are encrypted alike, doc holds its key and saved was read
 * without repair (a repair reads every object with the key it had). Call
 * it before anything of saved is read: MuPDF decrypts strings once, as it
 * loads an object. */
void qel_pdf_hand_key(fz_context *ctx, pdf_document *doc, pdf_document *saved);

#ifdef __cplusplus
}
#endif

#endif
