/* A seal shared out over the side edges of consecutive pages: the box on
 * the first page, cut into one vertical strip per page. Boxes and page
 * extents are in the space signing takes (PDF page space, OFD mm). */
#ifndef QEL_SEAL_ACROSS_H
#define QEL_SEAL_ACROSS_H

#include <mupdf/fitz.h>

#ifdef __cplusplus
extern "C" {
#endif

enum
{
	ACROSS_MAX_PAGES = 16,
	ACROSS_NO_OVERLAP = -1,
	ACROSS_INSIDE = -2,
	ACROSS_REFUSED = -4,
};

/* 0 the box overlaps the extent and reaches beyond it; -1 no overlap;
 * -2 the box lies wholly inside. */
int across_box_state(fz_rect extent, fz_rect box);

/* Strips relative to the box's top left. */
typedef struct across_plan
{
	int count;
	int right; /* the box sticks out over the right edge */
	fz_rect strips[ACROSS_MAX_PAGES];
} across_plan;

/* Cuts the box for pages pages, in whole points (sizes truncated, the step
 * an integer division) when whole_points is set: 0; -1 no overlap with the
 * first page's extent; -2 the box crosses neither side edge; -4 no pages,
 * more than ACROSS_MAX_PAGES or a strip without width. */
int across_plan_strips(fz_rect first_extent, fz_rect box, int pages, int whole_points, across_plan *plan);

/* Where strip i goes on a page of that extent, as a box of its own. */
fz_rect across_strip_box(const across_plan *plan, int i, fz_rect extent, fz_rect box);

/* The whole box moved sideways so that strip i lies where the first page
 * shows strip 0; strip i is then the clip relative to it. */
fz_rect across_moved_box(const across_plan *plan, int i, fz_rect box);

/* The part of the picture a strip shows, in a picture of its own with the
 * same colour space, alpha and resolution. Throws. */
fz_pixmap *across_strip_picture(fz_context *ctx, fz_pixmap *picture, const across_plan *plan, int i, fz_rect box);

#ifdef __cplusplus
}
#endif

#endif
