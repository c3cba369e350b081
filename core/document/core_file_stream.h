/* A MuPDF stream over a file descriptor that reads with pread into a block
 * of its own: a block starts small and doubles, up to CORE_FILE_BLOCK, while
 * the reads go on where the last one ended (a copy or a hash of the whole
 * file takes few system calls), and starts small again after a seek
 * elsewhere (an object here and there costs little). A seek that lands
 * inside the block read last costs no system call. */
#ifndef QEL_CORE_FILE_STREAM_H
#define QEL_CORE_FILE_STREAM_H

#include <mupdf/fitz.h>

#ifdef __cplusplus
extern "C" {
#endif

enum
{
	CORE_FILE_BLOCK = 1 << 20
};

/* Reads fd, which stays the caller's and must outlive the stream. Throws. */
fz_stream *core_fd_stream(fz_context *ctx, int fd);

/* Reads a descriptor of its own for fd, which the stream closes. Throws. */
fz_stream *core_dup_fd_stream(fz_context *ctx, int fd);

/* Opens the file at path (UTF-8) for reading; the stream closes it. Throws. */
fz_stream *core_open_file_stream(fz_context *ctx, const char *path);

/* The descriptor a stream of these reads, or -1 for any other stream. */
int core_file_stream_fd(fz_stream *stm);

/* A read that fails is noted as a save's read error (core_context.h). */

#ifdef __cplusplus
}
#endif

#endif
