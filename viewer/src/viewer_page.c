/* Loading a page into display lists and text, drawing it into the page
 * image, page transitions, panning and the window size. */
#include "viewer_session.h"
#include "viewer_transparency.h"

#include <math.h>
#include <string.h>

enum
{
	TITLE_BYTES = 256,
	/* In shrink-wrap mode the window may take at most 90 percent of each screen side. */
	SHRINK_WRAP_PERCENT = 90,
};

#define DEFAULT_DISPLAY_TIME 5.0f
/* The gamma applied after inverting the page's luminance. */
#define INVERT_GAMMA (1 / 1.4f)

void viewer_init(fz_context *ctx, viewer_state *app, struct viewer_session *session)
{
	/* Zeroing first leaves every pointer NULL, so the first viewer_drop_page_contents and
	   close_view calls drop nothing. */
	memset(app, 0, sizeof *app);
	app->ctx = ctx;
	app->session = session;
	app->layout_w = 420;
	app->layout_h = 595;
	app->layout_em = 11;
	app->use_doc_css = 1;
	app->default_resolution = 96;
	app->resolution = 72;
	app->colorspace = fz_device_bgr(ctx);
	app->tint_white = 0xFFFAF0;
	app->use_icc = 1;
	app->aa_level = 8;
	app->transition.type = FZ_TRANSITION_FADE;
	app->transition.duration = 0.25f;
	app->page_bounds = fz_make_rect(0, 0, 100, 100);
	app->screen_w = 640;
	app->screen_h = 480;
	core_document_init(&app->core, ctx);
}

void viewer_drop_page_contents(viewer_state *app)
{
	fz_context *ctx = app->ctx;

	fz_drop_display_list(ctx, app->page_list);
	fz_drop_display_list(ctx, app->annot_list);
	fz_drop_separations(ctx, app->separations);
	fz_drop_stext_page(ctx, app->page_text);
	fz_drop_link(ctx, app->links);
	app->page_list = app->annot_list = NULL;
	/* -1 means not yet known; draw_page works it out from the new lists on the next draw. */
	app->transparent = -1;
	app->separations = NULL;
	app->page_text = NULL;
	app->links = NULL;
}

static void page_failed(viewer_state *app)
{
	/* A FZ_ERROR_TRYLATER sets incomplete, which makes the next viewer_show_page load the page
	   again. Any other error warns. */
	if (fz_caught(app->ctx) == FZ_ERROR_TRYLATER)
		app->incomplete = 1;
	else
		viewer_warn(app, "Failed to load page.");
}

/* A page's own separations are all set to composite. Without any, an empty set is made when the
   page overprints or the document has an output intent. */
static void take_separations(viewer_state *app)
{
	fz_context *ctx = app->ctx;
	int i;

	app->separations = fz_page_separations(ctx, app->page);
	if (app->separations)
	{
		int count = fz_count_separations(ctx, app->separations);

		for (i = 0; i < count; i++)
			fz_set_separation_behavior(ctx, app->separations, i, FZ_SEPARATION_COMPOSITE);
	}
	else if (fz_page_uses_overprint(ctx, app->page) || fz_document_output_intent(ctx, app->core.doc))
		app->separations = fz_new_separations(ctx, 0);
}

/* Page contents and annotations plus widgets go to two separate lists. One cookie is shared, so
   errors and incompleteness are counted over both. */
static void record_page(viewer_state *app, int no_cache)
{
	fz_context *ctx = app->ctx;
	fz_device *dev = NULL;
	fz_cookie cookie = { 0 };

	fz_var(dev);
	fz_try(ctx)
	{
		app->page_list = fz_new_display_list(ctx, app->page_bounds);
		dev = fz_new_list_device(ctx, app->page_list);
		if (no_cache)
			fz_enable_device_hints(ctx, dev, FZ_NO_CACHE);
		fz_run_page_contents(ctx, app->page, dev, fz_identity, &cookie);
		fz_close_device(ctx, dev);
		/* Dropped and cleared before dev is reused, so the fz_always drop cannot release the first
		   device twice. */
		fz_drop_device(ctx, dev);
		dev = NULL;

		app->annot_list = fz_new_display_list(ctx, app->page_bounds);
		dev = fz_new_list_device(ctx, app->annot_list);
		if (no_cache)
			fz_enable_device_hints(ctx, dev, FZ_NO_CACHE);
		fz_run_page_annots(ctx, app->page, dev, fz_identity, &cookie);
		fz_run_page_widgets(ctx, app->page, dev, fz_identity, &cookie);
		fz_close_device(ctx, dev);
	}
	fz_always(ctx)
		fz_drop_device(ctx, dev);
	fz_catch(ctx)
	{
		page_failed(app);
		app->errored = 1;
		return;
	}
	if (cookie.incomplete)
		app->incomplete = 1;
	if (cookie.errors)
	{
		viewer_warn(app, "Errors found on page.");
		app->errored = 1;
	}
}

