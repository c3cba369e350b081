/* The engine's commands: keys, mouse and wheel, page jumps with history,
 * zoom steps and fits, and links. */
#include "viewer_session.h"

#include <limits.h>
#include <string.h>

enum
{
	NUMBER_DIGITS = VIEWER_NUMBER_SIZE - 1,
	LAYOUT_EM_MIN = 6,
	LAYOUT_EM_MAX = 36,
	WHEEL_STEP = 20,
	OVERSCROLL_LIMIT = 40,
	BUTTON_LEFT = 1,
	BUTTON_RIGHT = 3,
	BUTTON_WHEEL_UP = 4,
	BUTTON_WHEEL_DOWN = 5,
	BUTTON_HWHEEL_UP = 6,
	BUTTON_HWHEEL_DOWN = 7,
	FULL_AA_LEVEL = 8,
};

/* Resolutions in ascending order; zoom steps move to a neighbouring entry. */
static const int zoom_table[] = { 18, 24, 36, 54, 72, 96, 120, 144, 180, 216, 288, 360, 432, 504, 576, 648, 720, 792,
	864, 936, 1008, 1080, 1152 };
enum
{
	ZOOM_STEPS = sizeof zoom_table / sizeof zoom_table[0]
};

static int clamp_to_int(long long value)
{
	return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : (int)value;
}

int viewer_resolution_int(float resolution)
{
	/* Out-of-range values saturate at INT_MIN or INT_MAX, and NaN fails every comparison and gives
	   0. */
	if (!(resolution > INT_MIN && resolution < INT_MAX))
		return resolution > 0 ? INT_MAX : resolution < 0 ? INT_MIN : 0;
	return (int)resolution;
}

int viewer_zoom_in(int resolution)
{
	int i;

	/* The entry above the interval that holds the resolution. Example: 96 and 100 both give 120,
	   and 1152 gives 1152. */
	for (i = 0; i + 1 < ZOOM_STEPS; i++)
		if (zoom_table[i] <= resolution && resolution < zoom_table[i + 1])
			return zoom_table[i + 1];
	return zoom_table[ZOOM_STEPS - 1];
}

int viewer_zoom_out(int resolution)
{
	int i;

	/* Example: 100 gives 96, 96 gives 72, and 18 or below gives 18. */
	for (i = 0; i + 1 < ZOOM_STEPS; i++)
		if (zoom_table[i] < resolution && resolution <= zoom_table[i + 1])
			return zoom_table[i];
	return zoom_table[0];
}

/* Draws again without loading. */
static void redraw(viewer_state *app)
{
	viewer_show_page(app, 0, 1, 1, 0, 0);
}

static void repaint(viewer_state *app)
{
	viewer_show_page(app, 0, 0, 1, 0, 0);
}

static void fit(viewer_state *app, int window, int image)
{
	if (!app->image || image <= 0)
		return;
	/* Scales the resolution by window size over image size, then clamps it. Example: a window of
	   800 and an image of 400 at 96 give 192. */
	app->resolution = fz_clamp((float)window / image * app->resolution, VIEWER_MIN_RESOLUTION, VIEWER_MAX_RESOLUTION);
	redraw(app);
}

void viewer_fit_width(viewer_state *app)
{
	fit(app, app->window_w, app->image_w);
}

void viewer_fit_height(viewer_state *app)
{
	fit(app, app->window_h, app->image_h);
}

static void push_history(viewer_state *app)
{
	/* The history holds at most VIEWER_HISTORY_SIZE - 1 pages. When it is full, the oldest entry
	   is shifted out to make room. */
	if (app->history_length == VIEWER_HISTORY_SIZE - 1)
	{
		memmove(app->history, app->history + 1, (VIEWER_HISTORY_SIZE - 2) * sizeof app->history[0]);
		app->history_length--;
	}
	app->history[app->history_length++] = app->page_number;
}

/* Leaves search mode and makes the page current with a history entry,
 * unless it is current already; 1 when the page changed. */
static int jump(viewer_state *app, int page)
{
	/* Search mode ends even when the page does not change. */
	app->search_mode = 0;
	viewer_window_repaint(app->session);
	page = fz_clampi(page, 1, app->page_count);
	if (!app->core.doc || page == app->page_number)
		return 0;
	push_history(app);
	app->page_number = page;
	return 1;
}

void viewer_goto_page(viewer_state *app, int page)
{
	if (jump(app, page))
		viewer_show_page(app, 1, 1, 1, 0, 0);
}

