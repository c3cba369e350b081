/* Text search page by page with wrap-around. */
#include "viewer_session.h"

/* Pages before the first continue from the last, and the other way round. */
static int wrap_page(const viewer_state *app, long long page)
{
	if (page < 1)
		return app->page_count;
	if (page > app->page_count)
		return 1;
	return (int)page;
}

static int search_page_text(viewer_state *app)
{
	fz_context *ctx = app->ctx;
	int count = 0;

	if (!app->page_text)
		return 0;
	fz_var(count);
	fz_try(ctx)
		count = fz_search_stext_page(ctx, app->page_text, app->search_text, NULL, app->hits, VIEWER_MAX_HITS);
	fz_catch(ctx)
		count = 0;
	return count;
}

void viewer_search(viewer_state *app, viewer_pan_to *pan_to, int direction)
{
	int start = app->page_number, page;

	if (!app->search_text[0] || !app->core.doc || app->page_count < 1)
	{
		viewer_window_repaint(app->session);
		return;
	}
	viewer_window_set_cursor(app->session, VIEWER_CURSOR_WAIT);
	/* A search that goes on from hits of this page starts on the next one;
	 * it comes back to this page only when there is no other. */
	page = wrap_page(app, start == app->search_page ? (long long)start + direction : start);
	for (;;)
	{
		if (page != app->page_number)
		{
			app->page_number = page;
			viewer_show_page(app, 1, 0, 0, 0, 1);
		}
		app->hit_count = search_page_text(app);
		if (app->hit_count > 0)
		{
			*pan_to = direction == 1 ? VIEWER_PAN_TOP : VIEWER_PAN_BOTTOM;
			app->search_page = page;
			break;
		}
		page = wrap_page(app, (long long)page + direction);
		if (page == start)
		{
			viewer_warn(app, "String '%s' not found.", app->search_text);
			app->page_number = start;
			viewer_show_page(app, 1, 0, 0, 0, 0);
			break;
		}
	}
	viewer_window_set_cursor(app->session, VIEWER_CURSOR_HAND);
	viewer_window_repaint(app->session);
}
