#include "pdf_fixture_writer.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <stdlib.h>
#include <string.h>

static void add_page(fz_context *ctx, pdf_document *doc, pdf_obj *font, const fixture_page *page)
{
	pdf_obj *resources = NULL;
	fz_buffer *contents = NULL;
	pdf_obj *page_object = NULL;

	fz_var(resources);
	fz_var(contents);
	fz_var(page_object);
	fz_try(ctx)
	{
		resources = pdf_new_dict(ctx, doc, 1);
		pdf_dict_putp(ctx, resources, "Font/F1", font);
		contents = fz_new_buffer(ctx, 128);
		fz_append_printf(ctx, contents, "BT /F1 24 Tf 72 %g Td (%s) Tj ET", page->height - 96, page->text ? page->text : "");
		page_object = pdf_add_page(ctx, doc, fz_make_rect(0, 0, page->width, page->height), page->rotate, resources, contents);
		pdf_insert_page(ctx, doc, -1, page_object);
	}
	fz_always(ctx)
	{
		pdf_drop_obj(ctx, page_object);
		fz_drop_buffer(ctx, contents);
		pdf_drop_obj(ctx, resources);
	}
	fz_catch(ctx)
		fz_rethrow(ctx);
}

unsigned char *write_fixture_pdf(const fixture_page *pages, int count, size_t *length)
{
	fz_context *ctx = fz_new_context(NULL, NULL, FZ_STORE_DEFAULT);
	pdf_document *doc = NULL;
	fz_font *helvetica = NULL;
	pdf_obj *font = NULL;
	fz_buffer *buffer = NULL;
	fz_output *out = NULL;
	unsigned char *bytes = NULL;
	int i;

	if (!ctx)
		return NULL;
	fz_var(doc);
	fz_var(helvetica);
	fz_var(font);
	fz_var(buffer);
	fz_var(out);
	fz_var(bytes);
	fz_try(ctx)
	{
		unsigned char *data;
		doc = pdf_create_document(ctx);
		helvetica = fz_new_base14_font(ctx, "Helvetica");
		font = pdf_add_simple_font(ctx, doc, helvetica, PDF_SIMPLE_ENCODING_LATIN);
		for (i = 0; i < count; i++)
			add_page(ctx, doc, font, &pages[i]);
		buffer = fz_new_buffer(ctx, 4096);
		out = fz_new_output_with_buffer(ctx, buffer);
		pdf_write_document(ctx, doc, out, NULL);
		fz_close_output(ctx, out);
		*length = fz_buffer_storage(ctx, buffer, &data);
		bytes = malloc(*length);
		if (bytes)
			memcpy(bytes, data, *length);
	}
	fz_always(ctx)
	{
		fz_drop_output(ctx, out);
		fz_drop_buffer(ctx, buffer);
		pdf_drop_obj(ctx, font);
		fz_drop_font(ctx, helvetica);
		pdf_drop_document(ctx, doc);
	}
	fz_catch(ctx)
		bytes = NULL;
	fz_drop_context(ctx);
	return bytes;
}
