/* The ZIP reading of a package: its central directory, and whether every
 * other reading of the file finds the same entries. A reader that takes
 * the local headers in file order and one that takes the central
 * directory, found from the end of the file, must agree, or the package
 * shows one thing to some readers and another to others. So the local
 * entries must tile the file from its first byte to the directory, each
 * as its central record states it (name, flags, method, CRC, sizes, data
 * descriptor), one end record must close the file with no other end
 * record signature in its comment, and no two entries may name one part.
 * Only plain ZIP32 archives are read. */
#ifndef QEL_OFD_ZIP_INDEX_H
#define QEL_OFD_ZIP_INDEX_H

#include <mupdf/fitz.h>

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ofd_zip_raw_entry
{
	char *name;
	unsigned flags, method;
	uint32_t crc, compressed_size, size;
	uint32_t header_offset;
	uint32_t data_offset; /* after the local header; 0 when no local header is there */
} ofd_zip_raw_entry;

typedef struct ofd_zip_index ofd_zip_index;

/* The central directory reading of the ZIP file behind file, or null when
 * there is none: no end record with a directory that lies in the file,
 * ZIP64 or several disks. Throws only when memory runs out or the file
 * cannot be read. */
ofd_zip_index *ofd_zip_read_index(fz_context *ctx, fz_stream *file);

/* Why another reading of the file would find other entries, a text that
 * lives as long as the index; null when the file reads one way. */
const char *ofd_zip_index_fault(const ofd_zip_index *index);

int ofd_zip_index_count(const ofd_zip_index *index);

/* Entries in the central directory's order; null beyond the last. */
const ofd_zip_raw_entry *ofd_zip_index_entry(const ofd_zip_index *index, int i);

/* The entry whose name is name but for ASCII letter case, after one
 * leading "/" of name is dropped, as MuPDF's archives look names up; or
 * null. */
const ofd_zip_raw_entry *ofd_zip_index_find(const ofd_zip_index *index, const char *name);

/* The number of the entry a package path names (ofd_name_set.h), or -1. */
int ofd_zip_index_entry_of(const ofd_zip_index *index, const char *path);

/* Where the entry's compressed bytes start, after its local header; -1 when
 * the bytes do not lie in the file as the directory says. */
int64_t ofd_zip_data_offset(fz_context *ctx, fz_stream *file, const ofd_zip_index *index,
	const ofd_zip_raw_entry *entry);

/* The entry's bytes, uncompressed. The stream throws at its end unless they
 * are exactly those the directory states: their size and CRC, and for a
 * deflated entry a deflate stream that ends with the last compressed byte.
 * Throws for an encrypted entry or a method other than stored or deflated.
 * The stream reads file, which must outlive it. */
fz_stream *ofd_zip_open_entry(fz_context *ctx, fz_stream *file, const ofd_zip_raw_entry *entry);

/* Null is allowed. */
void ofd_zip_drop_index(fz_context *ctx, ofd_zip_index *index);

#ifdef __cplusplus
}
#endif

#endif
