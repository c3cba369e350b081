/* A ZIP writer for OFD packages: every entry raw-deflated, DOS time stamps
 * from a clock the caller may fix, the archive comment "qel", the UTF-8 flag
 * on names beyond ASCII that are UTF-8; no data descriptors, extra fields
 * or ZIP64, so an archive beyond the ZIP32 limits is refused. */
#ifndef QEL_OFD_ZIP_WRITER_H
#define QEL_OFD_ZIP_WRITER_H

#include <mupdf/fitz.h>

#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The time an entry or a signature is stamped with; null means time(NULL). */
typedef time_t (*ofd_clock)(void);

time_t ofd_clock_now(ofd_clock clock);

/* DOS time and date of the local time t. */
void ofd_dos_time(time_t t, uint16_t *dos_time, uint16_t *dos_date);

typedef struct ofd_zip_writer ofd_zip_writer;

/* The writer takes over out, which must be at position 0. */
ofd_zip_writer *ofd_zip_new_writer(fz_context *ctx, fz_output *out, ofd_clock clock);

/* Appends one deflated entry. Throws on zlib failures, output errors and
 * archives beyond the ZIP32 limits. */
void ofd_zip_write_entry(fz_context *ctx, ofd_zip_writer *zip, const char *name, const unsigned char *data,
	size_t length);

/* Appends an entry whose deflated bytes, CRC and sizes are taken as they
 * are: compressed_size bytes read from offset of from. Throws as
 * ofd_zip_write_entry does, and when from ends early. */
void ofd_zip_copy_entry(fz_context *ctx, ofd_zip_writer *zip, const char *name, uint32_t crc, uint32_t compressed_size,
	uint32_t size, fz_stream *from, int64_t offset);

/* Writes the central directory and the end record and closes the output. */
void ofd_zip_close_writer(fz_context *ctx, ofd_zip_writer *zip);

/* Null is allowed; an unclosed writer is dropped with a warning. */
void ofd_zip_drop_writer(fz_context *ctx, ofd_zip_writer *zip);

/* Raw deflate (no zlib header) of data at zlib's default level into a new
 * buffer. */
fz_buffer *ofd_deflate_raw(fz_context *ctx, const unsigned char *data, size_t length);

#ifdef __cplusplus
}
#endif

#endif
