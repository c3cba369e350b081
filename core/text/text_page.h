/* A structured-text snapshot of one page, read by text block and line or
 * by a rectangle of page-image pixels. */
#ifndef QEL_TEXT_PAGE_H
#define QEL_TEXT_PAGE_H

#include "core/document/core_document.h"

#include <mupdf/fitz.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct velinm_text_page velinm_text_page;
struct velinm_text_page
{
	fz_stext_page *stext; /* null when the page could not be loaded */
	fz_rect bounds;
	int dpi;
	int rotation;
};

enum
{
	TEXT_SELECTION_UNITS = 4096
};

/* Never null; holds no text when the page cannot be loaded. Throws only
 * when the handle cannot be allocated. */
velinm_text_page *text_page_create(fz_context *ctx, fz_document *doc, int page_index, int dpi, int rotation);
void text_page_drop(fz_context *ctx, velinm_text_page *text);

int text_page_block_count(const velinm_text_page *text);
/* Lines of the block (from 1); 0 when there is no such block. */
int text_page_line_count(const velinm_text_page *text, int block);
/* The line's UTF-8 bytes as fit in size, a NUL when room is left; its box
 * in page space. Bytes written; 0 when there is no such line. */
int text_page_line(const velinm_text_page *text, int block, int line, fz_rect *box, char *buffer, int size);

/* The characters whose boxes touch the rectangle of pixels, lines joined
 * by CR LF, control characters as U+FFFD, each as the low 16 bits of its
 * code and at most TEXT_SELECTION_UNITS - 1 of them: a malloc'd UTF-8
 * text, or null when memory runs out. */
char *text_page_select(const velinm_text_page *text, fz_rect pixels);

/* The text page of page index page of the open document (core_document.h),
 * null without a document; read it with the functions above and drop it
 * with text_page_drop. */
velinm_text_page *core_document_text_page(core_document *doc, int page, int dpi, int rotation);

#ifdef __cplusplus
}
#endif

#endif