/* The page is dropped before it is loaded again: MuPDF hands back the page
 * object it already holds, which would keep contents from before a change. */
static void load_page(viewer_state *app, int no_cache)
{
	fz_context *ctx = app->ctx;

	viewer_drop_page_contents(app);
	fz_drop_page(ctx, app->page);
	app->page = NULL;
	/* The 100 x 100 default stays in place when the load below fails, so later drawing has a
	   finite rectangle. */
	app->page_bounds = fz_make_rect(0, 0, 100, 100);
	app->incomplete = 0;

	fz_try(ctx)
	{
		app->page = fz_load_page(ctx, app->core.doc, app->page_number - 1);
		if (app->page->incomplete)
			app->incomplete = 1;
		app->page_bounds = fz_bound_page(ctx, app->page);
		app->links = fz_load_links(ctx, app->page);
	}
	fz_catch(ctx)
	{
		page_failed(app);
		return;
	}

	/* The ICC and antialiasing settings belong to the whole context, so they are applied from the
	   app state on every load. */
	if (app->use_icc)
		fz_enable_icc(ctx);
	else
		fz_disable_icc(ctx);
	fz_set_aa_level(ctx, app->aa_level);

	if (app->use_separations)
	{
		fz_try(ctx)
			take_separations(app);
		fz_catch(ctx)
		{
			page_failed(app);
			app->errored = 1;
			return;
		}
	}
	record_page(app, no_cache);
}

static void load_page_text(viewer_state *app)
{
	fz_context *ctx = app->ctx;
	fz_device *dev = NULL;

	fz_var(dev);
	fz_try(ctx)
	{
		/* Text is taken from the recorded lists, not the page. With no lists the text page stays
		   empty, and a failure only warns. */
		app->page_text = fz_new_stext_page(ctx, app->page_bounds);
		if (app->page_list || app->annot_list)
		{
			dev = fz_new_stext_device(ctx, app->page_text, NULL);
			if (app->page_list)
				fz_run_display_list(ctx, app->page_list, dev, fz_identity, fz_infinite_rect, NULL);
			if (app->annot_list)
				fz_run_display_list(ctx, app->annot_list, dev, fz_identity, fz_infinite_rect, NULL);
			fz_close_device(ctx, dev);
		}
	}
	fz_always(ctx)
		fz_drop_device(ctx, dev);
	fz_catch(ctx)
		viewer_warn(app, "%s", fz_caught_message(ctx));
}

/* The document title and " - page/count (dpi dpi)", the title cut (at a
 * character boundary) so that the whole stays within 256 bytes. */
static void show_title(viewer_state *app)
{
	/* title has 8 spare bytes beyond the 256 that the cut keeps to. */
	char suffix[64], title[TITLE_BYTES + 8];
	const char *name = app->doc_title ? app->doc_title : "";
	size_t name_length = strlen(name), suffix_length;

	fz_snprintf(suffix, sizeof suffix, " - %d/%d (%g dpi)", app->page_number, app->page_count, app->resolution);
	suffix_length = strlen(suffix);
	/* With a 20-byte suffix, 256-20-4 = 232 bytes of the name are kept. The loop backs over UTF-8
	   continuation bytes (10xxxxxx) so no character is split. 232 + 3 for "..." + 20 is 255 bytes,
	   plus the terminator. */
	if (name_length > TITLE_BYTES - suffix_length)
	{
		size_t keep = TITLE_BYTES - suffix_length - 4;

		while (keep > 0 && (name[keep] & 0xC0) == 0x80)
			keep--;
		memcpy(title, name, keep);
		strcpy(title + keep, "...");
		strcpy(title + keep + 3, suffix);
	}
	else
		fz_snprintf(title, sizeof title, "%s%s", name, suffix);
	viewer_window_set_title(app->session, title);
}

