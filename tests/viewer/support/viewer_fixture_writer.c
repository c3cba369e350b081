/*
 * Builds a one-page A4 PDF inside a MuPDF context of its own and returns the saved file as a
 * malloc'd copy. The page shows generated noisy RGB pictures as image XObjects. image_heavy_pdf
 * creates the document, picture_page adds each picture through add_picture and creates the page,
 * and write_copy serialises the result. MuPDF failures are caught only at the top, where they
 * become a null result.
 */
#include "viewer_fixture_writer.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <stdlib.h>
#include <string.h>

/* The document written with the options into a malloc'd copy. Throws. */
static unsigned char *write_copy(fz_context *ctx, pdf_document *doc, const pdf_write_options *options, size_t *length)
{
	fz_buffer *buffer = fz_new_buffer(ctx, 1 << 16);
	fz_output *out = NULL;
	unsigned char *bytes = NULL;

	fz_var(out);
	fz_try(ctx)
	{
		unsigned char *data;
		size_t size;

		out = fz_new_output_with_buffer(ctx, buffer);
		pdf_write_document(ctx, doc, out, options);
		fz_close_output(ctx, out);
		size = fz_buffer_storage(ctx, buffer, &data);
		/* Allocates at least one byte, so an empty output still yields a non-null pointer. */
		bytes = malloc(size ? size : 1);
		if (!bytes)
			fz_throw(ctx, FZ_ERROR_MEMORY, "out of memory");
		memcpy(bytes, data, size);
		*length = size;
	}
	fz_always(ctx)
	{
		fz_drop_output(ctx, out);
		/* The output is dropped before the buffer it writes into. */
		fz_drop_buffer(ctx, buffer);
	}
	fz_catch(ctx)
		fz_rethrow(ctx);
	return bytes;
}

/* Smooth colours with noise, so that the pictures compress like photographs. */
static fz_pixmap *picture(fz_context *ctx, int side, int seed)
{
	fz_pixmap *pix = fz_new_pixmap(ctx, fz_device_rgb(ctx), side, side, NULL, 0);
	unsigned int state = 12345u + (unsigned int)seed;
	unsigned char *p = pix->samples;
	int x, y;

	for (y = 0; y < side; y++)
		for (x = 0; x < side; x++)
		{
			/* Each step of the seeded generator adds its top four bits (0 to 15) to red and its
			   next four bits to green. Sums past 255 wrap in the cast to unsigned char. */
			state = state * 1103515245u + 12345u;
			*p++ = (unsigned char)(x * 255 / side + (state >> 28));
			*p++ = (unsigned char)(y * 255 / side + (state >> 24 & 15));
			*p++ = (unsigned char)((x + y + seed * 40) & 255);
		}
	return pix;
}

/* Picture number i as XObject "Im<i>", drawn in one cell of a 2 x 2 grid. */
static void add_picture(fz_context *ctx, pdf_document *doc, pdf_obj *xobjects, fz_buffer *contents, int i, int side)
{
	fz_pixmap *pix = picture(ctx, side, i);
	fz_image *image = NULL;
	char name[16];

	fz_var(image);
	fz_try(ctx)
	{
		image = fz_new_image_from_pixmap(ctx, pix, NULL);
		fz_snprintf(name, sizeof name, "Im%d", i);
		pdf_dict_puts_drop(ctx, xobjects, name, pdf_add_image(ctx, doc, image));
		/* The column i % 2 gives x 20 or 305, and the row i / 2 % 2 gives y 30 or 430. Picture 3
		   sits at (305, 430), and a fifth picture lands on the first cell again. */
		fz_append_printf(ctx, contents, "q 270 0 0 380 %d %d cm /%s Do Q\n", 20 + i % 2 * 285, 30 + i / 2 % 2 * 400,
			name);
	}
	fz_always(ctx)
	{
		fz_drop_image(ctx, image);
		fz_drop_pixmap(ctx, pix);
	}
	fz_catch(ctx)
		fz_rethrow(ctx);
}

static pdf_obj *picture_page(fz_context *ctx, pdf_document *doc, pdf_obj *resources, fz_buffer *contents, int count,
	int side)
{
	pdf_obj *xobjects = pdf_dict_put_dict(ctx, resources, PDF_NAME(XObject), count);
	int i;

	for (i = 0; i < count; i++)
		add_picture(ctx, doc, xobjects, contents, i, side);
	return pdf_add_page(ctx, doc, fz_make_rect(0, 0, 595, 842), 0, resources, contents);
}

unsigned char *image_heavy_pdf(int count, int side, size_t *length)
{
	fz_context *ctx = fz_new_context(NULL, NULL, FZ_STORE_DEFAULT);
	pdf_document *doc = NULL;
	pdf_obj *resources = NULL, *page = NULL;
	fz_buffer *contents = NULL;
	unsigned char *bytes = NULL;

	if (!ctx)
		return NULL;
	fz_var(doc);
	fz_var(resources);
	fz_var(page);
	fz_var(contents);
	fz_var(bytes);
	fz_try(ctx)
	{
		doc = pdf_create_document(ctx);
		resources = pdf_new_dict(ctx, doc, 1);
		contents = fz_new_buffer(ctx, 256);
		page = picture_page(ctx, doc, resources, contents, count, side);
		/* Index -1 appends the page after any existing ones. */
		pdf_insert_page(ctx, doc, -1, page);
		bytes = write_copy(ctx, doc, NULL, length);
	}
	fz_always(ctx)
	{
		fz_drop_buffer(ctx, contents);
		pdf_drop_obj(ctx, page);
		pdf_drop_obj(ctx, resources);
		pdf_drop_document(ctx, doc);
	}
	fz_catch(ctx)
		bytes = NULL;
	fz_drop_context(ctx);
	return bytes;
}
