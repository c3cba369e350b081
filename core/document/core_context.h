/* The MuPDF context of a document handle, the same for both document
 * libraries: a resource store of 256 MiB, no lock callbacks (one thread
 * per handle), MuPDF's warnings and errors kept off stdout and stderr, and
 * the per-context data the OFD reader asks for the seal-picture hook. */
#ifndef QEL_CORE_CONTEXT_H
#define QEL_CORE_CONTEXT_H

#include <mupdf/fitz.h>

#ifdef __cplusplus
extern "C" {
#endif

enum
{
	CORE_STORE_LIMIT = 256 << 20
};

/* Turns a stored OFD signature value into the seal to draw: seal_type 1 for
 * image bytes, 0 for a seal given as an OFD package; *seal is malloc'd and
 * freed by the core. */
typedef int (*ofd_seal_image_fn)(fz_context *ctx, const unsigned char *value, int length, int *seal_type,
	unsigned char **seal, int *seal_length);

/* A new context, or null when memory runs out. Warnings and errors go
 * nowhere until the owner sets callbacks of its own. */
fz_context *core_new_context(void);

/* Null is allowed. */
void core_drop_context(fz_context *ctx);

/* What stopped an open or a save: a cause of qel_save.h, the system's
 * reason (errno) when one was given, and a static text that says more, or
 * null. */
typedef struct core_failure
{
	int cause;
	int error;
	const char *detail;
} core_failure;

/* While an open or a save runs on the context, the first failure noted
 * below it goes to failure (which the caller zeroes); null stops the
 * watching. The file reading and writing of the core note theirs, also
 * those MuPDF goes on from (it takes a read error for the end of the
 * file). */
void core_watch_failures(fz_context *ctx, core_failure *failure);
void core_note_failure(fz_context *ctx, int cause, int error);
void core_note_failure_detail(fz_context *ctx, int cause, const char *detail);

/* The hook the OFD reader calls for every signature it reads; null (the
 * default) draws no seal for stored signatures. Set it before opening. */
void core_set_ofd_seal_image(fz_context *ctx, ofd_seal_image_fn hook);
ofd_seal_image_fn core_ofd_seal_image(fz_context *ctx);

#ifdef __cplusplus
}
#endif

#endif
