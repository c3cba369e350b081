/* Replacing a file only by a complete one: write a temporary file beside the
 * target, then rename it over the target. The temporary name is random and
 * created exclusively, never followed through a link. */
#ifndef QEL_REPLACE_FILE_H
#define QEL_REPLACE_FILE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Creates an empty file "<dir>/.<name>.XXXXXX" beside target, with the mode a
 * new file would get (or the target's own mode), and writes its path into
 * temp. 0 on success, -1 otherwise (also when target is a symbolic link). */
int create_temp_beside(const char *target, char *temp, size_t capacity);

/* Renames temp over target and syncs the folder, so that the new name
 * outlives a crash; on failure removes temp. 0 on success, -1 otherwise
 * (the target is then as it was). */
int replace_with_temp(const char *temp, const char *target);

/* For a document save, which may write for long: create_temp_beside after
 * removing what interrupted saves of target left beside it (files of the
 * temporary pattern exactly, regular, of this user, held by no writer,
 * unchanged for a minute). Returns a descriptor open on the temporary file
 * that holds an exclusive lock on it until it is closed, so that another
 * save's clean-up leaves it alone; -1 on failure. */
int create_locked_temp_beside(const char *target, char *temp, size_t capacity);

/* Puts a temporary file of create_locked_temp_beside in place: syncs it
 * through fd, renames it over target and syncs the folder (replace_with_temp),
 * and closes fd. On failure temp is removed and target is as it was. 0 on
 * success, -1 otherwise. */
int replace_with_synced_temp(int fd, const char *temp, const char *target);

/* What a test may watch: each step of a replacement as it is taken,
 * "sync" (the temporary file's path), "rename" (the target's) and
 * "sync folder" (the folder's). Null stops the watching. */
typedef void (*replace_step_fn)(void *user, const char *step, const char *path);
void replace_file_watch(replace_step_fn fn, void *user);

enum write_file_flags
{
	WRITE_FILE_REPLACE = 0,
	/* Put the file in place only when no file has the name yet (EEXIST
	 * otherwise): the first of two writers wins and nobody sees half a file. */
	WRITE_FILE_NEW_ONLY = 1
};

/* The whole of a file written at once: length bytes go to a temporary file
 * beside target (create_temp_beside), are synced, and the file is renamed
 * over target (or linked to it, WRITE_FILE_NEW_ONLY). mode: its permission
 * bits, or -1 for the target's own (0666 less the umask for a new file).
 * 0 on success, else an errno value; the target is then as it was and no
 * temporary file stays. */
int write_file_atomically(const char *target, const void *bytes, size_t length, int mode, int flags);

#ifdef __cplusplus
}
#endif

#endif