/* The area of the page image in pixels, or a throw when it is too large to
 * make (or the resolution is not a usable number). */
static fz_irect image_area(viewer_state *app, fz_matrix view)
{
	fz_rect area = fz_transform_rect(app->page_bounds, view);
	double w = (double)area.x1 - area.x0, h = (double)area.y1 - area.y0;

	/* Refuses a non-positive, NaN or infinite resolution, a side or area over the limits, and an
	   origin far from zero. */
	if (!(app->resolution > 0) || !isfinite(app->resolution) || !isfinite(w) || !isfinite(h) ||
		w > VIEWER_MAX_IMAGE_SIDE || h > VIEWER_MAX_IMAGE_SIDE || w * h > VIEWER_MAX_IMAGE_PIXELS ||
		fabs(area.x0) > VIEWER_MAX_IMAGE_SIDE || fabs(area.y0) > VIEWER_MAX_IMAGE_SIDE)
		fz_throw(app->ctx, FZ_ERROR_GENERIC, "page image at %g dpi refused: %g x %g pixels", app->resolution, w, h);
	return fz_round_rect(area);
}

/* The pixmap to draw the page into: without alpha unless the page blends
 * (the canvas copy adds it), a quarter less memory to clear and touch for
 * every page. The previous page image serves again when its area and
 * components are the same, so that turning pages touches no fresh memory. */
static fz_pixmap *page_image(fz_context *ctx, fz_pixmap **previous, fz_colorspace *cs, fz_irect area,
	fz_separations *seps, int alpha)
{
	fz_pixmap *image = *previous;

	*previous = NULL;
	/* The old pixmap is reused only when colour space, separations, alpha, origin and size all
	   match; otherwise it is dropped and a new one is made. */
	if (image && image->colorspace == cs && image->seps == seps && image->alpha == alpha && image->x == area.x0 &&
		image->y == area.y0 && image->w == area.x1 - area.x0 && image->h == area.y1 - area.y0)
		return image;
	fz_drop_pixmap(ctx, image);
	return fz_new_pixmap_with_bbox(ctx, cs, area, seps, alpha);
}

/* 0 when the page image was drawn completely. */
static int draw_page(viewer_state *app)
{
	fz_context *ctx = app->ctx;
	fz_device *dev = NULL;
	fz_pixmap *previous = app->image;
	fz_cookie cookie = { 0 };
	int failed = 0;

	/* app->image is NULL while drawing. If anything throws, previous is dropped in fz_always and
	   the page shows no image rather than a stale one. */
	app->image = NULL;
	app->image_w = app->image_h = 0;

	fz_var(dev);
	fz_var(previous);
	fz_var(failed);
	fz_try(ctx)
	{
		fz_matrix view = fit_to_pixels(app->page_bounds, app->resolution, app->rotation);
		fz_irect area = image_area(app, view);
		fz_rect scissor = fz_rect_from_irect(area);
		fz_colorspace *cs = app->grey ? fz_device_gray(ctx) : app->colorspace;

		/* Whether the lists blend is worked out once per load and cached until
		   viewer_drop_page_contents resets it. */
		if (app->transparent < 0)
			app->transparent = viewer_list_uses_transparency(ctx, app->page_list) ||
				viewer_list_uses_transparency(ctx, app->annot_list);
		app->image = page_image(ctx, &previous, cs, area, app->separations, app->transparent);
		app->image_w = fz_pixmap_width(ctx, app->image);
		app->image_h = fz_pixmap_height(ctx, app->image);
		/* Cleared to white; with alpha, every pixel also starts opaque. */
		fz_clear_pixmap_with_value(ctx, app->image, 255);
		if (app->page_list || app->annot_list)
		{
			dev = fz_new_draw_device(ctx, fz_identity, app->image);
			if (app->page_list)
				fz_run_display_list(ctx, app->page_list, dev, view, scissor, &cookie);
			if (app->annot_list)
				fz_run_display_list(ctx, app->annot_list, dev, view, scissor, &cookie);
			fz_close_device(ctx, dev);
		}
		if (app->invert)
		{
			fz_invert_pixmap_luminance(ctx, app->image);
			fz_gamma_pixmap(ctx, app->image, INVERT_GAMMA);
		}
		if (app->tint)
			fz_tint_pixmap(ctx, app->image, 0, app->tint_white);
		app->draw_count++;
	}
	fz_always(ctx)
	{
		fz_drop_device(ctx, dev);
		fz_drop_pixmap(ctx, previous);
	}
	fz_catch(ctx)
		failed = 1;
	/* Nonzero when drawing threw or the cookie counted errors. */
	return failed || cookie.errors;
}

