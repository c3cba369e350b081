/*
 * Feeds outside bytes or files through the document reader under one shared fz_context that prints
 * no warnings or errors. probe_context makes that context on its first call, and every other
 * function fetches it and returns early when it is null. Each probe opens, reads and drops its
 * objects inside fz_try, so a thrown error ends the probe after fz_always has released what was
 * made. probe_page and probe_pdf_signatures then empty the context's store, so cached resources
 * from one input do not build up over later ones.
 */
#include "document_probe.h"

#include "tests/core/ofd/ofd_test_document.h"
#include "core/pdf/pdf_signatures.h"

#include <stdlib.h>
#include <string.h>

/* Takes every message and discards it, so probing prints nothing for each input. */
static void quiet(void *user, const char *message)
{
	(void)user;
	(void)message;
}

fz_context *probe_context(void)
{
	/* Static, so one context lasts for the whole process; while it stays null, each later call
	   tries again to create it. */
	static fz_context *ctx;

	if (!ctx)
	{
		ctx = core_new_context();
		if (ctx)
		{
			fz_set_warning_callback(ctx, quiet, NULL);
			fz_set_error_callback(ctx, quiet, NULL);
		}
	}
	return ctx;
}

void probe_ofd_package(const unsigned char *data, size_t size)
{
	fz_context *ctx = probe_context();
	ofd_test_document *t;

	if (!ctx)
		return;
	t = ofd_test_open_bytes_on(ctx, data, size);
	ofd_test_walk(t, NULL);
	ofd_test_close(t);
}

int probe_page_count(const char *path)
{
	fz_context *ctx = probe_context();
	fz_document *doc = NULL;
	int count = -1;

	if (!ctx)
		return -1;
	/* fz_var keeps doc's last value visible to fz_always after an error jumps out of the try
	   block. */
	fz_var(doc);
	fz_try(ctx)
	{
		/* Registered inside fz_try on every call, so a failure here is caught like any other and
		   gives -1. */
		core_register_document_handlers(ctx);
		doc = fz_open_document(ctx, path);
		count = fz_count_pages(ctx, doc);
	}
	fz_always(ctx)
		fz_drop_document(ctx, doc);
	fz_catch(ctx)
		count = -1;
	return count;
}

static unsigned char *copy_samples(const fz_pixmap *pix)
{
	/* Packs rows tightly at three bytes per pixel and drops stride padding: a 10-pixel row with
	   stride 32 copies 30 bytes. The loop condition copies nothing when malloc returns null. */
	unsigned char *rgb = malloc((size_t)pix->w * pix->h * 3);
	int y;

	for (y = 0; rgb && y < pix->h; y++)
		memcpy(rgb + (size_t)y * pix->w * 3, pix->samples + (size_t)y * pix->stride, (size_t)pix->w * 3);
	return rgb;
}

int probe_page(const char *path, int index, int dpi, unsigned char **rgb, int *width, int *height, char **text)
{
	fz_context *ctx = probe_context();
	fz_document *doc = NULL;
	fz_page *page = NULL;
	fz_pixmap *pix = NULL;
	fz_stext_page *stext = NULL;
	fz_buffer *buffer = NULL;
	int drawn = 0;

	*rgb = NULL;
	*text = NULL;
	if (!ctx)
		return 0;
	fz_var(doc);
	fz_var(page);
	fz_var(pix);
	fz_var(stext);
	fz_var(buffer);
	fz_var(drawn);
	fz_try(ctx)
	{
		core_register_document_handlers(ctx);
		doc = fz_open_document(ctx, path);
		page = fz_load_page(ctx, doc, index);
		/* Page units are points, so dpi/72 is the scale: dpi 18 gives 0.25, and a 612-point-wide
		   page draws 153 pixels wide. RGB with alpha 0 gives the three bytes per pixel that
		   copy_samples copies. */
		pix = fz_new_pixmap_from_page(ctx, page, fz_scale(dpi / 72.0f, dpi / 72.0f), fz_device_rgb(ctx), 0);
		stext = fz_new_stext_page_from_page(ctx, page, NULL);
		buffer = fz_new_buffer_from_stext_page(ctx, stext);
		*rgb = copy_samples(pix);
		*width = pix->w;
		*height = pix->h;
		*text = strdup(fz_string_from_buffer(ctx, buffer));
		/* Success needs both allocations; width and height are written only on this path. */
		drawn = *rgb && *text;
	}
	fz_always(ctx)
	{
		/* The fz_drop calls accept null for objects that were never created, and they run in
		   reverse order of creation. */
		fz_drop_buffer(ctx, buffer);
		fz_drop_stext_page(ctx, stext);
		fz_drop_pixmap(ctx, pix);
		fz_drop_page(ctx, page);
		fz_drop_document(ctx, doc);
	}
	fz_catch(ctx)
		drawn = 0;
	/* On any failure the caller gets null for both buffers, and a partial result, such as an RGB
	   copy made before strdup failed, is freed. */
	if (!drawn)
	{
		free(*rgb);
		free(*text);
		*rgb = NULL;
		*text = NULL;
	}
	fz_empty_store(ctx);
	return drawn;
}

