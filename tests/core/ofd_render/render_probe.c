/*
 * Records what MuPDF draws for an OFD page, by running it on a device whose callbacks append
 * events to a growable probe_log, or renders the page to tightly packed RGB bytes. Each callback
 * first takes a zeroed event from add_event, then stores its colour, its path points or its
 * glyphs, all mapped into device space by the call's ctm. Clip callbacks go through add_clip,
 * which raises the device's depth; pop_clip lowers it again. probe_record and probe_render load
 * the page and run it either directly or through a display list. Both drop everything in
 * fz_always, and on an error they copy the caught message into t->error and return -1.
 * probe_record appends to the log without emptying it; probe_log_clear frees what the callbacks
 * allocated and zeroes the log.
 */
#include "render_probe.h"

#include "tests/support/png_fixture.h"

#include <stdlib.h>
#include <string.h>

/* The fz_device must stay the first member, because every callback casts the fz_device pointer it
   is given back to probe_device. */
typedef struct probe_device
{
	fz_device super;
	probe_log *log;
	/* Clips pushed minus clips popped; it never goes below zero. */
	int depth;
} probe_device;

static probe_event *add_event(probe_device *dev, probe_kind kind, fz_matrix ctm)
{
	probe_log *log = dev->log;
	probe_event *e;

	/* Capacity grows 0, 32, 64, 128 and so on. Because realloc may move the array, an event
	   pointer stays valid only until the next add_event. */
	if (log->count == log->capacity)
	{
		log->capacity = log->capacity ? log->capacity * 2 : 32;
		log->events = realloc(log->events, (size_t)log->capacity * sizeof *log->events);
	}
	e = &log->events[log->count++];
	/* Zeroing leaves ops, points and glyphs null and their counts at 0, so add_op's realloc and
	   probe_log_clear's free work on every kind of event. */
	memset(e, 0, sizeof *e);
	e->kind = kind;
	e->ctm = ctm;
	/* For a clip event this is the depth outside the clip, because add_clip raises the depth only
	   after this call. */
	e->clip_depth = dev->depth;
	return e;
}

static void set_color(probe_event *e, fz_colorspace *cs, const float *color, float alpha, fz_context *ctx)
{
	int i;

	/* With no colourspace n is 0 and color is never read. At most four components are kept, so a
	   gray colour (n = 1) copies only color[0]. */
	e->n = cs ? fz_colorspace_n(ctx, cs) : 0;
	for (i = 0; i < e->n && i < 4; i++)
		e->color[i] = color[i];
	e->alpha = alpha;
}

typedef struct path_sink
{
	probe_event *e;
	fz_matrix ctm;
} path_sink;

/* Appends one op letter to the NUL-terminated ops string and its points, transformed by the sink's
   ctm. For example, after "ML" with point_count 2, a curve gives "MLC", point_count 5, and points
   grown to 10 floats. */
static void add_op(path_sink *s, char op, int points, const float *xy)
{
	probe_event *e = s->e;
	/* strlen needs a terminated string, so record_path seeds ops with "" before walking; an empty
	   path therefore still records "". */
	size_t ops = e->ops ? strlen(e->ops) : 0;
	int i;

	e->ops = realloc(e->ops, ops + 2);
	e->ops[ops] = op;
	e->ops[ops + 1] = 0;
	e->points = realloc(e->points, (size_t)(e->point_count + points) * 2 * sizeof(float));
	for (i = 0; i < points; i++)
	{
		fz_point p = fz_transform_point(fz_make_point(xy[2 * i], xy[2 * i + 1]), s->ctm);
		e->points[2 * (e->point_count + i)] = p.x;
		e->points[2 * (e->point_count + i) + 1] = p.y;
	}
	e->point_count += points;
}

static void walk_move(fz_context *ctx, void *arg, float x, float y)
{
	float xy[] = { x, y };
	(void)ctx;
	add_op(arg, 'M', 1, xy);
}

static void walk_line(fz_context *ctx, void *arg, float x, float y)
{
	float xy[] = { x, y };
	(void)ctx;
	add_op(arg, 'L', 1, xy);
}

static void walk_curve(fz_context *ctx, void *arg, float x1, float y1, float x2, float y2, float x3, float y3)
{
	float xy[] = { x1, y1, x2, y2, x3, y3 };
	(void)ctx;
	add_op(arg, 'C', 3, xy);
}

static void walk_quad(fz_context *ctx, void *arg, float x1, float y1, float x2, float y2)
{
	float xy[] = { x1, y1, x2, y2 };
	(void)ctx;
	add_op(arg, 'Q', 2, xy);
}

static void walk_close(fz_context *ctx, void *arg)
{
	(void)ctx;
	add_op(arg, 'Z', 0, NULL);
}

/* The entries follow fz_path_walker's field order: move, line, curve, close, quad; the last three
   are left null. */
