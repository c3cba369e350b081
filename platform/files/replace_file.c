#include "replace_file.h"

#include "close_later.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum
{
	RANDOM_CHARS = 6,
	ATTEMPTS = 100
};

/* A temporary file left this long unchanged and held by nobody is a
 * leftover; a younger one may be a save that has not taken its lock yet. */
enum
{
	LEFTOVER_SECONDS = 60
};

static replace_step_fn step_watcher;
static void *step_user;

void replace_file_watch(replace_step_fn fn, void *user)
{
	step_watcher = fn;
	step_user = user;
}

static void step(const char *name, const char *path)
{
	if (step_watcher)
		step_watcher(step_user, name, path);
}

/* Files from this size on are let go of off the caller's thread. */
enum
{
	LARGE_FILE = 8 << 20
};

static int random_suffix(char out[RANDOM_CHARS + 1])
{
	static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
	unsigned char bytes[RANDOM_CHARS];
	int i;

	if (getrandom(bytes, sizeof bytes, 0) != (ssize_t)sizeof bytes)
		return -1;
	for (i = 0; i < RANDOM_CHARS; i++)
		out[i] = alphabet[bytes[i] % (sizeof alphabet - 1)];
	out[RANDOM_CHARS] = 0;
	return 0;
}

int create_temp_beside(const char *target, char *temp, size_t capacity)
{
	const char *slash = strrchr(target, '/');
	int dir_length = slash ? (int)(slash - target + 1) : 0;
	const char *name = target + dir_length;
	struct stat target_stat;
	int have_target;
	int attempt;

	have_target = lstat(target, &target_stat) == 0;
	if (have_target && !S_ISREG(target_stat.st_mode))
		return -1;

	for (attempt = 0; attempt < ATTEMPTS; attempt++)
	{
		char suffix[RANDOM_CHARS + 1];
		int written;
		int fd;

		if (random_suffix(suffix) != 0)
			return -1;
		written = snprintf(temp, capacity, "%.*s.%s.%s", dir_length, target, name, suffix);
		if (written < 0 || (size_t)written >= capacity)
			return -1;
		fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
		if (fd < 0)
		{
			if (errno == EEXIST)
				continue;
			return -1;
		}
		if (have_target && fchmod(fd, target_stat.st_mode & 07777) != 0)
		{
			close(fd);
			unlink(temp);
			return -1;
		}
		if (close(fd) != 0)
		{
			unlink(temp);
			return -1;
		}
		return 0;
	}
	return -1;
}

/* A replaced file is freed when its last reference goes, which for a large
 * one takes a while; a reference to it, when one can be had, is held
 * across the rename and let go off the caller's thread. -1 for none. */
static int hold_replaced(const char *target)
{
	struct stat st;
	int fd = open(target, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);

	if (fd < 0)
		return -1;
	if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_size < LARGE_FILE)
	{
		close(fd);
		return -1;
	}
	return fd;
}

static int write_all(int fd, const unsigned char *bytes, size_t length)
{
	while (length > 0)
	{
		ssize_t n = write(fd, bytes, length);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return n < 0 ? errno : EIO;
		bytes += n;
		length -= (size_t)n;
	}
	return 0;
}

