/* The check of a package an OFD save wrote, opened again, before it may
 * replace its target: every signature made since the document was opened
 * is in it as it was made and reads unchanged, and every signature the
 * document had is there with its files as they were, unchanged if it was. */
#ifndef QEL_OFD_SAVE_CHECK_H
#define QEL_OFD_SAVE_CHECK_H

#include "ofd_document.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Throws, the failure noted as the save's, unless saved holds doc's
 * signatures so. */
void ofd_check_saved(fz_context *ctx, ofd_document *doc, ofd_document *saved);

#ifdef __cplusplus
}
#endif

#endif
