/* Putting a document's new file in place of its target. The target (or,
 * for a file that does not exist yet, its folder) is locked against our
 * other saves from before the write until after the replace. The new file
 * is made in the target's folder without a name where the file system
 * allows (a crash then leaves nothing), else under a name no person picks;
 * it takes the target's owner and group where permitted, its mode and its
 * extended attributes, and never wider permissions. It is synced, named,
 * renamed over the target, and the folder is synced. */
#ifndef QEL_SAVE_TARGET_H
#define QEL_SAVE_TARGET_H

#include <limits.h>
#include <stddef.h>
#include <sys/stat.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What stopped a save target; error holds the system's reason where one
 * was given. */
typedef enum save_target_failure
{
	SAVE_TARGET_OK = 0,
	SAVE_TARGET_NAME,        /* the path names no file of a folder */
	SAVE_TARGET_FOLDER,      /* the folder does not open */
	SAVE_TARGET_LINK,        /* the target is a symbolic link */
	SAVE_TARGET_NOT_FILE,    /* the target is there but no regular file */
	SAVE_TARGET_READ_ONLY,   /* the target may not be written (or read) */
	SAVE_TARGET_BUSY,        /* another save of it kept its lock too long */
	SAVE_TARGET_CREATE,      /* the new file cannot be made */
	SAVE_TARGET_ATTRIBUTES,  /* the target's attributes cannot be given to it */
	SAVE_TARGET_SYNC,        /* the new file cannot be synced */
	SAVE_TARGET_RENAME,      /* the new file cannot be put in place */
	SAVE_TARGET_SYNC_FOLDER, /* the folder cannot be synced: the target is replaced all the same */
} save_target_failure;

typedef struct save_target
{
	const char *path; /* as given; the caller keeps it */
	int folder;
	char name[NAME_MAX + 1];
	int lock;                /* the target, or the folder for a new file; locked */
	int exists;              /* the target existed when it was locked */
	struct stat last;        /* its status then */
	int file;                /* the new file, open for reading and writing */
	char temp[NAME_MAX + 1]; /* its name in the folder once it has one */
	int error;               /* the system's reason for the last failure */
} save_target;

/* Locks the target at path (UTF-8) and makes the new file, empty: t->file.
 * Files an interrupted save of the target left are removed first. On
 * failure nothing stays open or made. */
save_target_failure save_target_open(save_target *t, const char *path);

/* Syncs the new file, renames it over the target and syncs the folder; then
 * lets go of everything. On any failure before the rename the new file is
 * removed and the target is as it was. */
save_target_failure save_target_commit(save_target *t);

/* Removes the new file and lets go of everything. */
void save_target_abandon(save_target *t);

/* What a test may watch: each step of a save's replacement as it is taken,
 * "sync" (the new file, by its descriptor's path), "rename" (the target) and
 * "sync folder" (the folder). Null stops the watching. */
typedef void (*save_step_fn)(void *user, const char *step, const char *path);
void save_target_watch(save_step_fn fn, void *user);

#ifdef __cplusplus
}
#endif

#endif