static void probe_field(fz_context *ctx, pdf_document *doc, qel_pdf_revisions *revisions, const signer_params *params,
	const char *name)
{
	unsigned char key[SM2_PUBLIC_KEY_LENGTH] = { 0x04 };
	unsigned char digest[32];
	unsigned char value[64];
	/* length starts at value's capacity, 64 bytes. */
	int length = (int)sizeof value;
	sign_info info;
	verify_result result;

	/* Each output struct is zeroed before its call, so one call's leftovers do not feed the next. */
	memset(&info, 0, sizeof info);
	qel_pdf_get_signature(ctx, doc, revisions, name, &info);
	memset(&result, 0, sizeof result);
	qel_pdf_signature_value(ctx, doc, name, value, &length, &result);
	/* Called once with the key buffer and once with NULL, so both paths of qel_pdf_signed_digest
	   run. */
	qel_pdf_signed_digest(ctx, doc, name, key, digest);
	qel_pdf_signed_digest(ctx, doc, name, NULL, digest);
	qel_pdf_signature_changed(ctx, doc, revisions, name);
	memset(&result, 0, sizeof result);
	/* Verified twice: by the named method with accepting parameters from the test support, then as
	   SHA1 with no parameters. */
	qel_pdf_verify_signature(ctx, doc, revisions, "SM2SM3-QEL", params, name, &result);
	memset(&result, 0, sizeof result);
	qel_pdf_verify_signature(ctx, doc, revisions, "SHA1", NULL, name, &result);
}

void probe_pdf_signatures(const unsigned char *data, size_t size)
{
	fz_context *ctx = probe_context();
	signer_params params;
	fz_buffer *buffer = NULL;
	fz_stream *stream = NULL;
	pdf_document *doc = NULL;
	sign_info *infos = NULL;
	qel_pdf_revisions *revisions = NULL;

	if (!ctx)
		return;
	ofd_test_accepting_params(&params);
	fz_var(buffer);
	fz_var(stream);
	fz_var(doc);
	fz_var(infos);
	fz_var(revisions);
	fz_try(ctx)
	{
		int count, i;

		/* The buffer takes its own copy of the input bytes. */
		buffer = fz_new_buffer_from_copied_data(ctx, data, size);
		stream = fz_open_buffer(ctx, buffer);
		doc = pdf_open_document_with_stream(ctx, stream);
		revisions = qel_pdf_revisions_new(ctx);
		/* The first pass with NULL only counts, and the second fills the zeroed array, so a count
		   of 0 or less skips allocation and lookups. */
		count = qel_pdf_list_signatures(ctx, doc, revisions, NULL);
		if (count > 0)
		{
			infos = fz_calloc(ctx, (size_t)count, sizeof *infos);
			qel_pdf_list_signatures(ctx, doc, revisions, infos);
			for (i = 0; i < count; i++)
				probe_field(ctx, doc, revisions, &params, infos[i].name);
		}
	}
	fz_always(ctx)
	{
		fz_free(ctx, infos);
		qel_pdf_revisions_drop(ctx, revisions);
		pdf_drop_document(ctx, doc);
		fz_drop_stream(ctx, stream);
		fz_drop_buffer(ctx, buffer);
	}
	fz_catch(ctx)
	{
		/* Bytes that are no PDF are refused; nothing more to see. */
	}
	fz_empty_store(ctx);
}
