/*
 * Makes a picture-only copy of a document. For each page in order, copy_page renders it as a grey
 * pixmap at dpi, appends an empty page of the same size to a new PDF, and places the picture there
 * as an image stamp. xerox_document then writes the PDF to memory and hands the bytes to
 * save_buffer_replacing; a failure on any page throws before the path is touched.
 */
#include "xerox.h"

#include "image_stamps.h"
#include "page_render.h"
#include "core/pdf/pdf_save.h"

#include <mupdf/pdf.h>

/* A blank page of the source page's size, with the grey picture of it. */
static void copy_page(fz_context *ctx, fz_document *doc, int k, int dpi, pdf_document *copy, const char *name)
{
	fz_page *page = fz_load_page(ctx, doc, k);
	fz_pixmap *grey = NULL;
	fz_image *picture = NULL;
	fz_buffer *contents = NULL;
	pdf_obj *resources = NULL, *blank = NULL;

	fz_var(grey);
	fz_var(picture);
	fz_var(contents);
	fz_var(resources);
	fz_var(blank);
	fz_try(ctx)
	{
		fz_rect bounds = fz_bound_page(ctx, page);
		/* Moving the box to the origin keeps the source's width and height whatever offset its
		   bounds have. */
		fz_rect size = fz_make_rect(0, 0, bounds.x1 - bounds.x0, bounds.y1 - bounds.y0);

		grey = render_page_pixmap(ctx, page, dpi, 0, 1);
		picture = fz_new_image_from_pixmap(ctx, grey, NULL);
		resources = pdf_new_dict(ctx, copy, 1);
		contents = fz_new_buffer(ctx, 1);
		blank = pdf_add_page(ctx, copy, size, 0, resources, contents);
		pdf_insert_page(ctx, copy, -1, blank);
		/* Page k of the copy is the page just appended, because pages are copied in order from 0. */
		image_stamp_add(ctx, copy, k, size, name, picture);
	}
	fz_always(ctx)
	{
		pdf_drop_obj(ctx, blank);
		pdf_drop_obj(ctx, resources);
		fz_drop_buffer(ctx, contents);
		fz_drop_image(ctx, picture);
		fz_drop_pixmap(ctx, grey);
		fz_drop_page(ctx, page);
	}
	fz_catch(ctx)
		fz_rethrow(ctx);
}

int xerox_document(fz_context *ctx, fz_document *doc, const void *owner, int dpi, const char *path)
{
	int n = fz_count_pages(ctx, doc);
	pdf_document *copy = pdf_create_document(ctx);
	fz_buffer *bytes = NULL;
	fz_output *out = NULL;

	fz_var(bytes);
	fz_var(out);
	fz_try(ctx)
	{
		pdf_write_options options = qel_pdf_write_options(ctx, 0);
		char name[64];
		int k;

		for (k = 0; k < n; k++)
		{
			/* The owner pointer and 1-based page number make each page's stamp name distinct. */
			fz_snprintf(name, sizeof name, "$tmp_%p_%d", owner, k + 1);
			copy_page(ctx, doc, k, dpi, copy, name);
		}
		bytes = fz_new_buffer(ctx, 8192);
		out = fz_new_output_with_buffer(ctx, bytes);
		pdf_write_document(ctx, copy, out, &options);
		/* Closing flushes the output so the buffer holds the whole file before it is saved. */
		fz_close_output(ctx, out);
		save_buffer_replacing(ctx, bytes, path);
	}
	fz_always(ctx)
	{
		fz_drop_output(ctx, out);
		fz_drop_buffer(ctx, bytes);
		pdf_drop_document(ctx, copy);
	}
	fz_catch(ctx)
		fz_rethrow(ctx);
	/* The source's page count, which is also the copy's. */
	return n;
}
