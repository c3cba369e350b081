#include "ofd_fonts.h"
#include "ofd_render.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <errno.h>
#include <float.h>
#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

/* One ofd:CGTransform: code_count characters from position on (counted over
 * all text codes of the object) drawn with the glyphs listed. */
typedef struct glyph_cluster
{
	int position, code_count;
	int first_glyph, glyph_count; /* in the layout's glyph list */
} glyph_cluster;

/* Where the glyphs of a text object go, in its own space (millimetres). */
typedef struct text_layout
{
	float size, hscale;
	/* The clusters by position and their glyphs. */
	glyph_cluster *clusters;
	int cluster_count;
	int *glyphs;
	int glyph_count, glyph_capacity;
	/* The next character of the object, the cluster it lies in (or null)
	 * and the first cluster not yet reached. */
	int char_index;
	const glyph_cluster *active;
	int next_cluster;
	fz_matrix cluster_glyph; /* where the active cluster's last glyph stands */
} text_layout;

/* One ofd:TextCode: where its pen stands, and its spacing lists, whose
 * entry i moves the pen on from glyph i (characters without a glyph of
 * their own take none). */
typedef struct text_pen
{
	float x, y;
	const float *dx, *dy; /* null when the list is absent */
	int nx, ny;
	int placed; /* glyphs placed so far */
} text_pen;

static float clamp_float(double value)
{
	return value > FLT_MAX ? FLT_MAX : value < -FLT_MAX ? -FLT_MAX : (float)value;
}

static float finite_number(const char *text, float fallback)
{
	double value = text ? strtod(text, NULL) : fallback;
	return isnan(value) ? fallback : clamp_float(value);
}

/* Size and LineWidth: a text that is not a number, or that underflows to 0,
 * counts as 1. */
static float positive_size(const char *text, float fallback)
{
	char *end;
	double value;

	if (!text)
		return fallback;
	errno = 0;
	value = strtod(text, &end);
	if (end == text || isnan(value) || (value == 0 && errno == ERANGE) || (value != 0 && (float)value == 0))
		return 1;
	return clamp_float(value);
}

static const char *next_word(const char *p, const char **end)
{
	while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
		p++;
	for (*end = p; **end && !strchr(" \t\r\n", **end); (*end)++)
		;
	return *p ? p : NULL;
}

/* A blank-separated list of numbers; with a "g", the items "g N v" stand for
 * N copies of v. At most max values are kept, so a short text cannot ask for
 * more entries than there are glyphs to place. */
static int parse_spacing(fz_context *ctx, const char *text, int max, float **out)
{
	int has_g = strchr(text, 'g') != NULL;
	float *values = fz_malloc_array(ctx, max > 0 ? max : 1, float);
	const char *p = text, *end;
	int n = 0;

	while (n < max && (p = next_word(p, &end)) != NULL)
	{
		if (has_g && end - p == 1 && *p == 'g')
		{
			const char *count_text, *value_text;
			long count;
			float value;

			if (!(count_text = next_word(end, &end)) || !(value_text = next_word(end, &end)))
				break;
			count = strtol(count_text, NULL, 10);
			value = finite_number(value_text, 0);
			while (count-- > 0 && n < max)
				values[n++] = value;
		}
		else
			values[n++] = finite_number(p, 0);
		p = end;
	}
	*out = values;
	return n;
}

static fz_font *find_font(fz_context *ctx, ofd_run *run, int id)
{
	ofd_font *node;

	for (node = run->page->entry->body->fonts; node; node = node->next)
		if (node->id == id && node->font)
			return fz_keep_font(ctx, node->font);
	return NULL;
}

/* Synthetic bold or italic gets a font object of its own: the flags then
 * travel with the glyphs into display lists and the glyph cache instead of
 * being changed on a font that other objects share. */
