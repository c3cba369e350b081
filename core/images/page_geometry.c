/*
 * Maps rectangles between the space a document kind records seals in, the space signing uses, and
 * the pixels of a rendered page image. The core_kind callbacks record_space and sign_space give
 * each kind's matrix into page space, and fit_to_pixels carries page space on to pixels, so going
 * back is the inverse of the same chain. Kinds without sign_space fall back to plain page bounds
 * with the identity matrix.
 */
#include "page_geometry.h"

#include "core/document/core_kind.h"

#include <math.h>

static float fit_scale(float length, float dpi)
{
	/* A side of 595 points at 96 dpi becomes floor(793.33 + 0.5) = 793 pixels, a scale of 793 /
	   595; a side of zero or less falls back to dpi / 72. */
	return length > 0 ? floorf(length * dpi / 72.0f + 0.5f) / length : dpi / 72.0f;
}

fz_matrix fit_to_pixels(fz_rect bounds, float dpi, int rotation)
{
	float sx = fit_scale(bounds.x1 - bounds.x0, dpi), sy = fit_scale(bounds.y1 - bounds.y0, dpi);
	fz_matrix m = fz_concat(fz_translate(-bounds.x0, -bounds.y0), fz_scale(sx, sy));
	fz_rect placed;

	m = fz_concat(m, fz_rotate((float)rotation));
	placed = fz_transform_rect(bounds, m);
	/* After rotation, the rectangle is shifted so that its top-left corner lands at 0, 0. */
	return fz_concat(m, fz_translate(-placed.x0, -placed.y0));
}

fz_rect page_bounds(fz_context *ctx, fz_document *doc, int page_index)
{
	fz_page *page = fz_load_page(ctx, doc, page_index);
	fz_rect bounds;

	fz_try(ctx)
		bounds = fz_bound_page(ctx, page);
	fz_always(ctx)
		fz_drop_page(ctx, page);
	fz_catch(ctx)
		fz_rethrow(ctx);
	return bounds;
}

fz_rect page_rect_to_pixels(fz_context *ctx, fz_document *doc, int page_index, fz_rect rect, int dpi)
{
	const core_kind *kind = core_kind_of(ctx, doc);
	fz_rect bounds;
	fz_matrix m;

	if (!kind || !kind->record_space)
		return fz_make_rect(0, 0, 0, 0);
	m = kind->record_space(ctx, doc, page_index, &bounds);
	m = fz_concat(m, fit_to_pixels(bounds, dpi, 0));
	return fz_transform_rect(rect, m);
}

fz_rect page_sign_space(fz_context *ctx, fz_document *doc, int page_index, fz_matrix *to_page, fz_rect *bounds)
{
	const core_kind *kind = core_kind_of(ctx, doc);

	if (kind && kind->sign_space)
		return kind->sign_space(ctx, doc, page_index, to_page, bounds);
	*bounds = page_bounds(ctx, doc, page_index);
	*to_page = fz_identity;
	return *bounds;
}

fz_rect pixels_to_sign_space(fz_context *ctx, fz_document *doc, int page_index, fz_rect pixels, int dpi)
{
	fz_rect bounds;
	fz_matrix m;

	page_sign_space(ctx, doc, page_index, &m, &bounds);
	m = fz_concat(m, fit_to_pixels(bounds, dpi, 0));
	/* The pixel rectangle goes through the inverse of the sign-space-to-pixels chain built by the
	   two calls above. */
	return fz_transform_rect(pixels, fz_invert_matrix(m));
}
