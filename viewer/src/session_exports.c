/* Handle life cycle: Init, Exit, Open, Close. */
#include "viewer/include/VelinDLL.h"
#include "core/document/core_document.h"
#include "viewer_session.h"
#include "platform/textconv/textconv.h"

#include <stdlib.h>

enum
{
	HANDLE_RESOLUTION = 96
};

VELINDLL_EXPORT viewer_session *VelinDllInit(const char *application_name)
{
	/* calloc leaves every field of the session and its state zero until viewer_init fills them. */
	viewer_session *session = calloc(1, sizeof *session);
	fz_context *ctx;

	if (!session)
		return NULL;
	ctx = core_new_context();
	/* When no context can be made, the half-built session is freed and NULL is returned. */
	if (!ctx)
	{
		free(session);
		return NULL;
	}
	session->ctx = ctx;
	/* The state shares the session's context. VelinDllExit closes the state before it drops that
	   context. */
	session->state.ctx = ctx;
	viewer_route_library_messages(&session->state);
	session->resolution = HANDLE_RESOLUTION;
	viewer_init(ctx, &session->state, session);
	/* Default and current resolution both start at 96, the value the 'z' key returns to. */
	session->state.default_resolution = session->state.resolution = (float)session->resolution;
	viewer_write_file_associations(application_name);
	return session;
}

VELINDLL_EXPORT int VelinDllExit(viewer_session **address)
{
	viewer_session *session;
	fz_context *ctx;

	if (!address || !*address)
		return -1;
	session = *address;
	ctx = session->ctx;
	/* Closing runs while the context still exists; the context goes next and the session memory
	   last. */
	viewer_close(&session->state);
	core_drop_context(ctx);
	free(session);
	*address = NULL;
	return 0;
}

VELINDLL_EXPORT int VelinDllOpen(viewer_session *session, const viewer_host *view, const char *path)
{
	char *utf8;

	if (!session)
		return 0;
	viewer_window_bind(session, view);
	/* Any open document is closed first. A NULL path, or one that fails to convert, leaves nothing
	   open and page_count at 0. */
	viewer_close(&session->state);
	utf8 = path ? ansi_to_utf8(path) : NULL;
	if (utf8)
		viewer_open(&session->state, utf8, 0);
	else
		session->state.page_count = 0;
	free(utf8);
	return 0;
}

VELINDLL_EXPORT int VelinDllClose(viewer_session *session)
{
	if (!session)
		return 0;
	/* Unlike the other exports, Open and Close give 0 even without a handle. */
	viewer_window_set_title(session, "无标题");
	viewer_close(&session->state);
	return 0;
}
