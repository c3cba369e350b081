/* The parts a reader reads to show an OFD document: what a signature must
 * cover for what is shown to be what was signed. Our reader draws the
 * pages of every document body; other readers draw the first body with
 * its annotations and offer its attachments. */
#ifndef QEL_OFD_SHOWN_PARTS_H
#define QEL_OFD_SHOWN_PARTS_H

#include "ofd_document.h"

#ifdef __cplusplus
extern "C" {
#endif

/* required: the document does not show as declared without the part (a
 * page, a template, a font or media file, an annotation list or file, an
 * attachment list); a resource list or an attachment's file that is
 * missing takes away only what it would add. */
typedef void(ofd_part_fn)(fz_context *ctx, void *user, const char *path, int required);

/* Calls fn with the package path of each part, body by body: Document.xml,
 * every resource file, the body's page files, templates, embedded font
 * files, media files, every annotation list and the annotation files it
 * names for pages of the body, every attachment list and the files it
 * names. Paths as the document declares them: some may name no entry. A
 * list that cannot be read names no files. Throws when memory runs out or
 * fn throws. */
void ofd_for_each_shown_part(fz_context *ctx, ofd_document *doc, ofd_part_fn *fn, void *user);

/* 1 when a required part names no entry (or an empty one) of the package. */
int ofd_shown_part_missing(fz_context *ctx, ofd_document *doc);

#ifdef __cplusplus
}
#endif

#endif
