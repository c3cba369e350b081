/* Drawing OFD pages through MuPDF devices. Objects are built in drawing units
 * of 1/96 inch (mm x 96 / 25.4); a page runs under the caller's transform
 * whose linear part is scaled by 0.75, so drawing units end up as points. */
#ifndef QEL_OFD_RENDER_H
#define QEL_OFD_RENDER_H

#include "ofd_document.h"

#ifdef __cplusplus
extern "C" {
#endif

enum
{
	OFD_OPACITY_STACK_SIZE = 64,
	/* Templates may use templates: each is drawn at most once per page run,
	 * and chains deeper than this are cut. */
	OFD_MAX_TEMPLATE_DEPTH = 16,
	OFD_MAX_TEMPLATES_PER_RUN = 64,
	/* Every clip costs the rasteriser a mask as large as the clip. */
	OFD_MAX_OBJECT_CLIPS = 32,
	/* A seal given as an OFD package may carry seals of its own. */
	OFD_MAX_SEAL_DEPTH = 2,
};

#define OFD_UNITS_PER_MM (96.0f / 25.4f)

/* A font with synthetic bold or italic: a face of its own, so that display
 * lists and the glyph cache never see the flags of another object. */
typedef struct ofd_styled_font
{
	fz_font *base;
	int bold, italic;
	fz_font *font;
} ofd_styled_font;

/* The state of one page run. */
typedef struct ofd_run
{
	fz_device *dev;
	fz_cookie *cookie;
	ofd_document *doc;
	ofd_page *page;
	fz_matrix transform; /* as the caller gave it */
	fz_matrix ctm;       /* transform with its linear part x 0.75 */
	float opacity[OFD_OPACITY_STACK_SIZE];
	int opacity_top;
	ofd_template_page *visited[OFD_MAX_TEMPLATES_PER_RUN];
	int visited_count;
	int template_depth;
	int seal_depth;
	fz_font *fallback_font; /* "Times-Roman", loaded on first use */
	ofd_styled_font *styled;
	int styled_count, styled_capacity;
} ofd_run;

typedef struct ofd_color
{
	fz_colorspace *cs;
	float v[4];
	float alpha;
} ofd_color;

/* The run_page_contents callback of ofd_page. */
void ofd_run_page(fz_context *ctx, fz_page *page, fz_device *dev, fz_matrix transform, fz_cookie *cookie);

/* Six numbers a b c d e f; identity unless the text holds exactly six finite
 * numbers. */
fz_matrix ofd_parse_ctm(const char *text);

/* An object's own space to drawing units: a point (x, y) goes to
 * ((a x + c y + e + Bx) k, (b x + d y + f + By) k), the whole CTM, then the
 * Boundary's origin, then k drawing units a millimetre. Paths and texts are
 * built in the object's own space and drawn through it, so their line
 * widths scale with the CTM as the shapes do. */
fz_matrix ofd_object_matrix(fz_matrix ctm, const ofd_box *box);

/* ofd_object_matrix of an element's own CTM and Boundary. */
fz_matrix ofd_element_matrix(ofd_xml *item);

/* RGB black, alpha 1, changed by the element's Alpha and Value (1 number:
 * gray, 3: RGB, 4: CMYK; hexadecimal when the text has a "#"). */
ofd_color ofd_parse_color(fz_context *ctx, ofd_xml *item);

/* What an ofd:FillColor or ofd:StrokeColor paints with. */
typedef enum ofd_paint_kind
{
	OFD_PAINT_COLOR,
	OFD_PAINT_SHADE,
	OFD_PAINT_NONE, /* a pattern or shading this reader cannot draw */
} ofd_paint_kind;

/* An axial or radial shading in the object's own space. */
typedef struct ofd_shading ofd_shading;

/* An ofd:AxialShd or ofd:RadialShd, or null when it lacks its points or
 * colours; released with fz_free. The ellipse of a radial shading
 * (Eccentricity, Angle) is not read: it runs in circles. */
ofd_shading *ofd_parse_shading(fz_context *ctx, ofd_xml *item);

/* The shading as a MuPDF shade of the object's own space, made for the part
 * of it area shows; null when it shows none of it. */
fz_shade *ofd_new_shade(fz_context *ctx, const ofd_shading *shading, fz_rect area);

typedef struct ofd_paint
{
	ofd_paint_kind kind;
	ofd_color color; /* of a shading only its alpha counts */
	ofd_shading *shading;
} ofd_paint;

/* An ofd:AxialShd or ofd:RadialShd child as a shading; else the element's
 * colour, except that a pattern or shading that cannot be drawn paints
 * nothing unless the element also has a Value: never black in its place.
 * The paint is released with ofd_drop_paint. */
ofd_paint ofd_parse_paint(fz_context *ctx, ofd_xml *item);
void ofd_drop_paint(fz_context *ctx, ofd_paint *paint);

/* What a paint covers: a path filled by its rule or stroked, or a text
 * filled or stroked; built in the object's own space. */
typedef struct ofd_shape
{
	const fz_path *path;
	int even_odd;
	const fz_text *text;           /* instead of the path */
	const fz_stroke_state *stroke; /* null: filled */
} ofd_shape;

/* Paints the shape at the opacity given times the paint's alpha; object
 * maps the object's own space, where the shape and a shading lie, to
 * drawing units (ofd_object_matrix). */
void ofd_paint_shape(fz_context *ctx, ofd_run *run, const ofd_shape *shape, const ofd_paint *paint, fz_matrix object,
	float opacity);

/* The same for the shape stroked with stroke, which it drops. */
void ofd_stroke_shape(fz_context *ctx, ofd_run *run, ofd_shape shape, fz_stroke_state *stroke, const ofd_paint *paint,
	fz_matrix object, float opacity);

float ofd_current_opacity(const ofd_run *run);

void ofd_run_path_object(fz_context *ctx, ofd_run *run, ofd_xml *item);

/* Pushes one clip per ofd:Path of each ofd:Area of each ofd:Clip of clips
 * (may be null), placed in object's space, counting them in *pushed as they
 * are pushed; ofd_pop_clips removes that many. */
void ofd_push_clips(fz_context *ctx, ofd_run *run, ofd_xml *object, ofd_xml *clips, int *pushed);
void ofd_pop_clips(fz_context *ctx, ofd_run *run, int pushed);

void ofd_run_text_object(fz_context *ctx, ofd_run *run, ofd_xml *item);

/* Draws the seals of the live signatures whose stamps lie on the page. */
void ofd_draw_seals(fz_context *ctx, ofd_run *run);

/* Runs a page; seal_depth counts the seal documents it is nested in. */
void ofd_run_page_nested(fz_context *ctx, ofd_page *page, fz_device *dev, fz_matrix transform, fz_cookie *cookie,
	int seal_depth);

#ifdef __cplusplus
}
#endif

#endif
