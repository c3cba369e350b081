/* The appearance of a signature widget: the seal picture drawn into the
 * widget's rectangle, with the page's /Rotate undone by the form matrix. */
#ifndef QEL_SIGNATURE_APPEARANCE_H
#define QEL_SIGNATURE_APPEARANCE_H

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

/* Makes /AP /N of the widget. With a name: the seal (when given) under that
 * resource name, its alpha as a soft mask under name_mask. Without a name
 * (a cleared signature): an empty 100 by 100 box. The signer's name is not
 * drawn. Field names with any bytes are written escaped. */
void signature_appearance(fz_context *ctx, pdf_document *doc, pdf_obj *widget, const char *name, fz_image *seal);

#endif
