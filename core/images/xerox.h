/* The photocopy: a PDF whose every page is a grey picture of the source
 * page, with the source page's size. */
#ifndef QEL_XEROX_H
#define QEL_XEROX_H

#include <mupdf/fitz.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the copy of every page of doc, drawn at dpi, to the UTF-8 path
 * (replaced only by a complete file); each picture is a stamp named
 * "$tmp_<owner>_<page>". Returns the page count. Throws. */
int xerox_document(fz_context *ctx, fz_document *doc, const void *owner, int dpi, const char *path);

#ifdef __cplusplus
}
#endif

#endif
