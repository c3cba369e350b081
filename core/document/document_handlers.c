#include "core_document.h"
#include "ofd_document.h"

/* MuPDF 1.21 keeps at most ten handlers and fz_register_document_handlers
 * would fill all of them, so the ones the library needs are named here. */
extern fz_document_handler pdf_document_handler;
extern fz_document_handler xps_document_handler;
extern fz_document_handler svg_document_handler;
extern fz_document_handler cbz_document_handler;
extern fz_document_handler img_document_handler;
extern fz_document_handler html_document_handler;
extern fz_document_handler epub_document_handler;

void core_register_document_handlers(fz_context *ctx)
{
	fz_register_document_handler(ctx, &pdf_document_handler);
	fz_register_document_handler(ctx, &xps_document_handler);
	fz_register_document_handler(ctx, &svg_document_handler);
	fz_register_document_handler(ctx, &cbz_document_handler);
	fz_register_document_handler(ctx, &img_document_handler);
	fz_register_document_handler(ctx, &html_document_handler);
	fz_register_document_handler(ctx, &epub_document_handler);
	fz_register_document_handler(ctx, &ofd_document_handler);
}
