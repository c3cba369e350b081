/*
 * Defines a document kind that opens any stream as pages of 100 by 100 points: one page by
 * default, two when an accelerator stream begins with "ACCEL". Writing an accelerator emits
 * exactly those five bytes, so a file saved through output_accelerator and reopened with that
 * output shows two pages.
 */
#include "accel_document.h"

#include <string.h>

typedef struct accel_document
{
	fz_document super;
	int pages;
} accel_document;

static int count_pages(fz_context *ctx, fz_document *doc, int chapter)
{
	(void)ctx;
	(void)chapter;
	return ((accel_document *)doc)->pages;
}

static fz_rect bound_page(fz_context *ctx, fz_page *page)
{
	(void)ctx;
	(void)page;
	return fz_make_rect(0, 0, 100, 100);
}

static fz_page *load_page(fz_context *ctx, fz_document *doc, int chapter, int number)
{
	fz_page *page = fz_new_derived_page(ctx, fz_page, doc);

	(void)chapter;
	(void)number;
	page->bound_page = bound_page;
	return page;
}

/* The writer takes the output over, as MuPDF's accelerator writers do. */
static void output_accelerator(fz_context *ctx, fz_document *doc, fz_output *out)
{
	(void)doc;
	fz_try(ctx)
	{
		fz_write_string(ctx, out, "ACCEL");
		fz_close_output(ctx, out);
	}
	/* The output is dropped on success and on failure alike, so the caller hands its ownership
	   over with the call. */
	fz_always(ctx)
		fz_drop_output(ctx, out);
	fz_catch(ctx)
		fz_rethrow(ctx);
}

static fz_document *open_accel_with_stream(fz_context *ctx, fz_stream *file, fz_stream *accel)
{
	accel_document *doc = fz_new_derived_document(ctx, accel_document);
	unsigned char magic[5];

	(void)file;
	doc->super.count_pages = count_pages;
	doc->super.load_page = load_page;
	doc->super.output_accelerator = output_accelerator;
	doc->pages = 1;
	fz_try(ctx)
	{
		/* A short read or other leading bytes keep the default of one page, while a read error
		   drops the half-built document and rethrows. */
		if (accel && fz_read(ctx, accel, magic, sizeof magic) == sizeof magic && !memcmp(magic, "ACCEL", 5))
			doc->pages = 2;
	}
	fz_catch(ctx)
	{
		fz_drop_document(ctx, &doc->super);
		fz_rethrow(ctx);
	}
	return &doc->super;
}

static fz_document *open_with_stream(fz_context *ctx, fz_stream *file)
{
	return open_accel_with_stream(ctx, file, NULL);
}

static const char *extensions[] = { "acctest", NULL };
static const char *mimetypes[] = { "application/x-acctest", NULL };

fz_document_handler accel_test_document_handler = {
	NULL,
	NULL,
	open_with_stream,
	extensions,
	mimetypes,
	NULL,
	open_accel_with_stream,
};
