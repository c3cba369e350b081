/*
 * Draws an OFD page through a MuPDF device. ofd_run_page restarts the document's XML budget and
 * sets up an ofd_run whose ctm is the caller's transform with its linear part scaled by 0.75. It
 * then draws the page's templates in the order they appear, then every block of every layer of the
 * page's content, and finally the seals unless the run was aborted. Each path, text or image
 * object is drawn through ofd_object_matrix of its own CTM and Boundary, concatenated with
 * run->ctm. An object that fails is only warned about and counted on the cookie. The run's fonts
 * are released whether or not drawing throws.
 */
#include "ofd_render.h"
#include "platform/textconv/hex_digit.h"

#include <float.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

fz_matrix ofd_parse_ctm(const char *text)
{
	double v[6];
	int i;

	/* The CTM must hold exactly six numbers: "1 0 0 1 10 20" gives a = d = 1, e = 10, f = 20. A
	   non-finite value, or one beyond float range, falls back to identity so the float casts below
	   cannot become infinite. */
	if (ofd_split_numbers(text, v, 6) != 6)
		return fz_identity;
	for (i = 0; i < 6; i++)
		if (!isfinite(v[i]) || fabs(v[i]) > FLT_MAX)
			return fz_identity;
	return fz_make_matrix((float)v[0], (float)v[1], (float)v[2], (float)v[3], (float)v[4], (float)v[5]);
}

fz_matrix ofd_object_matrix(fz_matrix ctm, const ofd_box *box)
{
	const float k = OFD_UNITS_PER_MM;

	/* The offset is added before scaling. For example, an identity CTM and a Boundary x of 10 mm
	   give e = 10 × 96 / 25.4 ≈ 37.8 drawing units. */
	return fz_make_matrix(ctm.a * k, ctm.b * k, ctm.c * k, ctm.d * k, (float)(ctm.e + box->x) * k,
		(float)(ctm.f + box->y) * k);
}

fz_matrix ofd_element_matrix(ofd_xml *item)
{
	ofd_box box = { 0 };

	ofd_parse_box(ofd_xml_att(item, "Boundary"), &box);
	return ofd_object_matrix(ofd_parse_ctm(ofd_xml_att(item, "CTM")), &box);
}

static float unit_component(double value)
{
	value /= 255;
	/* Maps 0..255 into 0..1 and clamps: 128 gives about 0.502, 300 gives 1, and -5 gives 0. NaN
	   fails both comparisons and also gives 0. */
	return value > 0 ? (value < 1 ? (float)value : 1) : 0;
}

/* Components written "#" and hexadecimal digits: the count of them, or -1
 * when a token is anything else (a bad digit, a sign, "0x"). */
static int split_hex_components(const char *text, double *values, int max)
{
	const char *token;
	size_t length, i;
	int count = 0;

	while ((token = ofd_next_token(&text, &length)) != NULL)
	{
		unsigned long value = 0;

		/* A token must be "#" followed by one to eight digits, so its value fits in 32 bits. A
		   token past max fails the whole text rather than being dropped. */
		if (length < 2 || length > 9 || token[0] != '#' || count == max)
			return -1;
		for (i = 1; i < length; i++)
		{
			int digit = hex_digit_value((unsigned char)token[i]);
			if (digit < 0)
				return -1;
			/* For example, "#FF" gives 15 << 4 | 15 = 255. */
			value = value << 4 | (unsigned long)digit;
		}
		values[count++] = (double)value;
	}
	return count;
}

ofd_color ofd_parse_color(fz_context *ctx, ofd_xml *item)
{
	ofd_color color = { fz_device_rgb(ctx), { 0, 0, 0, 0 }, 1 };
	const char *alpha = ofd_xml_att(item, "Alpha");
	const char *value = ofd_xml_att(item, "Value");
	double d[4];
	/* The text is counted first without a buffer. The parse below must read exactly that many
	   components, or the default colour stays. */
	int count = ofd_split_numbers(value, NULL, 0);
	int i, read;

	/* Alpha is applied before Value is checked, so an element with a bad Value still keeps its
	   Alpha on black. */
	if (alpha)
		color.alpha = unit_component(strtod(alpha, NULL));
	if (count != 1 && count != 3 && count != 4)
		return color;
	/* For example, "#FF #80 #00" reads 255, 128, 0, which becomes RGB 1, 0.502, 0. */
	read = strchr(value, '#') ? split_hex_components(value, d, 4) : ofd_split_numbers(value, d, 4);
	if (read != count)
		return color;
	color.cs = count == 1 ? fz_device_gray(ctx) : count == 3 ? fz_device_rgb(ctx) : fz_device_cmyk(ctx);
	for (i = 0; i < count; i++)
		color.v[i] = unit_component(d[i]);
	return color;
}

