/* The document handle of dllVelinM and the per-context signing state. */
#ifndef QEL_CORE_SESSION_H
#define QEL_CORE_SESSION_H

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { CORE_PATH_SIZE = 4096 };

/* Turns a stored OFD signature value into the seal to draw: seal_type 1 for
 * image bytes, 0 for a seal given as an OFD package; *seal is malloc'd. */
typedef int (*ofd_seal_image_fn)(fz_context *ctx, const unsigned char *value, int length,
	int *seal_type, unsigned char **seal, int *seal_length);

/* Hangs on the context as its user pointer. */
typedef struct core_user_data
{
	char *field_name;
	char *seal_image_path;
	pdf_document *document;
	pdf_pkcs7_signer *current_signer;
	ofd_seal_image_fn ofd_seal_image;
} core_user_data;

struct core_session
{
	fz_context *context;
	char path[CORE_PATH_SIZE];
	fz_document *document;
	pdf_obj *acroform;
	int acroform_created;
	pdf_obj *fields;
	int fields_created;
	/* PDF signatures after the first of one save, signed by the save. */
	struct qel_pdf_pending_signature *pending_signatures;
};

typedef enum core_document_kind
{
	CORE_DOCUMENT_NONE,
	CORE_DOCUMENT_PDF,
	CORE_DOCUMENT_OFD,
	CORE_DOCUMENT_OTHER,
} core_document_kind;

core_document_kind core_session_document_kind(const struct core_session *session);

/* Registers pdf, xps, svg, cbz, img, html and epub (and OFD), in that order.
 * Registering a handler twice is harmless. Throws like MuPDF. */
void core_register_document_handlers(fz_context *ctx);

/* Opens the UTF-8 path into the handle, closing what was open; a failure
 * leaves no document. Throws nothing. */
void core_session_open_utf8(struct core_session *session, const char *utf8_path);

/* Drops the document and the cached form structures. */
void core_session_close(struct core_session *session);

#ifdef __cplusplus
}
#endif

#endif
