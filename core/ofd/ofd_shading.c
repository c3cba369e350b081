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
	/* A repeated or reflected ramp: at most so many periods are drawn (a
	 * radial one's, whose circles are polygons of so many sides, cost more),
	 * longer ones where the object needs more. */
	MAX_AXIAL_BANDS = 65536,
	MAX_RADIAL_BANDS = 1024,
	CIRCLE_POINTS = 256,
};

typedef enum map_type
{
	MAP_DIRECT,
	MAP_REPEAT,
	MAP_REFLECT,
} map_type;

typedef struct segment
{
	float position;
	int placed; /* Position was given */
	float rgb[3];
	float alpha;
} segment;

struct ofd_shading
{
	int type;           /* FZ_LINEAR or FZ_RADIAL */
	float coords[2][3]; /* x, y and radius of the start and of the end */
	int extend;
	map_type map;
	float period; /* of a repeated or reflected ramp, as a part of the way from the start to the end */
	int count;
	segment segments[MAX_SEGMENTS];
};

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

/* The ramp's colour and alpha at t: linear between neighbouring segments,
 * the end colours beyond them. */
static void ramp_at(const segment *s, int n, float t, float out[4])
{
	int lo = 0, hi = n - 1, c;
	const segment *a, *b;
	float w = 0;

	while (lo < hi)
	{
		int mid = (lo + hi + 1) / 2;
		if (s[mid].position <= t)
			lo = mid;
		else
			hi = mid - 1;
	}
	a = &s[lo];
	b = &s[lo + 1 < n ? lo + 1 : lo];
	if (b->position > a->position && t > a->position)
		w = fz_min(1, (t - a->position) / (b->position - a->position));
	for (c = 0; c < 3; c++)
		out[c] = a->rgb[c] + w * (b->rgb[c] - a->rgb[c]);
	out[3] = a->alpha + w * (b->alpha - a->alpha);
}

static fz_shade *new_shade(fz_context *ctx, int type)
{
	fz_shade *shade = fz_malloc_struct(ctx, fz_shade);

	FZ_INIT_STORABLE(shade, 1, fz_drop_shade_imp);
	shade->type = type;
	shade->colorspace = fz_keep_colorspace(ctx, fz_device_rgb(ctx));
	shade->matrix = fz_identity;
	shade->bbox = fz_infinite_rect;
	shade->use_function = 1;
	return shade;
}

/* The shading's 256 steps run the ramp from one place to another. */
static void sample_ramp(fz_shade *shade, const ofd_shading *s, float from, float to)
{
	int i;

	for (i = 0; i < 256; i++)
		ramp_at(s->segments, s->count, from + (to - from) * i / 255.0f, shade->function[i]);
}

/* The ramp once from the start to the end, the end colours beyond as
 * Extend asks. */
static fz_shade *direct_shade(fz_context *ctx, const ofd_shading *s)
{
	fz_shade *shade = new_shade(ctx, s->type);

	memcpy(shade->u.l_or_r.coords, s->coords, sizeof shade->u.l_or_r.coords);
	shade->u.l_or_r.extend[0] = (s->extend & EXTEND_START) != 0;
	shade->u.l_or_r.extend[1] = (s->extend & EXTEND_END) != 0;
	sample_ramp(shade, s, 0, 1);
	return shade;
}

/* Repeated and reflected ramps.
 *
 * The shading runs t from 0 at the start to 1 at the end, an axial one
 * along the line between its points, a radial one through the circles
 * between its two (centre and radius moving together). Each period of
 * the ramp is a band of t: the bands are the rows of a lattice mesh whose
 * vertices carry the ramp's place, two rows a band, so that the ramp
 * starts again (or turns) exactly at each band's edge. */

static void point_at(const ofd_shading *s, double t, double out[3])
{
	int i;

	for (i = 0; i < 3; i++)
		out[i] = s->coords[0][i] + t * ((double)s->coords[1][i] - s->coords[0][i]);
}

static void rect_corners(fz_rect r, double corners[4][2])
{
	corners[0][0] = corners[3][0] = r.x0;
	corners[1][0] = corners[2][0] = r.x1;
	corners[0][1] = corners[1][1] = r.y0;
	corners[2][1] = corners[3][1] = r.y1;
}

/* The t of area's corners projected on an axial shading's line. */
static void axial_span(const ofd_shading *s, fz_rect area, double *lo, double *hi)
{
	double dx = (double)s->coords[1][0] - s->coords[0][0], dy = (double)s->coords[1][1] - s->coords[0][1];
	double corners[4][2];
	int i;

	rect_corners(area, corners);
	*lo = HUGE_VAL;
	*hi = -HUGE_VAL;
	for (i = 0; i < 4; i++)
	{
		double t =
			((corners[i][0] - s->coords[0][0]) * dx + (corners[i][1] - s->coords[0][1]) * dy) / (dx * dx + dy * dy);
		*lo = fmin(*lo, t);
		*hi = fmax(*hi, t);
	}
}

