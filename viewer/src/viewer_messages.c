/*
 * Formats warnings into the app's message buffer and routes the library's warnings and errors
 * there; each new message replaces the last.
 */
#include "viewer_state.h"

#include <stdarg.h>

void viewer_warn(viewer_state *app, const char *format, ...)
{
	va_list args;

	va_start(args, format);
	/* A message longer than the buffer is truncated. */
	fz_vsnprintf(app->message, sizeof app->message, format, args);
	va_end(args);
}

static void library_message(void *user, const char *message)
{
	viewer_warn(user, "%s", message);
}

void viewer_route_library_messages(viewer_state *app)
{
	fz_set_warning_callback(app->ctx, library_message, app);
	fz_set_error_callback(app->ctx, library_message, app);
}
