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

void qel_pdf_drop_made_signatures(fz_context *ctx, qel_pdf_made_signature *made);

/* The signatures a document held when it was opened, before anything
 * could repair it: each by its widget's object number, with its byte
 * ranges and value. */
typedef struct qel_pdf_opened_seals qel_pdf_opened_seals;

/* Notes them without changing doc (an object that needs a repair to load
 * ends the list). Throws only for want of memory. */
qel_pdf_opened_seals *qel_pdf_note_opened_seals(fz_context *ctx, pdf_document *doc);
void qel_pdf_drop_opened_seals(fz_context *ctx, qel_pdf_opened_seals *seals);

/* The person cleared the signature of the widget num: saves need not keep it. */
void qel_pdf_forget_opened_seal(qel_pdf_opened_seals *seals, int num);

/* 1 when the document held a signature when it was opened. */
int qel_pdf_opened_signed(const qel_pdf_opened_seals *seals);

/* Throws unless saved, the file written and opened again, holds as a
 * reader lists its signatures: each signature made by the save, as it was
 * made over byte ranges that fit the file (its /ByteRange [0 a b c] with
 * the gap a..b exactly a hexadecimal string and b + c within the file, and
 * that string the signature its signer made over those very ranges, or
 * one that verifies over them for signers other than ours), as many as
 * waiting signatures waited for the save, and each signature the document
 * was opened with, unchanged. A file whose signatures read only after a
 * repair fails unless the document's did too. */
void qel_pdf_check_saved_signatures(fz_context *ctx, pdf_document *saved, const qel_pdf_made_signature *made,
	int waiting, const qel_pdf_opened_seals *opened);

#endif