/* Shows the page loaded and drawn, at the top or the bottom. */
static void turn_to(viewer_state *app, int page, viewer_pan_to pan_to)
{
	app->page_number = page;
	app->pan_y = pan_to == VIEWER_PAN_TOP ? 0 : INT_MIN;
	viewer_show_page(app, 1, 1, 1, 0, 0);
}

/* What a key did beside changing the page number. */
typedef struct key_effect
{
	viewer_pan_to pan_to;
	int load;  /* the page is loaded when it changed */
	int shown; /* the command showed the page itself */
} key_effect;

/* The digits typed before the command; 0 without any. */
static int number_value(const viewer_state *app)
{
	/* The value saturates at INT_MAX. Example: digits "12" give 12. */
	long long value = 0;
	int i;

	for (i = 0; i < app->number_length; i++)
	{
		value = value * 10 + (app->number[i] - '0');
		if (value > INT_MAX)
			return INT_MAX;
	}
	return (int)value;
}

/* One step of page down; 0 when it changed nothing. */
static int page_down(viewer_state *app)
{
	int page = app->page_number, x = app->pan_x, y = app->pan_y;

	/* The page scrolls down by nine tenths of the window while more than 1/20 of the image lies
	   below it. Otherwise it goes to the next column, and otherwise to the next page at its top
	   left. Example: window 600, image 2000 high, pan_y 0: 2000 > 700, so pan_y becomes -540. */
	if ((long long)app->pan_y + app->image_h > (long long)app->window_h + app->image_h / 20)
	{
		app->pan_y = clamp_to_int((long long)app->pan_y - (long long)app->window_h * 9 / 10);
		repaint(app);
	}
	else if ((long long)app->pan_x + app->image_w > (long long)app->window_w + app->image_w / 20)
	{
		app->pan_y = 0;
		app->pan_x = clamp_to_int((long long)app->pan_x - (long long)app->window_w * 9 / 10);
		repaint(app);
	}
	else if (app->page_number < app->page_count)
	{
		app->page_number++;
		app->pan_x = app->pan_y = 0;
	}
	/* Reports whether anything changed, so repeat_steps stops once the end of the document is
	   reached. */
	return page != app->page_number || x != app->pan_x || y != app->pan_y;
}

static int page_up(viewer_state *app)
{
	int page = app->page_number, x = app->pan_x, y = app->pan_y;

	/* Mirrors page_down. The previous page starts with both pans at INT_MIN, at its bottom right. */
	if (app->pan_y < -(app->image_h / 20))
	{
		app->pan_y = clamp_to_int((long long)app->pan_y + (long long)app->window_h * 9 / 10);
		repaint(app);
	}
	else if (app->pan_x < -(app->image_w / 20))
	{
		app->pan_y = -app->image_h;
		app->pan_x = clamp_to_int((long long)app->pan_x + (long long)app->window_w * 9 / 10);
		repaint(app);
	}
	else if (app->page_number > 1)
	{
		app->page_number--;
		app->pan_x = app->pan_y = INT_MIN;
	}
	return page != app->page_number || x != app->pan_x || y != app->pan_y;
}

/* Steps until done count times or nothing moves any more. */
static void repeat_steps(viewer_state *app, int (*step)(viewer_state *), int count)
{
	while (count-- > 0 && step(app))
		;
}

/* The view rotation stays within 0 to 359 degrees. */
static void rotate_by(viewer_state *app, int degrees)
{
	/* Taking degrees % 360 first keeps the sum small, and the second modulo turns a negative value
	   positive. Example: rotation 0 with -90 gives (-90 + 360) % 360 = 270. */
	app->rotation = ((app->rotation + degrees % 360) % 360 + 360) % 360;
	redraw(app);
}

/* Lays a reflowable document out again at the em size; the page shown
 * stays the one holding the same content. */
static void relayout(viewer_state *app, float em)
{
	fz_context *ctx = app->ctx;
	fz_document *doc = app->core.doc;

	if (!doc)
		return;
	fz_try(ctx)
	{
		/* The bookmark is taken before the layout changes and is looked up after it, so the page
		   number follows the content. */
		fz_bookmark mark = fz_make_bookmark(ctx, doc, fz_location_from_page_number(ctx, doc, app->page_number - 1));

		app->layout_em = em;
		fz_layout_document(ctx, doc, app->layout_w, app->layout_h, app->layout_em);
		app->page_count = fz_count_pages(ctx, doc);
		app->page_number = fz_page_number_from_location(ctx, doc, fz_lookup_bookmark(ctx, doc, mark)) + 1;
	}
	fz_catch(ctx)
		viewer_warn(app, "%s", fz_caught_message(ctx));
	/* The lowest page is 1 when the document has pages and 0 when it has none. */
	app->page_number = fz_clampi(app->page_number, app->page_count > 0, app->page_count);
	viewer_show_page(app, 1, 1, 1, 0, 0);
}