/* How far beyond circle b, in steps of b - a, the circles that go on from
 * a through b still touch area. */
static double radial_reach(const double a[3], const double b[3], fz_rect area)
{
	double moved = hypot(b[0] - a[0], b[1] - a[1]), grown = b[2] - a[2];
	double corners[4][2], far = 0, reach;
	int i;

	rect_corners(area, corners);
	for (i = 0; i < 4; i++)
		far = fmax(far, hypot(corners[i][0] - b[0], corners[i][1] - b[1]));
	if (grown > moved) /* from here on each circle holds the whole area */
		reach = fmax(0, (far - b[2]) / (grown - moved));
	else if (grown < moved) /* from here on the circles have left it */
		reach = (far + b[2]) / (moved - grown);
	else /* circles that keep touching one line: far enough */
		reach = 1e6;
	if (grown < 0) /* shrunk to nothing */
		reach = fmin(reach, b[2] / -grown);
	return reach;
}

/* The t that area needs: within the start and the end, and beyond them
 * where Extend asks. */
static void shading_span(const ofd_shading *s, fz_rect area, double *lo, double *hi)
{
	double start[3], end[3];

	if (s->type == FZ_LINEAR)
	{
		axial_span(s, area, lo, hi);
		*lo = s->extend & EXTEND_START ? *lo : fmax(0, *lo);
		*hi = s->extend & EXTEND_END ? *hi : fmin(1, *hi);
		return;
	}
	point_at(s, 0, start);
	point_at(s, 1, end);
	*lo = s->extend & EXTEND_START ? -radial_reach(end, start, area) : 0;
	*hi = s->extend & EXTEND_END ? 1 + radial_reach(start, end, area) : 1;
}

typedef struct lattice
{
	const ofd_shading *s;
	int row_points;
	double half_width; /* of an axial row, across the line */
	fz_rect bounds;    /* of every point */
	fz_buffer *data;
} lattice;

/* Point j of the row at t: across an axial shading's line, or around a
 * radial shading's circle. */
static fz_point row_point(const lattice *l, double t, int j)
{
	double c[3];

	point_at(l->s, t, c);
	if (l->s->type == FZ_LINEAR)
	{
		double dx = (double)l->s->coords[1][0] - l->s->coords[0][0];
		double dy = (double)l->s->coords[1][1] - l->s->coords[0][1];
		double side = (j ? 1 : -1) * l->half_width / hypot(dx, dy);
		return fz_make_point((float)(c[0] - dy * side), (float)(c[1] + dx * side));
	}
	return fz_make_point((float)(c[0] + c[2] * cos(2 * M_PI * j / (l->row_points - 1))),
		(float)(c[1] + c[2] * sin(2 * M_PI * j / (l->row_points - 1))));
}

static void put_sample(fz_context *ctx, fz_buffer *data, double value, double lo, double hi, int bits)
{
	double scale = (double)((1u << bits) - 1);
	unsigned sample = hi > lo ? (unsigned)fz_clampd(round((value - lo) / (hi - lo) * scale), 0, scale) : 0;
	int shift;

	for (shift = bits - 8; shift >= 0; shift -= 8)
		fz_append_byte(ctx, data, (int)(sample >> shift) & 0xFF);
}

enum
{
	COORD_BITS = 24,
	PLACE_BITS = 16
};

/* One row at t whose vertices show the ramp at place; without data, only
 * its points' bounds are taken. */
static void add_row(fz_context *ctx, lattice *l, double t, double place)
{
	int j;

	for (j = 0; j < l->row_points; j++)
	{
		fz_point p = row_point(l, t, j);
		if (!l->data)
		{
			l->bounds = fz_include_point_in_rect(l->bounds, p);
			continue;
		}
		put_sample(ctx, l->data, p.x, l->bounds.x0, l->bounds.x1, COORD_BITS);
		put_sample(ctx, l->data, p.y, l->bounds.y0, l->bounds.y1, COORD_BITS);
		put_sample(ctx, l->data, place, 0, 1, PLACE_BITS);
	}
}

/* Two rows for each band between lo and hi: the ramp from its start to its
 * end in each period, turned back in every other one when reflected. */
static void add_bands(fz_context *ctx, lattice *l, double lo, double hi, double period)
{
	double k;

	for (k = floor(lo / period); k * period < hi; k++)
	{
		double ta = fmax(lo, k * period), tb = fmin(hi, (k + 1) * period);
		double pa = ta / period - k, pb = tb / period - k;

		if (tb <= ta)
			continue;
		if (l->s->map == MAP_REFLECT && fmod(fabs(k), 2) == 1)
		{
			pa = 1 - pa;
			pb = 1 - pb;
		}
		add_row(ctx, l, ta, pa);
		add_row(ctx, l, tb, pb);
	}
}

