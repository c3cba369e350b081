/*
 * Cuts a seal box that overhangs a side edge of the first page into one vertical strip per page,
 * and places each strip. across_box_state only sorts a box into outside, wholly inside, or
 * overhanging. across_plan_strips fills an across_plan with strips measured from the box's top
 * left. The other three functions only read a plan that returned 0: one gives a strip's own box at
 * the page edge, one gives the whole box shifted, and one gives the strip's pixels.
 */
#include "seal_across.h"

#include <string.h>

/* Any edge may overhang. For example, extent x 0..600 and box x 550..650 clip to 550..600, which
   gives 0. */
int across_box_state(fz_rect extent, fz_rect box)
{
	fz_rect visible = fz_intersect_rect(box, extent);

	if (visible.x0 >= visible.x1 || visible.y0 >= visible.y1)
		return ACROSS_NO_OVERLAP;
	if (visible.x0 == box.x0 && visible.y0 == box.y0 && visible.x1 == box.x1 && visible.y1 == box.y1)
		return ACROSS_INSIDE;
	return 0;
}

/* The int cast truncates toward zero, so 12.9 becomes 12 and -0.5 becomes 0. */
static float whole(float value, int whole_points)
{
	return whole_points ? (float)(int)value : value;
}

/* Only the side edges count here. A box cut off only at the top or bottom keeps x0 and x1, so it
   gives ACROSS_INSIDE. */
int across_plan_strips(fz_rect extent, fz_rect box, int pages, int whole_points, across_plan *plan)
{
	fz_rect visible = fz_intersect_rect(box, extent);
	float width = whole(box.x1 - box.x0, whole_points), height = whole(box.y1 - box.y0, whole_points);
	float shown = whole(visible.x1 - visible.x0, whole_points);
	float top, bottom, step = 0;
	int i;

	if (visible.x0 >= visible.x1 || visible.y0 >= visible.y1)
		return ACROSS_NO_OVERLAP;
	if (visible.x0 == box.x0 && visible.x1 == box.x1)
		return ACROSS_INSIDE;
	if (pages < 1 || pages > ACROSS_MAX_PAGES)
		return ACROSS_REFUSED;

	memset(plan, 0, sizeof *plan);
	plan->count = pages;
	/* The left side is unclipped, so the box sticks out on the right. Example: box 550..650 on
	   extent 0..600 gives shown 50; with 3 pages the step is (100-50)/2=25 and the strips are
	   0..50, 50..75, 75..100. */
	plan->right = visible.x0 == box.x0;
	/* Every strip shows the rows the first page shows. */
	if (visible.y0 > box.y0)
		top = whole(visible.y0 - box.y0, whole_points), bottom = height;
	else
		top = 0, bottom = visible.y1 < box.y1 ? whole(visible.y1 - visible.y0, whole_points) : height;
	/* With one page the step stays 0, and only strip 0 exists, which is the shown part. */
	if (pages > 1)
		step = whole_points ? (float)((int)(width - shown) / (pages - 1)) : (width - shown) / (pages - 1);

	for (i = 0; i < pages; i++)
	{
		fz_rect *strip = &plan->strips[i];
		strip->y0 = top;
		strip->y1 = bottom;
		if (plan->right)
		{
			strip->x0 = i ? plan->strips[i - 1].x1 : 0;
			strip->x1 = i == 0 ? shown : i == pages - 1 ? width : strip->x0 + step;
		}
		else
		{
			/* Mirrored: strips run leftwards from the box's right side. Box -40..60 over 2 pages:
			   shown 60, step 40, strips 40..100 then 0..40. */
			strip->x1 = i ? plan->strips[i - 1].x0 : width;
			strip->x0 = i == 0 ? width - shown : i == pages - 1 ? 0 : strip->x1 - step;
		}
		/* An integer step can be 0. For example, width-shown 2 over 4 pages gives 2/3=0, so strip
		   1 has no width and the plan is refused. */
		if (strip->x1 <= strip->x0 || strip->y1 <= strip->y0)
			return ACROSS_REFUSED;
	}
	return 0;
}

fz_rect across_strip_box(const across_plan *plan, int i, fz_rect extent, fz_rect box)
{
	const fz_rect *strip = &plan->strips[i];
	float width = strip->x1 - strip->x0;
	/* The strip lies against the page's right edge when the box overhangs right, and otherwise
	   against its left. A strip 25 wide on extent 0..600 goes to 575..600. */
	float x0 = plan->right ? extent.x1 - width : extent.x0;

	return fz_make_rect(x0, box.y0 + strip->y0, x0 + width, box.y0 + strip->y1);
}

fz_rect across_moved_box(const across_plan *plan, int i, fz_rect box)
{
	/* The shift makes strip i's outer edge land where strip 0's did. From the first example, strip
	   2 gives shift 50-100=-50, so the box 500..600 puts 75..100 at 575..600. */
	float shift = plan->right ? plan->strips[0].x1 - plan->strips[i].x1 : plan->strips[0].x0 - plan->strips[i].x0;

	return fz_make_rect(box.x0 + shift, box.y0, box.x1 + shift, box.y1);
}

fz_pixmap *across_strip_picture(fz_context *ctx, fz_pixmap *picture, const across_plan *plan, int i, fz_rect box)
{
	const fz_rect *strip = &plan->strips[i];
	/* Box units scale to pixels by the truncated box width. A 400-pixel seal on a box 100 wide
	   gives sx 4, so strip 50..75 takes columns 200..300. */
	float sx = picture->w / (float)(int)(box.x1 - box.x0), sy = picture->h / (float)(int)(box.y1 - box.y0);
	fz_irect area = fz_intersect_irect(fz_make_irect((int)(strip->x0 * sx), (int)(strip->y0 * sy),
										   (int)(strip->x1 * sx), (int)(strip->y1 * sy)),
		fz_make_irect(0, 0, picture->w, picture->h));
	fz_pixmap *out;
	int y;

	if (fz_is_empty_irect(area))
		fz_throw(ctx, FZ_ERROR_GENERIC, "strip shows no pixels");
	out = fz_new_pixmap(ctx, picture->colorspace, area.x1 - area.x0, area.y1 - area.y0, NULL, picture->alpha);
	out->xres = picture->xres;
	out->yres = picture->yres;
	/* Rows are copied one at a time because the strides differ. Each row copies n bytes per pixel,
	   which includes alpha. */
	for (y = area.y0; y < area.y1; y++)
		memcpy(out->samples + (size_t)(y - area.y0) * out->stride,
			picture->samples + (size_t)y * picture->stride + (size_t)area.x0 * picture->n,
			(size_t)(area.x1 - area.x0) * picture->n);
	return out;
}
