/* The MuPDF side of the viewer's fixtures, in C so that no C++ frame lies
 * between fz_try and fz_throw. */
#ifndef QEL_VIEWER_FIXTURE_WRITER_H
#define QEL_VIEWER_FIXTURE_WRITER_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A one-page A4 PDF showing count pictures of side x side pixels with as
 * much data as photographs (flate); malloc'd, or null. */
unsigned char *image_heavy_pdf(int count, int side, size_t *length);

#ifdef __cplusplus
}
#endif

#endif
