/* The open-with entries that every handle writes for the host program,
 * kept in the user's settings store under the registry's key paths, in one
 * update that touches the file only when an entry changed. The command
 * names the latest program that made a handle, and so does the name the
 * entry is shown by: the program that opens the files, never the rendering
 * library's name that the key paths keep. */
#include "viewer_session.h"
#include "platform/settings/settings_store.h"
#include "platform/textconv/textconv.h"

#include <stdio.h>
#include <stdlib.h>

enum
{
	COMMAND_SIZE = 512
};

#define CLASSES "Software\\Classes\\"
#define PROG_ID "MuPDF"
/* The store's name for a key's default (unnamed) value. */
#define DEFAULT_VALUE "@"

void viewer_write_file_associations(const char *application_name)
{
	static const char *const opened_keys[] = { CLASSES ".pdf\\OpenWithProgids", CLASSES ".xps\\OpenWithProgids",
		CLASSES ".epub\\OpenWithProgids", CLASSES ".fb2\\OpenWithProgids" };
	static const char *const supported[] = { ".pdf", ".xps", ".epub" };
	settings_value values[10];
	char command[COMMAND_SIZE];
	char *name = application_name ? ansi_to_utf8(application_name) : NULL;
	size_t i, count = 0;
	int written;

	for (i = 0; i < sizeof opened_keys / sizeof opened_keys[0]; i++)
		values[count++] = (settings_value){ opened_keys[i], PROG_ID, "" };
	for (i = 0; i < sizeof supported / sizeof supported[0]; i++)
		values[count++] = (settings_value){ CLASSES PROG_ID "\\SupportedTypes", supported[i], "" };

	/* A command that would not fit is left as it was rather than cut, and
	 * the name it runs with it. */
	written = name ? snprintf(command, sizeof command, "\"%s\" \"%%1\"", name) : -1;
	if (written > 0 && written < COMMAND_SIZE)
	{
		values[count++] = (settings_value){ CLASSES PROG_ID "\\shell\\open", "FriendlyAppName", name };
		values[count++] = (settings_value){ CLASSES PROG_ID "\\shell\\open\\command", DEFAULT_VALUE, command };
	}
	settings_write_values(values, count);
	free(name);
}
