/* The field locking a signature field asks for through its /Lock. */
#ifndef QEL_FIELD_LOCKS_H
#define QEL_FIELD_LOCKS_H

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

/* Marks read-only the form fields the widget's /Lock names: all of them
 * (/All), those in its /Fields (/Include) or all others (/Exclude). */
void lock_fields_for_signature(fz_context *ctx, pdf_document *doc, pdf_obj *widget);

#endif
