/*
 * Routes the viewer engine's window requests to a table of host callbacks that the embedding
 * program supplies. When no host is bound or a callback is missing, each call does nothing or uses
 * a fallback. viewer_window_bind copies the table into the session and must run first, because
 * every other function reads has_view and that copy. Bind also sets the screen size to 640 by 480
 * before asking the host for its work area. Titles go from UTF-8 to UTF-16 units, and the clock
 * falls back to the monotonic system clock.
 */
#include "viewer_session.h"

#include <string.h>
#include <time.h>

enum
{
	TITLE_UNITS = 255,
	PROMPT_NAME_CHARS = 32,
	PROMPT_NAME_KEPT = 30,
	DEFAULT_SCREEN_W = 640,
	DEFAULT_SCREEN_H = 480,
};

/* True only when a host table is bound and the named callback in it is non-null; each wrapper
   below checks it before calling through view.user. */
#define HOST(session, call) ((session)->has_view && (session)->view.call)

void viewer_window_bind(viewer_session *session, const viewer_host *view)
{
	viewer_state *app = &session->state;

	session->has_view = view != NULL;
	if (view)
		session->view = *view;
	else
		memset(&session->view, 0, sizeof session->view);
	/* These defaults stay when the host has no work_area callback or writes nothing into the two
	   values. */
	app->screen_w = DEFAULT_SCREEN_W;
	app->screen_h = DEFAULT_SCREEN_H;
	if (HOST(session, work_area))
		session->view.work_area(session->view.user, &app->screen_w, &app->screen_h);
	viewer_window_set_cursor(session, VIEWER_CURSOR_ARROW);
}

/* Appends one code point as UTF-16 and returns the new count; when it does not fit, the count
   comes back unchanged. A surrogate pair needs two free slots and is never split. Example: U+1F600
   minus 0x10000 is 0xF600, giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00. */
int viewer_utf16_append(uint16_t *units, int count, int capacity, int c)
{
	if (c < 0x10000)
	{
		if (count >= capacity)
			return count;
		units[count++] = (uint16_t)c;
		return count;
	}
	if (count + 2 > capacity)
		return count;
	c -= 0x10000;
	units[count++] = (uint16_t)(0xD800 + (c >> 10));
	units[count++] = (uint16_t)(0xDC00 + (c & 0x3FF));
	return count;
}

void viewer_window_set_title(viewer_session *session, const char *title)
{
	uint16_t units[TITLE_UNITS];
	int count = 0;

	if (!session->has_view)
		return;
	while (*title && count < TITLE_UNITS)
	{
		int c, before = count;

		title += fz_chartorune(&c, title);
		count = viewer_utf16_append(units, count, TITLE_UNITS, c);
		/* An unchanged count means the character did not fit, so the title is cut on a character
		   boundary and never ends in half a pair. */
		if (count == before)
			break;
	}
	if (session->view.set_parent_title)
		session->view.set_parent_title(session->view.user, units, count);
	/* The parent is told the current page number along with each title change. */
	if (session->view.post_parent_message)
		session->view.post_parent_message(session->view.user, WM_VIEWER_PAGE, 0, session->state.page_number);
}

void viewer_window_repaint(viewer_session *session)
{
	if (HOST(session, invalidate))
		session->view.invalidate(session->view.user);
}

void viewer_window_set_cursor(viewer_session *session, enum viewer_cursor cursor)
{
	/* ignore_set_cursor is set through VelinDllIgnoreSetCursor and lets the host keep its own
	   cursor. */
	if (!session->ignore_set_cursor && HOST(session, set_cursor))
		session->view.set_cursor(session->view.user, cursor);
}

void viewer_window_read_size(viewer_session *session)
{
	int width, height;

	if (!HOST(session, client_size))
		return;
	/* Starting from the current size means a host that fills in nothing leaves the size as it was
	   before viewer_on_resize runs. */
	width = session->state.window_w;
	height = session->state.window_h;
	session->view.client_size(session->view.user, &width, &height);
	viewer_on_resize(&session->state, width, height);
}

void viewer_window_arm_timer(viewer_session *session, float seconds)
{
	/* timer_pending keeps the host's result, which VelinDllHandleTimer checks; 0.5 seconds becomes
	   500 ms, and fractions of a millisecond are dropped. */
	if (HOST(session, set_timer))
		session->timer_pending =
			session->view.set_timer(session->view.user, VIEWER_TIMER_ID, (unsigned int)(seconds * 1000));
}

int viewer_window_has_capture(viewer_session *session)
{
	return HOST(session, has_capture) && session->view.has_capture(session->view.user);
}

int viewer_window_modifiers(viewer_session *session)
{
	return HOST(session, modifiers) ? session->view.modifiers(session->view.user) : 0;
}

void viewer_window_set_clipboard(viewer_session *session, const uint16_t *text, int length)
{
	if (HOST(session, set_clipboard_text))
		session->view.set_clipboard_text(session->view.user, text, length);
}

/* The last component of the path, cut to 30 characters and "..." when it
 * has more than 32. */
static void prompt_name(const char *path, char *name, size_t capacity)
{
	const char *base = path, *p, *cut = NULL;
	int chars = 0;

	for (p = path; *p; p++)
		if (*p == '/' || *p == '\\')
			base = p + 1;
	for (p = base; *p; chars++)
	{
		int c;

		/* cut marks the byte where the 31st character starts, so the bytes before it are 30 whole
		   characters even for multi-byte UTF-8. */
		if (chars == PROMPT_NAME_KEPT)
			cut = p;
		p += fz_chartorune(&c, p);
	}
	fz_strlcpy(name, base, capacity);
	/* A name of 31 or 32 characters is kept whole; a 40-character name keeps its first 30 and
	   becomes 33 characters with the dots, as long as they fit in capacity. */
	if (chars > PROMPT_NAME_CHARS && (size_t)(cut - base) + 4 <= capacity)
		strcpy(name + (cut - base), "...");
}

int viewer_window_ask_password(viewer_session *session, const char *path, char *password, int capacity)
{
	char name[VIEWER_PATH_SIZE], prompt[VIEWER_PATH_SIZE + 32];
	int given;

	if (!HOST(session, ask_password) || capacity < 1)
		return 0;
	prompt_name(path, name, sizeof name);
	fz_snprintf(prompt, sizeof prompt, "The file \"%s\" is encrypted.", name);
	/* Cleared first, so a host that returns without writing leaves an empty password. */
	password[0] = 0;
	given = session->view.ask_password(session->view.user, prompt, password, capacity);
	/* Forces a terminator in case the host filled the whole buffer. */
	password[capacity - 1] = 0;
	return given != 0;
}

void viewer_window_open_uri(viewer_session *session, const char *uri)
{
	if (HOST(session, open_uri))
		session->view.open_uri(session->view.user, uri);
}

uint64_t viewer_clock_ms(viewer_session *session)
{
	struct timespec now;

	if (HOST(session, now_ms))
		return session->view.now_ms(session->view.user);
	/* The fallback is monotonic, so wall-clock jumps do not distort intervals; 3 s and 250000000
	   ns give 3250. */
	clock_gettime(CLOCK_MONOTONIC, &now);
	return (uint64_t)now.tv_sec * 1000 + (uint64_t)now.tv_nsec / 1000000;
}