/* The repeated or reflected ramp over area (the object's own space), or
 * null when none of it lies there. */
static fz_shade *periodic_shade(fz_context *ctx, const ofd_shading *s, fz_rect area)
{
	lattice l = { s, s->type == FZ_LINEAR ? 2 : CIRCLE_POINTS + 1, 0, fz_empty_rect, NULL };
	int max_bands = s->type == FZ_LINEAR ? MAX_AXIAL_BANDS : MAX_RADIAL_BANDS;
	double lo, hi, period = s->period, start[3], corners[4][2];
	fz_compressed_buffer *buffer;
	fz_shade *shade;
	int i;

	if (fz_is_empty_rect(area) || fz_is_infinite_rect(area))
		return NULL;
	shading_span(s, area, &lo, &hi);
	if (!(hi > lo))
		return NULL;
	if (hi - lo > max_bands * period)
	{
		fz_warn(ctx, "shading repeats more than %d times: drawn with longer periods", max_bands);
		period = (hi - lo) / max_bands;
	}
	point_at(s, 0, start);
	rect_corners(area, corners);
	for (i = 0; i < 4; i++)
		l.half_width = fmax(l.half_width, hypot(corners[i][0] - start[0], corners[i][1] - start[1]) + 1);
	add_bands(ctx, &l, lo, hi, period);
	if (fz_is_empty_rect(l.bounds))
		return NULL;

	shade = new_shade(ctx, FZ_MESH_TYPE5);
	fz_var(shade);
	fz_var(period);
	fz_try(ctx)
	{
		shade->u.m.vprow = l.row_points;
		shade->u.m.bpcoord = COORD_BITS;
		shade->u.m.bpcomp = PLACE_BITS;
		shade->u.m.x0 = l.bounds.x0;
		shade->u.m.x1 = l.bounds.x1;
		shade->u.m.y0 = l.bounds.y0;
		shade->u.m.y1 = l.bounds.y1;
		shade->u.m.c0[0] = 0;
		shade->u.m.c1[0] = 1;
		sample_ramp(shade, s, 0, 1);
		buffer = fz_malloc_struct(ctx, fz_compressed_buffer);
		buffer->params.type = FZ_IMAGE_RAW;
		shade->buffer = buffer;
		buffer->buffer = l.data = fz_new_buffer(ctx, 1024);
		add_bands(ctx, &l, lo, hi, period);
	}
	fz_catch(ctx)
	{
		fz_drop_shade(ctx, shade);
		fz_rethrow(ctx);
	}
	return shade;
}

/* The length a period of MapUnit is measured against: an axial shading's
 * line; a radial one's, how far its circles move or grow, the more. */
static double ramp_length(const ofd_shading *s)
{
	double moved = hypot((double)s->coords[1][0] - s->coords[0][0], (double)s->coords[1][1] - s->coords[0][1]);

	return s->type == FZ_LINEAR ? moved : fmax(moved, fabs((double)s->coords[1][2] - s->coords[0][2]));
}

static void read_map(ofd_shading *s, ofd_xml *item)
{
	const char *type = ofd_xml_att(item, "MapType");
	double unit = parse_length(ofd_xml_att(item, "MapUnit")), length = ramp_length(s);

	s->map = !type                 ? MAP_DIRECT
		: !strcmp(type, "Repeat")  ? MAP_REPEAT
		: !strcmp(type, "Reflect") ? MAP_REFLECT
								   : MAP_DIRECT;
	s->period = 1;
	if (s->map != MAP_DIRECT && unit > 0 && length > 0)
		s->period = (float)fz_clampd(unit / length, FLT_MIN, FLT_MAX);
}

ofd_shading *ofd_parse_shading(fz_context *ctx, ofd_xml *item)
{
	int radial = ofd_xml_is(item, "ofd:RadialShd");
	float coords[2][3] = { { 0 } };
	ofd_shading *s;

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
	s = fz_malloc_struct(ctx, ofd_shading);
	s->type = radial ? FZ_RADIAL : FZ_LINEAR;
	memcpy(s->coords, coords, sizeof coords);
	s->extend = ofd_atoi(ofd_xml_att(item, "Extend"));
	fz_try(ctx)
		s->count = read_segments(ctx, item, s->segments);
	fz_catch(ctx)
	{
		fz_free(ctx, s);
		fz_rethrow(ctx);
	}
	if (s->count == 0)
	{
		fz_free(ctx, s);
		return NULL;
	}
	place_segments(s->segments, s->count);
	read_map(s, item);
	return s;
}

fz_shade *ofd_new_shade(fz_context *ctx, const ofd_shading *s, fz_rect area)
{
	return s->map == MAP_DIRECT ? direct_shade(ctx, s) : periodic_shade(ctx, s, area);
}