static const fz_path_walker walker = { walk_move, walk_line, walk_curve, walk_close, walk_quad, NULL, NULL, NULL };

static void record_path(fz_context *ctx, probe_event *e, const fz_path *path, fz_matrix ctm)
{
	path_sink sink = { e, ctm };

	e->ops = calloc(1, 1);
	fz_walk_path(ctx, path, &walker, &sink);
}

/* The first pass counts every glyph in every span so that one allocation holds them all. At least
   one slot is allocated, so a text with no glyphs still gets a buffer. */
static void record_text(fz_context *ctx, probe_event *e, const fz_text *text, fz_matrix ctm)
{
	const fz_text_span *span;
	int i, n = 0;

	for (span = text->head; span; span = span->next)
		n += span->len;
	e->glyphs = calloc((size_t)(n ? n : 1), sizeof *e->glyphs);
	for (span = text->head; span; span = span->next)
	{
		fz_font_flags_t *flags = fz_font_flags(span->font);
		/* The font name and fake flags are overwritten on each span, so the event keeps those of
		   the last span. */
		fz_strlcpy(e->font, fz_font_name(ctx, span->font), sizeof e->font);
		e->fake_bold = flags->fake_bold;
		e->fake_italic = flags->fake_italic;
		for (i = 0; i < span->len; i++)
		{
			probe_glyph *g = &e->glyphs[e->glyph_count++];
			fz_point p = fz_transform_point(fz_make_point(span->items[i].x, span->items[i].y), ctm);
			g->x = p.x;
			g->y = p.y;
			g->trm = fz_concat(span->trm, ctm);
			/* Only scale, rotation and skew are kept; the glyph's origin is in x and y. For
			   example, a span trm scaled by 12 under fz_scale(2, 2) gives a = d = 24 and e = f =
			   0. */
			g->trm.e = g->trm.f = 0;
			g->gid = span->items[i].gid;
			g->ucs = span->items[i].ucs;
		}
	}
}

static void probe_fill_path(fz_context *ctx, fz_device *dev, const fz_path *path, int even_odd, fz_matrix ctm,
	fz_colorspace *cs, const float *color, float alpha, fz_color_params params)
{
	probe_event *e = add_event((probe_device *)dev, PROBE_FILL_PATH, ctm);
	(void)params;
	e->even_odd = even_odd;
	set_color(e, cs, color, alpha, ctx);
	record_path(ctx, e, path, ctm);
}

static void probe_stroke_path(fz_context *ctx, fz_device *dev, const fz_path *path, const fz_stroke_state *stroke,
	fz_matrix ctm, fz_colorspace *cs, const float *color, float alpha, fz_color_params params)
{
	probe_event *e = add_event((probe_device *)dev, PROBE_STROKE_PATH, ctm);
	(void)params;
	set_color(e, cs, color, alpha, ctx);
	/* The width is scaled by the ctm's expansion, so a width of 1 under fz_scale(2, 2) is recorded
	   as 2. */
	e->line_width = stroke->linewidth * fz_matrix_expansion(ctm);
	record_path(ctx, e, path, ctm);
}

/* A clip event, its stroke width when stroked; the clip counts from the
 * next event on. */
static probe_event *add_clip(fz_device *dev, probe_kind kind, fz_matrix ctm, const fz_stroke_state *stroke)
{
	probe_device *p = (probe_device *)dev;
	probe_event *e = add_event(p, kind, ctm);

	e->line_width = stroke ? stroke->linewidth * fz_matrix_expansion(ctm) : 0;
	/* max_clip_depth keeps the deepest nesting seen over the whole log. */
	if (++p->depth > p->log->max_clip_depth)
		p->log->max_clip_depth = p->depth;
	return e;
}

static void probe_clip_path(fz_context *ctx, fz_device *dev, const fz_path *path, int even_odd, fz_matrix ctm,
	fz_rect scissor)
{
	probe_event *e = add_clip(dev, PROBE_CLIP_PATH, ctm, NULL);
	(void)scissor;
	e->even_odd = even_odd;
	record_path(ctx, e, path, ctm);
}

static void probe_pop_clip(fz_context *ctx, fz_device *dev)
{
	probe_device *p = (probe_device *)dev;
	(void)ctx;
	/* A pop at depth 0 marks the log unbalanced and leaves the depth at 0. The pop event is logged
	   in either case, with the identity matrix. */
	if (p->depth == 0)
		p->log->unbalanced = 1;
	else
		p->depth--;
	add_event(p, PROBE_POP_CLIP, fz_identity);
}

static void probe_fill_text(fz_context *ctx, fz_device *dev, const fz_text *text, fz_matrix ctm, fz_colorspace *cs,
	const float *color, float alpha, fz_color_params params)
{
	probe_event *e = add_event((probe_device *)dev, PROBE_FILL_TEXT, ctm);
	(void)params;
	set_color(e, cs, color, alpha, ctx);
	record_text(ctx, e, text, ctm);
}

