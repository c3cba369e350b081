/* The open-with entries that every handle writes for the host program,
 * kept in the user's settings store under the registry's key paths. The
 * command names the latest program that made a handle. */
#include "viewer_session.h"
#include "settings_store.h"
#include "textconv.h"

#include <stdio.h>
#include <stdlib.h>

enum { COMMAND_SIZE = 512 };

#define CLASSES "Software\\Classes\\"
#define PROG_ID "MuPDF"
/* The store's name for a key's default (unnamed) value. */
#define DEFAULT_VALUE "@"

void viewer_write_file_associations(const char *application_name)
{
	static const char *const opened[] = { ".pdf", ".xps", ".epub", ".fb2" };
	static const char *const supported[] = { ".pdf", ".xps", ".epub" };
	char key[64], command[COMMAND_SIZE];
	char *name = application_name ? ansi_to_utf8(application_name) : NULL;
	size_t i;
	int written;

	for (i = 0; i < sizeof opened / sizeof opened[0]; i++)
	{
		snprintf(key, sizeof key, CLASSES "%s\\OpenWithProgids", opened[i]);
		settings_write_string(key, PROG_ID, "");
	}
	for (i = 0; i < sizeof supported / sizeof supported[0]; i++)
		settings_write_string(CLASSES PROG_ID "\\SupportedTypes", supported[i], "");
	settings_write_string(CLASSES PROG_ID "\\shell\\open", "FriendlyAppName", PROG_ID);

	/* A command that would not fit is left as it was rather than cut. */
	written = name ? snprintf(command, sizeof command, "\"%s\" \"%%1\"", name) : -1;
	if (written > 0 && written < COMMAND_SIZE)
		settings_write_string(CLASSES PROG_ID "\\shell\\open\\command", DEFAULT_VALUE, command);
	free(name);
}
