/* Links that leave the document. Opening a clicked link is the host's job,
 * but only for what cannot run anything: web and mail addresses, and
 * file:// addresses of plain files (regular, not executable, not a desktop
 * entry, which a desktop would launch). Everything else goes to the
 * message hook. */
#include "viewer_session.h"
#include "platform/textconv/hex_digit.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

enum
{
	DESKTOP_ENTRY_PROBE = 4096
};

static const char *const opened_schemes[] = { "http:", "https:", "mailto:" };
static const char file_scheme[] = "file://";
static const char desktop_suffix[] = ".desktop";
static const char desktop_group[] = "[Desktop Entry]";

static int starts_with(const char *text, const char *prefix)
{
	return !strncmp(text, prefix, strlen(prefix));
}

/* The folder of the document (absolute, UTF-8): its path's folder, taken
 * from the current folder only when the path is relative. */
static int document_folder(const viewer_state *app, char *out, size_t size)
{
	const char *path = app->doc_path ? app->doc_path : "";
	const char *slash = strrchr(path, '/');
	int length = slash ? (int)(slash - path) : 0;
	char cwd[VIEWER_PATH_SIZE];

	if (path[0] == '/')
		return snprintf(out, size, "%.*s", length, path) < (int)size;
	if (!getcwd(cwd, sizeof cwd))
		return 0;
	return snprintf(out, size, "%s/%.*s", cwd, length, path) < (int)size;
}

/* The file path a file:// address names, its escapes decoded and without
 * query or fragment; 0 when it has none or is malformed. */
static int file_path(const char *uri, char *out, size_t size)
{
	const char *p = uri + strlen(file_scheme);
	size_t n = 0;

	if (*p != '/')
		return 0;
	for (; *p && *p != '?' && *p != '#'; p++)
	{
		int c = (unsigned char)*p;

		if (c == '%')
		{
			int high = hex_digit_value(p[1]), low = high < 0 ? -1 : hex_digit_value(p[2]);

			if (low < 0 || (high == 0 && low == 0))
				return 0;
			c = high << 4 | low;
			p += 2;
		}
		if (n + 1 >= size)
			return 0;
		out[n++] = (char)c;
	}
	out[n] = 0;
	return 1;
}

static int has_desktop_suffix(const char *path)
{
	size_t length = strlen(path), suffix = strlen(desktop_suffix);

	return length >= suffix && !strcasecmp(path + length - suffix, desktop_suffix);
}

/* A desktop entry by its name, its target's name or its group header at
 * the start of a line near the top. */
static int desktop_entry(const char *path)
{
	char target[PATH_MAX], head[DESKTOP_ENTRY_PROBE + 1];
	ssize_t got = 0;
	int fd, i;

	if (has_desktop_suffix(path) || (realpath(path, target) && has_desktop_suffix(target)))
		return 1;
	fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
	if (fd < 0)
		return 1;
	got = read(fd, head, DESKTOP_ENTRY_PROBE);
	close(fd);
	if (got < 0)
		return 1;
	head[got] = 0;
	for (i = 0; i < got; i++)
		if ((i == 0 || head[i - 1] == '\n') && starts_with(head + i, desktop_group))
			return 1;
	return 0;
}

static int plain_file(const char *path)
{
	struct stat st;

	if (stat(path, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)))
		return 0;
	return !desktop_entry(path);
}

static int may_open(const char *uri)
{
	char path[VIEWER_PATH_SIZE];
	size_t i;

	for (i = 0; i < sizeof opened_schemes / sizeof opened_schemes[0]; i++)
		if (starts_with(uri, opened_schemes[i]))
			return 1;
	return starts_with(uri, file_scheme) && file_path(uri, path, sizeof path) && plain_file(path);
}

/* "." and ".." segments of the path before a query or fragment cleaned out. */
static void clean_path(char *path)
{
	size_t length = strcspn(path, "?#"), tail = strlen(path + length), cleaned;
	char end = path[length];

	path[length] = 0;
	fz_cleanname(path);
	cleaned = strlen(path);
	path[length] = end;
	memmove(path + cleaned, path + length, tail + 1);
}

void viewer_goto_uri(viewer_state *app, const char *uri)
{
	char rewritten[VIEWER_PATH_SIZE], folder[VIEWER_PATH_SIZE];

	if (!uri)
		return;
	if (starts_with(uri, file_scheme))
	{
		const char *rest = uri + strlen(file_scheme);
		int length;

		/* A relative file address is taken from the document's folder. */
		if (*rest != '/')
			length = document_folder(app, folder, sizeof folder)
				? snprintf(rewritten, sizeof rewritten, "%s%s/%s", file_scheme, folder, rest)
				: -1;
		else
			length = snprintf(rewritten, sizeof rewritten, "%s", uri);
		if (length < 0 || length >= (int)sizeof rewritten)
		{
			viewer_warn(app, "The link %s is not opened. (Not supported by app)", uri);
			return;
		}
		clean_path(rewritten + strlen(file_scheme));
		uri = rewritten;
	}
	if (may_open(uri))
		viewer_window_open_uri(app->session, uri);
	else
		viewer_warn(app, "The link %s is not opened. (Not supported by app)", uri);
}