static void probe_stroke_text(fz_context *ctx, fz_device *dev, const fz_text *text, const fz_stroke_state *stroke,
	fz_matrix ctm, fz_colorspace *cs, const float *color, float alpha, fz_color_params params)
{
	probe_event *e = add_event((probe_device *)dev, PROBE_STROKE_TEXT, ctm);
	(void)params;
	set_color(e, cs, color, alpha, ctx);
	e->line_width = stroke->linewidth * fz_matrix_expansion(ctm);
	record_text(ctx, e, text, ctm);
}

static void probe_clip_stroke_path(fz_context *ctx, fz_device *dev, const fz_path *path, const fz_stroke_state *stroke,
	fz_matrix ctm, fz_rect scissor)
{
	(void)scissor;
	record_path(ctx, add_clip(dev, PROBE_CLIP_STROKE, ctm, stroke), path, ctm);
}

static void probe_clip_text(fz_context *ctx, fz_device *dev, const fz_text *text, fz_matrix ctm, fz_rect scissor)
{
	(void)scissor;
	record_text(ctx, add_clip(dev, PROBE_CLIP_TEXT, ctm, NULL), text, ctm);
}

static void probe_clip_stroke_text(fz_context *ctx, fz_device *dev, const fz_text *text, const fz_stroke_state *stroke,
	fz_matrix ctm, fz_rect scissor)
{
	(void)scissor;
	record_text(ctx, add_clip(dev, PROBE_CLIP_STROKE, ctm, stroke), text, ctm);
}

static void probe_fill_shade(fz_context *ctx, fz_device *dev, fz_shade *shade, fz_matrix ctm, float alpha,
	fz_color_params params)
{
	probe_event *e = add_event((probe_device *)dev, PROBE_FILL_SHADE, ctm);
	/* Indices into the shade's sampled colour table: its first, middle and last entries. */
	static const int steps[3] = { 0, 128, 255 };
	int i;

	(void)params;
	e->alpha = alpha;
	e->shade_type = shade->type;
	/* Other shading types keep only their alpha and type, with no points or colours. */
	if (shade->type != FZ_LINEAR && shade->type != FZ_RADIAL)
		return;
	e->points = malloc(4 * sizeof(float));
	for (i = 0; i < 2; i++)
	{
		fz_point p = fz_transform_point_xy(shade->u.l_or_r.coords[i][0], shade->u.l_or_r.coords[i][1], ctm);
		e->points[2 * i] = p.x;
		e->points[2 * i + 1] = p.y;
		/* The radius is stored as given; only the centre points are transformed. */
		e->radius[i] = shade->u.l_or_r.coords[i][2];
		e->extend[i] = shade->u.l_or_r.extend[i];
	}
	e->point_count = 2;
	for (i = 0; i < 3; i++)
	{
		fz_convert_color(ctx, shade->colorspace, shade->function[steps[i]], fz_device_rgb(ctx), e->shade_colors[i],
			NULL, fz_default_color_params);
		/* The value that follows the n colour components in each sample is stored as the fourth
		   value, after the converted RGB. */
		e->shade_colors[i][3] = shade->function[steps[i]][fz_colorspace_n(ctx, shade->colorspace)];
	}
}

static void probe_fill_image(fz_context *ctx, fz_device *dev, fz_image *image, fz_matrix ctm, float alpha,
	fz_color_params params)
{
	probe_event *e = add_event((probe_device *)dev, PROBE_FILL_IMAGE, ctm);
	(void)ctx;
	(void)image;
	(void)params;
	e->alpha = alpha;
	/* An image fills the unit square under its ctm, so transforming fz_unit_rect gives its bounds
	   in device space. */
	e->image = fz_transform_rect(fz_unit_rect, ctm);
}

/* Only these eleven callbacks are set. The log is borrowed: the device writes into it but never
   frees it. */
static fz_device *new_probe_device(fz_context *ctx, probe_log *log)
{
	probe_device *dev = fz_new_derived_device(ctx, probe_device);

	dev->super.fill_path = probe_fill_path;
	dev->super.stroke_path = probe_stroke_path;
	dev->super.clip_path = probe_clip_path;
	dev->super.pop_clip = probe_pop_clip;
	dev->super.fill_text = probe_fill_text;
	dev->super.stroke_text = probe_stroke_text;
	dev->super.fill_image = probe_fill_image;
	dev->super.clip_stroke_path = probe_clip_stroke_path;
	dev->super.clip_text = probe_clip_text;
	dev->super.clip_stroke_text = probe_clip_stroke_text;
	dev->super.fill_shade = probe_fill_shade;
	dev->log = log;
	return &dev->super;
}

