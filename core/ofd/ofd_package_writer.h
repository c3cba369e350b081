/* Saving an OFD document: the whole package is rewritten with OFD.xml
 * updated, each document body's Signatures.xml and the files of new
 * signatures written, and every other non-empty entry copied, all deflated:
 * an entry deflated in the package keeps its compressed bytes and CRC. */
#ifndef QEL_OFD_PACKAGE_WRITER_H
#define QEL_OFD_PACKAGE_WRITER_H

#include "ofd_document.h"
#include "ofd_zip_writer.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the package of doc to out, which the call takes over. Throws. */
void ofd_write_package(fz_context *ctx, ofd_document *doc, fz_output *out, ofd_clock clock);

/* Writes the package after what the file open at fd holds (a save gives an
 * empty one). Throws. */
void ofd_save_package(fz_context *ctx, ofd_document *doc, int fd, ofd_clock clock);

#ifdef __cplusplus
}
#endif

#endif
