/*
 * Picks, checks and writes the accelerator files that let a document open faster.
 * viewer_accel_name turns an absolute document path into a single file name inside the folder
 * chosen by accel_folder. viewer_accel_for_open accepts an existing file only when it is this
 * user's regular file and is newer than the document, and it removes a stale one.
 * viewer_save_accel writes to a temporary file beside the target and puts it in place only after
 * the library has saved completely, so a failed save leaves the old file untouched.
 */
#include "viewer_accel.h"
#include "viewer_state.h"
#include "platform/files/replace_file.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int is_folder(const char *path)
{
	struct stat st;

	return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

static int owned_and_closed(const struct stat *st)
{
	/* Owned by the effective user, and neither group nor others may write to it. */
	return st->st_uid == geteuid() && (st->st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

static int accel_folder(char *folder, size_t capacity)
{
	const char *shared = getenv("TEMP");
	struct stat st;

	if (!shared)
		shared = getenv("TMP");
	if (!shared)
		shared = "/var/tmp";
	if (!is_folder(shared))
		shared = "/tmp";
	/* Any failure here, including a name too long for the buffer, falls back to the user's private
	   folder. */
	if (stat(shared, &st) == 0 && S_ISDIR(st.st_mode) && owned_and_closed(&st) && strlen(shared) < capacity)
	{
		strcpy(folder, shared);
		return 0;
	}
	return viewer_private_folder(folder, capacity);
}

/* The path made absolute (not resolved: links stay as named). */
static int absolute_path(const char *path, char *out, size_t capacity)
{
	char cwd[PATH_MAX];
	int written;

	if (path[0] == '/')
		written = snprintf(out, capacity, "%s", path);
	else if (getcwd(cwd, sizeof cwd))
		written = snprintf(out, capacity, "%s/%s", cwd, path);
	else
		return -1;
	/* Output cut short by the capacity counts as failure, never as a shorter path. */
	return written < 0 || (size_t)written >= capacity ? -1 : 0;
}

int viewer_accel_name(const char *path, char *name, size_t capacity)
{
	char folder[VIEWER_PATH_SIZE], absolute[VIEWER_PATH_SIZE], *p;
	int written;

	if (absolute_path(path, absolute, sizeof absolute) != 0 || accel_folder(folder, sizeof folder) != 0)
		return 0;
	/* Separators become '%' so the whole path makes one file name. Example: "/home/u/a.pdf"
	   becomes "%home%u%a.pdf"; skipping the leading '%' then gives "<folder>/home%u%a.pdf.accel". */
	for (p = absolute; *p; p++)
		if (*p == '/' || *p == ':' || *p == '\\')
			*p = '%';
	written = snprintf(name, capacity, "%s/%s.accel", folder, absolute + 1);
	/* The name must also stay below VIEWER_PATH_SIZE, whatever capacity the caller gave. */
	return written > 0 && (size_t)written < capacity && written < VIEWER_PATH_SIZE;
}

static int newer(const struct stat *a, const struct stat *b)
{
	if (a->st_mtim.tv_sec != b->st_mtim.tv_sec)
		return a->st_mtim.tv_sec > b->st_mtim.tv_sec;
	return a->st_mtim.tv_nsec > b->st_mtim.tv_nsec;
}

int viewer_accel_for_open(const char *path, char *name, size_t capacity)
{
	struct stat accel, document;

	/* lstat does not follow a symbolic link, so a link fails the regular-file test below. */
	if (!viewer_accel_name(path, name, capacity) || lstat(name, &accel) != 0)
		return 0;
	if (!S_ISREG(accel.st_mode) || accel.st_uid != geteuid() || stat(path, &document) != 0)
		return 0;
	/* Times are compared by seconds, then by nanoseconds. An equal time counts as stale and the
	   file is removed. */
	if (newer(&accel, &document))
		return 1;
	unlink(name);
	return 0;
}

void viewer_save_accel(viewer_state *app)
{
	fz_context *ctx = app->ctx;
	char name[VIEWER_PATH_SIZE], temp[VIEWER_PATH_SIZE + 16];
	int saved = 0;

	if (!app->core.doc || !app->doc_path || !fz_document_supports_accelerator(ctx, app->core.doc))
		return;
	if (!viewer_accel_name(app->doc_path, name, sizeof name) || create_temp_beside(name, temp, sizeof temp) != 0)
		return;
	fz_var(saved);
	fz_try(ctx)
	{
		fz_save_accelerator(ctx, app->core.doc, temp);
		saved = 1;
	}
	fz_catch(ctx)
		viewer_warn(app, "%s", fz_caught_message(ctx));
	/* The target name only ever receives a completely saved file; a failed save removes its
	   temporary file. */
	if (saved)
		replace_with_temp(temp, name);
	else
		unlink(temp);
}
