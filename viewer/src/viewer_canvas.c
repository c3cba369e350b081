/* Drawing the page image into the host's canvas: the image at the pan
 * position, the background around it and the search banner. Hits and the
 * selection show inverted only while the image is copied out. */
#include "viewer_canvas.h"

#include <string.h>

enum
{
	BACKGROUND_GREY = 112,
	BANNER_HEIGHT = 30,
	BANNER_X = 10,
	BANNER_Y = 8,
	BANNER_FONT_SIZE = 13,
};

/* Every write to the canvas is limited to the area from 0,0 to width,height. */
static fz_irect canvas_clip(const viewer_canvas *canvas, fz_irect r)
{
	return fz_intersect_irect(r, fz_make_irect(0, 0, canvas->width, canvas->height));
}

/* Writes opaque grey as four bytes per pixel. A rectangle that is empty after clipping writes
   nothing. */
static void fill(const viewer_canvas *canvas, fz_irect r, unsigned char grey)
{
	int x, y;

	r = canvas_clip(canvas, r);
	for (y = r.y0; y < r.y1; y++)
	{
		unsigned char *p = canvas->pixels + (size_t)y * canvas->stride + (size_t)r.x0 * 4;

		for (x = r.x0; x < r.x1; x++, p += 4)
		{
			p[0] = p[1] = p[2] = grey;
			p[3] = 255;
		}
	}
}

typedef unsigned char sixteen_bytes __attribute__((vector_size(16)));

/* Writes count blue-green-red pixels as blue-green-red-alpha with alpha
 * 255, four at a time by one byte shuffle (SSSE3's where the processor has
 * it), each 16-byte read staying inside the row. */
#if defined(__x86_64__)
__attribute__((target_clones("ssse3", "default")))
#endif
static void
widen_bgr(unsigned char *restrict d, const unsigned char *restrict s, int count)
{
	const sixteen_bytes opaque = { 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255 };
	int i = 0;

	/* Each pass reads 16 bytes, which is more than the 12 bytes it uses, so at least 6 pixels (18
	   bytes) must remain. Example with count 7: one vector pass covers pixels 0 to 3, and pixels 4
	   to 6 go through the byte loop. */
	for (; i + 6 <= count; i += 4, s += 12, d += 16)
	{
		sixteen_bytes in, out;

		memcpy(&in, s, sizeof in);
		/* Indexes 0 to 15 pick bytes of in and 16 picks a 255 from opaque. Each three colour bytes
		   are followed by an alpha of 255, and input bytes 12 to 15 are ignored. */
		out = __builtin_shufflevector(in, opaque, 0, 1, 2, 16, 3, 4, 5, 16, 6, 7, 8, 16, 9, 10, 11, 16);
		memcpy(d, &out, sizeof out);
	}
	for (; i < count; i++, s += 3, d += 4)
	{
		d[0] = s[0];
		d[1] = s[1];
		d[2] = s[2];
		d[3] = 255;
	}
}

/* Writes count grey pixels (with alpha when the image has it) as
 * blue-green-red-alpha. */
static void widen_grey(unsigned char *restrict d, const unsigned char *restrict s, int count, int alpha)
{
	int i;

	for (i = 0; i < count; i++, s += 1 + alpha, d += 4)
	{
		d[0] = d[1] = d[2] = s[0];
		d[3] = alpha ? s[1] : 255;
	}
}

/* Copies the image's pixels to x, y, its alpha with them or 255 when it has
 * none; grey images are widened to blue = green = red. */
static void blit(const viewer_canvas *canvas, const fz_pixmap *image, int x, int y)
{
	fz_irect r = canvas_clip(canvas, fz_make_irect(x, y, x + image->w, y + image->h));
	/* Only images with one or three colour channels are drawn; any other kind leaves the canvas as
	   it was. */
	int colours = image->n - image->alpha;
	int row;

	if (colours != 3 && colours != 1)
		return;
	for (row = r.y0; row < r.y1; row++)
	{
		/* Source rows and columns start at the clipped corner minus the drawing position. Example:
		   with x = -50, r.x0 is 0 and copying starts at image column 50. */
		const unsigned char *s = image->samples + (size_t)(row - y) * image->stride + (size_t)(r.x0 - x) * image->n;
		unsigned char *d = canvas->pixels + (size_t)row * canvas->stride + (size_t)r.x0 * 4;

		/* With n of 4, the only case past the check above is three colours plus alpha, which is
		   copied byte for byte. n of 3 means three colours without alpha, and otherwise the image
		   is grey with or without alpha. */
		if (image->n == 4)
			memcpy(d, s, (size_t)(r.x1 - r.x0) * 4);
		else if (image->n == 3)
			widen_bgr(d, s, r.x1 - r.x0);
		else
			widen_grey(d, s, r.x1 - r.x0, image->alpha);
	}
}

/* Inverts the colours (not the alpha) of the image inside r. */
static void invert_rect(fz_pixmap *image, fz_irect r)
{
	int colours = image->n - image->alpha;
	int row, col, i;

	/* r is in the image's own pixel coordinates, whose origin is image->x, image->y, not 0,0. */
	r = fz_intersect_irect(r, fz_make_irect(image->x, image->y, image->x + image->w, image->y + image->h));
	for (row = r.y0; row < r.y1; row++)
	{
		unsigned char *p =
			image->samples + (size_t)(row - image->y) * image->stride + (size_t)(r.x0 - image->x) * image->n;

		for (col = r.x0; col < r.x1; col++, p += image->n)
			for (i = 0; i < colours; i++)
				p[i] = 255 - p[i];
	}
}