static fz_font *styled_font(fz_context *ctx, ofd_run *run, fz_font *base, int bold, int italic)
{
	FT_Face face = fz_font_ft_face(ctx, base);
	ofd_styled_font *entry;
	fz_font *font;
	int i;

	if ((!bold && !italic) || !face || !base->buffer)
		return fz_keep_font(ctx, base);
	for (i = 0; i < run->styled_count; i++)
		if (run->styled[i].base == base && run->styled[i].bold == bold && run->styled[i].italic == italic)
			return fz_keep_font(ctx, run->styled[i].font);
	if (run->styled_count == run->styled_capacity)
	{
		int capacity = run->styled_capacity ? run->styled_capacity * 2 : 8;
		run->styled = fz_realloc_array(ctx, run->styled, capacity, ofd_styled_font);
		run->styled_capacity = capacity;
	}
	font = fz_new_font_from_buffer(ctx, fz_font_name(ctx, base), base->buffer, (int)face->face_index, 0);
	fz_try(ctx)
		ofd_select_best_cmap(ctx, font);
	fz_catch(ctx)
	{
		fz_drop_font(ctx, font);
		fz_rethrow(ctx);
	}
	fz_font_flags(font)->is_bold = fz_font_flags(font)->fake_bold = bold;
	fz_font_flags(font)->is_italic = fz_font_flags(font)->fake_italic = italic;
	entry = &run->styled[run->styled_count++];
	entry->base = base;
	entry->bold = bold;
	entry->italic = italic;
	entry->font = font;
	return fz_keep_font(ctx, font);
}

/* The selected character map's entry; with the Windows symbol map, characters
 * missing from it are looked up again at 0xF000 plus the character. */
static int glyph_for_char(fz_context *ctx, fz_font *font, int c)
{
	FT_Face face = fz_font_ft_face(ctx, font);
	int gid;

	if (!face)
		return fz_encode_character(ctx, font, c);
	ofd_lock_freetype(ctx);
	gid = (int)FT_Get_Char_Index(face, (FT_ULong)c);
	if (gid == 0 && face->charmap && face->charmap->platform_id == 3 && face->charmap->encoding_id == 0)
		gid = (int)FT_Get_Char_Index(face, (FT_ULong)(0xF000 + c));
	ofd_unlock_freetype(ctx);
	return gid;
}

/* The next decimal number of a glyph list, or -1 when the list is used up. */
static int next_listed_glyph(const char **list)
{
	const char *p = *list;
	long value = 0;

	while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
		p++;
	if (*p < '0' || *p > '9')
		return -1;
	for (; *p >= '0' && *p <= '9'; p++)
		if (value <= INT_MAX)
			value = value * 10 + (*p - '0');
	*list = p;
	return value > INT_MAX ? INT_MAX : (int)value;
}

static int count_or_one(const char *text)
{
	return text ? fz_maxi(1, ofd_atoi(text)) : 1;
}

static void add_cluster_glyph(fz_context *ctx, text_layout *l, int gid)
{
	if (l->glyph_count == l->glyph_capacity)
	{
		int capacity = l->glyph_capacity ? 2 * l->glyph_capacity : 16;
		l->glyphs = fz_realloc_array(ctx, l->glyphs, capacity, int);
		l->glyph_capacity = capacity;
	}
	l->glyphs[l->glyph_count++] = gid;
}

/* An ofd:CGTransform with a position and at least one glyph listed; its
 * glyphs beyond GlyphCount are not read. */
static void add_cluster(fz_context *ctx, text_layout *l, ofd_xml *item)
{
	const char *list = ofd_xml_text(ofd_xml_find_down(item, "ofd:Glyphs"));
	int listed = count_or_one(ofd_xml_att(item, "GlyphCount"));
	glyph_cluster *cluster = &l->clusters[l->cluster_count];
	int gid;

	cluster->position = ofd_atoi(ofd_xml_att(item, "CodePosition"));
	cluster->code_count = count_or_one(ofd_xml_att(item, "CodeCount"));
	cluster->first_glyph = l->glyph_count;
	cluster->glyph_count = 0;
	if (cluster->position < 0 || !list)
		return;
	while (cluster->glyph_count < listed && (gid = next_listed_glyph(&list)) >= 0)
	{
		add_cluster_glyph(ctx, l, gid);
		cluster->glyph_count++;
	}
	if (cluster->glyph_count > 0)
		l->cluster_count++;
}

static int by_position(const void *a, const void *b)
{
	const glyph_cluster *x = a, *y = b;

	if (x->position != y->position)
		return x->position < y->position ? -1 : 1;
	return x->first_glyph < y->first_glyph ? -1 : x->first_glyph > y->first_glyph;
}

