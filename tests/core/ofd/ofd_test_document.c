/*
 * Opens OFD packages for the tests through MuPDF and keeps every thrown error inside C. Each
 * opener builds an ofd_test_document with a context, hooks warnings into its fixed buffer and
 * silences MuPDF's error printing. It then opens the document inside fz_try and copies any caught
 * message into error. The walk uses the accepting signer slots to verify each listed signature and
 * load the first pages, counting failures. ofd_test_close must be the last call on a document,
 * since it drops the context or, when the context is shared, empties its store.
 */
#include "ofd_test_document.h"
#include "core/ofd/ofd_verify.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Appends after the text already kept. Once the buffer is full, snprintf writes only the
   terminator, so later warnings are dropped. */
static void collect_warning(void *user, const char *message)
{
	ofd_test_document *t = user;
	size_t used = strlen(t->warnings);

	snprintf(t->warnings + used, sizeof t->warnings - used, "%s\n", message);
}

/* Errors are kept by keep_error; MuPDF's own printing is left out. */
static void ignore_error(void *user, const char *message)
{
	(void)user;
	(void)message;
}

static void keep_error(ofd_test_document *t)
{
	fz_strlcpy(t->error, fz_caught_message(t->ctx), sizeof t->error);
}

/* On the caller's context when one is given, else on a new one of its own. */
static ofd_test_document *new_test_document(fz_context *ctx, ofd_seal_image_fn seal_image)
{
	/* Zeroed, so error and warnings start as empty strings and collect_warning can take strlen at
	   once. */
	ofd_test_document *t = calloc(1, sizeof *t);

	t->ctx = ctx ? ctx : core_new_context();
	t->shares_context = ctx != NULL;
	/* The seal callback and the warning hook go on the context before any open, so the reader sees
	   them during it. */
	core_set_ofd_seal_image(t->ctx, seal_image);
	fz_set_warning_callback(t->ctx, collect_warning, t);
	fz_set_error_callback(t->ctx, ignore_error, NULL);
	return t;
}

ofd_test_document *ofd_test_open(const char *path, ofd_seal_image_fn seal_image)
{
	ofd_test_document *t = new_test_document(NULL, seal_image);

	fz_try(t->ctx)
	{
		/* Registering and opening may throw; on a throw, whatever was not yet assigned stays null
		   and the caller reads error. */
		core_register_document_handlers(t->ctx);
		t->doc = fz_open_document(t->ctx, path);
		t->ofd = ofd_specifics(t->ctx, t->doc);
	}
	fz_catch(t->ctx)
		keep_error(t);
	/* Flushes warnings MuPDF held back so they land in warnings before return. */
	fz_flush_warnings(t->ctx);
	return t;
}

ofd_test_document *ofd_test_open_bytes(const unsigned char *data, size_t size)
{
	return ofd_test_open_bytes_on(NULL, data, size);
}

ofd_test_document *ofd_test_open_bytes_on(fz_context *ctx, const unsigned char *data, size_t size)
{
	ofd_test_document *t = new_test_document(ctx, NULL);
	fz_buffer *buffer = NULL;
	fz_stream *stream = NULL;

	/* fz_var keeps these locals valid after a longjmp out of fz_try. */
	fz_var(buffer);
	fz_var(stream);
	fz_try(t->ctx)
	{
		core_register_document_handlers(t->ctx);
		buffer = fz_new_buffer_from_copied_data(t->ctx, data, size);
		stream = fz_open_buffer(t->ctx, buffer);
		t->doc = fz_open_document_with_stream(t->ctx, "application/ofd", stream);
		t->ofd = ofd_specifics(t->ctx, t->doc);
	}
	/* Releases the local buffer and stream references on both paths; dropping null is a no-op in
	   MuPDF, so a throw before they exist needs no check. */
	fz_always(t->ctx)
	{
		fz_drop_stream(t->ctx, stream);
		fz_drop_buffer(t->ctx, buffer);
	}
	fz_catch(t->ctx)
		keep_error(t);
	fz_flush_warnings(t->ctx);
	return t;
}

void ofd_test_close(ofd_test_document *t)
{
	fz_drop_document(t->ctx, t->doc);
	/* On a shared context the warning hook is pointed away from t, which is freed below, and the
	   store is emptied before the context serves another input. */
	if (t->shares_context)
	{
		fz_set_warning_callback(t->ctx, ignore_error, NULL);
		fz_empty_store(t->ctx);
	}
	else
		core_drop_context(t->ctx);
	free(t);
}

int ofd_test_bound_page(ofd_test_document *t, int index, fz_rect *bounds)
{
	fz_page *page = NULL;
	int result = 0;

	fz_var(page);
	fz_try(t->ctx)
	{
		page = fz_load_chapter_page(t->ctx, t->doc, 0, index);
		*bounds = fz_bound_page(t->ctx, page);
	}
	fz_always(t->ctx)
		fz_drop_page(t->ctx, page);
	fz_catch(t->ctx)
	{
		keep_error(t);
		result = -1;
	}
	return result;
}

int ofd_test_page_has_xml(ofd_test_document *t, int index)
{
	fz_page *page = NULL;
	int result = -1;

	fz_var(page);
	fz_var(result);
	fz_try(t->ctx)
	{
		page = fz_load_chapter_page(t->ctx, t->doc, 0, index);
		/* Casts to ofd_page, so this holds only for OFD documents; the result is 1 or 0 from its
		   xml pointer. */
		result = ((ofd_page *)page)->xml != NULL;
	}
	fz_always(t->ctx)
		fz_drop_page(t->ctx, page);
	fz_catch(t->ctx)
	{
		keep_error(t);
		result = -1;
	}
	return result;
}