static void start_search_mode(viewer_state *app, int direction)
{
	app->search_mode = 1;
	app->search_direction = direction;
	app->search_text[0] = 0;
	app->hit_count = 0;
	/* -1 marks that no page has been searched yet in this mode. */
	app->search_page = -1;
	viewer_window_repaint(app->session);
}

static void toggle_and_reload(viewer_state *app, int *flag, const char *on, const char *off)
{
	*flag = !*flag;
	if (on)
		viewer_warn(app, "%s", *flag ? on : off);
	viewer_show_page(app, 1, 1, 1, 0, 0);
}

static void command(viewer_state *app, int key, int has_number, int n, key_effect *effect)
{
	switch (key)
	{
	case ' ':
		effect->pan_to = VIEWER_PAN_NONE;
		/* A number of 2 or more repeats the step that many times; any other number steps once. */
		repeat_steps(app, page_down, has_number && n >= 2 ? n : 1);
		break;
	case 'b':
		effect->pan_to = VIEWER_PAN_NONE;
		repeat_steps(app, page_up, has_number && n >= 2 ? n : 1);
		break;
	case ',':
		effect->pan_to = VIEWER_PAN_NONE;
		/* Moves by n pages, or by one page without a number. clamp_to_int keeps the sum from
		   overflowing, and viewer_on_key clamps it to the document afterwards. */
		app->page_number = clamp_to_int((long long)app->page_number - (has_number ? n : 1));
		break;
	case '.':
		effect->pan_to = VIEWER_PAN_NONE;
		app->page_number = clamp_to_int((long long)app->page_number + (has_number ? n : 1));
		break;
	case 'j':
		/* Scrolls down by a tenth of the image until its bottom edge is reached. After that it
		   moves to the next page, shown at the top by default. */
		if (app->image_h > app->window_h && app->pan_y > app->window_h - app->image_h)
		{
			app->pan_y -= app->image_h / 10;
			repaint(app);
		}
		else
			app->page_number++;
		break;
	case 'k':
		if (app->image_h > app->window_h && app->pan_y != 0)
		{
			app->pan_y += app->image_h / 10;
			repaint(app);
		}
		else
		{
			app->page_number--;
			effect->pan_to = VIEWER_PAN_BOTTOM;
		}
		break;
	case 'h':
		app->pan_x += app->image_w / 10;
		repaint(app);
		break;
	case 'l':
		app->pan_x -= app->image_w / 10;
		repaint(app);
		break;
	/* jump records the history entry but does not show the page; viewer_on_key shows it once it
	   sees the page change. */
	case 'g': jump(app, has_number ? n : 1); break;
	case 'G': jump(app, app->page_count); break;
	case 'm':
		/* Without a number, the current page is pushed onto the history. With one, it is stored as
		   mark n; numbers past VIEWER_MARK_COUNT are ignored. */
		if (!has_number)
			push_history(app);
		else if (n < VIEWER_MARK_COUNT)
			app->marks[n] = app->page_number;
		break;
	case 't':
		/* Without a number, the last history entry is popped. With one, the page goes to mark n,
		   but only when that mark was ever set (1 or more). */
		if (!has_number && app->history_length > 0)
			app->page_number = app->history[--app->history_length];
		else if (has_number && n < VIEWER_MARK_COUNT && app->marks[n] >= 1)
			app->page_number = app->marks[n];
		break;
	case '+':
		app->resolution = (float)viewer_zoom_in(viewer_resolution_int(app->resolution));
		redraw(app);
		break;
	case '-':
		app->resolution = (float)viewer_zoom_out(viewer_resolution_int(app->resolution));
		redraw(app);
		break;
	case 'z':
		/* A typed resolution is taken as it is, without clamping. */
		app->resolution = has_number ? (float)n : app->default_resolution;
		redraw(app);
		break;
	case 'W': viewer_fit_width(app); break;
	case 'H': viewer_fit_height(app); break;
	case 'Z':
		/* The sides are cross-multiplied in double, with no division or overflow. Width is fitted
		   when the image is relatively wider than the window; otherwise height is fitted. */
		if ((double)app->image_w * app->window_h > (double)app->window_w * app->image_h)
			viewer_fit_width(app);
		else
			viewer_fit_height(app);
		break;
	/* n % 360 is taken first. Example: "450[" turns by -90. */
	case '[': rotate_by(app, has_number ? -(n % 360) : -90); break;
	case ']': rotate_by(app, has_number ? n % 360 : 90); break;
	case 'c':
		app->grey = !app->grey;
		redraw(app);
		break;
	case 'I':
		app->invert = !app->invert;
		redraw(app);
		break;
	case 'C':
		app->tint = !app->tint;
		redraw(app);
		break;
	case 'E': toggle_and_reload(app, &app->use_icc, "Using icc.", "Not using icc."); break;
	case 'e': toggle_and_reload(app, &app->use_separations, "Using separations.", "Not using separations."); break;
	case 'A':
		/* Without a number this switches between 0 and full anti-aliasing (8). */
		app->aa_level = has_number ? n : app->aa_level == FULL_AA_LEVEL ? 0 : FULL_AA_LEVEL;
		viewer_show_page(app, 1, 1, 1, 0, 0);
		break;
	case '<':
		/* em moves by one within 6 to 36. relayout shows the page itself, so effect->shown keeps
		   viewer_on_key from showing it again. */
		if (app->layout_em > LAYOUT_EM_MIN)
		{
			relayout(app, app->layout_em - 1);
			effect->shown = 1;
		}
		break;
	case '>':
		if (app->layout_em < LAYOUT_EM_MAX)
		{
			relayout(app, app->layout_em + 1);
			effect->shown = 1;
		}
		break;
	/* Presentation mode changes what presses do: left and right presses also turn pages. */
	case 'p': app->presentation = !app->presentation; break;
	case 'S':
		if (app->doc_path)
			viewer_save(app, app->doc_path);
		effect->shown = 1;
		break;
	case 'r':
		viewer_reload(app);
		effect->pan_to = VIEWER_PAN_NONE;
		effect->shown = 1;
		break;
	case 'q': viewer_save_accel(app); break;
	case '/': start_search_mode(app, 1); break;
	case '?': start_search_mode(app, -1); break;
	case 'n':
	case 'N': {
		int forward = app->search_direction > 0;

		/* 'n' searches in the stored direction and 'N' against it. Example: after '?', 'n'
		   searches backward. */
		viewer_search(app, &effect->pan_to, (key == 'n') == forward ? 1 : -1);
		/* The search loaded the page it found: drawing keeps its hits. */
		effect->load = 0;
		break;
	}
	default: break;
	}
}

