/*
 * Renders one page at a chosen dpi and rotation into a PNG, SVG or one-page PDF held in a buffer,
 * and saves buffers to disk through a temporary file. page_transform is the shared entry point: it
 * checks the dpi and pixel limits and gives the matrix and pixel box that each writer uses.
 * render_page_image loads the page, picks a writer by format and returns the filled buffer; on
 * failure it drops everything and rethrows. The remaining helpers save a finished buffer to a file
 * or copy it out into malloc'd memory.
 */
#include "page_render.h"

#include "core/pdf/pdf_save.h"
#include "platform/files/replace_file.h"

#include <limits.h>
#include <mupdf/pdf.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

page_image_format page_image_format_of(const char *path)
{
	/* The check is a substring test, so "a.pdf.png" gives PNG because ".png" is tested first; the
	   text-keeping SVG format is never chosen here. */
	if (strstr(path, ".png"))
		return PAGE_IMAGE_PNG;
	if (strstr(path, ".svg"))
		return PAGE_IMAGE_SVG;
	if (strstr(path, ".pdf"))
		return PAGE_IMAGE_PDF;
	return PAGE_IMAGE_PNG;
}

static fz_matrix page_transform(fz_context *ctx, fz_page *page, int dpi, int rotation, fz_irect *box)
{
	fz_matrix ctm;
	fz_rect bounds;

	if (dpi <= 0 || dpi > RENDER_MAX_DPI)
		fz_throw(ctx, FZ_ERROR_GENERIC, "resolution out of range");
	ctm = fz_pre_rotate(fz_scale(dpi / 72.0f, dpi / 72.0f), (float)rotation);
	bounds = fz_transform_rect(fz_bound_page(ctx, page), ctm);
	*box = fz_round_rect(bounds);
	/* An A4 page at 1200 dpi is about 9917 by 14033 pixels, roughly 139 million, above the
	   67,108,864 limit, so it is refused; the product is taken in 64 bits to avoid overflow. */
	if (fz_is_empty_irect(*box) || (int64_t)(box->x1 - box->x0) * (box->y1 - box->y0) > RENDER_MAX_PIXELS)
		fz_throw(ctx, FZ_ERROR_GENERIC, "page image too large");
	return ctm;
}

/* Separations drawn as composite colour; overprint simulated when the page uses it. */
static fz_separations *composite_separations(fz_context *ctx, fz_page *page)
{
	fz_separations *seps = fz_page_separations(ctx, page);
	int i, n;

	if (seps)
	{
		n = fz_count_separations(ctx, seps);
		for (i = 0; i < n; i++)
			fz_set_separation_behavior(ctx, seps, i, FZ_SEPARATION_COMPOSITE);
	}
	else if (fz_page_uses_overprint(ctx, page))
		seps = fz_new_separations(ctx, 0);
	return seps;
}

fz_pixmap *render_page_pixmap(fz_context *ctx, fz_page *page, int dpi, int rotation, int grey)
{
	fz_irect box;
	fz_matrix ctm = page_transform(ctx, page, dpi, rotation, &box);
	fz_separations *seps = composite_separations(ctx, page);
	fz_pixmap *pixmap = NULL;
	fz_device *dev = NULL;

	fz_var(seps);
	fz_var(pixmap);
	fz_var(dev);
	fz_try(ctx)
	{
		/* The pixmap's bounding box is the transformed page box, so the draw device uses the
		   identity matrix and the page's matrix goes to fz_run_page instead. */
		pixmap = fz_new_pixmap_with_bbox(ctx, grey ? fz_device_gray(ctx) : fz_device_rgb(ctx), box, seps, 0);
		fz_set_pixmap_resolution(ctx, pixmap, dpi, dpi);
		fz_clear_pixmap_with_value(ctx, pixmap, 255);
		dev = fz_new_draw_device(ctx, fz_identity, pixmap);
		fz_run_page(ctx, page, dev, ctm, NULL);
		fz_close_device(ctx, dev);
	}
	fz_always(ctx)
	{
		fz_drop_device(ctx, dev);
		fz_drop_separations(ctx, seps);
	}
	fz_catch(ctx)
	{
		/* The pixmap is freed only on failure; on success the caller owns it. */
		fz_drop_pixmap(ctx, pixmap);
		fz_rethrow(ctx);
	}
	return pixmap;
}

static void write_png(fz_context *ctx, fz_page *page, int dpi, int rotation, fz_output *out)
{
	fz_pixmap *pixmap = render_page_pixmap(ctx, page, dpi, rotation, 0);

	fz_try(ctx)
		fz_write_pixmap_as_png(ctx, out, pixmap);
	fz_always(ctx)
		fz_drop_pixmap(ctx, pixmap);
	fz_catch(ctx)
		fz_rethrow(ctx);
}

