/* The central directory of a package read on its own, for copying an
 * entry's compressed bytes as they are: each entry's method, CRC, sizes and
 * local header, found by a hash of its folded name. Only plain ZIP32
 * archives are indexed; every value is checked against the file. */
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
} ofd_zip_raw_entry;

typedef struct ofd_zip_index ofd_zip_index;

/* The index of the ZIP file behind file, or null when its directory is not
 * one this reader takes (ZIP64, several disks, out of bounds). Throws only
 * when memory runs out or the file cannot be read. */
ofd_zip_index *ofd_zip_read_index(fz_context *ctx, fz_stream *file);

/* The first entry whose name is name but for ASCII letter case, the one
 * MuPDF opens for it, or null. */
const ofd_zip_raw_entry *ofd_zip_index_find(const ofd_zip_index *index, const char *name);

/* Where the entry's compressed bytes start, after its local header; -1 when
 * the header or the bytes do not lie in the file as the directory says. */
int64_t ofd_zip_data_offset(fz_context *ctx, fz_stream *file, const ofd_zip_index *index,
	const ofd_zip_raw_entry *entry);

/* Null is allowed. */
void ofd_zip_drop_index(fz_context *ctx, ofd_zip_index *index);

#ifdef __cplusplus
}
#endif

#endif