float ofd_current_opacity(const ofd_run *run)
{
	return run->opacity[run->opacity_top];
}

/* Media files are decoded lazily by MuPDF; a file that is not an image is
 * found out here, one that is damaged further in only when drawn. */
static void run_image_object(fz_context *ctx, ofd_run *run, ofd_xml *item)
{
	int id = ofd_atoi(ofd_xml_att(item, "ResourceID"));
	const char *ctm_text = ofd_xml_att(item, "CTM");
	ofd_box box = { 0 };
	ofd_media *media;
	ofd_part *part = NULL;
	fz_image *image = NULL;

	for (media = run->page->entry->body->media; media && media->id != id; media = media->next)
		;
	if (media)
		part = ofd_read_part(ctx, run->doc, media->path);
	if (!part)
	{
		fz_warn(ctx, "cannot find image source");
		return;
	}
	/* image is assigned inside fz_try and read in fz_always after a possible longjmp, so it must
	   not be cached in a register. */
	fz_var(image);
	fz_try(ctx)
	{
		fz_try(ctx)
			image = fz_new_image_from_buffer(ctx, part->buffer);
		fz_catch(ctx)
		{
			/* A decode failure other than running out of memory leaves image null, so the object
			   draws nothing. A memory error reaches the outer handler, which still drops the part. */
			fz_rethrow_if(ctx, FZ_ERROR_MEMORY);
			fz_warn(ctx, "cannot decode image resource");
		}
		if (image)
		{
			fz_matrix ctm;

			/* The CTM maps the image's unit square into the Boundary's
			 * space, as it maps a path; without a CTM the image fills the
			 * Boundary. The image's own resolution does not matter. */
			ofd_parse_box(ofd_xml_att(item, "Boundary"), &box);
			/* For example, with no CTM and a Boundary of 0 0 50 30, the unit square is scaled to
			   50 × 30 mm before ofd_object_matrix adds the origin and converts to drawing units. */
			ctm = ctm_text ? ofd_parse_ctm(ctm_text) : fz_make_matrix((float)box.w, 0, 0, (float)box.h, 0, 0);
			fz_fill_image(ctx, run->dev, image, fz_concat(ofd_object_matrix(ctm, &box), run->ctm),
				ofd_current_opacity(run), fz_default_color_params);
		}
	}
	fz_always(ctx)
	{
		fz_drop_image(ctx, image);
		ofd_drop_part(ctx, part);
	}
	fz_catch(ctx)
		fz_rethrow(ctx);
}

static int aborted(const ofd_run *run)
{
	return run->cookie && run->cookie->abort;
}

/* An object that fails ends there; the rest of the page is drawn. */
static void run_page_block(fz_context *ctx, ofd_run *run, ofd_xml *item)
{
	/* Abort is checked at every block, including nested PageBlocks, so a long page stops soon
	   after the cookie is set. */
	if (aborted(run))
		return;
	if (ofd_xml_is(item, "ofd:PageBlock"))
	{
		ofd_xml *child;
		for (child = ofd_xml_down(item); child; child = ofd_xml_next(child))
			run_page_block(ctx, run, child);
		return;
	}
	fz_try(ctx)
	{
		if (ofd_xml_is(item, "ofd:PathObject"))
			ofd_run_path_object(ctx, run, item);
		else if (ofd_xml_is(item, "ofd:TextObject"))
			ofd_run_text_object(ctx, run, item);
		else if (ofd_xml_is(item, "ofd:ImageObject"))
			run_image_object(ctx, run, item);
	}
	fz_catch(ctx)
	{
		/* Only an abort leaves here. Every other error becomes a warning and an error count on the
		   cookie, and the next object is still drawn. */
		fz_rethrow_if(ctx, FZ_ERROR_ABORT);
		fz_warn(ctx, "cannot draw %s: %s", ofd_xml_name(item), fz_caught_message(ctx));
		if (run->cookie)
			run->cookie->errors++;
	}
}

static void run_page_content(fz_context *ctx, ofd_run *run, ofd_xml *root);

