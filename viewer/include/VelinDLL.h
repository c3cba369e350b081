/* VelinDLL: the document library that also shows a document. A handle holds
 * one PDF or OFD document; the host owns the window the pages are shown in
 * and reaches the library through the exports below, while the library
 * reaches the window through the host's viewer_host record. Texts at this
 * interface are in the process's ANSI charset unless stated. */
#ifndef VELIN_DLL_H
#define VELIN_DLL_H

#include "signer_params.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VELINDLL_EXPORT __attribute__((visibility("default")))

typedef struct viewer_session viewer_session;

enum
{
	WM_VIEWER_PAGE = 2024, /* posted to the parent: wparam 0, lparam the page shown (1-based) */
	VIEWER_TIMER_ID = 2020, /* the library's timer on the view window */
};

enum viewer_cursor
{
	VIEWER_CURSOR_ARROW = 1,
	VIEWER_CURSOR_HAND = 2,
	VIEWER_CURSOR_WAIT = 3,
};

enum viewer_modifier
{
	VIEWER_MODIFIER_SHIFT = 1,
	VIEWER_MODIFIER_CTRL = 4,
};

/* The view window as the host implements it. Every function gets the
 * record's user pointer; any entry may be null, and the library then does
 * without that call. A host without a window passes no record at all: then
 * the library makes no window call. The record must stay valid from
 * VelinDllOpen to VelinDllClose. */
typedef struct viewer_host
{
	void *user;

	/* The parent window: its title (UTF-16 units, not terminated) and
	 * posted messages. */
	void (*set_parent_title)(void *user, const uint16_t *title, int length);
	void (*post_parent_message)(void *user, unsigned int message, uintptr_t wparam, intptr_t lparam);

	/* Size of the view's client area, and of the screen's work area. */
	void (*client_size)(void *user, int *width, int *height);
	void (*work_area)(void *user, int *width, int *height);
	/* Asks for a paint of the whole view (without erasing). */
	void (*invalidate)(void *user);
	/* Arms a repeating timer on the view: non-zero when armed. */
	int (*set_timer)(void *user, int id, unsigned int milliseconds);
	void (*set_capture)(void *user);
	void (*release_capture)(void *user);
	int (*has_capture)(void *user);
	void (*set_cursor)(void *user, enum viewer_cursor cursor);
	/* The keys held now: VIEWER_MODIFIER_SHIFT | VIEWER_MODIFIER_CTRL. */
	int (*modifiers)(void *user);
	/* Replaces the clipboard's text (UTF-16 units, not terminated). */
	void (*set_clipboard_text)(void *user, const uint16_t *text, int length);
	/* A modal prompt owned by the parent showing prompt (UTF-8): 1 with a
	 * NUL-terminated UTF-8 password in password, 0 when cancelled. */
	int (*ask_password)(void *user, const char *prompt, char *password, int capacity);
	/* Opens a link with the desktop's handler for it. */
	void (*open_uri)(void *user, const char *uri);
	/* A monotonic clock in milliseconds; when null the system's own. */
	uint64_t (*now_ms)(void *user);
} viewer_host;

/* The device a page is drawn into: pixels the host owns, 4 bytes each in
 * the order blue, green, red, alpha, rows top-down stride bytes apart. */
typedef struct viewer_canvas
{
	unsigned char *pixels;
	int width, height;
	int stride;
} viewer_canvas;

/* A placement cursor made from a seal picture: straight (not premultiplied)
 * blue, green, red, alpha pixels, rows top-down width * 4 bytes apart. One
 * malloc'd block that the caller releases with free(). */
typedef struct viewer_icon
{
	int width, height;
	int hotspot_x, hotspot_y;
	unsigned char *pixels; /* points into the same block */
} viewer_icon;

/* Life cycle. Init takes the host application's name (it names the
 * program in the file associations it writes); Exit takes the address of
 * the handle and sets it to null (-1 for a null address). Open binds the
 * view (null for none) and opens the document; whether it opened shows in
 * PageCount. Close sets the parent's title to "无标题" and closes the
 * document; the binding of the view stays. Open and Close return 0. */
VELINDLL_EXPORT viewer_session *VelinDllInit(const char *application_name);
VELINDLL_EXPORT int VelinDllExit(viewer_session **session);
VELINDLL_EXPORT int VelinDllOpen(viewer_session *session, const viewer_host *view, const char *path);
VELINDLL_EXPORT int VelinDllClose(viewer_session *session);

