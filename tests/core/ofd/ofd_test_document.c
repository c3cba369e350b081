#include "ofd_test_document.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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

ofd_test_document *ofd_test_open(const char *path, ofd_seal_image_fn seal_image)
{
	ofd_test_document *t = calloc(1, sizeof *t);

	t->ctx = core_new_context();
	core_set_ofd_seal_image(t->ctx, seal_image);
	fz_set_warning_callback(t->ctx, collect_warning, t);
	fz_set_error_callback(t->ctx, ignore_error, NULL);
	fz_try(t->ctx)
	{
		core_register_document_handlers(t->ctx);
		t->doc = fz_open_document(t->ctx, path);
		t->ofd = ofd_specifics(t->ctx, t->doc);
	}
	fz_catch(t->ctx)
		keep_error(t);
	fz_flush_warnings(t->ctx);
	return t;
}

void ofd_test_close(ofd_test_document *t)
{
	fz_drop_document(t->ctx, t->doc);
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
	fz_try(t->ctx)
	{
		page = fz_load_chapter_page(t->ctx, t->doc, 0, index);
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
