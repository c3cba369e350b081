/* Pages and resolution: PageCount, PageNo, ToPage, PageSize, GetCurrentDPI,
 * HandleZoomTo. */
#include "VelinDLL.h"
#include "viewer_session.h"

#include <limits.h>
#include <math.h>

VELINDLL_EXPORT int VelinDllPageCount(viewer_session *session)
{
	return session ? session->state.page_count : -1;
}

VELINDLL_EXPORT int VelinDllPageNo(viewer_session *session)
{
	return session ? session->state.page_number - 1 : -1;
}

VELINDLL_EXPORT int VelinDllToPage(viewer_session *session, int page)
{
	if (session && page < INT_MAX)
		viewer_goto_page(&session->state, page + 1);
	return 0;
}

static int media_box(fz_context *ctx, pdf_obj *node, velinm_rect *out)
{
	pdf_obj *box = pdf_dict_get(ctx, node, PDF_NAME(MediaBox));
	fz_rect r;

	if (!pdf_is_array(ctx, box))
		return 0;
	r = pdf_to_rect(ctx, box);
	*out = (velinm_rect){ r.x0, r.y0, r.x1, r.y1 };
	return 1;
}

VELINDLL_EXPORT velinm_rect VelinDllPageSize(viewer_session *session, int page)
{
	velinm_rect size = { 0, 0, 595, 842 };
	fz_context *ctx;
	pdf_document *pdf;

	if (!session)
		return (velinm_rect){ 0, 0, 0, 0 };
	ctx = session->ctx;
	pdf = pdf_specifics(ctx, session->state.core.doc);
	if (!pdf)
		return size;
	fz_try(ctx)
	{
		pdf_obj *pages = pdf_dict_getp(ctx, pdf_trailer(ctx, pdf), "Root/Pages");
		pdf_obj *node = page >= 1 && page <= session->state.page_count ? pdf_lookup_page_obj(ctx, pdf, page - 1) : NULL;

		if (!media_box(ctx, node, &size))
			media_box(ctx, pages, &size);
	}
	fz_catch(ctx)
		viewer_warn(&session->state, "%s", fz_caught_message(ctx));
	return size;
}

VELINDLL_EXPORT int VelinDllGetCurrentDPI(viewer_session *session)
{
	float resolution;

	if (!session)
		return 0;
	resolution = session->state.resolution;
	if (!(resolution > INT_MIN && resolution < INT_MAX))
		return resolution > 0 ? INT_MAX : resolution < 0 ? INT_MIN : 0;
	return (int)resolution;
}

VELINDLL_EXPORT float VelinDllHandleZoomTo(viewer_session *session, float resolution)
{
	float previous;

	if (!session)
		return 0;
	previous = session->state.resolution;
	session->state.resolution = resolution;
	viewer_show_page(&session->state, 0, 1, 1, 0, 0);
	return previous;
}
