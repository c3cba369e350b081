/* The per-user settings store that stands in for the current user's registry:
 * an INI file "$XDG_CONFIG_HOME/qel/settings.ini" (the setting
 * QEL_SETTINGS_FILE names another), mode 0600, rewritten through a temporary
 * file and a rename. A key path such as "Software\\Classes\\.pdf" is a group;
 * names and values are UTF-8 text. Usable from C and C++. */
#ifndef QEL_SETTINGS_STORE_H
#define QEL_SETTINGS_STORE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Copies the value into buffer (NUL-terminated). Returns its length, or -1
 * when the value is missing, longer than capacity - 1, or the store cannot
 * be read. */
int settings_read_string(const char *key_path, const char *name, char *buffer, size_t capacity);

/* Sets the value (creating the group); 0 on success, -1 otherwise. The
 * file is not written when it holds that value already. */
int settings_write_string(const char *key_path, const char *name, const char *value);

typedef struct settings_value
{
	const char *key_path;
	const char *name;
	const char *value;
} settings_value;

/* Sets every value in one update of the file, which is written only when
 * one of them changed; 0 on success, -1 otherwise (nothing is written). */
int settings_write_values(const settings_value *values, size_t count);

/* Removes the value; 0 when it is gone afterwards, -1 otherwise. */
int settings_delete_value(const char *key_path, const char *name);

#ifdef __cplusplus
}
#endif

#endif
