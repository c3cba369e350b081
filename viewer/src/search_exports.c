/* Search: SearchText, SearchNext, SearchCancel, IsSearching. */
#include "viewer/include/VelinDLL.h"
#include "viewer_session.h"
#include "platform/textconv/textconv.h"

#include <stdlib.h>
#include <string.h>

/* Copies the UTF-8 text, cut at a character boundary to fit. */
static void set_search_text(viewer_state *app, const char *text)
{
	/* The copy holds at most one byte less than search_text, so the terminator always fits;
	   shorter text is copied whole. */
	size_t length = strlen(text);

	if (length >= sizeof app->search_text)
	{
		length = sizeof app->search_text - 1;
		/* text[length] is the first byte left out. While it is a UTF-8 continuation byte
		   (10xxxxxx), the cut would split a character, so the cut moves back to that character's
		   lead byte. Example with capacity 8: length starts at 7. If a three-byte character starts
		   at byte 5, bytes 7 and 6 are continuations, so length ends at 5 and bytes 0 to 4 are
		   kept. */
		while (length > 0 && (text[length] & 0xC0) == 0x80)
			length--;
	}
	memcpy(app->search_text, text, length);
	app->search_text[length] = 0;
}

VELINDLL_EXPORT int VelinDllSearchText(viewer_session *session, const char *text)
{
	viewer_state *app;
	viewer_pan_to pan_to = VIEWER_PAN_NONE;
	char *utf8;

	if (!session)
		return -1;
	app = &session->state;
	/* A NULL text, or a failed conversion, gives an empty search text. */
	utf8 = ansi_to_utf8(text ? text : "");
	app->search_direction = 1;
	set_search_text(app, utf8 ? utf8 : "");
	free(utf8);
	/* A new search starts from the current page with no hits and leaves search mode, so no banner
	   is drawn. */
	app->hit_count = 0;
	app->search_page = app->page_number;
	app->search_mode = 0;
	/* An empty search text neither searches nor repaints. */
	if (!app->search_text[0])
		return 0;
	viewer_window_repaint(session);
	viewer_search(app, &pan_to, 1);
	viewer_show_page(app, 0, 1, 1, 1, 0);
	return 0;
}

VELINDLL_EXPORT int VelinDllSearchNext(viewer_session *session, int direction)
{
	viewer_state *app;
	viewer_pan_to pan_to = VIEWER_PAN_NONE;

	if (!session)
		return -1;
	app = &session->state;
	if (direction != 0)
	{
		/* A positive direction keeps the stored direction and a negative one reverses it. Example:
		   after a '?' search (stored -1), direction 1 searches backward. Direction 0 only shows
		   the page again. */
		int stored = app->search_direction > 0 ? 1 : -1;

		viewer_search(app, &pan_to, direction > 0 ? stored : -stored);
	}
	viewer_show_page(app, 0, 1, 1, 1, 0);
	return 0;
}

VELINDLL_EXPORT int VelinDllSearchCancel(viewer_session *session)
{
	if (!session)
		return -1;
	session->state.search_mode = 0;
	viewer_show_page(&session->state, 1, 1, 1, 0, 0);
	return 0;
}

VELINDLL_EXPORT int VelinDllIsSearching(viewer_session *session)
{
	/* Gives -1 without a handle, otherwise the search mode flag itself. */
	return session ? session->state.search_mode : -1;
}
