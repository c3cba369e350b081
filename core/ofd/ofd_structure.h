/* Between the files of the OFD document handler: the structure read at
 * open and dropped with the document, and the page loader. */
#ifndef QEL_OFD_STRUCTURE_H
#define QEL_OFD_STRUCTURE_H

#include "ofd_document.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reads OFD.xml and every body it names. A body that cannot be read keeps
 * what was read before the failure; the others are read all the same. */
void ofd_load_structure(fz_context *ctx, ofd_document *doc);

/* Frees the page list and the bodies. */
void ofd_drop_structure(fz_context *ctx, ofd_document *doc);

/* MuPDF's load_page of the handler. */
fz_page *ofd_load_page(fz_context *ctx, fz_document *document, int chapter, int number);

#ifdef __cplusplus
}
#endif

#endif
