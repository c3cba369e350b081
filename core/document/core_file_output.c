#define _GNU_SOURCE
#include "core_file_output.h"

#include "core_context.h"
#include "core_file_stream.h"
#include "core/include/qel_save.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

typedef struct
{
	int fd;
	int unsynced; /* bytes written since the last sync */
	int64_t pos;
	core_running_digest *digest;
} file_output;

static int64_t file_size(fz_context *ctx, int fd)
{
	struct stat st;

	if (fstat(fd, &st) != 0)
		fz_throw(ctx, FZ_ERROR_GENERIC, "cannot stat output file: %s", strerror(errno));
	return st.st_size;
}

static int64_t seek_target(fz_context *ctx, int fd, int64_t here, int64_t offset, int whence)
{
	int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? here : file_size(ctx, fd);

	if (offset < -base)
		fz_throw(ctx, FZ_ERROR_GENERIC, "cannot seek before the start of the file");
	return base + offset;
}

int core_write_cause(int error)
{
	switch (error)
	{
	case ENOSPC:
	case EDQUOT: return QEL_SAVE_DISK_FULL;
	case EFBIG: return QEL_SAVE_TOO_LARGE;
	case EROFS: return QEL_SAVE_READ_ONLY_FOLDER;
	default: return QEL_SAVE_WRITE_ERROR;
	}
}

static void throw_failure(fz_context *ctx, int cause, int error, const char *what)
{
	core_note_failure(ctx, cause, error);
	fz_throw(ctx, FZ_ERROR_GENERIC, "cannot %s output file: %s", what, strerror(error));
}

/* A save reads its file back once the body is written, to sign it: the
 * body is made durable then, while the signature is being made, so that the
 * sync before the file is put in place waits for the signature's block
 * alone. A sync error is told once only, so it fails the save here. */
static fz_stream *output_as_stream(fz_context *ctx, void *state)
{
	file_output *output = state;

	if (output->unsynced)
	{
		if (fdatasync(output->fd) != 0)
			throw_failure(ctx, QEL_SAVE_SYNC_ERROR, errno, "sync");
		output->unsynced = 0;
	}
	return core_fd_stream(ctx, output->fd);
}

/* Every file the core writes is synced before it is put in place: its
 * write-back starts as it is written, so that the sync at the end waits for
 * little more than the last block. */
static void output_write(fz_context *ctx, void *state, const void *data, size_t n)
{
	file_output *output = state;
	const unsigned char *p = data;
	int64_t start = output->pos;
	size_t length = n;

	if (output->digest)
		core_running_digest_wrote(output->digest, output->pos, data, n);
	while (n > 0)
	{
		ssize_t written = pwrite(output->fd, p, n, output->pos);

		if (written < 0 && errno == EINTR)
			continue;
		if (written <= 0)
		{
			int error = written < 0 ? errno : EIO;
			throw_failure(ctx, core_write_cause(error), error, "write");
		}
		p += written;
		n -= (size_t)written;
		output->pos += written;
	}
	if (length)
	{
		sync_file_range(output->fd, start, (off_t)length, SYNC_FILE_RANGE_WRITE);
		output->unsynced = 1;
	}
}

static void output_seek(fz_context *ctx, void *state, int64_t offset, int whence)
{
	file_output *output = state;

	output->pos = seek_target(ctx, output->fd, output->pos, offset, whence);
}

static int64_t output_tell(fz_context *ctx, void *state)
{
	(void)ctx;
	return ((file_output *)state)->pos;
}

static void output_truncate(fz_context *ctx, void *state)
{
	file_output *output = state;

	if (ftruncate(output->fd, output->pos) != 0)
		throw_failure(ctx, core_write_cause(errno), errno, "truncate");
	if (output->digest)
		core_running_digest_cut(output->digest, output->pos);
}

static void output_close(fz_context *ctx, void *state)
{
	file_output *output = state;
	int fd = output->fd;

	output->fd = -1;
	if (close(fd) != 0)
		throw_failure(ctx, core_write_cause(errno), errno, "close");
}

static void output_drop(fz_context *ctx, void *state)
{
	file_output *output = state;

	if (output->fd >= 0)
		close(output->fd);
	fz_free(ctx, output);
}

fz_output *core_file_output(fz_context *ctx, int fd)
{
	file_output *output = fz_malloc_struct(ctx, file_output);
	fz_output *out;

	output->fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
	if (output->fd < 0)
	{
		fz_free(ctx, output);
		fz_throw(ctx, FZ_ERROR_GENERIC, "cannot open output file: %s", strerror(errno));
	}
	fz_try(ctx)
		output->pos = file_size(ctx, output->fd);
	fz_catch(ctx)
	{
		output_drop(ctx, output);
		fz_rethrow(ctx);
	}
	/* Drops the state itself when it fails. */
	out = fz_new_output(ctx, CORE_FILE_BLOCK, output, output_write, output_close, output_drop);
	out->seek = output_seek;
	out->tell = output_tell;
	out->truncate = output_truncate;
	out->as_stream = output_as_stream;
	return out;
}

int core_file_output_hash(fz_output *out, core_running_digest *digest)
{
	file_output *output = out->state;

	if (out->write != output_write || output->pos != 0 || out->wp != out->bp)
		return 0;
	output->digest = digest;
	core_running_digest_read_from(digest, output->fd);
	return 1;
}
