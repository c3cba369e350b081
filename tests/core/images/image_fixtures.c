/*
 * Builds small PDFs in memory with MuPDF and reads PNG pixels and PDF page sizes back for the
 * image tests. Each function makes and drops its own context, so calls share no state, and it runs
 * its MuPDF work inside fz_try, turning any error into a NULL or -1 result. The two PDF writers
 * assemble one A4 page, insert it and hand the document to saved_bytes. saved_bytes serializes the
 * document and copies the bytes into malloc'd memory that outlives the context; callers release it
 * with free.
 */
#include "image_fixtures.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
#include <stdlib.h>
#include <string.h>

/* The buffer is dropped before returning, so its storage is copied into a malloc'd block the
   caller owns; *length gets the byte count. */
static unsigned char *saved_bytes(fz_context *ctx, pdf_document *doc, size_t *length)
{
	fz_buffer *buffer = fz_new_buffer(ctx, 1024);
	fz_output *out = fz_new_output_with_buffer(ctx, buffer);
	unsigned char *data, *copy;

	pdf_write_document(ctx, doc, out, &pdf_default_write_options);
	/* Closing the output first flushes anything it still holds into the buffer before the storage
	   is read. */
	fz_close_output(ctx, out);
	fz_drop_output(ctx, out);
	*length = fz_buffer_storage(ctx, buffer, &data);
	copy = malloc(*length);
	memcpy(copy, data, *length);
	fz_drop_buffer(ctx, buffer);
	return copy;
}

unsigned char *write_annotated_pdf(int cropped, const char *const *subtypes, const char *const *titles, int count,
	size_t *length)
{
	fz_context *ctx = fz_new_context(NULL, NULL, FZ_STORE_DEFAULT);
	unsigned char *bytes = NULL;

	fz_try(ctx)
	{
		pdf_document *doc = pdf_create_document(ctx);
		pdf_obj *resources = pdf_new_dict(ctx, doc, 1);
		fz_buffer *contents = fz_new_buffer(ctx, 1);
		/* 595 x 842 points is A4. The page dictionary is built here but joins the page tree only
		   at pdf_insert_page below. */
		pdf_obj *page = pdf_add_page(ctx, doc, fz_make_rect(0, 0, 595, 842), 0, resources, contents);
		pdf_obj *annots = pdf_dict_put_array(ctx, page, PDF_NAME(Annots), count);
		int i;

		/* A crop box of 400 x 600 points inside the A4 media box. */
		if (cropped)
			pdf_dict_put_rect(ctx, page, PDF_NAME(CropBox), fz_make_rect(100, 100, 500, 700));
		/* subtypes and titles must each hold at least count strings; every annotation gets the
		   same Rect, 10 10 60 60. */
		for (i = 0; i < count; i++)
		{
			pdf_obj *annot = pdf_add_new_dict(ctx, doc, 4);
			pdf_dict_put(ctx, annot, PDF_NAME(Type), PDF_NAME(Annot));
			pdf_dict_put_drop(ctx, annot, PDF_NAME(Subtype), pdf_new_name(ctx, subtypes[i]));
			pdf_dict_put_rect(ctx, annot, PDF_NAME(Rect), fz_make_rect(10, 10, 60, 60));
			pdf_dict_put_text_string(ctx, annot, PDF_NAME(T), titles[i]);
			pdf_array_push_drop(ctx, annots, annot);
		}
		/* -1 appends the page at the end of the still empty document. */
		pdf_insert_page(ctx, doc, -1, page);
		bytes = saved_bytes(ctx, doc, length);
		pdf_drop_obj(ctx, page);
		pdf_drop_obj(ctx, resources);
		fz_drop_buffer(ctx, contents);
		pdf_drop_document(ctx, doc);
	}
	fz_catch(ctx)
		bytes = NULL;
	fz_drop_context(ctx);
	return bytes;
}

