/*
 * Turns an OFD colour element into a paint and draws a shape, either a path or text, filled or
 * stroked, through the run's device. ofd_parse_paint picks one of three kinds: a plain colour, a
 * shading when an axial or radial child parses, or nothing when only patterns the renderer cannot
 * draw are given and there is no Value. ofd_paint_shape puts the object matrix before run->ctm and
 * multiplies the opacity into the colour's alpha. A shading is filled through the shape pushed as
 * a clip, and ofd_drop_paint releases any shading a paint holds.
 */
#include "ofd_render.h"

#include <string.h>

static int is_shading(ofd_xml *item)
{
	return ofd_xml_is(item, "ofd:AxialShd") || ofd_xml_is(item, "ofd:RadialShd");
}

static int is_pattern(ofd_xml *item)
{
	return is_shading(item) || ofd_xml_is(item, "ofd:GouraudShd") || ofd_xml_is(item, "ofd:LaGouraudShd") ||
		ofd_xml_is(item, "ofd:Pattern");
}

/* The colour is parsed first and stays as the fallback. The first axial or radial child that
   parses wins, and later children are not examined. */
ofd_paint ofd_parse_paint(fz_context *ctx, ofd_xml *item)
{
	ofd_paint paint = { OFD_PAINT_COLOR };
	ofd_xml *child;
	int undrawable = 0;

	paint.color = ofd_parse_color(ctx, item);
	for (child = ofd_xml_down(item); child; child = ofd_xml_next(child))
	{
		if (is_shading(child) && (paint.shading = ofd_parse_shading(ctx, child)) != NULL)
		{
			paint.kind = OFD_PAINT_SHADE;
			return paint;
		}
		undrawable |= is_pattern(child);
	}
	/* A colour element with only an ofd:Pattern or Gouraud child and no Value draws nothing. With
	   a Value, it draws in that colour instead. */
	if (undrawable && !ofd_xml_att(item, "Value"))
		paint.kind = OFD_PAINT_NONE;
	return paint;
}

/* The pointer is cleared after freeing, so a second drop frees nothing. */
void ofd_drop_paint(fz_context *ctx, ofd_paint *paint)
{
	fz_free(ctx, paint->shading);
	paint->shading = NULL;
}

static fz_rect shape_bounds(fz_context *ctx, const ofd_shape *shape, fz_matrix ctm)
{
	return shape->text ? fz_bound_text(ctx, shape->text, shape->stroke, ctm)
					   : fz_bound_path(ctx, shape->path, shape->stroke, ctm);
}

/* What of the object's own space the shape shows in: the shading need not
 * reach further. */
static fz_rect shown_area(fz_context *ctx, ofd_run *run, const ofd_shape *shape, fz_matrix ctm)
{
	/* Starts from the shape's bounds in its own space. When ctm can be inverted, the device's
	   current scissor is mapped back into that space and intersected; for a singular ctm, the
	   bounds stay whole. */
	fz_rect area = shape_bounds(ctx, shape, fz_identity);
	fz_matrix inverse;

	if (!fz_try_invert_matrix(&inverse, ctm))
		area = fz_intersect_rect(area, fz_transform_rect(fz_device_current_scissor(ctx, run->dev), inverse));
	return area;
}

/* A shading is filled through the shape pushed as a clip. */
static void fill_shade_in(fz_context *ctx, ofd_run *run, const ofd_shape *shape, const ofd_paint *paint, fz_matrix ctm,
	float alpha)
{
	/* ofd_new_shade may return null, and then nothing is drawn. */
	fz_shade *shade = ofd_new_shade(ctx, paint->shading, shown_area(ctx, run, shape, ctm));
	fz_rect scissor;

	if (!shade)
		return;
	fz_try(ctx)
	{
		/* The clip takes the same form ofd_paint_shape would draw: stroked text, text, stroked
		   path, or filled path with its rule. The inner try pops the clip even when filling
		   throws, which keeps the device's clip stack balanced. */
		scissor = fz_intersect_rect(shape_bounds(ctx, shape, ctm), fz_device_current_scissor(ctx, run->dev));
		if (shape->text && shape->stroke)
			fz_clip_stroke_text(ctx, run->dev, shape->text, shape->stroke, ctm, scissor);
		else if (shape->text)
			fz_clip_text(ctx, run->dev, shape->text, ctm, scissor);
		else if (shape->stroke)
			fz_clip_stroke_path(ctx, run->dev, shape->path, shape->stroke, ctm, scissor);
		else
			fz_clip_path(ctx, run->dev, shape->path, shape->even_odd, ctm, scissor);
		fz_try(ctx)
			fz_fill_shade(ctx, run->dev, shade, ctm, alpha, fz_default_color_params);
		fz_always(ctx)
			fz_pop_clip(ctx, run->dev);
		fz_catch(ctx)
			fz_rethrow(ctx);
	}
	fz_always(ctx)
		fz_drop_shade(ctx, shade);
	fz_catch(ctx)
		fz_rethrow(ctx);
}

void ofd_paint_shape(fz_context *ctx, ofd_run *run, const ofd_shape *shape, const ofd_paint *paint, fz_matrix object,
	float opacity)
{
	const ofd_color *c = &paint->color;
	const fz_matrix ctm = fz_concat(object, run->ctm);
	/* For example, an opacity of 0.5 with a colour alpha of 0.8 draws at 0.4. Shadings use the
	   same alpha. */
	float alpha = opacity * c->alpha;

	if (paint->kind == OFD_PAINT_SHADE)
		fill_shade_in(ctx, run, shape, paint, ctm, alpha);
	else if (paint->kind == OFD_PAINT_NONE)
		return;
	else if (shape->text && shape->stroke)
		fz_stroke_text(ctx, run->dev, shape->text, shape->stroke, ctm, c->cs, c->v, alpha, fz_default_color_params);
	else if (shape->text)
		fz_fill_text(ctx, run->dev, shape->text, ctm, c->cs, c->v, alpha, fz_default_color_params);
	else if (shape->stroke)
		fz_stroke_path(ctx, run->dev, shape->path, shape->stroke, ctm, c->cs, c->v, alpha, fz_default_color_params);
	else
		fz_fill_path(ctx, run->dev, shape->path, shape->even_odd, ctm, c->cs, c->v, alpha, fz_default_color_params);
}

/* Takes over stroke and drops it after painting, even when painting throws. The shape is passed by
   value, so setting its stroke leaves the caller's shape unchanged. */
void ofd_stroke_shape(fz_context *ctx, ofd_run *run, ofd_shape shape, fz_stroke_state *stroke, const ofd_paint *paint,
	fz_matrix object, float opacity)
{
	shape.stroke = stroke;
	fz_try(ctx)
		ofd_paint_shape(ctx, run, &shape, paint, object, opacity);
	fz_always(ctx)
		fz_drop_stroke_state(ctx, stroke);
	fz_catch(ctx)
		fz_rethrow(ctx);
}