void viewer_on_key(viewer_state *app, int key)
{
	int old_page = app->page_number;
	int is_digit = key >= '0' && key <= '9';
	key_effect effect = { VIEWER_PAN_TOP, 1, 0 };

	if (is_digit)
	{
		/* Digits past NUMBER_DIGITS are dropped, but the terminator is still written. */
		if (app->number_length < NUMBER_DIGITS)
			app->number[app->number_length++] = (char)key;
		app->number[app->number_length] = 0;
	}
	else if (key >= ' ' && key <= 'z')
		command(app, key, app->number_length > 0, number_value(app), &effect);

	if (!is_digit)
		app->number_length = 0;
	app->page_number = fz_clampi(app->page_number, app->page_count > 0, app->page_count);
	/* When the page is unchanged, or the command already showed it, nothing more is drawn.
	   Otherwise the pan is set as the command asked, and with VIEWER_PAN_NONE it stays where the
	   command left it. */
	if (app->page_number == old_page || effect.shown)
		return;
	if (effect.pan_to == VIEWER_PAN_TOP)
		app->pan_y = 0;
	else if (effect.pan_to == VIEWER_PAN_BOTTOM)
		app->pan_y = INT_MIN;
	viewer_show_page(app, effect.load, 1, 1, 1, 0);
}

