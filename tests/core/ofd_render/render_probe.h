/* Runs OFD pages for the tests on a recording device, or renders them to
 * pixels, directly or through a display list; MuPDF errors are caught here in
 * C. Recorded coordinates are device space (points under a unit transform). */
#ifndef QEL_RENDER_PROBE_H
#define QEL_RENDER_PROBE_H

#include "tests/core/ofd/ofd_test_document.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum probe_kind
{
	PROBE_FILL_PATH,
	PROBE_STROKE_PATH,
	PROBE_CLIP_PATH,
	PROBE_POP_CLIP,
	PROBE_FILL_TEXT,
	PROBE_STROKE_TEXT,
	PROBE_FILL_IMAGE,
	PROBE_CLIP_TEXT,
	PROBE_CLIP_STROKE, /* a stroked path or text as a clip */
	PROBE_FILL_SHADE,
	PROBE_OTHER,
} probe_kind;

typedef struct probe_glyph
{
	float x, y;    /* origin, device space */
	fz_matrix trm; /* glyph matrix in device space, without the origin */
	int gid, ucs;
} probe_glyph;

typedef struct probe_event
{
	probe_kind kind;
	fz_matrix ctm;
	int even_odd;
	int n; /* colour components; 0 without a colour */
	float color[4];
	float alpha;
	float line_width; /* device space: as given, times the transform's scale */
	char *ops;        /* path segments: M L Q C Z, one letter each */
	float *points;    /* their points, x y pairs, device space */
	int point_count;
	probe_glyph *glyphs;
	int glyph_count;
	char font[32];
	int fake_bold, fake_italic;
	fz_rect image; /* the image's unit square, device space */
	/* A linear or radial shading: its type, its start and end points
	 * (points, device space), their radii (before the transform), its
	 * extends, and its colours (RGB and alpha) at steps 0, 128 and 255. */
	int shade_type;
	float radius[2];
	int extend[2];
	float shade_colors[3][4];
	int clip_depth; /* clips in force when the event came */
} probe_event;

typedef struct probe_log
{
	probe_event *events;
	int count, capacity;
	int max_clip_depth;
	int unbalanced; /* a pop without a push */
} probe_log;

void probe_log_clear(probe_log *log);

/* Runs page index under transform: 0, or -1 with t->error. */
int probe_record(ofd_test_document *t, int index, fz_matrix transform, int via_display_list, probe_log *log);

/* An RGB rendering on white; samples are malloc'd, 3 bytes a pixel. */
typedef struct probe_pixels
{
	int width, height;
	unsigned char *samples;
} probe_pixels;

int probe_render(ofd_test_document *t, int index, float zoom, int via_display_list, probe_pixels *out);

/* A w x h PNG of one colour (RGB) with the given resolution (0: none). */
unsigned char *probe_png(int width, int height, unsigned rgb, int dpi, size_t *length);

#ifdef __cplusplus
}
#endif

#endif
