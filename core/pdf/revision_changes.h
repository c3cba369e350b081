/* Whether the revisions appended to a PDF file after a signature changed
 * more than that signature permits. */
#ifndef QEL_REVISION_CHANGES_H
#define QEL_REVISION_CHANGES_H

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

/* 0 when every revision saved after the one that ends at signed_end (the
 * end of the signature's byte ranges) only added signatures (signed
 * signature fields, their widgets, the /Fields and /Annots entries that
 * hold them and the form's /SigFlags) or filled form fields that the
 * signature's /Lock and /DocMDP permissions leave open; 1 for anything
 * else, also a changed document information dictionary, and when the
 * revisions cannot be told apart (a repaired file with bytes after the
 * signed ones). Changes not yet saved are not looked at. Never throws. */
int signature_revisions_changed(fz_context *ctx, pdf_document *doc, pdf_obj *widget, int64_t signed_end);

#endif
