/* An fz_output over the file a save writes: it writes in large blocks,
 * reads itself back (MuPDF's incremental copy check, the signature ranges)
 * through a block stream (core_file_stream.h), and can hand what it writes
 * to a running digest. */
#ifndef QEL_CORE_FILE_OUTPUT_H
#define QEL_CORE_FILE_OUTPUT_H

#include "core_file_stream.h"
#include "core_running_digest.h"

#include <mupdf/fitz.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes fd, a file open for reading and writing, through a descriptor of
 * its own, from the file's end on, as an appending output does. A write or
 * sync that fails is noted as a save's failure (core_context.h). Throws. A
 * stream made from it must be dropped before the output. */
fz_output *core_file_output(fz_context *ctx, int fd);

/* The cause of qel_save.h for a write that failed with error. */
int core_write_cause(int error);

/* Has every byte out writes from now on go to digest as well, which reads
 * the file when it finishes; out must outlive that and be dropped before
 * digest. 1 when out is a file output at the start of an empty file, with
 * nothing written yet; else 0 and nothing changes. */
int core_file_output_hash(fz_output *out, core_running_digest *digest);

#ifdef __cplusplus
}
#endif

#endif