static void read_clusters(fz_context *ctx, ofd_xml *item, text_layout *l)
{
	ofd_xml *child;
	int n = 0;

	for (child = ofd_xml_down(item); child; child = ofd_xml_next(child))
		n += ofd_xml_is(child, "ofd:CGTransform");
	if (!n)
		return;
	l->clusters = fz_malloc_array(ctx, n, glyph_cluster);
	for (child = ofd_xml_down(item); child; child = ofd_xml_next(child))
		if (ofd_xml_is(child, "ofd:CGTransform"))
			add_cluster(ctx, l, child);
	qsort(l->clusters, (size_t)l->cluster_count, sizeof *l->clusters, by_position);
}

/* The cluster the next character lies in, or null. A cluster that starts
 * inside another is passed over; of those at one position the last one
 * listed counts. */
static const glyph_cluster *cluster_at(text_layout *l, int n)
{
	const glyph_cluster *found = NULL;

	if (l->active && n - l->active->position < l->active->code_count)
		return l->active;
	for (; l->next_cluster < l->cluster_count && l->clusters[l->next_cluster].position <= n; l->next_cluster++)
		if (l->clusters[l->next_cluster].position == n)
			found = &l->clusters[l->next_cluster];
	l->active = found;
	return found;
}

static void show_glyph(fz_context *ctx, fz_text *text, fz_font *font, int glyph_count, fz_matrix trm, int gid, int c)
{
	if (gid >= glyph_count)
		gid = 0;
	fz_show_glyph(ctx, text, font, trm, gid, c, 0, 0, FZ_BIDI_NEUTRAL, FZ_LANG_UNSET);
}

/* The glyph matrix at the pen: the size with the horizontal scale, upright
 * in the object's downward y. */
static fz_matrix pen_matrix(const text_layout *l, const text_pen *pen)
{
	return fz_make_matrix(l->size * l->hscale, 0, 0, -l->size, pen->x, pen->y);
}

/* Moves the pen on from the glyph just placed. A list without an entry for
 * it: DeltaX advances by the size, DeltaY by nothing; with neither list
 * each glyph advances by the size, whatever its own width. */
static void advance(text_pen *pen, float size)
{
	int i = pen->placed++;

	if (pen->dx)
		pen->x += i < pen->nx ? pen->dx[i] : size;
	else if (!pen->dy)
		pen->x += size;
	if (pen->dy && i < pen->ny)
		pen->y += pen->dy[i];
}

static void place_glyph(fz_context *ctx, fz_text *text, fz_font *font, int glyph_count, text_layout *l, text_pen *pen,
	int gid, int c)
{
	l->cluster_glyph = pen_matrix(l, pen);
	show_glyph(ctx, text, font, glyph_count, l->cluster_glyph, gid, c);
	advance(pen, l->size);
}

/* The glyphs of the next character, each at the pen. In a cluster the
 * characters take its glyphs in turn and the glyphs left over follow the
 * last character, without characters of their own; a character left
 * without a glyph keeps its text (glyph -1) where the cluster's last glyph
 * stands, and takes no place. */
static void place_char(fz_context *ctx, fz_text *text, fz_font *font, int glyph_count, text_layout *l, text_pen *pen,
	int c)
{
	const glyph_cluster *cluster = cluster_at(l, l->char_index++);
	int j, k;

	if (!cluster)
	{
		place_glyph(ctx, text, font, glyph_count, l, pen, glyph_for_char(ctx, font, c), c);
		return;
	}
	j = l->char_index - 1 - cluster->position;
	if (j < cluster->glyph_count)
		place_glyph(ctx, text, font, glyph_count, l, pen, l->glyphs[cluster->first_glyph + j], c);
	else
		fz_show_glyph(ctx, text, font, l->cluster_glyph, -1, c, 0, 0, FZ_BIDI_NEUTRAL, FZ_LANG_UNSET);
	if (j == cluster->code_count - 1)
		for (k = j + 1; k < cluster->glyph_count; k++)
			place_glyph(ctx, text, font, glyph_count, l, pen, l->glyphs[cluster->first_glyph + k], -1);
}

/* Control characters (a line break written into the text) draw nothing
 * and take neither a place nor a character position. */
