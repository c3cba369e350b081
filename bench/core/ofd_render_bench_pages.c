/*
 * Gives each opened document a MuPDF context of its own, with the core's document handlers
 * registered and warnings and errors discarded, and renders pages from it to RGB pixmaps that are
 * dropped at once. To build the PDF twin, each OFD page is run through a device that passes paths,
 * clips and images on to MuPDF's PDF page writer and collects filled text as PDF text operators.
 * That text is then appended after the writer's content, together with a CJK font resource.
 * bench_write_pdf_twin must finish before its output can be opened with bench_open.
 */
#include "ofd_render_bench_pages.h"

#include "tests/support/png_fixture.h"

#include "core/document/core_document.h"

#include <mupdf/pdf.h>

#include <stdlib.h>
#include <string.h>

struct bench_document
{
	fz_context *ctx;
	fz_document *doc;
};

/* Installed for both warnings and errors, so MuPDF messages are dropped rather than printed
   between benchmark lines. */
static void quiet(void *user, const char *message)
{
	(void)user;
	(void)message;
}

static fz_context *new_context(void)
{
	/* Null allocator and locks select MuPDF's default allocator and no locking, so a context may
	   be used by only one thread at a time. */
	fz_context *ctx = fz_new_context(NULL, NULL, FZ_STORE_DEFAULT);

	if (!ctx)
		return NULL;
	fz_set_warning_callback(ctx, quiet, NULL);
	fz_set_error_callback(ctx, quiet, NULL);
	/* Registration can throw; the context is then dropped and null returned, which is the failure
	   bench_open checks for. */
	fz_try(ctx)
		core_register_document_handlers(ctx);
	fz_catch(ctx)
	{
		fz_drop_context(ctx);
		return NULL;
	}
	return ctx;
}

bench_document *bench_open(const char *path)
{
	bench_document *d = calloc(1, sizeof *d);

	d->ctx = new_context();
	if (!d->ctx)
	{
		free(d);
		return NULL;
	}
	fz_try(d->ctx)
		d->doc = fz_open_document(d->ctx, path);
	fz_catch(d->ctx)
	{
		fz_drop_context(d->ctx);
		free(d);
		return NULL;
	}
	return d;
}

void bench_close(bench_document *d)
{
	if (!d)
		return;
	/* The document is dropped before its context, since dropping it needs that context. */
	fz_drop_document(d->ctx, d->doc);
	fz_drop_context(d->ctx);
	free(d);
}

int bench_render(bench_document *d, int number, float dpi, int via_display_list)
{
	fz_context *ctx = d->ctx;
	fz_page *page = NULL;
	fz_display_list *list = NULL;
	fz_pixmap *pix = NULL;
	/* MuPDF page space is in 1/72 inch units, so dpi / 72 scales it to pixels: at 300 dpi a width
	   of 595 units becomes about 2479 pixels. */
	fz_matrix ctm = fz_scale(dpi / 72, dpi / 72);
	int result = 0;

	/* fz_var keeps these values valid across the jump a throw makes, so fz_always drops whatever
	   the try block had created. */
	fz_var(page);
	fz_var(list);
	fz_var(pix);
	fz_try(ctx)
	{
		page = fz_load_page(ctx, d->doc, number);
		if (via_display_list)
		{
			list = fz_new_display_list_from_page(ctx, page);
			pix = fz_new_pixmap_from_display_list(ctx, list, ctm, fz_device_rgb(ctx), 0);
		}
		else
			pix = fz_new_pixmap_from_page(ctx, page, ctm, fz_device_rgb(ctx), 0);
	}
	/* The pixmap is dropped right after it is drawn, so a call costs only loading and drawing; the
	   drops also run for objects still null after a throw. */
	fz_always(ctx)
	{
		fz_drop_pixmap(ctx, pix);
		fz_drop_display_list(ctx, list);
		fz_drop_page(ctx, page);
	}
	fz_catch(ctx)
		result = -1;
	return result;
}

/* Forwards what OFD pages draw to MuPDF's PDF device, except filled text:
 * MuPDF cannot embed the built-in CJK font (a font collection), so text is
 * written as PDF text in a non-embedded Adobe-GB1 font, which MuPDF renders
 * with that same built-in font. */
typedef struct twin_device
{
	/* super must stay the first member: MuPDF passes the callbacks a fz_device pointer, which they
	   cast back to twin_device. */
	fz_device super;
	fz_device *target;
	fz_buffer *text; /* PDF text operators, in PDF page space */
	/* Top edge of the page box; glyph positions are subtracted from it to turn MuPDF's downward y
	   into PDF's upward y. */
	float page_height;
} twin_device;

