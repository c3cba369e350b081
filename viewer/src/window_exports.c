/* The window: drawing, input, page snapshots and placement icons. */
#include "viewer/include/VelinDLL.h"
#include "viewer_canvas.h"
#include "viewer_snapshot.h"
#include "core/document/core_context.h"
#include "platform/textconv/textconv.h"

#include <stdlib.h>

enum
{
	SIZE_MINIMISED = 1,
	SIZE_MAXIMISED = 2,
	VK_BASE = 256,
};

/* -1 for a null session, otherwise viewer_render's own result. */
VELINDLL_EXPORT int VelinDllRender(viewer_session *session, viewer_canvas *canvas, int print_mode)
{
	return session ? viewer_render(session, canvas, print_mode) : -1;
}

VELINDLL_EXPORT int VelinDllRenderSize(viewer_session *session, int *width, int *height)
{
	/* Error codes: -1 no session, -2 a null output pointer, -3 no page image yet; the size is
	   written only on 0. */
	if (!session)
		return -1;
	if (!width || !height)
		return -2;
	if (!session->state.image)
		return -3;
	*width = session->state.image_w;
	*height = session->state.image_h;
	return 0;
}

VELINDLL_EXPORT int VelinDllPostRender(viewer_session *session)
{
	if (session)
		viewer_post_render(&session->state);
	return 0;
}

/* Drops the just-copied mark and repaints so that it disappears; with no mark set it neither
   changes nor repaints anything. */
static void clear_just_copied(viewer_session *session)
{
	if (session->just_copied)
	{
		session->just_copied = 0;
		viewer_window_repaint(session);
	}
}

/* Maps a host virtual key, offset by VK_BASE so it cannot collide with character codes, to the
   engine's key letter; every other value passes through unchanged. Example: 256 + 0x25 (Left) =
   293 becomes 'h'. */
int viewer_translate_key(int key)
{
	static const struct
	{
		int virtual_key;
		int key;
	} table[] = {
		{ VK_BASE + 0x1B, 27 },  /* Esc */
		{ VK_BASE + 0x21, ',' }, /* Page Up */
		{ VK_BASE + 0x22, '.' }, /* Page Down */
		{ VK_BASE + 0x25, 'h' }, /* Left */
		{ VK_BASE + 0x26, 'k' }, /* Up */
		{ VK_BASE + 0x27, 'l' }, /* Right */
		{ VK_BASE + 0x28, 'j' }, /* Down */
	};
	size_t i;

	for (i = 0; i < sizeof table / sizeof table[0]; i++)
		if (table[i].virtual_key == key)
			return table[i].key;
	return key;
}

VELINDLL_EXPORT int VelinDllHandleKey(viewer_session *session, int key)
{
	if (!session)
		return -1;
	/* Any key cancels a pending presentation timer, so VelinDllHandleTimer ignores that timer when
	   it later fires. */
	session->timer_pending = 0;
	/* During a capture, keys are refused with -2 and never reach the engine. */
	if (viewer_window_has_capture(session))
		return -2;
	clear_just_copied(session);
	viewer_on_key(&session->state, viewer_translate_key(key));
	viewer_window_repaint(session);
	return 0;
}

VELINDLL_EXPORT int VelinDllHandleMouse(viewer_session *session, int x, int y, int button, int state)
{
	if (!session)
		return -1;
	session->last_mouse_x = x;
	session->last_mouse_y = y;
	/* A non-zero state (1 press, -1 release, per the checks below) cancels the timer and the copy
	   mark; plain motion (0) keeps both. */
	if (state)
	{
		session->timer_pending = 0;
		clear_just_copied(session);
	}
	/* Capture on press keeps mouse events coming to this window through a drag; release on -1 ends
	   it. */
	if (session->has_view && state == 1 && session->view.set_capture)
		session->view.set_capture(session->view.user);
	if (session->has_view && state == -1 && session->view.release_capture)
		session->view.release_capture(session->view.user);
	viewer_on_mouse(&session->state, x, y, button, viewer_window_modifiers(session), state);
	return 0;
}

VELINDLL_EXPORT int VelinDllHandleMouseWheel(viewer_session *session, int button, int state)
{
	if (!session)
		return -1;
	/* The wheel carries no position, so the last one recorded by VelinDllHandleMouse is reused. */
	return VelinDllHandleMouse(session, session->last_mouse_x, session->last_mouse_y, button, state);
}

/* The display time of a page in presentation mode ran out: the engine
 * gets the key "l" (the page image moves left by a tenth of its width). */