void viewer_on_wheel(viewer_state *app, int modifiers, int direction)
{
	int horizontal = (modifiers & VIEWER_MODIFIER_SHIFT) != 0;
	int step = direction > 0 ? WHEEL_STEP : -WHEEL_STEP;
	int pan = horizontal ? app->pan_x : app->pan_y;
	int window = horizontal ? app->window_w : app->window_h;
	int image = horizontal ? app->image_w : app->image_h;

	app->panning = app->copying = 0;
	/* With Ctrl, the wheel zooms by one table step, clamped to the resolution limits. */
	if (modifiers & VIEWER_MODIFIER_CTRL)
	{
		int resolution = viewer_resolution_int(app->resolution);

		resolution = direction > 0 ? viewer_zoom_in(resolution) : viewer_zoom_out(resolution);
		app->resolution = (float)fz_clampi(resolution, VIEWER_MIN_RESOLUTION, VIEWER_MAX_RESOLUTION);
		redraw(app);
		return;
	}
	/* At the top edge (pan ≥ 0), wheel up turns to the previous page's bottom. At the bottom edge
	   (pan ≤ window − image), wheel down turns to the next page's top. Between them, the wheel
	   scrolls 20 pixels. Example: window 600, image 1000: the bottom is reached once pan_y ≤ -400. */
	if (direction > 0 && pan >= 0)
	{
		if (app->page_number > 1)
			turn_to(app, app->page_number - 1, VIEWER_PAN_BOTTOM);
	}
	else if (direction <= 0 && pan <= window - image)
	{
		if (app->page_number < app->page_count)
			turn_to(app, app->page_number + 1, VIEWER_PAN_TOP);
	}
	else if (horizontal)
		viewer_pan_view(app, clamp_to_int((long long)app->pan_x + step), app->pan_y);
	else
		viewer_pan_view(app, app->pan_x, clamp_to_int((long long)app->pan_y + step));
}

/* A URI that begins with lowercase letters and a colon names a scheme. */
static int has_scheme(const char *uri)
{
	const char *p = uri;

	/* "https:" names a scheme. "#page=2", ":x" and "C:" do not, since uppercase letters and an
	   empty run both fail. */
	while (*p >= 'a' && *p <= 'z')
		p++;
	return p > uri && *p == ':';
}

static int inside(fz_rect r, fz_point p)
{
	return r.x0 <= p.x && p.x <= r.x1 && r.y0 <= p.y && p.y <= r.y1;
}

/* The first link under the window point is followed on a left press: 1
 * when the event ends there. */
static int follow_link(viewer_state *app, int x, int y, int button, int state)
{
	fz_context *ctx = app->ctx;
	int origin_x = app->image ? app->image->x : 0, origin_y = app->image ? app->image->y : 0;
	fz_matrix to_page = fz_invert_matrix(fit_to_pixels(app->page_bounds, app->resolution, app->rotation));
	/* The window point loses the pan and gains the image's pixel origin, and then the inverse
	   drawing matrix maps it to page space. */
	fz_point p = fz_transform_point_xy((float)x - app->pan_x + origin_x, (float)y - app->pan_y + origin_y, to_page);
	fz_link *link;

	for (link = app->links; link; link = link->next)
		if (inside(link->rect, p))
			break;
	/* The cursor is updated on every mouse event, moves included. */
	viewer_window_set_cursor(app->session, link ? VIEWER_CURSOR_HAND : VIEWER_CURSOR_ARROW);
	/* Only a left press on a link with a URI acts; every other event goes on to press, release or
	   move. */
	if (!link || button != BUTTON_LEFT || state != 1 || !link->uri)
		return 0;
	if (has_scheme(link->uri))
		viewer_goto_uri(app, link->uri);
	else
	{
		int page = -1;

		/* An internal link is resolved to a page number; if resolving fails, nothing happens. */
		fz_try(ctx)
			page = fz_page_number_from_location(ctx, app->core.doc,
				fz_resolve_link(ctx, app->core.doc, link->uri, NULL, NULL));
		fz_catch(ctx)
			page = -1;
		if (page >= 0)
			viewer_goto_page(app, page + 1);
	}
	/* Returns 1 even when no page was found, so the press does not also start panning. */
	return 1;
}

/* The selection from the drag's start to the point, in page-image pixels. */
static void select_to(viewer_state *app, int x, int y)
{
	int origin_x = app->image ? app->image->x : 0, origin_y = app->image ? app->image->y : 0;

	/* Min and max make dragging up or left work too. Window points become image pixels, the
	   coordinates that invert_rect uses. */
	app->selection = fz_make_rect((float)fz_mini(app->select_start_x, x) + origin_x - app->pan_x,
		(float)fz_mini(app->select_start_y, y) + origin_y - app->pan_y,
		(float)fz_maxi(app->select_start_x, x) + origin_x - app->pan_x,
		(float)fz_maxi(app->select_start_y, y) + origin_y - app->pan_y);
}

