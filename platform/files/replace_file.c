#include "replace_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

enum { RANDOM_CHARS = 6, ATTEMPTS = 100 };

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

int replace_with_temp(const char *temp, const char *target)
{
	struct stat target_stat;

	if (lstat(target, &target_stat) == 0 && !S_ISREG(target_stat.st_mode))
	{
		unlink(temp);
		return -1;
	}
	if (rename(temp, target) != 0)
	{
		unlink(temp);
		return -1;
	}
	return 0;
}
