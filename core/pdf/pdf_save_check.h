/* The signatures one PDF save made, and the check of the file it wrote
 * before that file replaces its target: each signature must be in the file
 * as it was made, over byte ranges that fit the file. */
#ifndef QEL_PDF_SAVE_CHECK_H
#define QEL_PDF_SAVE_CHECK_H

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

typedef struct qel_pdf_made_signature qel_pdf_made_signature;

/* Notes the signature signer makes for field (an object of its own, whose
 * number the saved file keeps). Throws. */
void qel_pdf_note_signature(fz_context *ctx, qel_pdf_made_signature **made, pdf_obj *field, pdf_pkcs7_signer *signer);

/* Throws unless every noted signature is in saved, the file written and
 * opened again: its /ByteRange is [0 a b c] with the gap a..b exactly a
 * hexadecimal string and b + c within the file, and that string holds the
 * signature its signer made over those very ranges ("SM2SM3-QEL", whose
 * digest the save made while writing) or verifies over them (others). */
void qel_pdf_check_signatures(fz_context *ctx, pdf_document *saved, const qel_pdf_made_signature *made);

void qel_pdf_drop_made_signatures(fz_context *ctx, qel_pdf_made_signature *made);

#endif
