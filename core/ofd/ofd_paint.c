#include "ofd_render.h"

#include <float.h>
#include <math.h>
#include <string.h>

enum
{
	/* The shading function has 256 samples: more stops than that show no more. */
	MAX_SEGMENTS = 256,
	/* Extend: beyond the start point, beyond the end point, or both. */
	EXTEND_START = 1,
	EXTEND_END = 2,
};

typedef struct segment
{
	float position;
	int placed; /* Position was given */
	float rgb[3];
	float alpha;
} segment;

static int parse_point(const char *text, float point[2])
{
	double v[2];

	if (ofd_split_numbers(text, v, 2) != 2 || !isfinite(v[0]) || !isfinite(v[1]) || fabs(v[0]) > FLT_MAX ||
		fabs(v[1]) > FLT_MAX)
		return 0;
	point[0] = (float)v[0];
	point[1] = (float)v[1];
	return 1;
}

static float parse_length(const char *text)
{
	double v;

	if (ofd_split_numbers(text, &v, 1) != 1 || !isfinite(v) || v < 0)
		return 0;
	return v > FLT_MAX ? FLT_MAX : (float)v;
}

/* The ofd:Segment children that hold an ofd:Color, in order, colours as RGB. */
static int read_segments(fz_context *ctx, ofd_xml *shading, segment *out)
{
	ofd_xml *item;
	int n = 0;

	for (item = ofd_xml_down(shading); item && n < MAX_SEGMENTS; item = ofd_xml_next(item))
	{
		ofd_xml *color_item = ofd_xml_is(item, "ofd:Segment") ? ofd_xml_find_down(item, "ofd:Color") : NULL;
		const char *position = ofd_xml_att(item, "Position");
		ofd_color color;
		double p;

		if (!color_item)
			continue;
		color = ofd_parse_color(ctx, color_item);
		fz_convert_color(ctx, color.cs, color.v, fz_device_rgb(ctx), out[n].rgb, NULL, fz_default_color_params);
		out[n].alpha = color.alpha;
		out[n].placed = ofd_split_numbers(position, &p, 1) == 1 && isfinite(p);
		out[n].position = out[n].placed ? (float)fz_clampd(p, 0, 1) : 0;
		n++;
	}
	return n;
}

/* The first segment stands at 0 and the last at 1 unless placed; those
 * between placed ones are spread evenly; positions never go back. */
static void place_segments(segment *s, int n)
{
	int i, j, k;

	if (!s[0].placed)
		s[0].position = 0;
	if (!s[n - 1].placed)
		s[n - 1].position = 1;
	s[0].placed = s[n - 1].placed = 1;
	for (i = 0; i < n - 1; i = j)
	{
		for (j = i + 1; !s[j].placed; j++)
			;
		for (k = i + 1; k < j; k++)
			s[k].position = s[i].position + (s[j].position - s[i].position) * (k - i) / (j - i);
	}
	for (i = 1; i < n; i++)
		s[i].position = fz_max(s[i].position, s[i - 1].position);
}

/* The colour at each of the 256 steps from the start to the end, linear
 * between neighbouring segments, the end colours beyond them. */
static void sample_segments(fz_shade *shade, const segment *s, int n)
{
	int i, c, k = 0;

	for (i = 0; i < 256; i++)
	{
		float t = i / 255.0f, w = 0;
		const segment *a, *b;

		while (k + 1 < n && s[k + 1].position <= t)
			k++;
		a = &s[k];
		b = &s[k + 1 < n ? k + 1 : k];
		if (b->position > a->position && t > a->position)
			w = fz_min(1, (t - a->position) / (b->position - a->position));
		for (c = 0; c < 3; c++)
			shade->function[i][c] = a->rgb[c] + w * (b->rgb[c] - a->rgb[c]);
		shade->function[i][3] = a->alpha + w * (b->alpha - a->alpha);
	}
}

/* coords: x, y and radius of the start and of the end, in the object's own
 * space. */
static fz_shade *new_shade(fz_context *ctx, int type, const float coords[2][3], int extend, segment *s, int n)
{
	fz_shade *shade = fz_malloc_struct(ctx, fz_shade);

	FZ_INIT_STORABLE(shade, 1, fz_drop_shade_imp);
	shade->type = type;
	shade->colorspace = fz_keep_colorspace(ctx, fz_device_rgb(ctx));
	shade->matrix = fz_identity;
	shade->bbox = fz_infinite_rect;
	shade->use_function = 1;
	memcpy(shade->u.l_or_r.coords, coords, sizeof shade->u.l_or_r.coords);
	shade->u.l_or_r.extend[0] = (extend & EXTEND_START) != 0;
	shade->u.l_or_r.extend[1] = (extend & EXTEND_END) != 0;
	place_segments(s, n);
	sample_segments(shade, s, n);
	return shade;
}

/* An ofd:AxialShd or ofd:RadialShd as a MuPDF shading, or null when it
 * lacks its points or colours. MapType and the ellipse of a radial shading
 * (Eccentricity, Angle) are not read: every shading runs once from start to
 * end, radial ones in circles. */
