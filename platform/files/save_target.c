#define _GNU_SOURCE
#include "save_target.h"

#include "close_later.h"
#include "replace_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

enum
{
	RANDOM_CHARS = 12,
	ATTEMPTS = 100,
	/* Another save of the target is waited for this long. */
	LOCK_WAIT_MS = 30000,
	LOCK_POLL_MS = 20,
	/* A new file left this long unchanged and held by nobody is a leftover;
	 * a younger one may be a save that has not taken its lock yet. */
	LEFTOVER_SECONDS = 60,
	/* A replaced file from this size on is let go of off the caller's
	 * thread: its blocks are freed then. */
	LARGE_FILE = 8 << 20,
};

/* A named new file is "." target ".qel-save." and random letters, or, for a
 * target whose name leaves no room, ".qel-save." and the letters. */
static const char temp_mark[] = ".qel-save.";

static save_step_fn step_watcher;
static void *step_user;

void save_target_watch(save_step_fn fn, void *user)
{
	step_watcher = fn;
	step_user = user;
}

static void step(const char *name, const char *path)
{
	if (step_watcher)
		step_watcher(step_user, name, path);
}

static save_target_failure failed(save_target *t, save_target_failure failure, int error)
{
	t->error = error;
	return failure;
}

static int temp_name(const char *target, char *out, size_t capacity)
{
	char letters[RANDOM_CHARS + 1];
	int written;

	if (random_name_letters(letters, RANDOM_CHARS) != 0)
		return -1;
	written = snprintf(out, capacity, ".%s%s%s", target, temp_mark, letters);
	if (written < 0 || (size_t)written >= capacity || written > NAME_MAX)
		written = snprintf(out, capacity, "%s%s", temp_mark, letters);
	return written < 0 || (size_t)written >= capacity ? -1 : 0;
}

static int all_letters(const char *text)
{
	int i;

	for (i = 0; text[i]; i++)
		if (!(text[i] >= 'a' && text[i] <= 'z') && !(text[i] >= 'A' && text[i] <= 'Z') &&
			!(text[i] >= '0' && text[i] <= '9'))
			return 0;
	return i == RANDOM_CHARS;
}

/* A name temp_name gives for target, or for a target of any name in the
 * short form. */