static void press(viewer_state *app, int x, int y, int button, int modifiers)
{
	switch (button)
	{
	case BUTTON_RIGHT:
		/* Selecting and panning exclude each other: each starts only while the other is off. */
		if (!app->panning)
		{
			app->copying = 1;
			app->select_start_x = x;
			app->select_start_y = y;
			app->selection = fz_make_rect((float)x, (float)y, (float)x, (float)y);
		}
		break;
	case BUTTON_LEFT:
		if (!app->copying)
		{
			app->panning = 1;
			app->select_start_x = x;
			app->select_start_y = y;
			app->overscroll = 0;
		}
		break;
	case BUTTON_WHEEL_UP:
	case BUTTON_WHEEL_DOWN: viewer_on_wheel(app, modifiers, button == BUTTON_WHEEL_UP ? 1 : -1); break;
	case BUTTON_HWHEEL_UP:
	case BUTTON_HWHEEL_DOWN:
		/* For the horizontal wheel buttons the Shift bit is flipped, so Shift with them scrolls
		   vertically. */
		viewer_on_wheel(app, modifiers ^ VIEWER_MODIFIER_SHIFT, button == BUTTON_HWHEEL_UP ? 1 : -1);
		break;
	default: break;
	}
	if (!app->presentation)
		return;
	/* In presentation mode, a left press goes forward a page and a right press goes back, on top
	   of the pan or selection it started. */
	if (button == BUTTON_LEFT && app->page_number < app->page_count)
		app->page_number++;
	else if (button == BUTTON_RIGHT && app->page_number > 1)
		app->page_number--;
	else
		return;
	viewer_show_page(app, 1, 1, 1, 0, 0);
}

static void release(viewer_state *app, int x, int y)
{
	if (app->copying)
	{
		app->copying = 0;
		select_to(app, x, y);
		viewer_window_repaint(app->session);
		/* Only a selection with area is copied; a click without a drag just repaints. */
		if (app->selection.x1 > app->selection.x0 && app->selection.y1 > app->selection.y0)
			viewer_copy_selection(app);
	}
	app->panning = 0;
}

/* A drag past the top or bottom of the page adds up; beyond the limit it
 * turns the page. The new vertical pan. */
static int overscroll(viewer_state *app, int y, int new_y)
{
	int image_h = app->image ? app->image_h : app->window_h;
	int moved = clamp_to_int((long long)y - app->select_start_y);

	/* Overscroll builds up only while the new pan would leave a gap above or below the page. */
	if (!((long long)new_y + image_h < app->window_h || new_y > 0))
		return new_y;
	/* Dragging against the overscroll direction built up so far resets it to zero. */
	if (app->overscroll != 0 && (app->overscroll > 0) != (moved > 0))
	{
		app->overscroll = 0;
		return new_y;
	}
	app->overscroll = clamp_to_int((long long)app->overscroll + moved);
	/* Example: three downward moves of 15 sum to 45, which is over 40, so the previous page opens
	   at its bottom. new_y uses the image height of the newly shown page. */
	if (app->overscroll > OVERSCROLL_LIMIT)
	{
		if (app->page_number > 1)
		{
			app->page_number--;
			viewer_show_page(app, 1, 1, 1, 0, 0);
			new_y = -app->image_h;
		}
		app->overscroll = 0;
	}
	else if (app->overscroll < -OVERSCROLL_LIMIT)
	{
		if (app->page_number < app->page_count)
		{
			app->page_number++;
			viewer_show_page(app, 1, 1, 1, 0, 0);
			new_y = 0;
		}
		app->overscroll = 0;
	}
	return new_y;
}

static void move(viewer_state *app, int x, int y)
{
	if (app->panning)
	{
		int new_x = clamp_to_int((long long)app->pan_x + x - app->select_start_x);
		int new_y = overscroll(app, y, clamp_to_int((long long)app->pan_y + y - app->select_start_y));

		viewer_pan_view(app, new_x, new_y);
		/* The start point moves with every step, so the next move is measured from here. */
		app->select_start_x = x;
		app->select_start_y = y;
	}
	if (app->copying)
	{
		select_to(app, x, y);
		viewer_window_repaint(app->session);
	}
}

void viewer_on_mouse(viewer_state *app, int x, int y, int button, int modifiers, int state)
{
	/* Without a document, mouse events are ignored, and the cursor is not updated. */
	if (!app->core.doc)
		return;
	if (follow_link(app, x, y, button, state))
		return;
	/* state 1 is a press, -1 a release and 0 a move; other values do nothing past the link check. */
	if (state == 1)
		press(app, x, y, button, modifiers);
	else if (state == -1)
		release(app, x, y);
	else if (state == 0)
		move(app, x, y);
}
