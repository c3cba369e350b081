/* Whether drawing a display list blends with what lies beneath it. */
#ifndef QEL_VIEWER_TRANSPARENCY_H
#define QEL_VIEWER_TRANSPARENCY_H

#include <mupdf/fitz.h>

/* 1 when the list (null: none) holds a group, a soft mask, a tile, a
 * partly transparent paint or an image with a mask or colour key. MuPDF
 * rounds such blends differently onto an image without alpha, so pages
 * that hold them are drawn with alpha to keep their pixels as they were. */
int viewer_list_uses_transparency(fz_context *ctx, fz_display_list *list);

#endif