static int is_temp_of(const char *entry, const char *target)
{
	size_t length = strlen(target), mark = sizeof temp_mark - 1;

	if (!strncmp(entry, temp_mark, mark) && all_letters(entry + mark))
		return 1;
	return entry[0] == '.' && !strncmp(entry + 1, target, length) && !strncmp(entry + 1 + length, temp_mark, mark) &&
		all_letters(entry + 1 + length + mark);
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

static void remove_leftovers(int folder, const char *target)
{
	int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	DIR *listing = fd >= 0 ? fdopendir(fd) : NULL;
	struct dirent *entry;

	if (!listing)
	{
		if (fd >= 0)
			close(fd);
		return;
	}
	while ((entry = readdir(listing)) != NULL)
		if (is_temp_of(entry->d_name, target))
			remove_if_left_over(folder, entry->d_name);
	closedir(listing);
}

/* The folder and name of path: a bare name is in the working folder. */
static save_target_failure split_path(save_target *t, const char *path)
{
	const char *slash = strrchr(path, '/');
	const char *name = slash ? slash + 1 : path;
	char folder[PATH_MAX];
	size_t length = slash ? (size_t)(slash - path) : 0;

	if (!*name || !strcmp(name, ".") || !strcmp(name, "..") || strlen(name) > NAME_MAX)
		return failed(t, SAVE_TARGET_NAME, ENAMETOOLONG);
	if (length >= sizeof folder)
		return failed(t, SAVE_TARGET_NAME, ENAMETOOLONG);
	strcpy(t->name, name);
	if (!slash)
		strcpy(folder, ".");
	else if (length == 0)
		strcpy(folder, "/");
	else
	{
		memcpy(folder, path, length);
		folder[length] = 0;
	}
	t->folder = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	return t->folder < 0 ? failed(t, SAVE_TARGET_FOLDER, errno) : SAVE_TARGET_OK;
}

/* 0 once fd holds an exclusive lock; a file system without locks is
 * taken as it is. */
static int wait_for_lock(int fd)
{
	const struct timespec pause = { 0, LOCK_POLL_MS * 1000000L };
	int waited = 0;

	for (;;)
	{
		if (flock(fd, LOCK_EX | LOCK_NB) == 0)
			return 0;
		if (errno == EINTR)
			continue;
		if (errno != EWOULDBLOCK)
			return 0;
		if (waited >= LOCK_WAIT_MS)
			return -1;
		nanosleep(&pause, NULL);
		waited += LOCK_POLL_MS;
	}
}

static int same_file(const struct stat *a, const struct stat *b)
{
	return a->st_dev == b->st_dev && a->st_ino == b->st_ino;
}

/* The folder, for a target that does not exist: locked through an open
 * file of its own, so that it is let go of when that closes. 1 locked and
 * still no target; 0 a target came meanwhile. */
static int lock_folder(save_target *t, save_target_failure *failure)
{
	struct stat st;

	t->lock = openat(t->folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (t->lock < 0)
	{
		*failure = failed(t, SAVE_TARGET_FOLDER, errno);
		return 1;
	}
	if (wait_for_lock(t->lock) != 0)
		*failure = failed(t, SAVE_TARGET_BUSY, EWOULDBLOCK);
	else if (fstatat(t->folder, t->name, &st, AT_SYMLINK_NOFOLLOW) == 0)
	{
		close(t->lock);
		t->lock = -1;
		return 0;
	}
	else
		*failure = SAVE_TARGET_OK;
	return 1;
}

/* The target, opened and locked; it must still be the file at the name
 * once the lock is had, or a save that held it replaced it meanwhile and
 * the new one is locked instead. */
static save_target_failure lock_target(save_target *t)
{
	int attempt;

	for (attempt = 0; attempt < ATTEMPTS; attempt++)
	{
		save_target_failure failure = SAVE_TARGET_OK;
		struct stat named;
		int fd;

		if (fstatat(t->folder, t->name, &named, AT_SYMLINK_NOFOLLOW) != 0)
		{
			if (errno != ENOENT)
				return failed(t, SAVE_TARGET_FOLDER, errno);
			if (lock_folder(t, &failure))
				return failure;
			continue;
		}
		if (S_ISLNK(named.st_mode))
			return failed(t, SAVE_TARGET_LINK, ELOOP);
		if (!S_ISREG(named.st_mode))
			return failed(t, SAVE_TARGET_NOT_FILE, EINVAL);
		fd = openat(t->folder, t->name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
		if (fd < 0)
		{
			if (errno == ENOENT)
				continue;
			return failed(t, errno == ELOOP ? SAVE_TARGET_LINK : SAVE_TARGET_READ_ONLY, errno);
		}
		if (fstat(fd, &t->last) != 0 || !S_ISREG(t->last.st_mode))
			failure = failed(t, SAVE_TARGET_NOT_FILE, EINVAL);
		else if (faccessat(t->folder, t->name, W_OK, AT_EACCESS) != 0)
			failure = failed(t, SAVE_TARGET_READ_ONLY, errno);
		else if (wait_for_lock(fd) != 0)
			failure = failed(t, SAVE_TARGET_BUSY, EWOULDBLOCK);
		else if (fstatat(t->folder, t->name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(&named, &t->last))
		{
			close(fd);
			continue;
		}
		if (failure != SAVE_TARGET_OK)
		{
			close(fd);
			return failure;
		}
		t->lock = fd;
		t->exists = 1;
		return SAVE_TARGET_OK;
	}
	return failed(t, SAVE_TARGET_BUSY, EWOULDBLOCK);
}

/* Named where the file system makes no unnamed file; locked, so that
 * another save's clean-up leaves it alone. */
static int create_named(int folder, const char *target, char *temp, size_t capacity, mode_t mode)
{
	int attempt;

	for (attempt = 0; attempt < ATTEMPTS; attempt++)
	{
		int fd;

		if (temp_name(target, temp, capacity) != 0)
			return -1;
		fd = openat(folder, temp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
		if (fd < 0 && errno == EEXIST)
			continue;
		if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0)
		{
			int error = errno;
			close(fd);
			unlinkat(folder, temp, 0);
			errno = error;
			return -1;
		}
		return fd;
	}
	errno = EEXIST;
	return -1;
}

/* A file over an existing target starts private and takes the target's
 * attributes next; a new one is made as any new file of the folder is. */
static save_target_failure create_file(save_target *t)
{
	mode_t mode = t->exists ? 0600 : 0666;

	t->temp[0] = 0;
	t->file = openat(t->folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
	if (t->file < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
		t->file = create_named(t->folder, t->name, t->temp, sizeof t->temp, mode);
	return t->file < 0 ? failed(t, SAVE_TARGET_CREATE, errno) : SAVE_TARGET_OK;
}

/* Attributes that need privileges the saver may lack, and that the system
 * sets by its own rules. */
static int privileged_attribute(const char *name)
{
	return !strncmp(name, "security.", 9) || !strncmp(name, "trusted.", 8);
}

enum
{
	XATTR_LIST_SIZE = 65536, /* the most a file system lists */
	XATTR_VALUE_SIZE = 65536 /* the largest value */
};

static int copy_attributes(int from, int to)
{
	char *names = malloc(XATTR_LIST_SIZE + XATTR_VALUE_SIZE);
	char *value = names ? names + XATTR_LIST_SIZE : NULL;
	ssize_t length = names ? flistxattr(from, names, XATTR_LIST_SIZE) : -1;
	int result = 0;
	char *name;

	if (length < 0)
		result = names && errno == ENOTSUP ? 0 : -1;
	for (name = names; length > 0 && name < names + length && result == 0; name += strlen(name) + 1)
	{
		ssize_t size = fgetxattr(from, name, value, XATTR_VALUE_SIZE);
		if ((size < 0 || fsetxattr(to, name, value, (size_t)size, 0) != 0) && !privileged_attribute(name))
			result = -1;
	}
	free(names);
	return result;
}

/* Owner and group where this process may give them; a group it cannot
 * give takes the group's permissions away rather than handing them to
 * its own group. */
static save_target_failure keep_attributes(save_target *t)
{
	mode_t mode = t->last.st_mode & 07777;
	struct stat made;

	if (fchown(t->file, t->last.st_uid, t->last.st_gid) != 0)
		(void)fchown(t->file, (uid_t)-1, t->last.st_gid);
	if (fstat(t->file, &made) != 0)
		return failed(t, SAVE_TARGET_ATTRIBUTES, errno);
	if (made.st_gid != t->last.st_gid)
		mode &= ~(mode_t)(S_IRWXG | S_ISGID);
	if (fchmod(t->file, mode) != 0 || copy_attributes(t->lock, t->file) != 0)
		return failed(t, SAVE_TARGET_ATTRIBUTES, errno);
	return SAVE_TARGET_OK;
}

static void close_all(save_target *t)
{
	if (t->file >= 0)
		close(t->file);
	if (t->lock >= 0)
		close(t->lock);
	if (t->folder >= 0)
		close(t->folder);
	t->file = t->lock = t->folder = -1;
}

save_target_failure save_target_open(save_target *t, const char *path)
{
	save_target_failure failure;

	memset(t, 0, sizeof *t);
	t->path = path;
	t->folder = t->lock = t->file = -1;
	failure = split_path(t, path);
	if (failure == SAVE_TARGET_OK)
		failure = lock_target(t);
	if (failure == SAVE_TARGET_OK)
	{
		remove_leftovers(t->folder, t->name);
		failure = create_file(t);
	}
	if (failure == SAVE_TARGET_OK && t->exists)
		failure = keep_attributes(t);
	if (failure != SAVE_TARGET_OK)
		save_target_abandon(t);
	return failure;
}

/* An unnamed file gets a name of its own, through its descriptor's path
 * (or, where /proc is missing, the descriptor itself). */
static int name_file(save_target *t)
{
	char self[64];
	int attempt;

	if (t->temp[0])
		return 0;
	snprintf(self, sizeof self, "/proc/self/fd/%d", t->file);
	for (attempt = 0; attempt < ATTEMPTS; attempt++)
	{
		if (temp_name(t->name, t->temp, sizeof t->temp) != 0)
			break;
		if (linkat(AT_FDCWD, self, t->folder, t->temp, AT_SYMLINK_FOLLOW) == 0 ||
			(errno == ENOENT && linkat(t->file, "", t->folder, t->temp, AT_EMPTY_PATH) == 0))
			return 0;
		if (errno != EEXIST)
			break;
	}
	t->temp[0] = 0;
	return -1;
}

void save_target_abandon(save_target *t)
{
	if (t->file >= 0 && t->temp[0])
		unlinkat(t->folder, t->temp, 0);
	close_all(t);
}

/* The folder, as a path, for the watcher. */
static void watch_folder_step(const save_target *t)
{
	char folder[PATH_MAX];
	const char *slash = strrchr(t->path, '/');
	size_t length = slash ? (size_t)(slash - t->path) : 0;

	if (!step_watcher)
		return;
	if (!slash)
		strcpy(folder, ".");
	else if (length == 0)
		strcpy(folder, "/");
	else
		snprintf(folder, sizeof folder, "%.*s", (int)length, t->path);
	step("sync folder", folder);
}

save_target_failure save_target_commit(save_target *t)
{
	char self[64];
	int error;

	snprintf(self, sizeof self, "/proc/self/fd/%d", t->file);
	step("sync", self);
	if (fsync(t->file) != 0)
	{
		error = errno;
		save_target_abandon(t);
		return failed(t, SAVE_TARGET_SYNC, error);
	}
	step("rename", t->path);
	if (name_file(t) != 0 || renameat(t->folder, t->temp, t->folder, t->name) != 0)
	{
		error = errno;
		save_target_abandon(t);
		return failed(t, SAVE_TARGET_RENAME, error);
	}
	t->temp[0] = 0;
	if (t->lock >= 0 && t->exists && t->last.st_size >= LARGE_FILE && t->last.st_nlink == 1)
	{
		flock(t->lock, LOCK_UN);
		close_later(t->lock);
		t->lock = -1;
	}
	watch_folder_step(t);
	error = fsync(t->folder) == 0 || errno == EINVAL || errno == EOPNOTSUPP ? 0 : errno;
	close_all(t);
	return error ? failed(t, SAVE_TARGET_SYNC_FOLDER, error) : SAVE_TARGET_OK;
}