static void end_transition(viewer_state *app)
{
	fz_context *ctx = app->ctx;

	/* new_image is set only while a blend is shown, and it then replaces the blend in image. */
	if (app->new_image)
	{
		fz_drop_pixmap(ctx, app->image);
		app->image = app->new_image;
		app->new_image = NULL;
		app->image_w = fz_pixmap_width(ctx, app->image);
		app->image_h = fz_pixmap_height(ctx, app->image);
	}
	fz_drop_pixmap(ctx, app->old_image);
	app->old_image = NULL;
	app->in_transition = 0;
}

/* Replaces an image without alpha by a copy with alpha 255. */
static void give_alpha(fz_context *ctx, fz_pixmap **image)
{
	fz_pixmap *from = *image;
	fz_pixmap *copy = fz_new_pixmap_with_bbox(ctx, from->colorspace, fz_pixmap_bbox(ctx, from), from->seps, 1);
	int x, y, k;

	for (y = 0; y < from->h; y++)
	{
		const unsigned char *s = from->samples + (size_t)y * from->stride;
		unsigned char *d = copy->samples + (size_t)y * copy->stride;

		for (x = 0; x < from->w; x++)
		{
			for (k = 0; k < from->n; k++)
				*d++ = *s++;
			*d++ = 255;
		}
	}
	fz_drop_pixmap(ctx, from);
	*image = copy;
}

/* The drawn page becomes the new image of a transition from the old one;
 * the page image shows the blend. Without a transition to show, the drawn
 * page stays and the display time starts at once. */
static void start_transition(viewer_state *app)
{
	fz_context *ctx = app->ctx;
	fz_pixmap *old_image, *new_image;

	app->display_time = 0;
	fz_page_presentation(ctx, app->page, &app->transition, &app->display_time);
	if (app->display_time == 0)
		app->display_time = DEFAULT_DISPLAY_TIME;
	app->in_transition = 0;
	/* A page that blends is drawn with alpha, the one before it perhaps
	 * not: the fade takes both with alpha. */
	if (app->old_image && app->image && app->old_image->alpha != app->image->alpha)
		give_alpha(ctx, app->old_image->alpha ? &app->image : &app->old_image);
	old_image = app->old_image;
	new_image = app->image;
	/* A blend needs both images of the same size and component count; otherwise no transition is
	   shown. */
	if (old_image && new_image && old_image->w == new_image->w && old_image->h == new_image->h &&
		old_image->n == new_image->n)
	{
		fz_pixmap *blend = fz_new_pixmap_with_bbox(ctx, new_image->colorspace, fz_pixmap_bbox(ctx, new_image),
			new_image->seps, new_image->alpha);

		app->new_image = new_image;
		app->image = blend;
		/* Rendering at time 0 returns 0 when the transition type cannot be drawn, and the drawn
		   page is then shown at once. */
		app->in_transition = fz_generate_transition(ctx, blend, old_image, new_image, 0, &app->transition);
	}
	if (!app->in_transition)
	{
		end_transition(app);
		viewer_window_arm_timer(app->session, app->display_time);
	}
	app->transition_start = viewer_clock_ms(app->session);
}

static void cancel_transition(viewer_state *app)
{
	fz_drop_pixmap(app->ctx, app->new_image);
	fz_drop_pixmap(app->ctx, app->old_image);
	app->new_image = app->old_image = NULL;
	app->in_transition = 0;
}

static void repaint_page(viewer_state *app)
{
	viewer_pan_view(app, app->pan_x, app->pan_y);
	if (!app->image)
		viewer_window_read_size(app->session);
	if (app->shrink_wrap)
	{
		/* The window should be the image or 90 percent of the screen, whichever is smaller; a
		   1200-pixel-high image on a 1080-pixel screen asks for 972. */
		int w = fz_mini(app->image_w, app->screen_w * SHRINK_WRAP_PERCENT / 100);
		int h = fz_mini(app->image_h, app->screen_h * SHRINK_WRAP_PERCENT / 100);

		/* An image exactly as wide or high as the window needs no pan on that side. */
		if (app->image_w == app->window_w)
			app->pan_x = 0;
		if (app->image_h == app->window_h)
			app->pan_y = 0;
		if (w != app->window_w || h != app->window_h)
			viewer_window_read_size(app->session);
	}
	viewer_window_repaint(app->session);
	viewer_window_set_cursor(app->session, VIEWER_CURSOR_ARROW);
}

