/* The one way a document is saved, whatever its kind: the target locked,
 * the file checked, the kind's copy written into a new file beside the
 * target, that file put in place and the handle moved onto it. */
#include "core_file_output.h"
#include "core_kind.h"
#include "core_source.h"
#include "platform/files/save_target.h"

#include <errno.h>
#include <string.h>

/* The failure noted first stands. */
static int fail(core_document *doc, int cause, int error)
{
	if (!doc->failure.cause)
	{
		doc->failure.cause = cause;
		doc->failure.error = error;
	}
	return -2;
}

static int target_cause(save_target_failure failure, int error)
{
	switch (failure)
	{
	case SAVE_TARGET_NAME: return QEL_SAVE_PATH;
	case SAVE_TARGET_FOLDER:
		return error == ENOENT || error == ENOTDIR ? QEL_SAVE_NO_FOLDER
			: error == EACCES || error == EPERM    ? QEL_SAVE_READ_ONLY_FOLDER
												   : QEL_SAVE_FAILED;
	case SAVE_TARGET_LINK: return QEL_SAVE_LINK;
	case SAVE_TARGET_NOT_FILE: return QEL_SAVE_NOT_A_FILE;
	case SAVE_TARGET_READ_ONLY: return QEL_SAVE_READ_ONLY_FILE;
	case SAVE_TARGET_BUSY: return QEL_SAVE_BUSY;
	case SAVE_TARGET_CREATE:
		return error == EACCES || error == EPERM || error == EROFS ? QEL_SAVE_READ_ONLY_FOLDER
																   : core_write_cause(error);
	case SAVE_TARGET_ATTRIBUTES: return core_write_cause(error);
	case SAVE_TARGET_SYNC:
	case SAVE_TARGET_SYNC_FOLDER: return QEL_SAVE_SYNC_ERROR;
	case SAVE_TARGET_RENAME:
		return error == EBUSY || error == EXDEV                   ? QEL_SAVE_MOUNTED
			: error == EACCES || error == EPERM || error == EROFS ? QEL_SAVE_READ_ONLY_FOLDER
																  : core_write_cause(error);
	default: return QEL_SAVE_FAILED;
	}
}

/* The file the document came from must be as it was opened. A save into
 * its own file, or to the path it was opened from, must not find another
 * file there: one put in its place meanwhile would be lost. (A file that is
 * gone is made again.) */
static int source_cause(core_document *doc, const save_target *target, int in_place, int *error)
{
	int cause = core_source_check(doc, error);

	if (cause != QEL_SAVED || !doc->source.known || !target->exists ||
		(target->last.st_dev == doc->source.device && target->last.st_ino == doc->source.inode))
		return cause;
	if (in_place || core_source_path_is(doc, target->last.st_dev, target->last.st_ino) == 1)
		return QEL_SAVE_SOURCE_CHANGED;
	return QEL_SAVED;
}

int core_document_save(core_document *doc, const char *path, int flags)
{
	const core_kind *kind = doc->doc && doc->kind && doc->kind->write ? doc->kind : NULL;
	fz_context *ctx = doc->ctx;
	core_failure *failure = &doc->failure;
	save_target_failure step;
	save_target target;
	fz_document *volatile saved = NULL;
	int error = 0;

	memset(failure, 0, sizeof *failure);
	if (!kind)
		return -1;
	if (!path || !*path || strlen(path) >= sizeof doc->path)
		return fail(doc, QEL_SAVE_PATH, ENAMETOOLONG);
	step = save_target_open(&target, path);
	if (step != SAVE_TARGET_OK)
		return fail(doc, target_cause(step, target.error), target.error);
	failure->cause = source_cause(doc, &target, flags & QEL_SAVE_IN_PLACE, &failure->error);
	if (failure->cause != QEL_SAVED)
	{
		save_target_abandon(&target);
		return -2;
	}

	core_watch_failures(ctx, failure);
	fz_try(ctx)
	{
		saved = kind->write(doc, target.file, flags & QEL_SAVE_INCREMENTAL);
		/* The copy read the file while it was written: it must not have
		 * changed meanwhile, and no read may have failed unseen. */
		if (!failure->cause)
			failure->cause = core_source_check(doc, &failure->error);
		if (failure->cause)
			fz_throw(ctx, FZ_ERROR_GENERIC, "save failed below");
	}
	fz_always(ctx)
		core_watch_failures(ctx, NULL);
	fz_catch(ctx)
	{
		fz_drop_document(ctx, saved);
		save_target_abandon(&target);
		return fail(doc, QEL_SAVE_FAILED, 0);
	}

	step = save_target_commit(&target);
	error = target.error;
	if (step != SAVE_TARGET_OK && step != SAVE_TARGET_SYNC_FOLDER)
	{
		fz_drop_document(ctx, saved);
		return fail(doc, target_cause(step, error), error);
	}
	core_document_adopt(doc, saved, path);
	return step == SAVE_TARGET_OK ? 0 : fail(doc, target_cause(step, error), error);
}
