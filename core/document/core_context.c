/*
 * Creates the core's MuPDF contexts, each carrying a zeroed core_context_data as its user context.
 * Every setter and getter checks for that data, so a context made elsewhere only reads as null.
 * The failure pointer is set around an open or a save, and note fills it once. core_drop_context
 * frees the data before the context itself.
 */
#include "core_context.h"

/* What hangs on the context as its user pointer. */
typedef struct core_context_data
{
	ofd_seal_image_fn ofd_seal_image;
	core_failure *failure;
} core_context_data;

/* Swallows MuPDF's warnings and errors. */
static void drop_message(void *user, const char *message)
{
	(void)user;
	(void)message;
}

fz_context *core_new_context(void)
{
	fz_context *ctx = fz_new_context(NULL, NULL, CORE_STORE_LIMIT);

	if (!ctx)
		return NULL;
	fz_set_warning_callback(ctx, drop_message, NULL);
	fz_set_error_callback(ctx, drop_message, NULL);
	fz_try(ctx)
		fz_set_user_context(ctx, fz_malloc_struct(ctx, core_context_data));
	fz_catch(ctx)
	{
		fz_drop_context(ctx);
		return NULL;
	}
	return ctx;
}

void core_drop_context(fz_context *ctx)
{
	if (!ctx)
		return;
	fz_free(ctx, fz_user_context(ctx));
	fz_drop_context(ctx);
}

void core_set_ofd_seal_image(fz_context *ctx, ofd_seal_image_fn hook)
{
	core_context_data *data = fz_user_context(ctx);

	if (data)
		data->ofd_seal_image = hook;
}

ofd_seal_image_fn core_ofd_seal_image(fz_context *ctx)
{
	core_context_data *data = fz_user_context(ctx);

	return data ? data->ofd_seal_image : NULL;
}

void core_watch_failures(fz_context *ctx, core_failure *failure)
{
	core_context_data *data = fz_user_context(ctx);

	if (data)
		data->failure = failure;
}

static void note(fz_context *ctx, int cause, int error, const char *detail)
{
	core_context_data *data = fz_user_context(ctx);

	/* The first failure wins. A nonzero cause blocks later notes, which is why the caller must
	   zero the record before watching. */
	if (data && data->failure && !data->failure->cause)
	{
		data->failure->cause = cause;
		data->failure->error = error;
		data->failure->detail = detail;
	}
}

void core_note_failure(fz_context *ctx, int cause, int error)
{
	note(ctx, cause, error, NULL);
}

void core_note_failure_detail(fz_context *ctx, int cause, const char *detail)
{
	note(ctx, cause, 0, detail);
}