VELINDLL_EXPORT int VelinDllHandleTimer(viewer_session *session, int timer_id)
{
	if (!session)
		return -1;
	/* Stale timers are ignored: another id, a timer cancelled by input, or presentation mode
	   turned off. */
	if (timer_id != VIEWER_TIMER_ID || !session->timer_pending || !session->state.presentation)
		return 0;
	session->timer_pending = 0;
	/* During a capture the page does not advance, but the timer is still consumed. */
	if (!viewer_window_has_capture(session))
	{
		clear_just_copied(session);
		viewer_on_key(&session->state, 'l');
		viewer_window_repaint(session);
	}
	/* A motion event (state 0) at the last known position is sent in either case. */
	viewer_on_mouse(&session->state, session->last_mouse_x, session->last_mouse_y, 0, viewer_window_modifiers(session),
		0);
	return 0;
}

VELINDLL_EXPORT int VelinDllHandleSize(viewer_session *session, int size_type, unsigned int lparam)
{
	if (!session)
		return -1;
	/* Minimising leaves the layout of the last real size untouched. */
	if (size_type == SIZE_MINIMISED)
		return 0;
	if (size_type == SIZE_MAXIMISED)
		session->state.shrink_wrap = 0;
	/* lparam packs the width in the low 16 bits and the height in the next 16; 0x01E00280 gives
	   640 by 480. */
	viewer_on_resize(&session->state, (int)(lparam & 0xFFFF), (int)(lparam >> 16 & 0xFFFF));
	return 0;
}

VELINDLL_EXPORT int VelinDllHandleSizing(viewer_session *session, int edge, void *rect)
{
	(void)session;
	(void)edge;
	(void)rect;
	return 0;
}

VELINDLL_EXPORT void VelinDllIgnoreSetCursor(viewer_session *session, int on)
{
	if (session)
		session->ignore_set_cursor = on;
}

/* Returns -1 without a session or page image, and 0 when no path is given or the UTF-8 conversion
   fails; otherwise it returns viewer_snapshot's result. VelinDllPageToPNG passes a null rect. */
static int snapshot(viewer_session *session, const fz_irect *rect, const char *path)
{
	char *utf8;
	int result;

	if (!session || !session->state.image)
		return -1;
	utf8 = path ? ansi_to_utf8(path) : NULL;
	result = utf8 ? viewer_snapshot(session, rect, utf8) : 0;
	free(utf8);
	return result;
}

VELINDLL_EXPORT int VelinDllPageToPNG(viewer_session *session, const char *path)
{
	return snapshot(session, NULL, path);
}

VELINDLL_EXPORT int VelinDllHandleSnap(viewer_session *session, int x0, int y0, int x1, int y1, const char *path)
{
	fz_irect rect = fz_make_irect(x0, y0, x1, y1);

	return snapshot(session, &rect, path);
}

static viewer_icon *make_icon(viewer_session *session, const char *path, viewer_icon_sizing sizing, int a, int b,
	int invert)
{
	/* Without a session, a temporary context is made and dropped once the icon is built. */
	fz_context *ctx = session ? session->ctx : core_new_context();
	char *utf8 = path ? ansi_to_utf8(path) : NULL;
	viewer_icon *icon = NULL;

	if (ctx && utf8)
		icon = viewer_make_icon(ctx, utf8, sizing, a, b, invert);
	if (!session)
		core_drop_context(ctx);
	free(utf8);
	/* Only icons made for a session record their pixel size in it, together with the has_seal_icon
	   flag. */
	if (icon && session)
	{
		session->has_seal_icon = 1;
		session->seal_icon_w = icon->width;
		session->seal_icon_h = icon->height;
	}
	return icon;
}

VELINDLL_EXPORT viewer_icon *VelinDllCreateIcon(viewer_session *session, const char *path, int width, int height,
	int unused, int invert)
{
	(void)unused;
	return make_icon(session, path, VIEWER_ICON_SIZE, width, height, invert);
}

VELINDLL_EXPORT viewer_icon *VelinDllCreateIconByDPI(viewer_session *session, const char *path, int image_resolution,
	int target_resolution, int unused, int invert)
{
	(void)unused;
	/* The two resolutions travel in place of a size, and VIEWER_ICON_RESOLUTION tells
	   viewer_make_icon how to read them. */
	return make_icon(session, path, VIEWER_ICON_RESOLUTION, image_resolution, target_resolution, invert);
}
