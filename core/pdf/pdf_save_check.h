/* The signatures one PDF save made, and the check of the file it wrote
 * before that file replaces its target: each signature must be in the file
 * as it was made, over byte ranges that fit the file, and each the document
 * held when it was opened must be there as it was. */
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

/* Throws unless made holds count signatures: as many as waited for the
 * save when it began. */
void qel_pdf_check_made_count(fz_context *ctx, const qel_pdf_made_signature *made, int count);

/* The signatures a document held when it was opened, before anything
 * could repair it: each by its widget's object number, with its byte
 * ranges and value. */
typedef struct qel_pdf_opened_seals qel_pdf_opened_seals;

/* Notes them without changing doc (an object that does not load ends the
 * list); null for a document without any. Throws only for want of memory. */
qel_pdf_opened_seals *qel_pdf_note_opened_seals(fz_context *ctx, pdf_document *doc);
void qel_pdf_drop_opened_seals(fz_context *ctx, qel_pdf_opened_seals *seals);

/* The person cleared the signature of the widget num: saves need not keep it. */
void qel_pdf_forget_opened_seal(qel_pdf_opened_seals *seals, int num);

/* 1 when the document held a signature when it was opened. */
int qel_pdf_opened_signed(const qel_pdf_opened_seals *seals);

/* Throws unless saved, a file written by an incremental save, holds every
 * one of them as it was. */
void qel_pdf_check_opened_seals(fz_context *ctx, pdf_document *saved, const qel_pdf_opened_seals *seals);

#endif
