/* Page rectangles between the units callers place seals in and the pixels
 * of a page image. PDF rectangles of records are in default user space,
 * rectangles of signing in MuPDF's page space; OFD ones are millimetres. */
#ifndef QEL_PAGE_GEOMETRY_H
#define QEL_PAGE_GEOMETRY_H

#include "core/document/core_document.h"

#include <mupdf/fitz.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The bounds of page index page_index in page space. Throws. */
fz_rect page_bounds(fz_context *ctx, fz_document *doc, int page_index);

/* Page space to the pixels of an image of those bounds at dpi, rotated:
 * each side scaled to a whole number of pixels, the image starting at 0, 0.
 * Page images of both libraries and the rectangles on them use it. */
fz_matrix fit_to_pixels(fz_rect bounds, float dpi, int rotation);

/* A record's rectangle (PDF /Rect in default user space, honouring the
 * crop box and inherited /Rotate; OFD millimetres) in pixels of the page
 * image at dpi. The zero rectangle for other kinds of document. Throws. */
fz_rect page_rect_to_pixels(fz_context *ctx, fz_document *doc, int page_index, fz_rect rect, int dpi);

/* The page's extent in the space signing takes (OFD millimetres, MuPDF
 * page space for every other kind), the matrix from there to page space
 * and the page's bounds in page space. Throws. */
fz_rect page_sign_space(fz_context *ctx, fz_document *doc, int page_index, fz_matrix *to_page, fz_rect *bounds);

/* Pixels of the page image at dpi back to the space signing takes. Throws. */
fz_rect pixels_to_sign_space(fz_context *ctx, fz_document *doc, int page_index, fz_rect pixels, int dpi);

#ifdef __cplusplus
}
#endif

#endif
