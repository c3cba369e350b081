/*
 * Registers the MuPDF handlers the program opens documents with and opens PDFs through the
 * program's own file stream, so that core_file_stream_fd can later find the descriptor their saves
 * check and copy from. open_pdf_stream gives the stream to MuPDF and drops the reference it was
 * passed on success and on failure alike. core_open_document_file picks the route by what
 * fz_recognize_document returns for the path.
 */
#include "core_document.h"
#include "core_file_stream.h"
#include "core/ofd/ofd_document.h"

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

/* The caller hands over its reference to file: it is dropped whether the open succeeds or throws. */
static pdf_document *open_pdf_stream(fz_context *ctx, fz_stream *file)
{
	pdf_document *doc = NULL;

	fz_var(doc);
	fz_try(ctx)
		doc = pdf_open_document_with_stream(ctx, file);
	fz_always(ctx)
		fz_drop_stream(ctx, file);
	fz_catch(ctx)
		fz_rethrow(ctx);
	return doc;
}

pdf_document *core_open_pdf_file(fz_context *ctx, const char *path)
{
	return open_pdf_stream(ctx, core_open_file_stream(ctx, path));
}

pdf_document *core_open_pdf_fd(fz_context *ctx, int fd)
{
	/* The stream reads a duplicate descriptor, so the caller's fd stays open and stays the
	   caller's. */
	return open_pdf_stream(ctx, core_dup_fd_stream(ctx, fd));
}

/* accel is used only for formats that are neither PDF nor OFD; those two are opened without it. */
fz_document *core_open_document_file(fz_context *ctx, const char *path, const char *accel)
{
	const fz_document_handler *handler = fz_recognize_document(ctx, path);

	if (handler == &pdf_document_handler)
		return &core_open_pdf_file(ctx, path)->super;
	if (handler == &ofd_document_handler)
		return fz_open_document(ctx, path);
	return fz_open_accelerated_document(ctx, path, accel);
}