static void write_svg(fz_context *ctx, fz_page *page, int dpi, int rotation, int text_format, fz_output *out)
{
	fz_irect box;
	fz_matrix ctm = page_transform(ctx, page, dpi, rotation, &box);
	fz_device *dev = fz_new_svg_device(ctx, out, (float)(box.x1 - box.x0), (float)(box.y1 - box.y0), text_format, 1);

	fz_try(ctx)
	{
		/* The shift puts the box's corner at 0, 0, matching the SVG's width and height. */
		fz_run_page(ctx, page, dev, fz_concat(ctm, fz_translate((float)-box.x0, (float)-box.y0)), NULL);
		fz_close_device(ctx, dev);
	}
	fz_always(ctx)
		fz_drop_device(ctx, dev);
	fz_catch(ctx)
		fz_rethrow(ctx);
}

static void write_pdf(fz_context *ctx, fz_page *page, int dpi, int rotation, fz_output *out)
{
	fz_irect box;
	fz_matrix ctm = page_transform(ctx, page, dpi, rotation, &box);
	fz_rect mediabox = fz_make_rect(0, 0, (float)(box.x1 - box.x0), (float)(box.y1 - box.y0));
	pdf_document *pdf = pdf_create_document(ctx);
	pdf_obj *resources = NULL, *page_obj = NULL;
	fz_buffer *contents = NULL;
	fz_device *dev = NULL;

	fz_var(resources);
	fz_var(page_obj);
	fz_var(contents);
	fz_var(dev);
	fz_try(ctx)
	{
		pdf_write_options options = qel_pdf_write_options(ctx, 0);

		dev = pdf_page_write(ctx, pdf, mediabox, &resources, &contents);
		/* The same shift as for SVG makes the drawing fill the new page's media box, which starts
		   at 0, 0. */
		fz_run_page(ctx, page, dev, fz_concat(ctm, fz_translate((float)-box.x0, (float)-box.y0)), NULL);
		fz_close_device(ctx, dev);
		page_obj = pdf_add_page(ctx, pdf, mediabox, 0, resources, contents);
		/* An index of -1 appends the page to the new, empty document. */
		pdf_insert_page(ctx, pdf, -1, page_obj);
		pdf_write_document(ctx, pdf, out, &options);
	}
	fz_always(ctx)
	{
		fz_drop_device(ctx, dev);
		pdf_drop_obj(ctx, page_obj);
		pdf_drop_obj(ctx, resources);
		fz_drop_buffer(ctx, contents);
		pdf_drop_document(ctx, pdf);
	}
	fz_catch(ctx)
		fz_rethrow(ctx);
}

fz_buffer *render_page_image(fz_context *ctx, fz_document *doc, int page_index, page_image_format format, int dpi,
	int rotation)
{
	fz_page *page = fz_load_page(ctx, doc, page_index);
	fz_buffer *buffer = NULL;
	fz_output *out = NULL;

	fz_var(buffer);
	fz_var(out);
	fz_try(ctx)
	{
		buffer = fz_new_buffer(ctx, 8192);
		out = fz_new_output_with_buffer(ctx, buffer);
		if (format == PAGE_IMAGE_SVG)
			write_svg(ctx, page, dpi, rotation, FZ_SVG_TEXT_AS_PATH, out);
		else if (format == PAGE_IMAGE_SVG_WITH_TEXT)
			write_svg(ctx, page, dpi, rotation, FZ_SVG_TEXT_AS_TEXT, out);
		else if (format == PAGE_IMAGE_PDF)
			write_pdf(ctx, page, dpi, rotation, out);
		else
			write_png(ctx, page, dpi, rotation, out);
		/* The output is closed before the buffer is returned so that everything written reaches
		   the buffer. */
		fz_close_output(ctx, out);
	}
	fz_always(ctx)
	{
		fz_drop_output(ctx, out);
		fz_drop_page(ctx, page);
	}
	fz_catch(ctx)
	{
		fz_drop_buffer(ctx, buffer);
		fz_rethrow(ctx);
	}
	return buffer;
}

void save_buffer_replacing(fz_context *ctx, fz_buffer *buffer, const char *path)
{
	char temp[PATH_MAX + 32];

	if (create_temp_beside(path, temp, sizeof temp) != 0)
		fz_throw(ctx, FZ_ERROR_GENERIC, "cannot write beside %s", path);
	fz_try(ctx)
		fz_save_buffer(ctx, buffer, temp);
	fz_catch(ctx)
	{
		/* When the temporary write fails, the temporary file is removed and the file at path is
		   left untouched. */
		unlink(temp);
		fz_rethrow(ctx);
	}
	if (replace_with_temp(temp, path) != 0)
		fz_throw(ctx, FZ_ERROR_GENERIC, "cannot replace %s", path);
}

unsigned char *malloc_copy_of_buffer(fz_context *ctx, fz_buffer *buffer, int *length)
{
	unsigned char *data;
	size_t size = fz_buffer_storage(ctx, buffer, &data);
	unsigned char *copy;

	/* The size must fit in int because the length is returned through an int. */
	if (size > INT_MAX)
		fz_throw(ctx, FZ_ERROR_GENERIC, "image too large");
	/* An empty buffer still gives a non-null one-byte allocation, with *length 0. */
	copy = malloc(size ? size : 1);
	if (!copy)
		fz_throw(ctx, FZ_ERROR_MEMORY, "out of memory");
	memcpy(copy, data, size);
	*length = (int)size;
	return copy;
}
