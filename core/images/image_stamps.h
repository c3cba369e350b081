/* Image stamps of PDF pages: /Stamp annotations whose appearance is a
 * picture, named by their /T. Names and record texts are UTF-8. Every
 * function throws. */
#ifndef QEL_IMAGE_STAMPS_H
#define QEL_IMAGE_STAMPS_H

#include "core/include/signer_params.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The picture's size in points (pixels x 72 / resolution; resolution 0:
 * the picture's own, 600 dpi when it declares none) centred on x, y of page
 * space, halves truncated. */
fz_rect image_stamp_rect(fz_context *ctx, fz_buffer *picture, int x, int y, int resolution);

/* Adds a stamp with the picture on page index page_index over the rectangle
 * of page space; its /M is the current time. */
void image_stamp_add(fz_context *ctx, pdf_document *doc, int page_index, fz_rect rect, const char *name,
	fz_image *picture);

/* Removes the first annotation of the page whose /T bytes equal the name,
 * with its form appearance; nothing when none has it. */
void image_stamp_delete(fz_context *ctx, pdf_document *doc, int page_index, const char *name);

/* The stamps of all pages (a /T and /Subtype /Stamp, or a /T beginning
 * with "pz" or "sjc"); records written when out is given. */
int image_stamp_list(fz_context *ctx, pdf_document *doc, image_info *out);

#ifdef __cplusplus
}
#endif

#endif
