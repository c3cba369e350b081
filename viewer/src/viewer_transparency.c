/* A device that draws nothing and notes whether anything it is given blends. */
#include "viewer_transparency.h"

/* The callbacks take MuPDF's whole signatures and look at few of their
 * arguments. */
#pragma GCC diagnostic ignored "-Wunused-parameter"

typedef struct
{
	/* super must stay first so that the fz_device pointer the callbacks receive can be cast back
	   to transparency_device. */
	fz_device super;
	/* The device is allocated zeroed, so abort starts at 0; fz_run_display_list checks it and
	   stops the run once it is set. */
	fz_cookie cookie; /* aborts the run at the first blend */
} transparency_device;

/* Only ever sets abort and never clears it, so a single blend decides the answer for the whole
   list. */
static void note(fz_device *dev, int transparent)
{
	if (transparent)
		((transparency_device *)dev)->cookie.abort = 1;
}

static void fill_path(fz_context *ctx, fz_device *dev, const fz_path *path, int even_odd, fz_matrix ctm,
	fz_colorspace *cs, const float *color, float alpha, fz_color_params params)
{
	note(dev, alpha < 1);
}

static void stroke_path(fz_context *ctx, fz_device *dev, const fz_path *path, const fz_stroke_state *stroke,
	fz_matrix ctm, fz_colorspace *cs, const float *color, float alpha, fz_color_params params)
{
	note(dev, alpha < 1);
}

static void fill_text(fz_context *ctx, fz_device *dev, const fz_text *text, fz_matrix ctm, fz_colorspace *cs,
	const float *color, float alpha, fz_color_params params)
{
	note(dev, alpha < 1);
}

static void stroke_text(fz_context *ctx, fz_device *dev, const fz_text *text, const fz_stroke_state *stroke,
	fz_matrix ctm, fz_colorspace *cs, const float *color, float alpha, fz_color_params params)
{
	note(dev, alpha < 1);
}

static void fill_shade(fz_context *ctx, fz_device *dev, fz_shade *shade, fz_matrix ctm, float alpha,
	fz_color_params params)
{
	note(dev, alpha < 1);
}

static void fill_image(fz_context *ctx, fz_device *dev, fz_image *image, fz_matrix ctm, float alpha,
	fz_color_params params)
{
	/* Beyond alpha, an image blends when it carries a mask, a colour key, or more components than
	   its colourspace has, that is, its own alpha channel. */
	note(dev, alpha < 1 || image->mask || image->use_colorkey || image->n > fz_colorspace_n(ctx, image->colorspace));
}

static void fill_image_mask(fz_context *ctx, fz_device *dev, fz_image *image, fz_matrix ctm, fz_colorspace *cs,
	const float *color, float alpha, fz_color_params params)
{
	note(dev, alpha < 1);
}

/* Masks, groups and tiles count as blending whatever their parameters, so the answer errs towards
   drawing with alpha. */
static void begin_mask(fz_context *ctx, fz_device *dev, fz_rect area, int luminosity, fz_colorspace *cs,
	const float *backdrop, fz_color_params params)
{
	note(dev, 1);
}

static void begin_group(fz_context *ctx, fz_device *dev, fz_rect area, fz_colorspace *cs, int isolated, int knockout,
	int blendmode, float alpha)
{
	note(dev, 1);
}

static int begin_tile(fz_context *ctx, fz_device *dev, fz_rect area, fz_rect view, float xstep, float ystep,
	fz_matrix ctm, int id)
{
	note(dev, 1);
	return 0;
}

int viewer_list_uses_transparency(fz_context *ctx, fz_display_list *list)
{
	transparency_device *dev;
	int transparent;

	/* A missing list has nothing to blend. */
	if (!list)
		return 0;
	dev = fz_new_derived_device(ctx, transparency_device);
	dev->super.fill_path = fill_path;
	dev->super.stroke_path = stroke_path;
	dev->super.fill_text = fill_text;
	dev->super.stroke_text = stroke_text;
	dev->super.fill_shade = fill_shade;
	dev->super.fill_image = fill_image;
	dev->super.fill_image_mask = fill_image_mask;
	dev->super.begin_mask = begin_mask;
	dev->super.begin_group = begin_group;
	dev->super.begin_tile = begin_tile;
	fz_try(ctx)
	{
		/* The identity matrix and infinite rectangle keep any operation from being culled before
		   it reaches the callbacks. */
		fz_run_display_list(ctx, list, &dev->super, fz_identity, fz_infinite_rect, &dev->cookie);
		fz_close_device(ctx, &dev->super);
	}
	fz_catch(ctx)
	{
		/* The device is dropped before rethrowing so an error in the run does not leak it. */
		fz_drop_device(ctx, &dev->super);
		fz_rethrow(ctx);
	}
	/* The result is read before the drop because the cookie lives inside the device. */
	transparent = dev->cookie.abort;
	fz_drop_device(ctx, &dev->super);
	return transparent;
}
