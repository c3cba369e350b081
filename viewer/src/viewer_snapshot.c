/* The page image, or the part of it inside a rectangle of the view, as PNG. */
#include "viewer_snapshot.h"
#include "core/images/page_render.h"

/* An RGB copy with alpha 255 of the area of a blue-green-red image. */
static fz_pixmap *rgb_copy(fz_context *ctx, const fz_pixmap *image, fz_irect area)
{
	/* The copy has its origin at 0,0 and an alpha channel, so its rows are filled from the top
	   left of area. */
	fz_pixmap *copy = fz_new_pixmap(ctx, fz_device_rgb(ctx), area.x1 - area.x0, area.y1 - area.y0, NULL, 1);
	int x, y;

	for (y = 0; y < copy->h; y++)
	{
		/* area is in the image's own coordinates, so the image's origin is subtracted to find the
		   sample. For example, with image->x 10 and area.x0 14, the row starts 4 pixels in, at 4 *
		   n bytes. Stepping by n also skips any alpha the source carries. */
		const unsigned char *s =
			image->samples + (size_t)(area.y0 - image->y + y) * image->stride + (size_t)(area.x0 - image->x) * image->n;
		unsigned char *d = copy->samples + (size_t)y * copy->stride;

		for (x = 0; x < copy->w; x++, s += image->n, d += 4)
		{
			/* The source is blue-green-red, so red and blue trade places, and the result is fully
			   opaque. */
			d[0] = s[2];
			d[1] = s[1];
			d[2] = s[0];
			d[3] = 255;
		}
	}
	return copy;
}

int viewer_snapshot(viewer_session *session, const fz_irect *window_rect, const char *path)
{
	viewer_state *app = &session->state;
	fz_context *ctx = app->ctx;
	fz_irect area;
	fz_pixmap *copy = NULL;
	fz_buffer *png = NULL;

	if (!app->image)
		return -1;
	if (app->image->n - app->image->alpha != 3)
		return 0;
	area = fz_pixmap_bbox(ctx, app->image);
	if (window_rect)
	{
		fz_irect wanted = *window_rect;

		if (fz_is_empty_irect(wanted))
			return 0;
		/* This moves from view to image coordinates. With pan_x 30 and image->x 0, view x 100
		   becomes image x 70. */
		wanted = fz_translate_irect(wanted, app->image->x - app->pan_x, app->image->y - app->pan_y);
		area = fz_intersect_irect(area, wanted);
		if (fz_is_empty_irect(area))
			return 0;
	}
	fz_var(copy);
	fz_var(png);
	fz_try(ctx)
	{
		copy = rgb_copy(ctx, app->image, area);
		png = fz_new_buffer_from_pixmap_as_png(ctx, copy, fz_default_color_params);
		save_buffer_replacing(ctx, png, path);
	}
	fz_always(ctx)
	{
		fz_drop_buffer(ctx, png);
		fz_drop_pixmap(ctx, copy);
	}
	/* A failure only reaches the message hook; the result stays 0. */
	fz_catch(ctx)
		viewer_warn(app, "%s", fz_caught_message(ctx));
	return 0;
}