static void twin_fill_path(fz_context *ctx, fz_device *dev, const fz_path *path, int even_odd, fz_matrix ctm,
	fz_colorspace *cs, const float *color, float alpha, fz_color_params params)
{
	fz_fill_path(ctx, ((twin_device *)dev)->target, path, even_odd, ctm, cs, color, alpha, params);
}

static void twin_stroke_path(fz_context *ctx, fz_device *dev, const fz_path *path, const fz_stroke_state *stroke,
	fz_matrix ctm, fz_colorspace *cs, const float *color, float alpha, fz_color_params params)
{
	fz_stroke_path(ctx, ((twin_device *)dev)->target, path, stroke, ctm, cs, color, alpha, params);
}

static void twin_clip_path(fz_context *ctx, fz_device *dev, const fz_path *path, int even_odd, fz_matrix ctm,
	fz_rect scissor)
{
	fz_clip_path(ctx, ((twin_device *)dev)->target, path, even_odd, ctm, scissor);
}

static void twin_pop_clip(fz_context *ctx, fz_device *dev)
{
	fz_pop_clip(ctx, ((twin_device *)dev)->target);
}

static void twin_fill_image(fz_context *ctx, fz_device *dev, fz_image *image, fz_matrix ctm, float alpha,
	fz_color_params params)
{
	fz_fill_image(ctx, ((twin_device *)dev)->target, image, ctm, alpha, params);
}

static void twin_fill_text(fz_context *ctx, fz_device *dev, const fz_text *text, fz_matrix ctm, fz_colorspace *cs,
	const float *color, float alpha, fz_color_params params)
{
	twin_device *twin = (twin_device *)dev;
	const fz_text_span *span;
	float rgb[3] = { 0, 0, 0 };
	int i;

	(void)alpha;
	/* The colour is converted to RGB for the rg operator; alpha is not written, so translucent
	   text comes out opaque. */
	fz_convert_color(ctx, cs, color, fz_device_rgb(ctx), rgb, NULL, params);
	/* Tf uses size 1 because each glyph's Tm carries the full scale. */
	fz_append_printf(ctx, twin->text, "BT /OfdCjk 1 Tf %g %g %g rg\n", rgb[0], rgb[1], rgb[2]);
	for (span = text->head; span; span = span->next)
		for (i = 0; i < span->len; i++)
		{
			fz_matrix m = span->trm;
			int c = span->items[i].ucs;
			/* The span matrix supplies size and slant; its translation is replaced by the glyph's
			   own origin before the device matrix is applied. */
			m.e = span->items[i].x;
			m.f = span->items[i].y;
			m = fz_concat(m, ctm);
			/* b, c and d are negated and f is measured from the top: with a page height of 297,
			   the matrix 2 0 0 -2 10 20 becomes 2 0 0 2 10 277. The code is the glyph's Unicode
			   value in four hex digits, masked to 16 bits. */
			fz_append_printf(ctx, twin->text, "%g %g %g %g %g %g Tm <%04x> Tj\n", m.a, -m.b, -m.c, -m.d, m.e,
				twin->page_height - m.f, c & 0xFFFF);
		}
	fz_append_string(ctx, twin->text, "ET\n");
}

/* Closing the twin also closes the PDF writer, so its content stream is complete before
   add_page_twin appends the text. */
static void twin_close(fz_context *ctx, fz_device *dev)
{
	fz_close_device(ctx, ((twin_device *)dev)->target);
}

static fz_device *new_twin_device(fz_context *ctx, fz_device *target, fz_buffer *text, float page_height)
{
	/* The derived device starts zeroed, so MuPDF skips any callback not set below, and whatever
	   the page draws through those callbacks does not reach the PDF. */
	twin_device *dev = fz_new_derived_device(ctx, twin_device);

	dev->super.fill_path = twin_fill_path;
	dev->super.stroke_path = twin_stroke_path;
	dev->super.clip_path = twin_clip_path;
	dev->super.pop_clip = twin_pop_clip;
	dev->super.fill_image = twin_fill_image;
	dev->super.fill_text = twin_fill_text;
	dev->super.close_device = twin_close;
	dev->target = target;
	dev->text = text;
	dev->page_height = page_height;
	return &dev->super;
}