static int visit_template(ofd_run *run, ofd_template_page *node)
{
	int i;

	/* Refuses a template when the chain is already 16 deep or 64 templates have been visited. The
	   visited list starts empty with each zeroed run and is never cleared within it. */
	if (run->template_depth >= OFD_MAX_TEMPLATE_DEPTH || run->visited_count == OFD_MAX_TEMPLATES_PER_RUN)
		return 0;
	for (i = 0; i < run->visited_count; i++)
		if (run->visited[i] == node)
			return 0;
	run->visited[run->visited_count++] = node;
	return 1;
}

/* Each template is drawn at most once per run, which also breaks cycles of
 * templates that use each other. */
static void run_template(fz_context *ctx, ofd_run *run, ofd_xml *item)
{
	int id = ofd_atoi(ofd_xml_att(item, "TemplateID"));
	ofd_template_page *node;
	ofd_xml *root;

	/* An unknown TemplateID is skipped silently. */
	for (node = run->page->entry->body->templates; node && node->id != id; node = node->next)
		;
	if (!node)
		return;
	if (!visit_template(run, node))
	{
		fz_warn(ctx, "skipping template %d: already drawn or nested too deeply", id);
		return;
	}
	root = ofd_load_xml_part(ctx, run->doc, node->path);
	if (!root)
	{
		fz_warn(ctx, "cannot find template page '%s'", node->path);
		return;
	}
	/* The depth is raised only while this template's content runs and is lowered in fz_always, so
	   an error cannot leave it raised. The visited entry stays, however. */
	run->template_depth++;
	fz_try(ctx)
		run_page_content(ctx, run, root);
	fz_always(ctx)
	{
		run->template_depth--;
		ofd_drop_xml(root);
	}
	fz_catch(ctx)
		fz_rethrow(ctx);
}

/* Templates are drawn as they come; the content (the last ofd:Content) after
 * all of them, so templates always lie under it. */
static void run_page_content(fz_context *ctx, ofd_run *run, ofd_xml *root)
{
	ofd_xml *content = NULL, *item, *layer;

	/* Only the last ofd:Content is kept, while templates are drawn as they are met. */
	for (item = ofd_xml_down(root); item; item = ofd_xml_next(item))
	{
		if (ofd_xml_is(item, "ofd:Template"))
			run_template(ctx, run, item);
		else if (ofd_xml_is(item, "ofd:Content"))
			content = item;
	}
	for (layer = ofd_xml_down(content); layer; layer = ofd_xml_next(layer))
		for (item = ofd_xml_down(layer); item; item = ofd_xml_next(item))
			run_page_block(ctx, run, item);
}

static void drop_run(fz_context *ctx, ofd_run *run)
{
	int i;

	for (i = 0; i < run->styled_count; i++)
		fz_drop_font(ctx, run->styled[i].font);
	fz_free(ctx, run->styled);
	fz_drop_font(ctx, run->fallback_font);
}

void ofd_run_page_nested(fz_context *ctx, ofd_page *page, fz_device *dev, fz_matrix transform, fz_cookie *cookie,
	int seal_depth)
{
	/* Zeroing the run starts the counters, the opacity top, the font cache and the visited list
	   empty. */
	ofd_run run = { 0 };

	run.dev = dev;
	run.cookie = cookie;
	run.doc = (ofd_document *)page->super.doc;
	run.page = page;
	run.transform = transform;
	run.ctm = transform;
	/* 0.75 is 72 / 96, which turns 1/96-inch drawing units into points: 96 units (one inch) become
	   72. */
	run.ctm.a *= 0.75f;
	run.ctm.b *= 0.75f;
	run.ctm.c *= 0.75f;
	run.ctm.d *= 0.75f;
	run.opacity[0] = 1;
	run.seal_depth = seal_depth;
	fz_try(ctx)
	{
		if (ofd_xml_is(page->xml, "ofd:Page"))
			run_page_content(ctx, &run, page->xml);
		/* Seals are drawn after the content, so they lie over it. They are skipped once the run is
		   aborted. */
		if (!aborted(&run))
			ofd_draw_seals(ctx, &run);
	}
	fz_always(ctx)
		drop_run(ctx, &run);
	fz_catch(ctx)
		fz_rethrow(ctx);
}

void ofd_run_page(fz_context *ctx, fz_page *page, fz_device *dev, fz_matrix transform, fz_cookie *cookie)
{
	/* The budget is restarted once per page run here, before any of the page's templates are
	   loaded. */
	ofd_xml_budget_restart(&((ofd_document *)page->doc)->xml_budget);
	ofd_run_page_nested(ctx, (ofd_page *)page, dev, transform, cookie, 0);
}
