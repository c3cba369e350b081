/* Accelerator files: "<folder>/<absolute document path, '/', ':' and '\'
 * made '%'>.accel". The folder is TEMP, else TMP, else /var/tmp (/tmp when
 * that is no folder), but only when this user owns it and nobody else may
 * write to it; otherwise this user's private folder. Files of other users
 * are never read or removed, and files are written only whole. */
#ifndef QEL_VIEWER_ACCEL_H
#define QEL_VIEWER_ACCEL_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 with the accelerator name of the UTF-8 document path, 0 when none can
 * be made (no usable folder, or a name of 4,096 bytes or more). */
int viewer_accel_name(const char *path, char *name, size_t capacity);

/* 1 with the name of an accelerator file to open the document with: this
 * user's regular file, newer than the document. One that is not newer is
 * removed. */
int viewer_accel_for_open(const char *path, char *name, size_t capacity);

/* This user's private folder for accelerator files, made when missing:
 * 0, or -1 when there is none. */
int viewer_private_folder(char *folder, size_t capacity);

#ifdef __cplusplus
}
#endif

#endif