void viewer_show_page(viewer_state *app, int load, int draw, int repaint, int transition, int searching)
{
	fz_context *ctx = app->ctx;
	int errors = 0;

	if (!app->core.doc || app->page_number < 1)
		return;
	fz_var(errors);
	viewer_window_set_cursor(app->session, VIEWER_CURSOR_WAIT);

	/* Transitions run only in presentation mode, once viewer_post_render has enabled them after a
	   first render. */
	if (!app->transitions_enabled || !app->presentation)
		transition = 0;
	if (draw)
	{
		cancel_transition(app);
		if (transition)
		{
			/* The current image is kept as the start of the transition, and draw_page makes a
			   fresh one. */
			app->old_image = app->image;
			app->image = NULL;
		}
	}

	/* An incomplete page is loaded again on every show until it loads fully. */
	if (load || app->incomplete)
	{
		load_page(app, searching);
		app->hit_count = 0;
		if (app->page)
			load_page_text(app);
	}

	if (draw)
	{
		show_title(app);
		errors = draw_page(app);
		if (transition && app->image)
		{
			fz_try(ctx)
				start_transition(app);
			fz_catch(ctx)
			{
				cancel_transition(app);
				errors = 1;
			}
		}
		else
			cancel_transition(app);
	}

	if (repaint)
		repaint_page(app);

	/* The warning is given once; errored stays set until something outside these files clears it. */
	if (errors && !app->errored)
	{
		app->errored = 1;
		viewer_warn(app, "Errors found on page. Page rendering may be incomplete.");
	}
}

void viewer_reload_page(viewer_state *app)
{
	viewer_show_page(app, 1, 1, 1, 0, 0);
}

void viewer_post_render(viewer_state *app)
{
	fz_context *ctx = app->ctx;
	uint64_t elapsed;
	double t;

	app->transitions_enabled = 1;
	if (!app->in_transition)
		return;
	elapsed = viewer_clock_ms(app->session) - app->transition_start;
	/* t runs from 0 to 256 over the duration: with 0.25 s and 125 ms elapsed, t is 128. A duration
	   of 0 or less ends the transition at once. */
	t = app->transition.duration > 0 ? elapsed / 1000.0 * 256 / app->transition.duration : 256;
	if (t < 256)
	{
		fz_try(ctx)
			fz_generate_transition(ctx, app->image, app->old_image, app->new_image, (int)t, &app->transition);
		fz_catch(ctx)
			t = 256;
	}
	/* When the transition ends or fails, the new page replaces the blend and the display timer
	   starts. */
	if (t >= 256)
	{
		end_transition(app);
		viewer_window_arm_timer(app->session, app->display_time);
	}
	viewer_window_repaint(app->session);
}

void viewer_pan_view(viewer_state *app, int x, int y)
{
	/* Offsets are never positive, and the image's far edge never stops short of the window. For
	   example, with a window of 500 and an image of 800, y stays between -300 and 0. */
	if (y > 0)
		y = 0;
	if (app->image_h + y < app->window_h)
		y = app->window_h - app->image_h;
	/* An image narrower than the window is centred: a window of 800 and an image of 600 give x =
	   100. */
	if (app->window_w > app->image_w)
		x = (app->window_w - app->image_w) / 2;
	else
	{
		if (x > 0)
			x = 0;
		if (app->image_w + x < app->window_w)
			x = app->window_w - app->image_w;
	}
	if (app->window_h >= app->image_h)
		y = (app->window_h - app->image_h) / 2;
	if (x != app->pan_x || y != app->pan_y)
		viewer_window_repaint(app->session);
	app->pan_x = x;
	app->pan_y = y;
}

void viewer_on_resize(viewer_state *app, int width, int height)
{
	/* A resize to the same size does nothing, so it triggers no repaint. */
	if (width == app->window_w && height == app->window_h)
		return;
	app->window_w = width;
	app->window_h = height;
	viewer_pan_view(app, app->pan_x, app->pan_y);
	viewer_window_repaint(app->session);
}