static int is_control(int c)
{
	return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

static void add_glyphs(fz_context *ctx, fz_text *text, fz_font *font, const char *code, text_layout *l, text_pen *pen)
{
	FT_Face face = fz_font_ft_face(ctx, font);
	int glyph_count = face ? (int)face->num_glyphs : font->glyph_count;

	while (*code)
	{
		int c;

		code += fz_chartorune(&c, code);
		if (!is_control(c))
			place_char(ctx, text, font, glyph_count, l, pen, c);
	}
}

/* The glyphs of one ofd:TextCode, from its own X, Y and spacing lists; each
 * list keeps at most one entry per glyph the code can place. */
static void add_text_code(fz_context *ctx, fz_text *text, fz_font *font, ofd_xml *text_code, text_layout *l)
{
	const char *code = ofd_xml_text(text_code);
	const char *delta_x = ofd_xml_att(text_code, "DeltaX");
	const char *delta_y = ofd_xml_att(text_code, "DeltaY");
	text_pen pen = { 0 };
	float *dx = NULL, *dy = NULL;
	int count;

	if (!code || !*code)
		return;
	count = fz_utflen(code) + l->glyph_count;
	pen.x = finite_number(ofd_xml_att(text_code, "X"), 0);
	pen.y = finite_number(ofd_xml_att(text_code, "Y"), 0);

	fz_var(dx);
	fz_var(dy);
	fz_try(ctx)
	{
		if (delta_x)
			pen.nx = parse_spacing(ctx, delta_x, count, &dx);
		if (delta_y)
			pen.ny = parse_spacing(ctx, delta_y, count, &dy);
		pen.dx = dx;
		pen.dy = dy;
		add_glyphs(ctx, text, font, code, l, &pen);
	}
	fz_always(ctx)
	{
		fz_free(ctx, dx);
		fz_free(ctx, dy);
	}
	fz_catch(ctx)
		fz_rethrow(ctx);
}

/* Every ofd:TextCode of the object, in document order. */
static void add_text_codes(fz_context *ctx, fz_text *text, fz_font *font, ofd_xml *item, text_layout *l)
{
	ofd_xml *child;

	for (child = ofd_xml_down(item); child; child = ofd_xml_next(child))
		if (ofd_xml_is(child, "ofd:TextCode"))
			add_text_code(ctx, text, font, child, l);
}

static fz_text *layout_text(fz_context *ctx, fz_font *font, ofd_xml *item, text_layout *l)
{
	fz_text *text = fz_new_text(ctx);

	fz_try(ctx)
		add_text_codes(ctx, text, font, item, l);
	fz_catch(ctx)
	{
		fz_drop_text(ctx, text);
		fz_rethrow(ctx);
	}
	return text;
}

static int is_true(const char *text)
{
	return text && !strcmp(text, "true");
}

/* Synthetic bold and italic come with a face of their own; an unknown font
 * ID draws in Times-Roman. */
static fz_font *text_font(fz_context *ctx, ofd_run *run, ofd_xml *item)
{
	const char *weight = ofd_xml_att(item, "Weight");
	fz_font *font = find_font(ctx, run, ofd_atoi(ofd_xml_att(item, "Font")));
	fz_font *styled = NULL;

	if (!font)
	{
		if (!run->fallback_font)
			run->fallback_font = fz_new_base14_font(ctx, "Times-Roman");
		return fz_keep_font(ctx, run->fallback_font);
	}
	fz_var(font);
	fz_var(styled);
	fz_try(ctx)
		styled = styled_font(ctx, run, font, weight && ofd_atoi(weight) > 400, is_true(ofd_xml_att(item, "Italic")));
	fz_always(ctx)
		fz_drop_font(ctx, font);
	fz_catch(ctx)
		fz_rethrow(ctx);
	return styled;
}

/* LineWidth is millimetres of the object's own space, drawn as its
 * magnitude; without it outlines are one drawing unit wide. */
static fz_stroke_state *text_stroke_state(fz_context *ctx, ofd_xml *item)
{
	const char *width = ofd_xml_att(item, "LineWidth");
	fz_stroke_state *stroke = fz_new_stroke_state(ctx);

	stroke->linewidth = width ? fabsf(positive_size(width, 1)) : 1 / OFD_UNITS_PER_MM;
	return stroke;
}

/* Filled unless Fill is "false", in black without a fill colour taken;
 * outlined only with a stroke colour taken. */
static void paint_text(fz_context *ctx, ofd_run *run, ofd_xml *item, const fz_text *text, fz_matrix object,
	ofd_xml *fill_color, ofd_xml *stroke_color, ofd_paint *fill, ofd_paint *outline)
{
	const char *fill_att = ofd_xml_att(item, "Fill");
	ofd_shape shape = { NULL, 0, text, NULL };
	float opacity = ofd_current_opacity(run);

	if (!fill_att || strcmp(fill_att, "false"))
	{
		if (fill_color)
			*fill = ofd_parse_paint(ctx, fill_color);
		else
			fill->color = (ofd_color){ fz_device_gray(ctx), { 0 }, 1 };
		ofd_paint_shape(ctx, run, &shape, fill, object, opacity);
	}
	if (!stroke_color)
		return;
	*outline = ofd_parse_paint(ctx, stroke_color);
	ofd_stroke_shape(ctx, run, shape, text_stroke_state(ctx, item), outline, object, opacity);
}

static void drop_layout(fz_context *ctx, text_layout *l)
{
	fz_free(ctx, l->clusters);
	fz_free(ctx, l->glyphs);
}

void ofd_run_text_object(fz_context *ctx, ofd_run *run, ofd_xml *item)
{
	const char *fill_att = ofd_xml_att(item, "Fill");
	const char *alpha_att = ofd_xml_att(item, "Alpha");
	int take_fill = !fill_att || is_true(fill_att);
	int take_stroke = is_true(ofd_xml_att(item, "Stroke"));
	ofd_xml *fill_color = NULL, *stroke_color = NULL, *clips = NULL, *child;
	text_layout layout = { 0 };
	ofd_paint fill = { OFD_PAINT_COLOR }, outline = { OFD_PAINT_COLOR };
	int has_text = 0;
	fz_font *font = NULL;
	fz_text *text = NULL;
	int pushed = 0, opacity_pushed = 0;

	for (child = ofd_xml_down(item); child; child = ofd_xml_next(child))
	{
		if (ofd_xml_is(child, "ofd:FillColor") && take_fill)
			fill_color = child;
		else if (ofd_xml_is(child, "ofd:StrokeColor") && take_stroke)
			stroke_color = child;
		else if (ofd_xml_is(child, "ofd:TextCode"))
		{
			const char *code = ofd_xml_text(child);
			has_text |= code && *code;
		}
		else if (ofd_xml_is(child, "ofd:Clips"))
			clips = child;
	}

	fz_var(layout);
	fz_var(fill);
	fz_var(outline);
	fz_var(font);
	fz_var(text);
	fz_var(pushed);
	fz_var(opacity_pushed);
	fz_try(ctx)
	{
		ofd_push_clips(ctx, run, item, clips, &pushed);
		if (has_text)
		{
			layout.size = positive_size(ofd_xml_att(item, "Size"), 10);
			layout.hscale = finite_number(ofd_xml_att(item, "HScale"), 1);
			read_clusters(ctx, item, &layout);
			font = text_font(ctx, run, item);
			text = layout_text(ctx, font, item, &layout);

			if (alpha_att && run->opacity_top < OFD_OPACITY_STACK_SIZE - 1)
			{
				double alpha = strtod(alpha_att, NULL) / 255;
				alpha = alpha > 0 ? (alpha < 1 ? alpha : 1) : 0;
				run->opacity[run->opacity_top + 1] = ofd_current_opacity(run) * (float)alpha;
				run->opacity_top++;
				opacity_pushed = 1;
			}
			if (text->head)
				paint_text(ctx, run, item, text, ofd_element_matrix(item), fill_color, stroke_color, &fill, &outline);
		}
	}
	fz_always(ctx)
	{
		if (opacity_pushed)
			run->opacity_top--;
		ofd_pop_clips(ctx, run, pushed);
		ofd_drop_paint(ctx, &fill);
		ofd_drop_paint(ctx, &outline);
		drop_layout(ctx, &layout);
		fz_drop_text(ctx, text);
		fz_drop_font(ctx, font);
	}
	fz_catch(ctx)
		fz_rethrow(ctx);
}
