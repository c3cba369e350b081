#include "page_geometry.h"

#include "ofd_document.h"

#include <math.h>
#include <mupdf/pdf.h>

#define POINTS_PER_MM (72.0f / 25.4f)

static float fit_scale(float length, int dpi)
{
	return length > 0 ? floorf(length * dpi / 72.0f + 0.5f) / length : dpi / 72.0f;
}

fz_matrix fit_to_pixels(fz_rect bounds, int dpi, int rotation)
{
	float sx = fit_scale(bounds.x1 - bounds.x0, dpi), sy = fit_scale(bounds.y1 - bounds.y0, dpi);
	fz_matrix m = fz_concat(fz_translate(-bounds.x0, -bounds.y0), fz_scale(sx, sy));
	fz_rect placed;

	m = fz_concat(m, fz_rotate((float)rotation));
	placed = fz_transform_rect(bounds, m);
	return fz_concat(m, fz_translate(-placed.x0, -placed.y0));
}

/* OFD millimetres to page space: points from the physical box's origin. */
static fz_matrix ofd_to_page_space(ofd_document *doc, int page_index, fz_rect *bounds)
{
	fz_rect box = ofd_page_box(doc, page_index);

	*bounds = fz_make_rect(0, 0, (box.x1 - box.x0) * POINTS_PER_MM, (box.y1 - box.y0) * POINTS_PER_MM);
	return fz_concat(fz_translate(-box.x0, -box.y0), fz_scale(POINTS_PER_MM, POINTS_PER_MM));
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

/* Default user space to page space and the page's bounds. */
static fz_matrix user_space_to_page_space(fz_context *ctx, pdf_document *doc, int page_index, fz_rect *bounds)
{
	pdf_page *page = pdf_load_page(ctx, doc, page_index);
	fz_matrix ctm;

	fz_try(ctx)
	{
		pdf_page_transform(ctx, page, NULL, &ctm);
		*bounds = fz_bound_page(ctx, (fz_page *)page);
	}
	fz_always(ctx)
		fz_drop_page(ctx, (fz_page *)page);
	fz_catch(ctx)
		fz_rethrow(ctx);
	return ctm;
}

velinm_rect page_rect_to_pixels(fz_context *ctx, fz_document *doc, int page_index, velinm_rect rect, int dpi)
{
	pdf_document *pdf = pdf_specifics(ctx, doc);
	ofd_document *ofd = ofd_specifics(ctx, doc);
	fz_rect bounds, result;
	fz_matrix m;

	if (pdf)
		m = user_space_to_page_space(ctx, pdf, page_index, &bounds);
	else if (ofd)
		m = ofd_to_page_space(ofd, page_index, &bounds);
	else
		return (velinm_rect){ 0, 0, 0, 0 };
	m = fz_concat(m, fit_to_pixels(bounds, dpi, 0));
	result = fz_transform_rect(fz_make_rect(rect.x0, rect.y0, rect.x1, rect.y1), m);
	return (velinm_rect){ result.x0, result.y0, result.x1, result.y1 };
}

fz_rect pixels_to_sign_space(fz_context *ctx, fz_document *doc, int page_index, fz_rect pixels, int dpi)
{
	ofd_document *ofd = ofd_specifics(ctx, doc);
	fz_rect bounds;
	fz_matrix m;

	if (ofd)
		m = ofd_to_page_space(ofd, page_index, &bounds);
	else
	{
		bounds = page_bounds(ctx, doc, page_index);
		m = fz_identity;
	}
	m = fz_concat(m, fit_to_pixels(bounds, dpi, 0));
	return fz_transform_rect(pixels, fz_invert_matrix(m));
}