void viewer_invert_hits(viewer_state *app)
{
	fz_matrix view = fit_to_pixels(app->page_bounds, app->resolution, app->rotation);
	int i;

	for (i = 0; i < app->hit_count; i++)
	{
		/* Hits are stored in page space and go through the same matrix the page was drawn with. */
		fz_rect box = fz_transform_rect(fz_rect_from_quad(app->hits[i]), view);

		invert_rect(app->image, fz_irect_from_rect(box));
	}
}

static void invert_marks(viewer_session *session)
{
	viewer_state *app = &session->state;

	/* While a selection is being dragged, or after one was copied, it is inverted too. Setting
	   just_copied here keeps that true after the drag ends. */
	if (app->copying || session->just_copied)
	{
		invert_rect(app->image, fz_irect_from_rect(app->selection));
		session->just_copied = 1;
	}
	viewer_invert_hits(app);
}

static void draw_banner(viewer_session *session, const viewer_canvas *canvas)
{
	viewer_state *app = &session->state;
	fz_context *ctx = app->ctx;
	fz_pixmap *target = NULL;
	fz_device *dev = NULL;
	fz_font *font = NULL;
	fz_text *text = NULL;
	char line[VIEWER_SEARCH_SIZE + 16];
	float black = 0;

	/* The banner is a white strip across the window width, clipped to the canvas. */
	fill(canvas, fz_make_irect(0, 0, app->window_w, BANNER_HEIGHT), 255);
	fz_snprintf(line, sizeof line, "Search: %s", app->search_text);
	fz_var(target);
	fz_var(dev);
	fz_var(font);
	fz_var(text);
	fz_try(ctx)
	{
		/* The baseline sits at 8 + 13 × 0.8 = 18.4 pixels. The text is scaled by 13 with y
		   negated, because glyph units point up while pixel rows run down. */
		fz_matrix at = fz_pre_scale(fz_translate(BANNER_X, BANNER_Y + BANNER_FONT_SIZE * 0.8f), BANNER_FONT_SIZE,
			-BANNER_FONT_SIZE);

		/* The pixmap wraps the canvas's own pixels with alpha, in blue-green-red order, so the
		   text is drawn straight into the canvas. */
		target = fz_new_pixmap_with_data(ctx, fz_device_bgr(ctx), canvas->width, canvas->height, NULL, 1,
			canvas->stride, canvas->pixels);
		font = fz_new_base14_font(ctx, "Courier");
		text = fz_new_text(ctx);
		fz_show_string(ctx, text, font, at, line, 0, 0, FZ_BIDI_LTR, FZ_LANG_UNSET);
		dev = fz_new_draw_device(ctx, fz_identity, target);
		fz_fill_text(ctx, dev, text, fz_identity, fz_device_gray(ctx), &black, 1, fz_default_color_params);
		fz_close_device(ctx, dev);
	}
	fz_always(ctx)
	{
		fz_drop_device(ctx, dev);
		fz_drop_text(ctx, text);
		fz_drop_font(ctx, font);
		fz_drop_pixmap(ctx, target);
	}
	fz_catch(ctx)
		viewer_warn(app, "%s", fz_caught_message(ctx));
}

int viewer_render(viewer_session *session, const viewer_canvas *canvas, int print_mode)
{
	viewer_state *app = &session->state;
	int x, y, right, bottom;
	unsigned char background;

	/* The stride must hold width × 4 bytes. The product is taken in long long so a large width
	   cannot overflow it. */
	if (!app->image || !canvas || !canvas->pixels || canvas->width < 0 || canvas->height < 0 ||
		canvas->stride < (long long)canvas->width * 4)
		return -1;
	/* Print mode 1 moves the pan to 0,0 for good. Any non-zero print mode skips the background and
	   the banner. */
	if (print_mode == 1)
		app->pan_x = app->pan_y = 0;

	/* The marks are inverted into the page image only for the copy and are inverted back right
	   after it, since inverting twice gives the same bytes again. */
	invert_marks(session);
	blit(canvas, app->image, app->pan_x, app->pan_y);
	invert_marks(session);
	if (print_mode)
		return 0;

	x = app->pan_x;
	y = app->pan_y;
	right = x + app->image_w;
	bottom = y + app->image_h;
	/* With inverted colours the surround is black; otherwise it is mid grey. */
	background = app->invert ? 0 : BACKGROUND_GREY;
	/* Four strips cover left, right, top and bottom of the image; they may overlap at the corners.
	   Example: window 800×600 with the image at x 100, y -50, 600×900 pixels: the left strip
	   covers columns 0 to 99 and the right strip 700 to 799, while the top and bottom strips fall
	   outside and are empty. */
	fill(canvas, fz_make_irect(0, 0, x, app->window_h), background);
	fill(canvas, fz_make_irect(right, 0, app->window_w, app->window_h), background);
	fill(canvas, fz_make_irect(0, 0, app->window_w, y), background);
	fill(canvas, fz_make_irect(0, bottom, app->window_w, app->window_h), background);
	if (app->search_mode)
		draw_banner(session, canvas);
	return 0;
}