static void add_page_twin(fz_context *ctx, pdf_document *pdf, fz_page *page, fz_font *cjk)
{
	fz_rect box = fz_bound_page(ctx, page);
	pdf_obj *resources = NULL, *page_obj = NULL;
	fz_buffer *contents = NULL, *text = NULL;
	fz_device *writer = NULL, *twin = NULL;

	fz_var(resources);
	fz_var(page_obj);
	fz_var(contents);
	fz_var(text);
	fz_var(writer);
	fz_var(twin);
	fz_try(ctx)
	{
		text = fz_new_buffer(ctx, 1024);
		writer = pdf_page_write(ctx, pdf, box, &resources, &contents);
		/* The page runs with the identity matrix, so device space is page space, and box.y1 is the
		   value that glyph positions are flipped against. */
		twin = new_twin_device(ctx, writer, text, box.y1);
		fz_run_page(ctx, page, twin, fz_identity, NULL);
		fz_close_device(ctx, twin);
		/* The text goes after all of the writer's content, so on the PDF page it draws over every
		   path and image whatever the OFD order; q and Q bracket it. */
		if (text->len)
		{
			pdf_obj *fonts = pdf_dict_get(ctx, resources, PDF_NAME(Font));
			if (!fonts)
				fonts = pdf_dict_put_dict(ctx, resources, PDF_NAME(Font), 1);
			pdf_dict_puts_drop(ctx, fonts, "OfdCjk", pdf_add_cjk_font(ctx, pdf, cjk, FZ_ADOBE_GB, 0, 0));
			fz_append_string(ctx, contents, "\nq\n");
			fz_append_buffer(ctx, contents, text);
			fz_append_string(ctx, contents, "Q\n");
		}
		page_obj = pdf_add_page(ctx, pdf, box, 0, resources, contents);
		/* -1 appends, so PDF pages follow the order of the caller's loop. */
		pdf_insert_page(ctx, pdf, -1, page_obj);
	}
	fz_always(ctx)
	{
		fz_drop_device(ctx, twin);
		fz_drop_device(ctx, writer);
		pdf_drop_obj(ctx, page_obj);
		pdf_drop_obj(ctx, resources);
		fz_drop_buffer(ctx, contents);
		fz_drop_buffer(ctx, text);
	}
	/* Rethrown so that bench_write_pdf_twin's own catch turns the failure into -1. */
	fz_catch(ctx)
		fz_rethrow(ctx);
}

int bench_write_pdf_twin(const char *ofd_path, const char *pdf_path)
{
	bench_document *ofd = bench_open(ofd_path);
	fz_context *ctx;
	pdf_document *pdf = NULL;
	fz_page *page = NULL;
	fz_font *cjk = NULL;
	int result = 0;

	if (!ofd)
		return -1;
	/* The PDF is built on the OFD document's context, so bench_close has to wait until the PDF and
	   the font are dropped. */
	ctx = ofd->ctx;
	fz_var(pdf);
	fz_var(page);
	fz_var(cjk);
	fz_try(ctx)
	{
		int i, count = fz_count_pages(ctx, ofd->doc);

		pdf = pdf_create_document(ctx);
		cjk = fz_new_cjk_font(ctx, FZ_ADOBE_GB);
		for (i = 0; i < count; i++)
		{
			page = fz_load_page(ctx, ofd->doc, i);
			add_page_twin(ctx, pdf, page, cjk);
			fz_drop_page(ctx, page);
			/* Cleared so that fz_always does not drop this page a second time if a later page
			   throws. */
			page = NULL;
		}
		pdf_save_document(ctx, pdf, pdf_path, NULL);
	}
	fz_always(ctx)
	{
		fz_drop_font(ctx, cjk);
		fz_drop_page(ctx, page);
		pdf_drop_document(ctx, pdf);
	}
	fz_catch(ctx)
		result = -1;
	bench_close(ofd);
	return result;
}

unsigned char *bench_png(int width, int height, int seed, size_t *length)
{
	unsigned char *pixels = malloc((size_t)width * height * 3);
	unsigned char *s = pixels;
	unsigned char *png;
	int x, y;

	if (!pixels)
		return NULL;
	for (y = 0; y < height; y++)
		for (x = 0; x < width; x++, s += 3)
		{
			/* Red follows x and green follows y: at width 64, x = 32 gives 32 * 255 / 64 = 127.
			   Blue is seed * 37 cut to a byte, so seed 7 gives 259 - 256 = 3. */
			s[0] = (unsigned char)(x * 255 / width);
			s[1] = (unsigned char)(y * 255 / height);
			s[2] = (unsigned char)(seed * 37);
		}
	png = encode_pixels_png(width, height, 3, pixels, 96, length);
	free(pixels);
	return png;
}
