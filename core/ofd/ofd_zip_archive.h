/* MuPDF's archive interface over our ZIP reading (ofd_zip_index.h), so
 * that every part of a package, whoever reads it, is read one way: by the
 * central directory, each entry checked against its record. */
#ifndef QEL_OFD_ZIP_ARCHIVE_H
#define QEL_OFD_ZIP_ARCHIVE_H

#include <mupdf/fitz.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The archive of the ZIP file behind file. Throws when the file has no
 * ZIP reading; one that other readings would read otherwise opens with
 * the reason kept (ofd_zip_archive_fault) for the document to refuse.
 * Names are looked up as MuPDF's own ZIP archives look them up: one
 * leading "/" dropped, ASCII letter case ignored. */
fz_archive *ofd_open_zip_archive(fz_context *ctx, fz_stream *file);

/* The bytes of the archive's entry at index i as ofd_zip_open_entry gives
 * them. Throws for an index beyond the entries. */
fz_stream *ofd_zip_archive_open_at(fz_context *ctx, fz_archive *archive, int i);

/* The index of the archive's entry a package path names (ofd_name_set.h),
 * or -1. */
int ofd_zip_archive_entry_of(fz_archive *archive, const char *path);

/* Why other readings of the archive's file would find other entries, or
 * null; null also for archives of other kinds. */
const char *ofd_zip_archive_fault(fz_archive *archive);

#ifdef __cplusplus
}
#endif

#endif
