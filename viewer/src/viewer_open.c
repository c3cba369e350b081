/* Opening, closing and reloading the document. */
#include "viewer_accel.h"
#include "viewer_session.h"
#include "core/document/core_document.h"

#include <string.h>

enum
{
	PASSWORD_SIZE = 257
};

/* A PDF of page_count pages that all show one page of width x height
 * points crossed by two red diagonals. */
static fz_document *new_placeholder(fz_context *ctx, int width, int height, int page_count)
{
	pdf_document *doc = pdf_create_document(ctx);
	fz_buffer *contents = NULL;
	pdf_obj *resources = NULL, *page = NULL;
	int i;

	fz_var(contents);
	fz_var(resources);
	fz_var(page);
	fz_try(ctx)
	{
		contents = fz_new_buffer(ctx, 128);
		/* Red stroke colour, a line width of one twentieth of the shorter side (800 x 600 gives
		   30), and two diagonals corner to corner. */
		fz_append_printf(ctx, contents, "1 0 0 RG %g w 0 0 m %g %g l 0 %g m %g 0 l s\n", fz_min(width, height) / 20.0f,
			(float)width, (float)height, (float)height, (float)width);
		resources = pdf_new_dict(ctx, doc, 0);
		page = pdf_add_page(ctx, doc, fz_make_rect(0, 0, width, height), 0, resources, contents);
		/* Each insert appends the same page object at the end. A page_count of 0 gives a document
		   with no pages, which read_document then refuses. */
		for (i = 0; i < page_count; i++)
			pdf_insert_page(ctx, doc, -1, page);
	}
	fz_always(ctx)
	{
		pdf_drop_obj(ctx, page);
		pdf_drop_obj(ctx, resources);
		fz_drop_buffer(ctx, contents);
	}
	fz_catch(ctx)
	{
		fz_drop_document(ctx, &doc->super);
		fz_rethrow(ctx);
	}
	return &doc->super;
}

/* Ends with a throw when no password is given. */
static void authenticate(viewer_state *app, const char *path)
{
	fz_context *ctx = app->ctx;
	char password[PASSWORD_SIZE];
	int ok;

	/* The empty password is tried first, so a document that opens with it asks for nothing. */
	if (!fz_needs_password(ctx, app->core.doc) || fz_authenticate_password(ctx, app->core.doc, ""))
		return;
	do
	{
		if (!viewer_window_ask_password(app->session, path, password, sizeof password))
			fz_throw(ctx, FZ_ERROR_GENERIC, "Needs a password");
		ok = fz_authenticate_password(ctx, app->core.doc, password);
		/* The password is wiped after every attempt, whether it was right or wrong. */
		explicit_bzero(password, sizeof password);
		/* The loop repeats until a password matches or the window returns 0, which ends in the
		   throw above. */
		if (!ok)
			viewer_warn(app, "Invalid password.");
	} while (!ok);
}

/* Both separators count, so "a\b/c.pdf" gives "c.pdf". */
static const char *last_component(const char *path)
{
	const char *base = path, *p;

	for (p = path; *p; p++)
		if (*p == '/' || *p == '\\')
			base = p + 1;
	return base;
}

static void read_document(viewer_state *app, const char *path)
{
	fz_context *ctx = app->ctx;

	authenticate(app, path);
	app->doc_path = fz_strdup(ctx, path);
	app->doc_title = fz_strdup(ctx, last_component(path));
	/* Reflowable documents are laid out first, because their page count depends on the layout. */
	if (fz_is_document_reflowable(ctx, app->core.doc))
		fz_layout_document(ctx, app->core.doc, app->layout_w, app->layout_h, app->layout_em);
	app->page_count = fz_count_pages(ctx, app->core.doc);
	if (app->page_count < 1)
		fz_throw(ctx, FZ_ERROR_GENERIC, "No pages in document");
	/* A missing or broken outline only warns; the document still opens. */
	fz_try(ctx)
		app->outline = fz_load_outline(ctx, app->core.doc);
	fz_catch(ctx)
	{
		app->outline = NULL;
		viewer_warn(app, "Failed to load outline.");
	}
}

/* Shows the document the core holds (opened from path): asks for its
 * password, reads it and shows its page. A reload keeps the view and
 * replaces a document that failed to open by earlier_count placeholders. */