const unsigned char *ofd_test_builtin_font(ofd_test_document *t, const char *name, int *length)
{
	return fz_lookup_base14_font(t->ctx, name, length);
}

const char *ofd_test_font_family(ofd_test_document *t, fz_font *font)
{
	FT_Face face = fz_font_ft_face(t->ctx, font);
	return face ? face->family_name : NULL;
}

/* Gives a key of SM2_PUBLIC_KEY_LENGTH zeroed bytes with first byte 0x04, whatever the signature
   holds; 0 when the allocation fails. */
static int fixed_key(void *user, const unsigned char *value, int length, unsigned char **key, int *key_length)
{
	(void)user;
	(void)value;
	(void)length;
	*key = calloc(1, SM2_PUBLIC_KEY_LENGTH);
	if (!*key)
		return 0;
	(*key)[0] = 0x04;
	*key_length = SM2_PUBLIC_KEY_LENGTH;
	return 1;
}

static int accept_all(void *user, const char *serial, const unsigned char *digest, int digest_length,
	const unsigned char *value, int length)
{
	(void)user;
	(void)serial;
	(void)digest;
	(void)digest_length;
	(void)value;
	(void)length;
	return 1;
}

static int accept_certificate(void *user, const unsigned char *value, int length)
{
	(void)user;
	(void)value;
	(void)length;
	return 1;
}

void ofd_test_accepting_params(signer_params *params)
{
	/* Zeroed first, so slots not set here are null. */
	memset(params, 0, sizeof *params);
	params->check_certificate = accept_certificate;
	params->key_from_signature = fixed_key;
	params->verify_digest = accept_all;
}

/* Walk errors are both kept and appended to warnings, so a run shows every failure, not just the
   last. */
static void note_error(ofd_test_document *t)
{
	keep_error(t);
	collect_warning(t, t->error);
}

/* Loads page index; page 1 is also drawn. */
static int walk_page(ofd_test_document *t, int index)
{
	fz_page *page = NULL;
	fz_pixmap *pixmap = NULL;
	int failed = 0;

	fz_var(page);
	fz_var(pixmap);
	fz_try(t->ctx)
	{
		page = fz_load_chapter_page(t->ctx, t->doc, 0, index);
		/* Only the first page is drawn, scaled by 9/72 (9 dpi), to RGB with no alpha. */
		if (index == 0)
			pixmap = fz_new_pixmap_from_page(t->ctx, page, fz_scale(9.0f / 72, 9.0f / 72), fz_device_rgb(t->ctx), 0);
	}
	fz_always(t->ctx)
	{
		fz_drop_pixmap(t->ctx, pixmap);
		fz_drop_page(t->ctx, page);
	}
	fz_catch(t->ctx)
	{
		note_error(t);
		failed = 1;
	}
	return failed;
}

/* 1 when the signature does not verify or its check throws. */
static int verify_fails(ofd_test_document *t, const signer_params *params, const char *name)
{
	verify_result result;
	/* Starts as failed, so a throw from the verify counts as one failure. */
	int failed = 1;

	memset(&result, 0, sizeof result);
	fz_var(failed);
	fz_try(t->ctx)
		failed = ofd_verify_signature(t->ctx, t->ofd, params, name, &result) != 0;
	fz_catch(t->ctx)
		note_error(t);
	return failed;
}

int ofd_test_walk(ofd_test_document *t, const signer_params *params)
{
	signer_params stub;
	sign_info *infos = NULL;
	int failures = 0;
	int count, i;

	/* A document that did not open counts as one failure. */
	if (!t->ofd)
		return 1;
	if (!params)
	{
		ofd_test_accepting_params(&stub);
		params = &stub;
	}
	count = ofd_list_signatures(t->ofd, NULL);
	/* One spare record, so a zero count still allocates; each signature is then verified by its
	   listed name. */
	infos = calloc((size_t)count + 1, sizeof *infos);
	ofd_list_signatures(t->ofd, infos);
	for (i = 0; i < count; i++)
		failures += verify_fails(t, params, infos[i].name);
	free(infos);
	/* Loads pages up to the smaller of page_count and OFD_TEST_WALK_PAGES. */
	for (i = 0; i < t->ofd->page_count && i < OFD_TEST_WALK_PAGES; i++)
		failures += walk_page(t, i);
	fz_flush_warnings(t->ctx);
	return failures;
}

ofd_xml *ofd_test_parse_xml(const char *text, size_t length, ofd_xml_budget *budget, char error[256])
{
	/* Each call uses a context of its own, dropped before return, with error printing silenced and
	   error cleared first. */
	fz_context *ctx = fz_new_context(NULL, NULL, FZ_STORE_UNLIMITED);
	fz_buffer *buffer = NULL;
	ofd_xml *root = NULL;

	error[0] = 0;
	fz_set_error_callback(ctx, ignore_error, NULL);
	fz_var(buffer);
	fz_try(ctx)
	{
		buffer = fz_new_buffer_from_copied_data(ctx, (const unsigned char *)text, length);
		root = ofd_parse_xml(ctx, buffer, budget);
	}
	fz_always(ctx)
		fz_drop_buffer(ctx, buffer);
	fz_catch(ctx)
		fz_strlcpy(error, fz_caught_message(ctx), 256);
	fz_drop_context(ctx);
	return root;
}
