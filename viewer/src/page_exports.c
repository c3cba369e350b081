/* Pages and resolution: PageCount, PageNo, ToPage, PageSize, GetCurrentDPI,
 * HandleZoomTo. */
#include "viewer/include/VelinDLL.h"
#include "viewer_session.h"

#include <limits.h>
#include <math.h>

VELINDLL_EXPORT int VelinDllPageCount(viewer_session *session)
{
	return session ? session->state.page_count : -1;
}

VELINDLL_EXPORT int VelinDllPageNo(viewer_session *session)
{
	/* page_number is kept 1-based, so the first page reports 0. */
	return session ? session->state.page_number - 1 : -1;
}

VELINDLL_EXPORT int VelinDllToPage(viewer_session *session, int page)
{
	/* The INT_MAX check keeps page + 1 from overflowing, and the result is 0 in every case. */
	if (session && page < INT_MAX)
		viewer_goto_page(&session->state, page + 1);
	return 0;
}

VELINDLL_EXPORT velinm_rect VelinDllPageSize(viewer_session *session, int page)
{
	/* The default of 595 x 842 stays when the document is not a PDF, or when the lookup throws. */
	fz_rect media = fz_make_rect(0, 0, 595, 842);
	fz_context *ctx;
	pdf_document *pdf;
	int rotate;

	if (!session)
		return (velinm_rect){ 0, 0, 0, 0 };
	ctx = session->ctx;
	pdf = pdf_specifics(ctx, session->state.core.doc);
	if (pdf)
	{
		fz_try(ctx)
			viewer_pdf_page_frame(ctx, pdf, page - 1, &media, &rotate);
		fz_catch(ctx)
			viewer_warn(&session->state, "%s", fz_caught_message(ctx));
	}
	return core_to_velinm_rect(media);
}

VELINDLL_EXPORT int VelinDllGetCurrentDPI(viewer_session *session)
{
	/* A null session gives 0 here, where the other calls give -1. */
	return session ? viewer_resolution_int(session->state.resolution) : 0;
}

VELINDLL_EXPORT float VelinDllHandleZoomTo(viewer_session *session, float resolution)
{
	float previous;

	if (!session)
		return 0;
	previous = session->state.resolution;
	/* The new resolution is stored without a check before the redraw. */
	session->state.resolution = resolution;
	viewer_show_page(&session->state, 0, 1, 1, 0, 0);
	return previous;
}
