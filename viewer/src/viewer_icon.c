/* Placement icons: a seal picture scaled to a cursor of straight BGRA. */
#include "viewer_snapshot.h"

#include <stdlib.h>

enum
{
	/* Each side of an icon is capped at 4096 pixels, and icon_size refuses anything larger. */
	MAX_ICON_SIDE = 4096
};

/* The icon's size, or a throw when it is not a sensible cursor size. */
static void icon_size(fz_context *ctx, fz_image *image, viewer_icon_sizing sizing, int a, int b, int *width,
	int *height)
{
	double w = a, h = b;

	/* With VIEWER_ICON_RESOLUTION, a is the picture's resolution (0 takes the file's own
	   horizontal resolution) and b the wanted one, so each side is scaled by b/a. For example, a
	   600-pixel side at 300 dpi wanted at 96 becomes 192 pixels. Otherwise a and b are the width
	   and height themselves. */
	if (sizing == VIEWER_ICON_RESOLUTION)
	{
		int xres = a, yres;
		float factor;

		if (xres == 0)
			fz_image_resolution(image, &xres, &yres);
		/* A resolution of 0 gives factor 0, and the range check below then refuses the icon. */
		factor = xres ? (float)b / xres : 0;
		w = (float)image->w * factor;
		h = (float)image->h * factor;
	}
	/* The range is written negated so that a NaN size fails as well. */
	if (!(w >= 1 && h >= 1 && w <= MAX_ICON_SIDE && h <= MAX_ICON_SIDE))
		fz_throw(ctx, FZ_ERROR_GENERIC, "icon of %g x %g pixels refused", w, h);
	*width = (int)w;
	*height = (int)h;
}

/* The picture drawn to fill w x h: premultiplied RGB with alpha. */
static fz_pixmap *draw_scaled(fz_context *ctx, fz_image *image, int w, int h)
{
	fz_pixmap *scaled = fz_new_pixmap(ctx, fz_device_rgb(ctx), w, h, NULL, 1);
	fz_device *dev = NULL;

	fz_var(dev);
	fz_try(ctx)
	{
		fz_clear_pixmap(ctx, scaled);
		dev = fz_new_draw_device(ctx, fz_identity, scaled);
		/* fz_scale(w, h) maps the image's unit square onto the whole w x h pixmap. */
		fz_fill_image(ctx, dev, image, fz_scale(w, h), 1, fz_default_color_params);
		fz_close_device(ctx, dev);
	}
	fz_always(ctx)
		fz_drop_device(ctx, dev);
	fz_catch(ctx)
	{
		fz_drop_pixmap(ctx, scaled);
		fz_rethrow(ctx);
	}
	return scaled;
}

/* Straight colours of the scaled picture (without alpha), so that the
 * luminance can be inverted independently of coverage. */
static fz_pixmap *straight_colours(fz_context *ctx, const fz_pixmap *scaled)
{
	fz_pixmap *colours = fz_new_pixmap(ctx, fz_device_rgb(ctx), scaled->w, scaled->h, NULL, 0);
	int x, y, k;

	for (y = 0; y < scaled->h; y++)
	{
		const unsigned char *s = scaled->samples + (size_t)y * scaled->stride;
		unsigned char *d = colours->samples + (size_t)y * colours->stride;

		for (x = 0; x < scaled->w; x++, s += 4, d += 3)
			for (k = 0; k < 3; k++)
				d[k] = s[3] ? (unsigned char)((s[k] * 255 + s[3] / 2) / s[3]) : 0;
	}
	return colours;
}

/* Header and w*h*4 bytes of B, G, R, A in one malloc block, so a single free releases both. The
   hotspot is at the centre. Returns NULL when allocation fails. */
static viewer_icon *new_icon(const fz_pixmap *scaled, const fz_pixmap *colours)
{
	size_t size = (size_t)scaled->w * scaled->h * 4;
	viewer_icon *icon = malloc(sizeof *icon + size);
	int x, y;

	if (!icon)
		return NULL;
	icon->width = scaled->w;
	icon->height = scaled->h;
	icon->hotspot_x = scaled->w / 2;
	icon->hotspot_y = scaled->h / 2;
	icon->pixels = (unsigned char *)(icon + 1);
	for (y = 0; y < scaled->h; y++)
	{
		const unsigned char *a = scaled->samples + (size_t)y * scaled->stride;
		const unsigned char *c = colours->samples + (size_t)y * colours->stride;
		unsigned char *d = icon->pixels + (size_t)y * scaled->w * 4;

		for (x = 0; x < scaled->w; x++, a += 4, c += 3, d += 4)
		{
			/* colours holds R, G, B, so the order is reversed here; alpha comes from the
			   premultiplied pixmap. */
			d[0] = c[2];
			d[1] = c[1];
			d[2] = c[0];
			d[3] = a[3];
		}
	}
	return icon;
}

/* Returns NULL when loading, sizing or drawing throws, and the image and both pixmaps are dropped
   in every case. Inversion works on straight colours, so coverage is left alone. */
viewer_icon *viewer_make_icon(fz_context *ctx, const char *path, viewer_icon_sizing sizing, int a, int b, int invert)
{
	fz_image *image = NULL;
	fz_pixmap *scaled = NULL, *colours = NULL;
	viewer_icon *icon = NULL;

	fz_var(image);
	fz_var(scaled);
	fz_var(colours);
	fz_var(icon);
	fz_try(ctx)
	{
		int w, h;

		image = fz_new_image_from_file(ctx, path);
		icon_size(ctx, image, sizing, a, b, &w, &h);
		scaled = draw_scaled(ctx, image, w, h);
		colours = straight_colours(ctx, scaled);
		if (invert)
			fz_invert_pixmap_luminance(ctx, colours);
		icon = new_icon(scaled, colours);
	}
	fz_always(ctx)
	{
		fz_drop_pixmap(ctx, colours);
		fz_drop_pixmap(ctx, scaled);
		fz_drop_image(ctx, image);
	}
	fz_catch(ctx)
		icon = NULL;
	return icon;
}