static fz_shade *parse_shading(fz_context *ctx, ofd_xml *item)
{
	int radial = ofd_xml_is(item, "ofd:RadialShd");
	float coords[2][3] = { { 0 } };
	int extend = ofd_atoi(ofd_xml_att(item, "Extend"));
	segment *segments;
	fz_shade *shade = NULL;
	int n;

	if (!parse_point(ofd_xml_att(item, "StartPoint"), coords[0]) ||
		!parse_point(ofd_xml_att(item, "EndPoint"), coords[1]))
		return NULL;
	if (radial)
	{
		coords[0][2] = parse_length(ofd_xml_att(item, "StartRadius"));
		coords[1][2] = parse_length(ofd_xml_att(item, "EndRadius"));
		if (coords[0][2] == 0 && coords[1][2] == 0)
			return NULL;
	}
	else if (coords[0][0] == coords[1][0] && coords[0][1] == coords[1][1])
		return NULL;
	segments = fz_malloc_array(ctx, MAX_SEGMENTS, segment);
	fz_try(ctx)
	{
		n = read_segments(ctx, item, segments);
		if (n > 0)
			shade = new_shade(ctx, radial ? FZ_RADIAL : FZ_LINEAR, coords, extend, segments, n);
	}
	fz_always(ctx)
		fz_free(ctx, segments);
	fz_catch(ctx)
		fz_rethrow(ctx);
	return shade;
}

static int is_shading(ofd_xml *item)
{
	return ofd_xml_is(item, "ofd:AxialShd") || ofd_xml_is(item, "ofd:RadialShd");
}

static int is_pattern(ofd_xml *item)
{
	return is_shading(item) || ofd_xml_is(item, "ofd:GouraudShd") || ofd_xml_is(item, "ofd:LaGouraudShd") ||
		ofd_xml_is(item, "ofd:Pattern");
}

ofd_paint ofd_parse_paint(fz_context *ctx, ofd_xml *item)
{
	ofd_paint paint = { OFD_PAINT_COLOR };
	ofd_xml *child;
	int undrawable = 0;

	paint.color = ofd_parse_color(ctx, item);
	for (child = ofd_xml_down(item); child; child = ofd_xml_next(child))
	{
		if (is_shading(child) && (paint.shade = parse_shading(ctx, child)) != NULL)
		{
			paint.kind = OFD_PAINT_SHADE;
			return paint;
		}
		undrawable |= is_pattern(child);
	}
	if (undrawable && !ofd_xml_att(item, "Value"))
		paint.kind = OFD_PAINT_NONE;
	return paint;
}

void ofd_drop_paint(fz_context *ctx, ofd_paint *paint)
{
	fz_drop_shade(ctx, paint->shade);
	paint->shade = NULL;
}

static fz_rect shape_bounds(fz_context *ctx, ofd_run *run, const ofd_shape *shape)
{
	fz_rect bounds = shape->text ? fz_bound_text(ctx, shape->text, shape->stroke, run->ctm)
								 : fz_bound_path(ctx, shape->path, shape->stroke, run->ctm);

	return fz_intersect_rect(bounds, fz_device_current_scissor(ctx, run->dev));
}

/* A shading is filled through the shape pushed as a clip. */
static void fill_shade_in(fz_context *ctx, ofd_run *run, const ofd_shape *shape, const ofd_paint *paint,
	fz_matrix object, float alpha)
{
	fz_rect scissor = shape_bounds(ctx, run, shape);

	if (shape->text && shape->stroke)
		fz_clip_stroke_text(ctx, run->dev, shape->text, shape->stroke, run->ctm, scissor);
	else if (shape->text)
		fz_clip_text(ctx, run->dev, shape->text, run->ctm, scissor);
	else if (shape->stroke)
		fz_clip_stroke_path(ctx, run->dev, shape->path, shape->stroke, run->ctm, scissor);
	else
		fz_clip_path(ctx, run->dev, shape->path, shape->even_odd, run->ctm, scissor);
	fz_try(ctx)
		fz_fill_shade(ctx, run->dev, paint->shade, fz_concat(object, run->ctm), alpha, fz_default_color_params);
	fz_always(ctx)
		fz_pop_clip(ctx, run->dev);
	fz_catch(ctx)
		fz_rethrow(ctx);
}

void ofd_paint_shape(fz_context *ctx, ofd_run *run, const ofd_shape *shape, const ofd_paint *paint, fz_matrix object,
	float opacity)
{
	const ofd_color *c = &paint->color;
	float alpha = opacity * c->alpha;

	if (paint->kind == OFD_PAINT_SHADE)
		fill_shade_in(ctx, run, shape, paint, object, alpha);
	else if (paint->kind == OFD_PAINT_NONE)
		return;
	else if (shape->text && shape->stroke)
		fz_stroke_text(ctx, run->dev, shape->text, shape->stroke, run->ctm, c->cs, c->v, alpha,
			fz_default_color_params);
	else if (shape->text)
		fz_fill_text(ctx, run->dev, shape->text, run->ctm, c->cs, c->v, alpha, fz_default_color_params);
	else if (shape->stroke)
		fz_stroke_path(ctx, run->dev, shape->path, shape->stroke, run->ctm, c->cs, c->v, alpha,
			fz_default_color_params);
	else
		fz_fill_path(ctx, run->dev, shape->path, shape->even_odd, run->ctm, c->cs, c->v, alpha,
			fz_default_color_params);
}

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