unsigned char *write_text_pdf(const char *const *lines, const float *ys, int count, size_t *length)
{
	fz_context *ctx = fz_new_context(NULL, NULL, FZ_STORE_DEFAULT);
	unsigned char *bytes = NULL;

	fz_try(ctx)
	{
		pdf_document *doc = pdf_create_document(ctx);
		pdf_obj *resources = pdf_new_dict(ctx, doc, 2);
		fz_buffer *contents = fz_new_buffer(ctx, 256);
		fz_font *font = fz_new_cjk_font(ctx, FZ_ADOBE_GB);
		/* A 4 x 4 grey image with no alpha, cleared to 128 below and drawn as XObject /Im, so the
		   page holds an image besides the text. */
		fz_pixmap *grey = fz_new_pixmap(ctx, fz_device_gray(ctx), 4, 4, NULL, 0);
		fz_image *image;
		pdf_obj *page;
		int i;

		fz_clear_pixmap_with_value(ctx, grey, 128);
		image = fz_new_image_from_pixmap(ctx, grey, NULL);
		pdf_dict_putp_drop(ctx, resources, "XObject/Im", pdf_add_image(ctx, doc, image));
		/* The font goes in as /F, with horizontal writing (wmode 0). */
		pdf_dict_putp_drop(ctx, resources, "Font/F", pdf_add_cjk_font(ctx, doc, font, FZ_ADOBE_GB, 0, 1));
		/* The image's matrix scales it to 50 x 50 points at 400, 700, near the top right of the
		   page. */
		fz_append_string(ctx, contents, "q 50 0 0 50 400 700 cm /Im Do Q\n");
		for (i = 0; i < count; i++)
		{
			const char *p = lines[i];
			/* ys count from the top and PDF from the bottom, so a y of 100 gives a baseline at
			   742. Each line is its own BT block at x 50, size 20. */
			fz_append_printf(ctx, contents, "BT /F 20 Tf 50 %g Td <", 842 - ys[i]);
			while (*p)
			{
				int rune;
				/* Each UTF-8 character is decoded to its code point and written as at least four
				   hex digits into the hex string; "A" becomes 0041. */
				p += fz_chartorune(&rune, p);
				fz_append_printf(ctx, contents, "%04x", rune);
			}
			fz_append_string(ctx, contents, "> Tj ET\n");
		}
		page = pdf_add_page(ctx, doc, fz_make_rect(0, 0, 595, 842), 0, resources, contents);
		pdf_insert_page(ctx, doc, -1, page);
		bytes = saved_bytes(ctx, doc, length);
		pdf_drop_obj(ctx, page);
		fz_drop_image(ctx, image);
		fz_drop_pixmap(ctx, grey);
		fz_drop_font(ctx, font);
		fz_drop_buffer(ctx, contents);
		pdf_drop_obj(ctx, resources);
		pdf_drop_document(ctx, doc);
	}
	fz_catch(ctx)
		bytes = NULL;
	fz_drop_context(ctx);
	return bytes;
}

unsigned char *png_pixels(const unsigned char *png, size_t length, int *w, int *h)
{
	fz_context *ctx = fz_new_context(NULL, NULL, FZ_STORE_DEFAULT);
	unsigned char *pixels = NULL;

	fz_try(ctx)
	{
		fz_buffer *buffer = fz_new_buffer_from_copied_data(ctx, png, length);
		fz_image *image = fz_new_image_from_buffer(ctx, buffer);
		fz_pixmap *pixmap = fz_get_pixmap_from_image(ctx, image, NULL, NULL, NULL, NULL);
		/* Converted to RGB with its alpha kept (the last argument), so an image with alpha still
		   has a fourth component. */
		fz_pixmap *rgb = fz_convert_pixmap(ctx, pixmap, fz_device_rgb(ctx), NULL, NULL, fz_default_color_params, 1);
		int x, y, k;

		*w = rgb->w;
		*h = rgb->h;
		pixels = malloc((size_t)rgb->w * rgb->h * 4);
		for (y = 0; y < rgb->h; y++)
			for (x = 0; x < rgb->w; x++)
			{
				/* stride steps between rows and n between pixels, so padding at row ends and both
				   three and four components are handled. */
				const unsigned char *p = rgb->samples + (size_t)y * rgb->stride + (size_t)x * rgb->n;
				unsigned char *out = pixels + ((size_t)y * rgb->w + x) * 4;
				out[3] = rgb->alpha ? p[3] : 255;
				for (k = 0; k < 3; k++)
					out[k] = out[3] ? (unsigned char)(p[k] * 255 / out[3]) : 0;
			}
		fz_drop_pixmap(ctx, rgb);
		fz_drop_pixmap(ctx, pixmap);
		fz_drop_image(ctx, image);
		fz_drop_buffer(ctx, buffer);
	}
	fz_catch(ctx)
	{
		free(pixels);
		pixels = NULL;
	}
	fz_drop_context(ctx);
	return pixels;
}

int pdf_page_size(const char *path, int page, int *count, float *w, float *h)
{
	fz_context *ctx = fz_new_context(NULL, NULL, FZ_STORE_DEFAULT);
	int result = 0;

	fz_try(ctx)
	{
		fz_document *doc;
		fz_page *loaded;
		fz_rect bounds;

		/* The fresh context has no document handlers yet; without them fz_open_document cannot
		   open the file. */
		fz_register_document_handlers(ctx);
		doc = fz_open_document(ctx, path);
		/* page is a zero-based index; an index out of range throws, the result is -1, and count, w
		   and h are left unwritten. */
		loaded = fz_load_page(ctx, doc, page);
		bounds = fz_bound_page(ctx, loaded);
		*count = fz_count_pages(ctx, doc);
		*w = bounds.x1 - bounds.x0;
		*h = bounds.y1 - bounds.y0;
		fz_drop_page(ctx, loaded);
		fz_drop_document(ctx, doc);
	}
	fz_catch(ctx)
		result = -1;
	fz_drop_context(ctx);
	return result;
}
