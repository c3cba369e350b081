/*
 * Reads a file through its descriptor as a MuPDF stream, with pread at the stream's own position,
 * so the descriptor's offset is neither used nor moved. Blocks start at 4096 bytes and double with
 * each read that follows on from the last, up to CORE_FILE_BLOCK. A seek inside the block read
 * last only moves the read pointer; a seek anywhere else starts the growth over. A stream borrows
 * the descriptor (core_fd_stream) or owns one, either a duplicate or one opened from a path, and
 * closes it on drop only when it owns it.
 */
#include "core_file_stream.h"

#include "core_context.h"
#include "core/include/qel_save.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum
{
	FIRST_BLOCK = 4096
};

typedef struct
{
	int fd;
	int owns_fd;
	/* It can run ahead of capacity; the buffer grows at the next read. */
	size_t block_size; /* of the next read */
	size_t capacity;
	unsigned char *block;
} file_reader;

static int64_t seek_target(fz_context *ctx, int fd, int64_t here, int64_t offset, int whence)
{
	int64_t base = here;
	struct stat st;

	if (whence == SEEK_SET)
		base = 0;
	else if (whence == SEEK_END)
	{
		if (fstat(fd, &st) != 0)
			fz_throw(ctx, FZ_ERROR_GENERIC, "cannot stat file: %s", strerror(errno));
		base = st.st_size;
	}
	if (offset < -base)
		fz_throw(ctx, FZ_ERROR_GENERIC, "cannot seek before the start of the file");
	return base + offset;
}

/* Reads from the stream's position; the block then ends there. */
static int reader_next(fz_context *ctx, fz_stream *stm, size_t max)
{
	file_reader *reader = stm->state;
	ssize_t n;

	(void)max;
	/* After the realloc the old read and write pointers may point into freed memory, so they are
	   reset before the read. */
	if (reader->block_size > reader->capacity)
	{
		reader->block = fz_realloc(ctx, reader->block, reader->block_size);
		reader->capacity = reader->block_size;
		stm->rp = stm->wp = reader->block;
	}
	do
		n = pread(reader->fd, reader->block, reader->block_size, stm->pos);
	while (n < 0 && errno == EINTR);
	if (n < 0)
	{
		int error = errno;
		core_note_failure(ctx, QEL_SAVE_READ_ERROR, error);
		fz_throw(ctx, FZ_ERROR_GENERIC, "cannot read file: %s", strerror(error));
	}
	/* From 4096 the sizes go 8192, 16384 and so on, and stop growing once CORE_FILE_BLOCK is
	   reached or passed. */
	if (reader->block_size < CORE_FILE_BLOCK)
		reader->block_size *= 2;
	stm->rp = reader->block;
	stm->wp = reader->block + n;
	stm->pos += n;
	/* A read of 0 bytes is the end of the file: EOF, with rp equal to wp. */
	return n ? *stm->rp++ : EOF;
}

/* The block read last spans [pos - (wp - block), pos]. MuPDF takes a read
 * error for the end of the stream until it is dropped; after a seek the
 * file is read again, so that one failed read does not end every later
 * one. */
static void reader_seek(fz_context *ctx, fz_stream *stm, int64_t offset, int whence)
{
	file_reader *reader = stm->state;
	/* The file offset of the next byte to hand out is pos less the bytes still unread in the
	   block; SEEK_CUR counts from there. */
	int64_t target = seek_target(ctx, reader->fd, stm->pos - (stm->wp - stm->rp), offset, whence);
	int64_t block_start = stm->pos - (stm->wp - reader->block);

	stm->error = 0;
	/* After 4096 bytes read from offset 0, pos is 4096 and the block starts at 0; a seek to 1000
	   moves rp to block + 1000 without reading. */
	if (target >= block_start && target <= stm->pos)
	{
		stm->rp = reader->block + (target - block_start);
		return;
	}
	/* A seek to exactly pos continues a sequential read, so the block keeps its grown size. */
	if (target != stm->pos)
		reader->block_size = FIRST_BLOCK;
	stm->pos = target;
	stm->rp = stm->wp = reader->block;
}

static void reader_drop(fz_context *ctx, void *state)
{
	file_reader *reader = state;

	/* A borrowed descriptor stays open for its owner. */
	if (reader->owns_fd)
		close(reader->fd);
	fz_free(ctx, reader->block);
	fz_free(ctx, reader);
}

static fz_stream *new_reader(fz_context *ctx, int fd, int owns_fd)
{
	file_reader *reader = NULL;
	fz_stream *stm;

	fz_var(reader);
	fz_try(ctx)
	{
		reader = fz_malloc_struct(ctx, file_reader);
		reader->fd = fd;
		reader->block_size = reader->capacity = FIRST_BLOCK;
		reader->block = fz_malloc(ctx, FIRST_BLOCK);
	}
	fz_catch(ctx)
	{
		/* A failed allocation still closes an owned descriptor, so the caller never has to. */
		if (owns_fd)
			close(fd);
		if (reader)
			fz_free(ctx, reader);
		fz_rethrow(ctx);
	}
	reader->owns_fd = owns_fd;
	/* Drops the state itself when it fails. */
	stm = fz_new_stream(ctx, reader, reader_next, reader_drop);
	stm->seek = reader_seek;
	stm->rp = stm->wp = reader->block;
	return stm;
}

fz_stream *core_fd_stream(fz_context *ctx, int fd)
{
	return new_reader(ctx, fd, 0);
}

fz_stream *core_dup_fd_stream(fz_context *ctx, int fd)
{
	/* The duplicate is close-on-exec and the stream closes it on drop; the caller's fd stays open. */
	int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);

	if (copy < 0)
		fz_throw(ctx, FZ_ERROR_GENERIC, "cannot open file: %s", strerror(errno));
	return new_reader(ctx, copy, 1);
}

int core_file_stream_fd(fz_stream *stm)
{
	/* Only streams made here are recognised, by their read function; any other stream, or null,
	   gives -1. */
	return stm && stm->next == reader_next ? ((file_reader *)stm->state)->fd : -1;
}

fz_stream *core_open_file_stream(fz_context *ctx, const char *path)
{
	int fd = open(path, O_RDONLY | O_CLOEXEC);

	if (fd < 0)
		fz_throw(ctx, FZ_ERROR_GENERIC, "cannot open file '%s': %s", path, strerror(errno));
	return new_reader(ctx, fd, 1);
}
