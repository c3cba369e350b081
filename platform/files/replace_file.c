#include "replace_file.h"

#include "close_later.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

enum
{
	RANDOM_CHARS = 6,
	MOST_RANDOM_CHARS = 16,
	ATTEMPTS = 100
};

/* Files from this size on are let go of off the caller's thread. */
enum
{
	LARGE_FILE = 8 << 20
};

int random_name_letters(char *out, int count)
{
	static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
	unsigned char bytes[MOST_RANDOM_CHARS];
	int i;

	if (count < 0 || count > MOST_RANDOM_CHARS || getrandom(bytes, (size_t)count, 0) != count)
		return -1;
	for (i = 0; i < count; i++)
		out[i] = alphabet[bytes[i] % (sizeof alphabet - 1)];
	out[count] = 0;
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

		if (random_name_letters(suffix, RANDOM_CHARS) != 0)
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
