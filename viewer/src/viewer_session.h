/* The VelinDLL handle, and the window calls of the engine: every one of
 * them goes through the host record bound at open and is skipped when the
 * handle has no window. */
#ifndef QEL_VIEWER_SESSION_H
#define QEL_VIEWER_SESSION_H

#include "viewer/include/VelinDLL.h"
#include "viewer_state.h"

#ifdef __cplusplus
extern "C" {
#endif

struct viewer_session
{
	fz_context *ctx;
	int resolution;
	viewer_state state;

	int has_view;
	viewer_host view; /* a copy of the host's record */

	/* The size of the last placement icon made on this handle. */
	int has_seal_icon;
	int seal_icon_w, seal_icon_h;

	int timer_pending;
	int just_copied;
	int last_mouse_x, last_mouse_y;
	int ignore_set_cursor;
};

/* The PDF page's /MediaBox (its own, else the root /Pages node's, else
 * 0, 0, 595, 842) and its own /Rotate (0 without one); a page index that is
 * not there has the root's box. Throws. */
void viewer_pdf_page_frame(fz_context *ctx, pdf_document *pdf, int page_index, fz_rect *media, int *rotate);

/* 256 + a Windows virtual-key code of Esc, Page Up, Page Down or an arrow
 * as the engine's key; other keys unchanged. */
int viewer_translate_key(int key);

/* Writes the open-with entries naming the program (ANSI) into the user's
 * settings store; failures are ignored. */
void viewer_write_file_associations(const char *application_name);

void viewer_window_bind(viewer_session *session, const viewer_host *view);

/* Sets the UTF-8 title on the parent (at most 255 UTF-16 units) and posts
 * WM_VIEWER_PAGE with the current page. */
void viewer_window_set_title(viewer_session *session, const char *title);
void viewer_window_repaint(viewer_session *session);
void viewer_window_set_cursor(viewer_session *session, enum viewer_cursor cursor);
/* Reads the client size into the engine's window size as a size message
 * gives it: a page shown before the engine knew the size (the first page of
 * a document opened in a window the host sized before) is placed again, not
 * left where it was until the next repaint moves it. */
void viewer_window_read_size(viewer_session *session);
/* Arms VIEWER_TIMER_ID and records it as pending. */
void viewer_window_arm_timer(viewer_session *session, float seconds);
int viewer_window_has_capture(viewer_session *session);
int viewer_window_modifiers(viewer_session *session);
void viewer_window_set_clipboard(viewer_session *session, const uint16_t *text, int length);
/* Asks for the password of the document at the UTF-8 path: 1 with a
 * NUL-terminated UTF-8 password, 0 without a window or when cancelled. */
int viewer_window_ask_password(viewer_session *session, const char *path, char *password, int capacity);
void viewer_window_open_uri(viewer_session *session, const char *uri);

/* Appends code point c as one UTF-16 unit, or as a surrogate pair beyond
 * the Basic Multilingual Plane, when all of it fits in capacity; the new
 * count. */
int viewer_utf16_append(uint16_t *units, int count, int capacity, int c);

/* Milliseconds of the host's monotonic clock, else the system's. */
uint64_t viewer_clock_ms(viewer_session *session);

#ifdef __cplusplus
}
#endif

#endif
