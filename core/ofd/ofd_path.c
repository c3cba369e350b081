/*
 * Parses OFD abbreviated path data into MuPDF paths, and draws path objects and object clips.
 * next_token splits the text into command letters and numbers. build_path collects each command's
 * numbers and emits moves, lines, curves and arcs, tracking the current point and the subpath
 * start; arc_to turns SVG-style arcs into cubics. ofd_run_path_object pushes the object's clips,
 * fills and strokes the path, then pops the clips and frees the paints and path even when drawing
 * throws. ofd_push_clips counts what it pushes, so ofd_pop_clips undoes exactly that many.
 */
#include "ofd_render.h"

#include <ctype.h>
#include <float.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

/* A number that is not finite or lies beyond float range is TOKEN_BAD_NUMBER, and build_path stops
   there. */
enum token_kind
{
	TOKEN_END,
	TOKEN_COMMAND,
	TOKEN_NUMBER,
	TOKEN_BAD_NUMBER
};

static int is_number_start(char c)
{
	return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

static int is_number_char(char c)
{
	return is_number_start(c) || c == 'E' || c == 'e';
}

/* A letter is a command; a run of digits, signs, dots and exponent letters is
 * a number; anything else separates tokens. */
static enum token_kind next_token(const char **text, char *command, double *number)
{
	const char *p = *text;
	char run[64];
	size_t n = 0;

	while (*p && !is_number_start(*p) && !isalpha((unsigned char)*p))
		p++;
	if (!*p)
		return TOKEN_END;
	if (isalpha((unsigned char)*p))
	{
		*command = *p;
		*text = p + 1;
		return TOKEN_COMMAND;
	}
	/* A whole run of number characters is consumed, but only its first 63 are kept. For example,
	   "1-2" is a single run: strtod reads 1 and stops at '-', so the -2 is lost. */
	for (; is_number_char(*p); p++)
		if (n < sizeof run - 1)
			run[n++] = *p;
	run[n] = 0;
	*text = p;
	*number = strtod(run, NULL);
	/* For example, "1e39" is finite as a double but above FLT_MAX, so it is bad and ends the path. */
	return isfinite(*number) && fabs(*number) <= FLT_MAX ? TOKEN_NUMBER : TOKEN_BAD_NUMBER;
}

/* Gives how many numbers each command takes. C takes none, and any other letter gives -1; letters
   are case-sensitive, so "m" is warned about and skipped. */
static int command_arity(char command)
{
	switch (command)
	{
	case 'S':
	case 'M':
	case 'L': return 2;
	case 'Q': return 4;
	case 'B': return 6;
	case 'A': return 7;
	case 'C': return 0;
	default: return -1;
	}
}

/* The signed angle from u to v in radians, from atan2 of their cross and dot products. */
static double vector_angle(double ux, double uy, double vx, double vy)
{
	return atan2(ux * vy - uy * vx, ux * vx + uy * vy);
}

/* The elliptical arc from (x1, y1) to (x2, y2) by the SVG rules (endpoint to
 * centre form, radii grown when too small), as cubic curves of at most a
 * quarter turn each. */
static void arc_to(fz_context *ctx, fz_path *path, double x1, double y1, const double *args)
{
	/* args holds rx, ry, the x-axis rotation in degrees, the large-arc flag, the sweep flag, the
	   end x and the end y. x1p and y1p are half the chord, rotated into the ellipse's frame. */
	double rx = fabs(args[0]), ry = fabs(args[1]);
	double phi = args[2] * M_PI / 180, cos_phi = cos(phi), sin_phi = sin(phi);
	int large = args[3] != 0, sweep = args[4] != 0;
	double x2 = args[5], y2 = args[6];
	double dx = (x1 - x2) / 2, dy = (y1 - y2) / 2;
	double x1p = cos_phi * dx + sin_phi * dy, y1p = -sin_phi * dx + cos_phi * dy;
	double lambda, num, den, coef, cxp, cyp, cx, cy, theta, dtheta, delta, t;
	int segments, i;

	if (x1 == x2 && y1 == y2)
		return;
	if (rx == 0 || ry == 0)
	{
		fz_lineto(ctx, path, (float)x2, (float)y2);
		return;
	}
	/* A lambda above 1 means the radii cannot span the endpoints, so both grow by sqrt(lambda).
	   For example, rx = ry = 1 from (0,0) to (4,0) gives x1p = -2 and lambda = 4, so the radii
	   become 2 and the centre lands at (2,0). */
	lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
	if (lambda > 1)
	{
		rx *= sqrt(lambda);
		ry *= sqrt(lambda);
	}
	num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
	den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
	/* fmax clamps a slightly negative num left by rounding after the radii are scaled. den is zero
	   only for coincident endpoints, which have already returned. */
	coef = sqrt(fmax(0, num / den));
	/* Of the two possible centres, large == sweep selects the opposite one. */
	if (large == sweep)
		coef = -coef;
	cxp = coef * rx * y1p / ry;
	cyp = -coef * ry * x1p / rx;
	cx = cos_phi * cxp - sin_phi * cyp + (x1 + x2) / 2;
	cy = sin_phi * cxp + cos_phi * cyp + (y1 + y2) / 2;
	theta = vector_angle(1, 0, (x1p - cxp) / rx, (y1p - cyp) / ry);
	dtheta = vector_angle((x1p - cxp) / rx, (y1p - cyp) / ry, (-x1p - cxp) / rx, (-y1p - cyp) / ry);
	/* dtheta is turned to match the sweep: positive when sweep is set, negative when it is not. */
	if (!sweep && dtheta > 0)
		dtheta -= 2 * M_PI;
	else if (sweep && dtheta < 0)
		dtheta += 2 * M_PI;
	/* If any value is not finite, a straight line goes to the end point instead. */
	if (!isfinite(cx) || !isfinite(cy) || !isfinite(dtheta) || !isfinite(rx) || !isfinite(ry))
	{
		fz_lineto(ctx, path, (float)x2, (float)y2);
		return;
	}
	/* The arc is split into pieces of at most a quarter turn; the 1e-9 keeps exactly pi/2 as one
	   segment. A half turn gives 2 segments. */
	segments = (int)ceil(fabs(dtheta) / (M_PI / 2) - 1e-9);
	if (segments < 1)
		segments = 1;
	delta = dtheta / segments;
	/* A cubic spans an arc of angle delta with control arms 4/3 tan(delta/4) long. u and v are the
	   unit-circle control points, which are then scaled by the radii, rotated by phi and moved to
	   the centre. */
	t = 4.0 / 3.0 * tan(delta / 4);
	for (i = 0; i < segments; i++)
	{
		double a0 = theta + i * delta, a1 = a0 + delta;
		double u[3] = { cos(a0) - t * sin(a0), cos(a1) + t * sin(a1), cos(a1) };
		double v[3] = { sin(a0) + t * cos(a0), sin(a1) - t * cos(a1), sin(a1) };
		float px[3], py[3];
		int k;

		for (k = 0; k < 3; k++)
		{
			px[k] = (float)(cx + rx * cos_phi * u[k] - ry * sin_phi * v[k]);
			py[k] = (float)(cy + rx * sin_phi * u[k] + ry * cos_phi * v[k]);
		}
		/* The last point is set exactly to (x2, y2), so rounding leaves no gap before the next
		   command. */
		if (i == segments - 1)
		{
			px[2] = (float)x2;
			py[2] = (float)y2;
		}
		fz_curveto(ctx, path, px[0], py[0], px[1], py[1], px[2], py[2]);
	}
}

static void build_path(fz_context *ctx, fz_path *path, const char *text)
{
	/* x and y track the current point, which only arcs read; start_x and start_y record where the
	   subpath began, for C. */
	double args[7], x = 0, y = 0, start_x = 0, start_y = 0;
	char command = 0, letter;
	double number;
	int have = 0;

	while (text)
	{
		enum token_kind kind = next_token(&text, &letter, &number);

		if (kind == TOKEN_END || kind == TOKEN_BAD_NUMBER)
			break;
		if (kind == TOKEN_COMMAND)
		{
			if (command_arity(letter) < 0)
			{
				fz_warn(ctx, "ignoring invalid command '%c'", letter);
				continue;
			}
			/* The numbers of the previous command are incomplete. */
			if (have)
				break;
			/* This is reached only when no numbers are pending. For example, "M 10 L 5 5" broke
			   off above at L, so the path ends up empty. */
			command = letter;
			if (command == 'C')
			{
				/* C closes the subpath and moves the current point back to its start, so a
				   following arc begins from there. */
				fz_closepath(ctx, path);
				x = start_x;
				y = start_y;
			}
			continue;
		}
		/* A number repeats the previous command; none can follow a
		 * command without numbers. */
		if (command_arity(command) <= 0)
			continue;
		/* Numbers collect in args until the command's count is reached, and then the command runs.
		   Further numbers repeat it, so "L 1 1 2 2" draws two lines. */
		args[have++] = number;
		if (have < command_arity(command))
			continue;
		have = 0;
		switch (command)
		{
		case 'S':
		case 'M':
			fz_moveto(ctx, path, (float)args[0], (float)args[1]);
			start_x = args[0];
			start_y = args[1];
			break;
		case 'L': fz_lineto(ctx, path, (float)args[0], (float)args[1]); break;
		case 'Q': fz_quadto(ctx, path, (float)args[0], (float)args[1], (float)args[2], (float)args[3]); break;
		case 'B':
			fz_curveto(ctx, path, (float)args[0], (float)args[1], (float)args[2], (float)args[3], (float)args[4],
				(float)args[5]);
			break;
		case 'A': arc_to(ctx, path, x, y, args); break;
		}
		/* The current point becomes the command's last two numbers. For an arc, with 7 numbers,
		   these are args[5] and args[6], its end point. */
		x = args[command_arity(command) - 2];
		y = args[command_arity(command) - 1];
	}
}

/* Abbreviated path data in the object's own coordinates. */
static fz_path *parse_abbreviated_data(fz_context *ctx, const char *text)
{
	fz_path *path = fz_new_path(ctx);

	fz_try(ctx)
		build_path(ctx, path, text);
	fz_catch(ctx)
	{
		fz_drop_path(ctx, path);
		fz_rethrow(ctx);
	}
	return path;
}

/* The ofd:AbbreviatedData of an element, in its own coordinates. */
static fz_path *element_path(fz_context *ctx, ofd_xml *item)
{
	/* A missing text gives an empty path, because build_path's loop does not run for null. */
	return parse_abbreviated_data(ctx, ofd_xml_text(ofd_xml_find_down(item, "ofd:AbbreviatedData")));
}

static int is_true(const char *text)
{
	return text && !strcmp(text, "true");
}

static int parse_cap(const char *text)
{
	if (text && !strcmp(text, "Round"))
		return FZ_LINECAP_ROUND;
	if (text && !strcmp(text, "Square"))
		return FZ_LINECAP_SQUARE;
	return FZ_LINECAP_BUTT;
}

static int parse_join(const char *text)
{
	if (text && !strcmp(text, "Round"))
		return FZ_LINEJOIN_ROUND;
	if (text && !strcmp(text, "Bevel"))
		return FZ_LINEJOIN_BEVEL;
	return FZ_LINEJOIN_MITER;
}

/* A missing, negative, infinite or too-large value gives the fallback. For example, a MiterLimit
   of "-3" gives 10. */
static float positive_number(const char *text, float fallback)
{
	double value = text ? strtod(text, NULL) : fallback;
	return isfinite(value) && value >= 0 && value <= FLT_MAX ? (float)value : fallback;
}

/* LineWidth is millimetres of the object's own space; a negative one is
 * drawn as its magnitude, as other readers draw it. Without it lines are
 * 0.75 mm wide (72 / 25.4 drawing units). */
static float line_width(const char *text)
{
	/* Text that strtod cannot read gives 0, and a value that is not finite or exceeds float range
	   gives 1. "-0.5" draws 0.5 wide. */
	double value = text ? fabs(strtod(text, NULL)) : 0.75;
	return isfinite(value) && value <= FLT_MAX ? (float)value : 1;
}

static fz_stroke_state *path_stroke_state(fz_context *ctx, ofd_xml *item)
{
	fz_stroke_state *stroke = fz_new_stroke_state(ctx);

	stroke->linewidth = line_width(ofd_xml_att(item, "LineWidth"));
	/* The same cap applies to both ends and to dashes. Unknown values give butt caps and miter
	   joins. */
	stroke->start_cap = stroke->end_cap = stroke->dash_cap = parse_cap(ofd_xml_att(item, "Cap"));
	stroke->linejoin = parse_join(ofd_xml_att(item, "Join"));
	stroke->miterlimit = positive_number(ofd_xml_att(item, "MiterLimit"), 10);
	return stroke;
}

/* Filled when Fill is "true" and there is an ofd:FillColor; stroked unless
 * Stroke is other than "true", in black without an ofd:StrokeColor. The
 * object's own Alpha does not apply. */
static void paint_path(fz_context *ctx, ofd_run *run, ofd_xml *item, fz_path *path, fz_matrix object, ofd_paint *fill,
	ofd_paint *stroke_paint)
{
	const char *stroke_att = ofd_xml_att(item, "Stroke");
	const char *rule = ofd_xml_att(item, "Rule");
	ofd_xml *fill_color = is_true(ofd_xml_att(item, "Fill")) ? ofd_xml_find_down(item, "ofd:FillColor") : NULL;
	ofd_xml *stroke_color = ofd_xml_find_down(item, "ofd:StrokeColor");
	/* The shape holds the path, even-odd only when Rule is "EvenOdd", no text and no stroke.
	   ofd_stroke_shape sets the stroke on its own copy. */
	ofd_shape shape = { path, rule && !strcmp(rule, "EvenOdd"), NULL, NULL };
	float opacity = ofd_current_opacity(run);

	/* The fill is drawn before the stroke, so the stroke lies over it. */
	if (fill_color)
	{
		*fill = ofd_parse_paint(ctx, fill_color);
		ofd_paint_shape(ctx, run, &shape, fill, object, opacity);
	}
	/* A missing Stroke counts as true, while Stroke="false" draws the fill alone. */
	if (stroke_att && !is_true(stroke_att))
		return;
	if (stroke_color)
		*stroke_paint = ofd_parse_paint(ctx, stroke_color);
	else
		stroke_paint->color = (ofd_color){ fz_device_gray(ctx), { 0 }, 1 };
	/* ofd_stroke_shape takes over the new stroke state and drops it. */
	ofd_stroke_shape(ctx, run, shape, path_stroke_state(ctx, item), stroke_paint, object, opacity);
}

void ofd_run_path_object(fz_context *ctx, ofd_run *run, ofd_xml *item)
{
	fz_matrix object = ofd_element_matrix(item);
	fz_path *path = element_path(ctx, item);
	/* Both paints are zero-initialised, so the drops below are valid even when paint_path never
	   parses one. */
	ofd_paint fill = { OFD_PAINT_COLOR }, stroke = { OFD_PAINT_COLOR };
	int pushed = 0;

	fz_var(fill);
	fz_var(stroke);
	fz_var(pushed);
	/* pushed is tracked through fz_var, so clips pushed before a throw are still popped. */
	fz_try(ctx)
	{
		ofd_push_clips(ctx, run, item, ofd_xml_find_down(item, "ofd:Clips"), &pushed);
		paint_path(ctx, run, item, path, object, &fill, &stroke);
	}
	fz_always(ctx)
	{
		ofd_pop_clips(ctx, run, pushed);
		ofd_drop_paint(ctx, &fill);
		ofd_drop_paint(ctx, &stroke);
		fz_drop_path(ctx, path);
	}
	fz_catch(ctx)
		fz_rethrow(ctx);
}

/* A clip path, in its space m. */
static void push_clip(fz_context *ctx, ofd_run *run, ofd_xml *item, fz_matrix m)
{
	const char *rule = ofd_xml_att(item, "Rule");
	fz_path *path = element_path(ctx, item);
	fz_matrix ctm = fz_concat(m, run->ctm);

	/* The clip is bounded to the path's device bounds within the current scissor. */
	fz_try(ctx)
		fz_clip_path(ctx, run->dev, path, rule && !strcmp(rule, "EvenOdd"), ctm,
			fz_intersect_rect(fz_bound_path(ctx, path, NULL, ctm), fz_device_current_scissor(ctx, run->dev)));
	fz_always(ctx)
		fz_drop_path(ctx, path);
	fz_catch(ctx)
		fz_rethrow(ctx);
}

/* Clip paths lie in the object's space: from its Boundary's origin, and
 * through its CTM too when ofd:Clips has TransFlag "true". Each path goes
 * through its own CTM, then its ofd:Area's; its Boundary does not move it. */
static fz_matrix clip_space(ofd_xml *object, ofd_xml *clips)
{
	/* Without a Boundary, the box stays zero, so the space has no offset. */
	ofd_box box = { 0 };
	fz_matrix ctm = fz_identity;

	ofd_parse_box(ofd_xml_att(object, "Boundary"), &box);
	if (is_true(ofd_xml_att(clips, "TransFlag")))
		ctm = ofd_parse_ctm(ofd_xml_att(object, "CTM"));
	return ofd_object_matrix(ctm, &box);
}

void ofd_push_clips(fz_context *ctx, ofd_run *run, ofd_xml *object, ofd_xml *clips, int *pushed)
{
	fz_matrix space;
	ofd_xml *clip, *area, *item;

	if (!clips)
		return;
	space = clip_space(object, clips);
	for (clip = ofd_xml_down(clips); clip; clip = ofd_xml_next(clip))
		for (area = ofd_xml_is(clip, "ofd:Clip") ? ofd_xml_down(clip) : NULL; area; area = ofd_xml_next(area))
		{
			fz_matrix area_space = fz_concat(ofd_parse_ctm(ofd_xml_att(area, "CTM")), space);

			for (item = ofd_xml_is(area, "ofd:Area") ? ofd_xml_down(area) : NULL; item; item = ofd_xml_next(item))
			{
				if (!ofd_xml_is(item, "ofd:Path"))
					continue;
				/* Once OFD_MAX_OBJECT_CLIPS are pushed, the object's remaining clip paths are
				   ignored, and pushed still matches what the device holds. */
				if (*pushed == OFD_MAX_OBJECT_CLIPS)
				{
					fz_warn(ctx, "ignoring clips beyond %d of one object", OFD_MAX_OBJECT_CLIPS);
					return;
				}
				/* Each path goes through its own CTM first, then its area's CTM, then the object
				   space. */
				push_clip(ctx, run, item, fz_concat(ofd_parse_ctm(ofd_xml_att(item, "CTM")), area_space));
				(*pushed)++;
			}
		}
}

void ofd_pop_clips(fz_context *ctx, ofd_run *run, int pushed)
{
	/* Pops exactly as many clips as were pushed, and none for 0. */
	while (pushed-- > 0)
		fz_pop_clip(ctx, run->dev);
}
