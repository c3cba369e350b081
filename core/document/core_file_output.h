/* An fz_output over a file for the saves: it writes in large blocks, reads
 * itself back (MuPDF's incremental copy check, the signature ranges) through
 * a block stream (core_file_stream.h), and can hand what it writes to a
 * running digest. */
#ifndef QEL_CORE_FILE_OUTPUT_H
#define QEL_CORE_FILE_OUTPUT_H

#include "core_file_stream.h"
#include "core_running_digest.h"

#include <mupdf/fitz.h>

#ifdef __cplusplus
extern "C" {
#endif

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

/* Has every byte out writes from now on go to digest as well, which reads
 * the file when it finishes; out must outlive that and be dropped before
 * digest. 1 when out is a file output at the start of an empty file, with
 * nothing written yet; else 0 and nothing changes. */
int core_file_output_hash(fz_output *out, core_running_digest *digest);

#ifdef __cplusplus
}
#endif

#endif
