/* The file a document was opened from: noted when the document is adopted,
 * checked when it is saved. A save copies from that file (the PDF's bytes,
 * the OFD's entries), so a file that another program rewrote, appended to
 * or replaced since is not saved from. */
#ifndef QEL_CORE_SOURCE_H
#define QEL_CORE_SOURCE_H

#include "core_document.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Notes what the open document's file is now: its identity, size, times,
 * and the bytes at its start and end. Documents not read from a file of
 * their own are left unknown. */
void core_source_note(core_document *doc);

/* QEL_SAVED when the file is as it was noted (or unknown);
 * QEL_SAVE_SOURCE_CHANGED, or QEL_SAVE_READ_ERROR with the system's reason
 * in *error. */
int core_source_check(core_document *doc, int *error);

/* Whether the file at the document's path (followed through links) is the
 * file of that identity: 1 yes, 0 another, -1 none there. */
int core_source_path_is(const core_document *doc, dev_t device, ino_t inode);

#ifdef __cplusplus
}
#endif

#endif
