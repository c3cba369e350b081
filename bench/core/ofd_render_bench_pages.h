/* The MuPDF side of the page-rendering benchmark, in C so that no C++ frame
 * lies between fz_try and fz_throw: documents on contexts of their own, page
 * renderings, and the PDF twin of an OFD package. */
#ifndef QEL_OFD_RENDER_BENCH_PAGES_H
#define QEL_OFD_RENDER_BENCH_PAGES_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct bench_document bench_document;

/* Opens an OFD or PDF file with the core's document handlers; null on error. */
bench_document *bench_open(const char *path);
void bench_close(bench_document *doc);

/* Loads the page and renders it to an RGB pixmap at dpi, directly or by
 * recording a display list and replaying it: 0, or -1 on error. */
int bench_render(bench_document *doc, int page, float dpi, int via_display_list);

/* Writes every page of the OFD file, drawn by MuPDF's PDF-writing device,
 * into a PDF file: the same content as PDF pages. 0, or -1 on error. */
int bench_write_pdf_twin(const char *ofd_path, const char *pdf_path);

/* A malloc'd w x h PNG with a colour gradient that depends on seed. */
unsigned char *bench_png(int width, int height, int seed, size_t *length);

#ifdef __cplusplus
}
#endif

#endif
