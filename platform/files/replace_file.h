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

/* Renames temp over target; on failure removes temp. 0 on success, -1 otherwise. */
int replace_with_temp(const char *temp, const char *target);

#ifdef __cplusplus
}
#endif

#endif
