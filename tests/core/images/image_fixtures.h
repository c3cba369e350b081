/* MuPDF side of the image tests: PNG pictures of given pixels, PDFs with a
 * crop box, annotations or lines of text, and reading PNG and PDF results. */
#ifndef QEL_IMAGE_FIXTURES_H
#define QEL_IMAGE_FIXTURES_H

#include "png_fixture.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A one-page 595 x 842 PDF: crop box 100 100 500 700 when cropped, and
 * annotations of the given subtypes and titles (count of them). malloc'd. */
unsigned char *write_annotated_pdf(int cropped, const char *const *subtypes, const char *const *titles, int count,
	size_t *length);

/* A 595 x 842 page: an image, then the given lines of text (UTF-8) each
 * its own paragraph at y (top down), in a CJK font. malloc'd. */
unsigned char *write_text_pdf(const char *const *lines, const float *ys, int count, size_t *length);

/* The size and malloc'd RGBA pixels (not premultiplied, alpha 255 without
 * alpha) of a PNG; null when it cannot be decoded. */
unsigned char *png_pixels(const unsigned char *png, size_t length, int *w, int *h);

/* Page count and the size of page index page of a PDF file; 0 on success. */
int pdf_page_size(const char *path, int page, int *count, float *w, float *h);

#ifdef __cplusplus
}
#endif

#endif
