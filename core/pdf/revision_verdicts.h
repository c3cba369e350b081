/* The verdicts on a PDF's signatures that depend on its later revisions,
 * decided once per opened document: each revision's facts are read the
 * first time a signature asks, and serve the list and every verification
 * after. Never throws: what cannot be read is a change. */
#ifndef QEL_REVISION_VERDICTS_H
#define QEL_REVISION_VERDICTS_H

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

typedef struct qel_pdf_revisions qel_pdf_revisions;

qel_pdf_revisions *qel_pdf_revisions_new(fz_context *ctx);
void qel_pdf_revisions_drop(fz_context *ctx, qel_pdf_revisions *revisions);

/* 1 when the signed field's signature dictionary is its own: first defined
 * in the revision that its byte ranges (ending at signed_end) end with, by
 * the field holding it there as its /V. A clone of another field's
 * signature, a copy of one, or one whose ranges end elsewhere is no
 * signature of this field. */
int qel_pdf_signature_is_own(fz_context *ctx, pdf_document *doc, qel_pdf_revisions *revisions, pdf_obj *widget,
	int64_t signed_end);

/* 0 when every revision saved after the one that ends at signed_end changes
 * only what the signature permits (its /DocMDP and /Lock permissions and
 * the fields it locks); 1 for anything else, also when that revision is not
 * in the chain of sections, a later one cannot be told apart, or a reader
 * would have to repair the file. */
int qel_pdf_changed_after_signing(fz_context *ctx, pdf_document *doc, qel_pdf_revisions *revisions, pdf_obj *widget,
	int64_t signed_end);

#endif