void probe_log_clear(probe_log *log)
{
	int i;

	for (i = 0; i < log->count; i++)
	{
		free(log->events[i].ops);
		free(log->events[i].points);
		free(log->events[i].glyphs);
	}
	free(log->events);
	/* Zeroing resets the capacity, so the next add_event allocates 32 events afresh. */
	memset(log, 0, sizeof *log);
}

static void keep_error(ofd_test_document *t)
{
	fz_strlcpy(t->error, fz_caught_message(t->ctx), sizeof t->error);
}

int probe_record(ofd_test_document *t, int index, fz_matrix transform, int via_display_list, probe_log *log)
{
	fz_context *ctx = t->ctx;
	fz_page *page = NULL;
	fz_display_list *list = NULL;
	fz_device *dev = NULL;
	int result = 0;

	/* fz_var keeps these locals valid across the longjmp taken when fz_try throws. */
	fz_var(page);
	fz_var(list);
	fz_var(dev);
	fz_var(result);
	fz_try(ctx)
	{
		page = fz_load_page(ctx, t->doc, index);
		dev = new_probe_device(ctx, log);
		if (via_display_list)
		{
			list = fz_new_display_list_from_page(ctx, page);
			/* fz_infinite_rect runs every display-list item, with none culled. */
			fz_run_display_list(ctx, list, dev, transform, fz_infinite_rect, NULL);
		}
		else
			fz_run_page(ctx, page, dev, transform, NULL);
		/* Closing comes before fz_always drops the device. If running the page throws, the close
		   is skipped and the device is still dropped. */
		fz_close_device(ctx, dev);
	}
	fz_always(ctx)
	{
		fz_drop_device(ctx, dev);
		fz_drop_display_list(ctx, list);
		fz_drop_page(ctx, page);
	}
	fz_catch(ctx)
	{
		keep_error(t);
		result = -1;
	}
	/* Warnings are flushed after both success and failure. */
	fz_flush_warnings(ctx);
	return result;
}

int probe_render(ofd_test_document *t, int index, float zoom, int via_display_list, probe_pixels *out)
{
	fz_context *ctx = t->ctx;
	fz_page *page = NULL;
	fz_display_list *list = NULL;
	fz_pixmap *pix = NULL;
	int result = 0;

	memset(out, 0, sizeof *out);
	fz_var(page);
	fz_var(list);
	fz_var(pix);
	fz_var(result);
	fz_try(ctx)
	{
		page = fz_load_page(ctx, t->doc, index);
		if (via_display_list)
		{
			list = fz_new_display_list_from_page(ctx, page);
			/* An alpha of 0 gives a pixmap of exactly 3 components, which matches the 3 bytes a
			   pixel copied below. */
			pix = fz_new_pixmap_from_display_list(ctx, list, fz_scale(zoom, zoom), fz_device_rgb(ctx), 0);
		}
		else
			pix = fz_new_pixmap_from_page(ctx, page, fz_scale(zoom, zoom), fz_device_rgb(ctx), 0);
		out->width = fz_pixmap_width(ctx, pix);
		out->height = fz_pixmap_height(ctx, pix);
		out->samples = malloc((size_t)out->width * out->height * 3);
		/* Rows are copied one by one because the pixmap stride can exceed width * 3. The caller
		   owns out->samples. */
		for (int y = 0; y < out->height; y++)
			memcpy(out->samples + (size_t)y * out->width * 3,
				fz_pixmap_samples(ctx, pix) + (size_t)y * fz_pixmap_stride(ctx, pix), (size_t)out->width * 3);
	}
	fz_always(ctx)
	{
		fz_drop_pixmap(ctx, pix);
		fz_drop_display_list(ctx, list);
		fz_drop_page(ctx, page);
	}
	fz_catch(ctx)
	{
		keep_error(t);
		result = -1;
	}
	fz_flush_warnings(ctx);
	return result;
}

unsigned char *probe_png(int width, int height, unsigned rgb, int dpi, size_t *length)
{
	/* The caller owns the returned PNG; NULL is returned when the pixel buffer cannot be
	   allocated. */
	unsigned char *pixels = malloc((size_t)width * height * 3);
	unsigned char *png;
	int i;

	if (!pixels)
		return NULL;
	for (i = 0; i < width * height; i++)
	{
		/* rgb is read as 0xRRGGBB, so 0xC80000 fills every pixel with the bytes 200, 0, 0. */
		pixels[3 * i] = (unsigned char)(rgb >> 16);
		pixels[3 * i + 1] = (unsigned char)(rgb >> 8);
		pixels[3 * i + 2] = (unsigned char)rgb;
	}
	png = encode_pixels_png(width, height, 3, pixels, dpi, length);
	free(pixels);
	return png;
}
