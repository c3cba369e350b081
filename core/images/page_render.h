/* Rendering one page to PNG, SVG or a one-page PDF in memory, and writing
 * results to files only as complete files. Every function throws. */
#ifndef QEL_PAGE_RENDER_H
#define QEL_PAGE_RENDER_H

#include <mupdf/fitz.h>

#ifdef __cplusplus
extern "C" {
#endif

enum
{
	/* A page image is refused beyond these, so that no page or dpi makes
	 * the library allocate more than a few hundred megabytes. */
	RENDER_MAX_DPI = 1200,
	RENDER_MAX_PIXELS = 1 << 26,
};

typedef enum page_image_format
{
	PAGE_IMAGE_PNG,
	PAGE_IMAGE_SVG,
	PAGE_IMAGE_SVG_WITH_TEXT, /* text kept as text, not paths */
	PAGE_IMAGE_PDF,
} page_image_format;

/* ".png", ".svg" and ".pdf" looked for anywhere in the path, in this
 * order; the first found decides; none gives PNG. */
page_image_format page_image_format_of(const char *path);

/* The page drawn (contents, annotations, widgets) at dpi and rotation into
 * an RGB (or grey) pixmap without alpha, white where nothing is drawn, its
 * resolution dpi. */
fz_pixmap *render_page_pixmap(fz_context *ctx, fz_page *page, int dpi, int rotation, int grey);

/* Page index page_index of the document as an image file's bytes. */
fz_buffer *render_page_image(fz_context *ctx, fz_document *doc, int page_index, page_image_format format, int dpi,
	int rotation);

/* Writes the bytes to a temporary file beside the UTF-8 path and renames
 * it over the path. */
void save_buffer_replacing(fz_context *ctx, fz_buffer *buffer, const char *path);

/* A malloc'd copy of the buffer's bytes and their count. */
unsigned char *malloc_copy_of_buffer(fz_context *ctx, fz_buffer *buffer, int *length);

#ifdef __cplusplus
}
#endif

#endif