/* Pages and resolution. PageCount: pages of the document last opened (0
 * when that open failed; kept after Close), -1 for null. PageNo: the page
 * shown, 0-based, -1 for null. ToPage: shows a 0-based page (clamped).
 * PageSize: the /MediaBox of a 1-based page, else of the root /Pages node,
 * else 0, 0, 595, 842 (also for other kinds of document). GetCurrentDPI:
 * the resolution as an int. HandleZoomTo: draws again at the resolution
 * and returns the previous one; a resolution that cannot be drawn leaves
 * no page image until a drawable one is set. */
VELINDLL_EXPORT int VelinDllPageCount(viewer_session *session);
VELINDLL_EXPORT int VelinDllPageNo(viewer_session *session);
VELINDLL_EXPORT int VelinDllToPage(viewer_session *session, int page);
VELINDLL_EXPORT velinm_rect VelinDllPageSize(viewer_session *session, int page);
VELINDLL_EXPORT int VelinDllGetCurrentDPI(viewer_session *session);
VELINDLL_EXPORT float VelinDllHandleZoomTo(viewer_session *session, float resolution);

/* Saving. CanDoSign: 1 when a signature can be added (PDF without
 * cross-reference streams, not repaired; OFD), else 0. SaveX writes the
 * document beside the path and renames it over the path when complete,
 * then shows the saved file on the same page; Save is SaveX incremental.
 * 0 saved; -1 no document, or a PDF that had to be repaired when read; -2
 * neither PDF nor OFD, or not saved (the path's file and the open document
 * are then as they were). */
VELINDLL_EXPORT int VelinDllCanDoSign(viewer_session *session);
VELINDLL_EXPORT int VelinDllSave(viewer_session *session, const char *path);
VELINDLL_EXPORT int VelinDllSaveX(viewer_session *session, const char *path, int incremental);

/* Window and input. Render draws the page image into the canvas at the
 * pan position with the grey (black when inverted) background around it;
 * print mode 1 draws at 0, 0 from now on, any non-zero mode skips the
 * background. 0 drawn, -1 no page image. PostRender follows every paint.
 * HandleKey takes a character or 256 + a Windows virtual-key code: -2 while
 * the view holds the mouse capture. HandleMouse: button 0 none, 1 left, 3
 * right, 4 / 5 wheel, 6 / 7 horizontal wheel; state 1 press, -1 release,
 * 0 move. HandleSize: size type 1 minimised (ignored), 2 maximised; lparam
 * the width in the low and the height in the high 16 bits. */
VELINDLL_EXPORT int VelinDllRender(viewer_session *session, viewer_canvas *canvas, int print_mode);
VELINDLL_EXPORT int VelinDllRenderSize(viewer_session *session, int *width, int *height);
VELINDLL_EXPORT int VelinDllPostRender(viewer_session *session);
VELINDLL_EXPORT int VelinDllHandleKey(viewer_session *session, int key);
VELINDLL_EXPORT int VelinDllHandleMouse(viewer_session *session, int x, int y, int button, int state);
VELINDLL_EXPORT int VelinDllHandleMouseWheel(viewer_session *session, int button, int state);
VELINDLL_EXPORT int VelinDllHandleTimer(viewer_session *session, int timer_id);
VELINDLL_EXPORT int VelinDllHandleSize(viewer_session *session, int size_type, unsigned int lparam);
VELINDLL_EXPORT int VelinDllHandleSizing(viewer_session *session, int edge, void *rect);
VELINDLL_EXPORT void VelinDllIgnoreSetCursor(viewer_session *session, int on);

/* The page image as PNG, whole or the part of the page inside a rectangle
 * of the view (nothing is written when they do not meet). 0; -1 null
 * handle or no page image. */
VELINDLL_EXPORT int VelinDllPageToPNG(viewer_session *session, const char *path);
VELINDLL_EXPORT int VelinDllHandleSnap(viewer_session *session, int x0, int y0, int x1, int y1, const char *path);

/* Placement cursors from a picture file, at width x height, or scaled by
 * target / image resolution (image resolution 0: the picture's own); the
 * luminance inverted when invert is set. Null when the picture cannot be
 * read. The handle may be null; otherwise the icon's size becomes the size
 * of the seal boxes the handle makes. */
VELINDLL_EXPORT viewer_icon *VelinDllCreateIcon(viewer_session *session, const char *path, int width, int height,
	int unused, int invert);
VELINDLL_EXPORT viewer_icon *VelinDllCreateIconByDPI(viewer_session *session, const char *path, int image_resolution,
	int target_resolution, int unused, int invert);

#ifdef __cplusplus
}
#endif

#endif