int write_file_atomically(const char *target, const void *bytes, size_t length, int mode, int flags)
{
	char temp[PATH_MAX];
	int error = 0;
	int fd;

	errno = 0;
	if (create_temp_beside(target, temp, sizeof temp) != 0)
		return errno ? errno : EINVAL;
	fd = open(temp, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
	if (fd < 0)
		error = errno;
	if (!error && mode >= 0 && fchmod(fd, (mode_t)mode) != 0)
		error = errno;
	if (!error)
		error = write_all(fd, bytes, length);
	if (!error && fsync(fd) != 0)
		error = errno;
	if (fd >= 0 && close(fd) != 0 && !error)
		error = errno;
	if (error)
	{
		unlink(temp);
		return error;
	}
	if (flags & WRITE_FILE_NEW_ONLY)
	{
		/* link() never replaces: a taken name fails with EEXIST. */
		error = link(temp, target) != 0 ? errno : 0;
		unlink(temp);
		return error;
	}
	errno = 0;
	if (replace_with_temp(temp, target) != 0)
		return errno ? errno : EINVAL;
	return 0;
}

/* The folder target names, as a path of its own (the current folder for a
 * bare name); null when it does not fit. */
static const char *folder_of(const char *target, char *folder, size_t capacity)
{
	const char *slash = strrchr(target, '/');
	size_t length = slash ? (size_t)(slash - target) : 0;

	if (!slash)
		return ".";
	if (length == 0)
		return "/";
	if (length >= capacity)
		return NULL;
	memcpy(folder, target, length);
	folder[length] = 0;
	return folder;
}

/* A folder that does not sync (some file systems refuse) still has the new
 * name: the replacement stands either way. */
static void sync_folder_of(const char *target)
{
	char buffer[PATH_MAX];
	const char *folder = folder_of(target, buffer, sizeof buffer);
	int fd = folder ? open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;

	if (fd < 0)
		return;
	step("sync folder", folder);
	fsync(fd);
	close(fd);
}

int replace_with_temp(const char *temp, const char *target)
{
	struct stat target_stat;
	int have_target = lstat(target, &target_stat) == 0;
	int replaced;

	if (have_target && !S_ISREG(target_stat.st_mode))
	{
		unlink(temp);
		return -1;
	}
	replaced = have_target && target_stat.st_size >= LARGE_FILE ? hold_replaced(target) : -1;
	step("rename", target);
	if (rename(temp, target) != 0)
	{
		if (replaced >= 0)
			close(replaced);
		unlink(temp);
		return -1;
	}
	if (replaced >= 0)
		close_later(replaced);
	sync_folder_of(target);
	return 0;
}

/* "." name "." and RANDOM_CHARS of the alphabet of random_suffix. */
static int is_temp_of(const char *entry, const char *name)
{
	size_t length = strlen(name);
	const char *suffix = entry + length + 2;
	int i;

	if (entry[0] != '.' || strncmp(entry + 1, name, length) || entry[length + 1] != '.' ||
		strlen(suffix) != RANDOM_CHARS)
		return 0;
	for (i = 0; i < RANDOM_CHARS; i++)
		if (!(suffix[i] >= 'a' && suffix[i] <= 'z') && !(suffix[i] >= 'A' && suffix[i] <= 'Z') &&
			!(suffix[i] >= '0' && suffix[i] <= '9'))
			return 0;
	return 1;
}

/* Opened without following a link or waiting on a FIFO; removed only while
 * its lock is ours and the name still is that file. */
static void remove_if_left_over(int folder, const char *entry)
{
	struct stat opened, named;
	int fd = openat(folder, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

	if (fd < 0)
		return;
	if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == geteuid() &&
		opened.st_mtime <= time(NULL) - LEFTOVER_SECONDS && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
		fstatat(folder, entry, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
		named.st_ino == opened.st_ino)
		unlinkat(folder, entry, 0);
	close(fd);
}

static void remove_leftovers(const char *target)
{
	char buffer[PATH_MAX];
	const char *folder = folder_of(target, buffer, sizeof buffer);
	const char *slash = strrchr(target, '/');
	const char *name = slash ? slash + 1 : target;
	int fd = folder && *name ? open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
	DIR *listing;
	struct dirent *entry;

	if (fd < 0)
		return;
	listing = fdopendir(dup(fd));
	while (listing && (entry = readdir(listing)) != NULL)
		if (is_temp_of(entry->d_name, name))
			remove_if_left_over(fd, entry->d_name);
	if (listing)
		closedir(listing);
	close(fd);
}

int create_locked_temp_beside(const char *target, char *temp, size_t capacity)
{
	int fd;

	remove_leftovers(target);
	if (create_temp_beside(target, temp, capacity) != 0)
		return -1;
	fd = open(temp, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
	if (fd < 0 || flock(fd, LOCK_EX) != 0)
	{
		if (fd >= 0)
			close(fd);
		unlink(temp);
		return -1;
	}
	return fd;
}

int replace_with_synced_temp(int fd, const char *temp, const char *target)
{
	int result = -1;

	step("sync", temp);
	if (fsync(fd) == 0)
		result = replace_with_temp(temp, target);
	else
		unlink(temp);
	close(fd);
	return result;
}
