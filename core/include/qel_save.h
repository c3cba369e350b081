/* What our own programs ask of a document save, and why an open or a save
 * failed, through either document library (qel_core.h, qel_viewer.h); each
 * cause has its words in the libraries. */
#ifndef QEL_SAVE_H
#define QEL_SAVE_H

enum
{
	QEL_SAVE_INCREMENTAL = 1, /* a PDF appends to its file rather than being written anew */
	/* The target is the document's own file: the save is refused unless the
	 * file at the path is the one opened. */
	QEL_SAVE_IN_PLACE = 2,
};

typedef enum qel_failure_cause
{
	QEL_SAVE_NOT_SAVEABLE = -1,  /* no document, or a kind that is not saved */
	QEL_SAVED = 0,               /* nothing failed */
	QEL_SAVE_FAILED = 1,         /* no cause more particular */
	QEL_SAVE_SOURCE_CHANGED = 2, /* another program changed the file since it was opened */
	QEL_SAVE_READ_ERROR = 3,     /* reading the file failed */
	QEL_SAVE_WRITE_ERROR = 4,    /* writing the new file failed */
	QEL_SAVE_SYNC_ERROR = 5,     /* the disk did not confirm the new file */
	QEL_SAVE_DISK_FULL = 6,
	QEL_SAVE_TOO_LARGE = 7, /* larger than the file system or a limit allows */
	QEL_SAVE_READ_ONLY_FOLDER = 8,
	QEL_SAVE_READ_ONLY_FILE = 9,
	QEL_SAVE_NO_FOLDER = 10,
	QEL_SAVE_LINK = 11,         /* the target is a symbolic link */
	QEL_SAVE_NOT_A_FILE = 12,   /* the target is a folder, a device, ... */
	QEL_SAVE_MOUNTED = 13,      /* the target is mounted over and cannot be replaced */
	QEL_SAVE_BUSY = 14,         /* another save of the file did not end */
	QEL_SAVE_PATH = 15,         /* the path is too long or names no file */
	QEL_SAVE_SIGNER = 16,       /* a signature waiting for the save was not made */
	QEL_SAVE_SEAL_CHECK = 17,   /* the file written did not hold every seal as it must */
	QEL_SAVE_SIGNED_WHOLE = 18, /* written anew, a signed document would break its seals */
	QEL_SAVE_DAMAGED = 19,      /* the file written does not read as the document was opened */
	QEL_OPEN_FAILED = 20,       /* no cause more particular: missing, or no document that is read */
	/* An OFD package that other ZIP readers would read otherwise: refused. */
	QEL_OPEN_READS_TWO_WAYS = 21,
} qel_failure_cause;

#endif