static void show_opened(viewer_state *app, const char *path, int reload, int earlier_count)
{
	fz_context *ctx = app->ctx;

	/* A reload of a document that no longer opens gets earlier_count placeholder pages, so the
	   kept page number stays in range. If the placeholder throws, the core adopts NULL and nothing
	   is shown. */
	if (!app->core.doc && reload)
	{
		fz_document *placeholder = NULL;

		fz_var(placeholder);
		fz_try(ctx)
			placeholder = new_placeholder(ctx, app->window_w, app->window_h, earlier_count);
		fz_catch(ctx)
			placeholder = NULL;
		core_document_adopt(&app->core, placeholder, path);
	}
	if (!app->core.doc)
	{
		app->page_number = 0;
		return;
	}

	/* No document scripts run here, so MuPDF's JavaScript engine is not
	 * started and no script can raise a document event. */
	fz_try(ctx)
		read_document(app, path);
	fz_catch(ctx)
	{
		/* page_count is 0 when the throw came before it was counted. */
		app->page_count = fz_maxi(app->page_count, 0);
		viewer_warn(app, "%s", fz_caught_message(ctx));
	}

	if (!reload)
	{
		app->page_number = 1;
		app->shrink_wrap = 1;
		app->rotation = 0;
		app->pan_x = app->pan_y = 0;
	}
	/* The lower bound is 1 when there are pages and 0 otherwise. A reload from page 12 of a
	   document that now has 10 pages shows page 10. */
	app->page_number = fz_clampi(app->page_number, app->page_count > 0, app->page_count);
	/* The negated test also turns a NaN resolution into the minimum. */
	if (!(app->resolution >= VIEWER_MIN_RESOLUTION))
		app->resolution = VIEWER_MIN_RESOLUTION;
	else if (app->resolution > VIEWER_MAX_RESOLUTION)
		app->resolution = VIEWER_MAX_RESOLUTION;
	viewer_show_page(app, 1, 1, 1, 0, 0);
}

void viewer_open(viewer_state *app, const char *path, int reload)
{
	char accel[VIEWER_PATH_SIZE];
	/* Read before page_count is reset, so that show_opened knows how many placeholder pages a
	   failed reload needs. */
	int earlier_count = app->page_count;

	app->page_count = 0;
	fz_set_use_document_css(app->ctx, app->use_doc_css);
	core_document_open(&app->core, path, viewer_accel_for_open(path, accel, sizeof accel) ? accel : NULL);
	show_opened(app, path, reload, earlier_count);
}

/* Drops what was drawn and read from the document, not the document. */
static void close_view(viewer_state *app)
{
	fz_context *ctx = app->ctx;

	viewer_drop_page_contents(app);
	fz_free(ctx, app->doc_title);
	fz_free(ctx, app->doc_path);
	fz_drop_pixmap(ctx, app->image);
	fz_drop_pixmap(ctx, app->new_image);
	fz_drop_pixmap(ctx, app->old_image);
	fz_drop_outline(ctx, app->outline);
	fz_drop_page(ctx, app->page);
	app->doc_title = app->doc_path = NULL;
	app->image = app->new_image = app->old_image = NULL;
	app->image_w = app->image_h = 0;
	app->in_transition = 0;
	app->outline = NULL;
	app->page = NULL;
	app->hit_count = 0;
}

void viewer_close(viewer_state *app)
{
	close_view(app);
	core_document_close(&app->core);
}

int viewer_save(viewer_state *app, const char *path)
{
	int earlier_count = app->page_count, result;
	char target[VIEWER_PATH_SIZE];

	/* Copied because close_view frees doc_path, which path may point to. -2 means the path does
	   not fit. */
	if (strlen(path) >= sizeof target)
		return -2;
	strcpy(target, path);
	result = core_document_save(&app->core, target, app->incremental);
	if (result != 0)
		return result;
	/* After a save, the core's document is shown again as a reload, which keeps the page, rotation
	   and pan. */
	close_view(app);
	app->page_count = 0;
	show_opened(app, target, 1, earlier_count);
	return 0;
}

void viewer_reload(viewer_state *app)
{
	char path[VIEWER_PATH_SIZE];

	/* The copy is taken for the same reason: viewer_close frees doc_path before viewer_open reads
	   path. */
	if (!app->doc_path || strlen(app->doc_path) >= sizeof path)
		return;
	strcpy(path, app->doc_path);
	viewer_close(app);
	viewer_open(app, path, 1);
}
