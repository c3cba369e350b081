/* Replacing a file only by a complete one: write a temporary file beside the
 * target, then rename it over the target. The temporary name is random and
 * created exclusively, never followed through a link. */
#ifndef QEL_REPLACE_FILE_H
#define QEL_REPLACE_FILE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* count (at most 16) random letters and digits into out, and a NUL: a
 * part of a file name nobody guesses. 0, or -1 without random bytes. */
int random_name_letters(char *out, int count);

/* Creates an empty file "<dir>/.<name>.XXXXXX" beside target, with the mode a
 * new file would get (or the target's own mode), and writes its path into
 * temp. 0 on success, -1 otherwise (also when target is a symbolic link). */
int create_temp_beside(const char *target, char *temp, size_t capacity);

/* Renames temp over target and syncs the folder, so that the new name
 * outlives a crash; on failure removes temp. 0 on success, -1 otherwise
 * (the target is then as it was). */
int replace_with_temp(const char *temp, const char *target);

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
