/* Commands of the engine that the window glue and the exports use: the
 * keys the engine's own operations name, and the jump to a page. */
#include "viewer_session.h"

#include <string.h>

void viewer_goto_page(viewer_state *app, int page)
{
	app->search_mode = 0;
	viewer_window_repaint(app->session);
	page = fz_clampi(page, 1, app->page_count);
	if (!app->core.doc || page == app->page_number)
		return;
	if (app->history_length == VIEWER_HISTORY_SIZE - 1)
	{
		memmove(app->history, app->history + 1, (VIEWER_HISTORY_SIZE - 2) * sizeof app->history[0]);
		app->history_length--;
	}
	app->history[app->history_length++] = app->page_number;
	app->page_number = page;
	viewer_show_page(app, 1, 1, 1, 0, 0);
}

void viewer_on_key(viewer_state *app, int key)
{
	switch (key)
	{
	case 'h':
		app->pan_x += app->image_w / 10;
		viewer_show_page(app, 0, 0, 1, 0, 0);
		break;
	case 'l':
		app->pan_x -= app->image_w / 10;
		viewer_show_page(app, 0, 0, 1, 0, 0);
		break;
	case 'q':
		viewer_save_accel(app);
		break;
	case 'r':
		viewer_reload(app);
		break;
	default:
		break;
	}
}

void viewer_on_mouse(viewer_state *app, int x, int y, int button, int modifiers, int state)
{
	(void)app;
	(void)x;
	(void)y;
	(void)button;
	(void)modifiers;
	(void)state;
}
