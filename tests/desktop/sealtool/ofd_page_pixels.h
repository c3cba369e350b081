/* The pixels of an OFD page as the document core draws it, for a look at
 * what a stored seal leaves on the page. */
#ifndef QEL_TESTS_OFD_PAGE_PIXELS_H
#define QEL_TESTS_OFD_PAGE_PIXELS_H

#include "tests/core/ofd/ofd_test_document.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Page index drawn at 72 dpi into *rgb (malloc'd, 3 bytes a pixel, rows of
 * *width pixels): 0, or -1 with the error text in the document. */
int ofd_page_pixels(ofd_test_document *t, int index, unsigned char **rgb, int *width, int *height);

#ifdef __cplusplus
}
#endif

#endif
