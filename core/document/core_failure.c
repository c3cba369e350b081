/* The words of what stopped the last open or save of a document. */
#include "core_document.h"

#include <stdio.h>
#include <string.h>

/* Each cause gets one fixed sentence; a cause not listed here, QEL_SAVE_FAILED among them, gets
   the default words about a save. */
static const char *cause_words(int cause)
{
	switch (cause)
	{
	case QEL_SAVE_SOURCE_CHANGED: return "the file was changed by another program since it was opened: open it again";
	case QEL_SAVE_READ_ERROR: return "the file could not be read";
	case QEL_SAVE_WRITE_ERROR: return "the new file could not be written";
	case QEL_SAVE_SYNC_ERROR: return "the disk did not confirm the new file";
	case QEL_SAVE_DISK_FULL: return "the disk is full";
	case QEL_SAVE_TOO_LARGE: return "the file is larger than the disk or the system allows";
	case QEL_SAVE_READ_ONLY_FOLDER: return "the folder is read-only";
	case QEL_SAVE_READ_ONLY_FILE: return "the file is read-only";
	case QEL_SAVE_NO_FOLDER: return "the folder does not exist";
	case QEL_SAVE_LINK: return "a link is not saved through: save to the file itself";
	case QEL_SAVE_NOT_A_FILE: return "the path names a folder or a device, not a file";
	case QEL_SAVE_MOUNTED: return "the file is mounted over and cannot be replaced: save it under another name";
	case QEL_SAVE_BUSY: return "another save of the file did not end: try again";
	case QEL_SAVE_PATH: return "the path is too long or names no file";
	case QEL_SAVE_SIGNER: return "the key did not sign";
	case QEL_SAVE_SEAL_CHECK: return "the file written did not hold every seal as made";
	case QEL_SAVE_SIGNED_WHOLE:
		return "a signed document is saved only by adding to it: written anew, its seals would break";
	case QEL_SAVE_DAMAGED: return "the document is damaged: written out it would not read as it was opened";
	case QEL_OPEN_FAILED:
		return "the file could not be opened as a document: it is missing, damaged, or of a kind that is not read";
	case QEL_OPEN_READS_TWO_WAYS: return "the package is refused: it can be read in more than one way";
	default: return "the file could not be saved";
	}
}

int core_document_failure(const core_document *doc, char *text, size_t size)
{
	const core_failure *failure = &doc->failure;
	/* The system's error text is added only for read, write, sync and generic failures, and only
	   when an errno was noted with them; the other causes say everything in their own words. */
	int with_reason = failure->error &&
		(failure->cause == QEL_SAVE_READ_ERROR || failure->cause == QEL_SAVE_WRITE_ERROR ||
			failure->cause == QEL_SAVE_SYNC_ERROR || failure->cause == QEL_SAVE_FAILED);

	/* Without a buffer the call still answers with the cause, so a caller can ask for the code
	   alone. */
	if (!text || size == 0)
		return failure->cause;
	/* A detail text wins over the errno text, and snprintf cuts either to size bytes with the NUL;
	   a write error with ENOSPC and no detail reads "the new file could not be written: " and then
	   strerror's text. */
	if (!failure->cause)
		text[0] = 0;
	else if (failure->detail)
		snprintf(text, size, "%s (%s)", cause_words(failure->cause), failure->detail);
	else if (with_reason)
		snprintf(text, size, "%s: %s", cause_words(failure->cause), strerror(failure->error));
	else
		snprintf(text, size, "%s", cause_words(failure->cause));
	/* The cause is returned on every path, zero when the last open or save succeeded. */
	return failure->cause;
}
