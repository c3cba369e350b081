/* PNG pictures for tests and benchmarks, encoded by MuPDF from plain pixels,
 * and decoded back to them. */
#ifndef QEL_PNG_FIXTURE_H
#define QEL_PNG_FIXTURE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A PNG of w x h pixels of n components (1 grey, 2 grey and alpha, 3 RGB,
 * 4 RGBA; alpha not premultiplied), its resolution written when dpi > 0.
 * malloc'd bytes, or null. */
unsigned char *encode_pixels_png(int w, int h, int n, const unsigned char *pixels, int dpi, size_t *length);

/* The same written to path: 0 on success, -1 otherwise. */
int write_pixels_png(const char *path, int w, int h, int n, const unsigned char *pixels, int dpi);

/* The size and malloc'd RGBA pixels (not premultiplied, alpha 255 without
 * alpha) of a PNG; null when it cannot be decoded. */
unsigned char *decode_png_rgba(const unsigned char *png, size_t length, int *w, int *h);

#ifdef __cplusplus
}
#endif

#endif
