/* One table of operations per document kind, as MuPDF's
 * fz_document_handler is one per format: the boundary (core_document.h)
 * finds the open document's table and calls through it, so no caller
 * switches on the kind. Operations follow the boundary's rules (UTF-8,
 * 0-based pages, sign space) and its results; they may throw, the boundary
 * catches. A null operation is something the kind does not do: the
 * boundary then answers as documented there. */
#ifndef QEL_CORE_KIND_H
#define QEL_CORE_KIND_H

#include "core_document.h"

#ifdef __cplusplus
extern "C" {
#endif

struct core_kind
{
	const char *name; /* "PDF", "OFD" */

	/* 1 when MuPDF's document is of this kind. */
	int (*recognize)(fz_context *ctx, fz_document *doc);
	/* Notes what the document holds as it is opened, for its saves to
	 * keep; throws only for want of memory. */
	void (*opened)(core_document *doc);
	/* Drops kind_data when the document is closed. */
	void (*close)(core_document *doc);

	/* Writes a complete copy of the document into the empty file open at
	 * fd (for reading and writing), which the boundary puts in place, and
	 * returns that file opened once it reads back as the document was
	 * opened, with what the save added and every signature it had. The open
	 * document stays as it was. Throws; a failure whose cause is known is
	 * noted (core_context.h). */
	fz_document *(*write)(core_document *doc, int fd, int incremental);
	/* The stream the document reads its file through. */
	fz_stream *(*source)(core_document *doc);

	int (*can_sign)(core_document *doc);
	int (*sign)(core_document *doc, const core_sign_request *request);
	/* Across pages: 1 when each page gets its strip as a picture of its
	 * own cut at whole points, 0 when each gets the whole seal moved and
	 * clipped to its strip. */
	int across_strip_pictures;

	int (*list_signatures)(core_document *doc, sign_info *out);
	int (*get_signature)(core_document *doc, const char *name, sign_info *out);
	int (*verify_signature)(core_document *doc, const char *method, const signer_params *params, const char *name,
		verify_result *out);
	int (*clear_signature)(core_document *doc, const char *name);
	int (*signature_data)(core_document *doc, const char *name, unsigned char *buffer, int *length,
		verify_result *texts);
	int (*signed_digest)(core_document *doc, const char *name, const unsigned char key[SM2_PUBLIC_KEY_LENGTH],
		int use_z, unsigned char digest[32]);
	int (*signature_changed)(core_document *doc, const char *name);
	int (*signature_boxes)(core_document *doc, int page, core_signature_box_fn fn, void *user);

	void (*add_image)(core_document *doc, int page, fz_rect rect, const char *name, fz_image *picture);
	void (*delete_image)(core_document *doc, int page, const char *name);
	int (*list_images)(core_document *doc, image_info *out);

	/* The matrix from record rectangles of the page to page space, and the
	 * page's bounds there. */
	fz_matrix (*record_space)(fz_context *ctx, fz_document *doc, int page, fz_rect *bounds);
	/* The page's extent in sign space, the matrix from sign space to page
	 * space and the page's bounds there. Null: sign space is page space. */
	fz_rect (*sign_space)(fz_context *ctx, fz_document *doc, int page, fz_matrix *to_page, fz_rect *bounds);
};

/* The table of MuPDF's document, or null for kinds without one. */
const core_kind *core_kind_of(fz_context *ctx, fz_document *doc);

#ifdef __cplusplus
}
#endif

#endif
