/* Seal pictures and images made from text. Every function throws. */
#ifndef QEL_SEAL_PICTURES_H
#define QEL_SEAL_PICTURES_H

#include <mupdf/fitz.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The x resolution a PNG's pHYs chunk declares in dots per inch; 0 when
 * the bytes are not a PNG or declare none. */
int png_x_resolution(const unsigned char *bytes, size_t length);

/* The resolution a picture is placed at: the one asked for when above 0,
 * else the picture's own (PNG), else 600 dpi. */
int picture_resolution(const unsigned char *bytes, size_t length, int resolution);

/* The picture with every pixel of the colour key (0xBBGGRR) transparent,
 * as PNG bytes; a picture with an alpha channel comes back as it was.
 * Grey and indexed pictures are made RGB first. */
fz_buffer *key_out_colour(fz_context *ctx, fz_buffer *png, int key);

/* Lines of text (UTF-8, cut at each "\n", ended by an empty line) drawn in
 * the built-in CJK serif font at size points, colour 0xBBGGRR, from x,
 * line i (from 1) at height - i * line_height above the bottom of a page
 * of width x height points, rendered at dpi as PNG bytes. */
fz_buffer *text_image(fz_context *ctx, const char *text, int size, int colour, int x, int line_height, int width,
	int height, int dpi);

#ifdef __cplusplus
}
#endif

#endif
