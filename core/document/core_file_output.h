/* An fz_output over a file for the saves: it writes in large blocks, and
 * the stream it reads itself back with (MuPDF's incremental copy check, the
 * signature ranges) reads large blocks, so that a seek landing inside the
 * block read last costs no system call. */
#ifndef QEL_CORE_FILE_OUTPUT_H
#define QEL_CORE_FILE_OUTPUT_H

#include <mupdf/fitz.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { CORE_FILE_BLOCK = 1 << 20 };

typedef enum
{
	/* The existing file, positioned at its end as an appending output is. */
	CORE_FILE_CONTINUE,
	/* The file created or emptied, and synced to disk when the output is
	 * closed. */
	CORE_FILE_REPLACE,
} core_file_mode;

/* The file at path (UTF-8, never through a link), opened for reading and
 * writing. Throws. A stream made from it must be dropped before the output. */
fz_output *core_open_file_output(fz_context *ctx, const char *path, core_file_mode mode);

#ifdef __cplusplus
}
#endif

#endif
