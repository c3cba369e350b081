/* PDF signatures: signing through a signer object that MuPDF completes at
 * the save, listing, verification, removal and the signed bytes. Every
 * function catches MuPDF's errors and returns the documented result; names,
 * paths and record texts are UTF-8, pages 0-based. */
#ifndef QEL_PDF_SIGNATURES_H
#define QEL_PDF_SIGNATURES_H

#include "core/include/signer_params.h"
#include "core/include/pkcs7_cert_info.h"
#include "pdf_save_check.h"
#include "revision_verdicts.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

/* 1 when the document can be signed by an incremental save: no
 * cross-reference streams, not repaired, "%PDF-" at its first byte; 0 when
 * it can be signed only after a full save; SIGNING_FORBIDDEN when a
 * certification signature with /DocMDP /P 1 forbids any further one;
 * SIGNING_INCOMPLETE when a page its page tree counts cannot be found (the
 * tree loops or breaks off). */
int qel_pdf_signing_possible(fz_context *ctx, pdf_document *doc);

/* Signatures signed after the first of one save: each waits for the save,
 * which signs it on the saved file in a revision of its own. */
typedef struct qel_pdf_pending_signature qel_pdf_pending_signature;

/* "SM2SM3-QEL" with a signer_params*, or "SHA1" with a PFX path and its
 * password. The rectangle is in MuPDF's page space of page index page; the
 * seal is seal_image, else the picture at seal_image_path when given.
 * 0 signed (completed by the next save; a signature after the first of
 * one save joins the pending list); -2 the field cannot be signed (no
 * such page, field elsewhere, already signed or waiting for the save, an
 * encrypted document opened without its password, a document certified
 * against further signatures, or one with a page that cannot be found);
 * -3
 * the signer failed (unknown method, PFX, no cn, no key, no signature
 * length); -4 the seal image cannot be used. A failure leaves no new field
 * behind. */
int qel_pdf_sign_field(fz_context *ctx, pdf_document *doc, qel_pdf_pending_signature **pending, const char *method,
	const void *signer, const char *password, int page, fz_rect rect, const char *field_name,
	const char *seal_image_path, fz_image *seal_image);

/* Signs the pending signature's field on doc, a file a save wrote from the
 * document it was made for, as the sign call would have. Throws. */
void qel_pdf_sign_pending(fz_context *ctx, const qel_pdf_pending_signature *entry, pdf_document *doc);

/* The pending signature after entry, or null. */
const qel_pdf_pending_signature *qel_pdf_next_pending(const qel_pdf_pending_signature *entry);

/* Removes the pending signature of that field name; 1 when there was one. */
int qel_pdf_cancel_pending_signature(fz_context *ctx, qel_pdf_pending_signature **pending, const char *name);

void qel_pdf_drop_pending_signatures(fz_context *ctx, qel_pdf_pending_signature *pending);

/* The functions below that judge signatures take the document's
 * qel_pdf_revisions, which decides each later revision once. */

/* Count of signature fields, records written when out is given, each with
 * the changed test of qel_pdf_signature_changed; -2 no AcroForm, -3 no
 * /Fields. Record texts are UTF-8. */
int qel_pdf_list_signatures(fz_context *ctx, pdf_document *doc, qel_pdf_revisions *revisions, sign_info *out);

/* For each signature field whose widget lies on page index page, in
 * /Fields order, fn gets a record of its name (UTF-8), page and /Rect (the
 * rest unset). The number of them; -2 no AcroForm; -3 no /Fields. */
int qel_pdf_signature_boxes(fz_context *ctx, pdf_document *doc, int page, void (*fn)(void *user, const sign_info *box),
	void *user);

/* 1 found and filled, 0 otherwise. */
int qel_pdf_get_signature(fz_context *ctx, pdf_document *doc, qel_pdf_revisions *revisions, const char *name,
	sign_info *out);

/* 0 checked (results in out); -1 not signed; -2 no AcroForm; -3 no /Fields;
 * -4 no field of that name. A signature dictionary that is not the field's
 * own fails the digest check. */
int qel_pdf_verify_signature(fz_context *ctx, pdf_document *doc, qel_pdf_revisions *revisions, const char *method,
	const signer_params *params, const char *name, verify_result *out);

/* 0 (also for an unknown name); -2 no AcroForm; -3 no /Fields. */
int qel_pdf_clear_signature(fz_context *ctx, pdf_document *doc, const char *name);

/* The /Contents bytes, and /M, /Reason and /Location into texts when
 * given. 0; -1 not signed; -2, -3, -4 as for verification; -5 the buffer
 * is smaller than *length on entry says is needed. */
int qel_pdf_signature_value(fz_context *ctx, pdf_document *doc, const char *name, unsigned char *buffer, int *length,
	verify_result *texts);

/* SM3 over the signed byte ranges, with the Z value of key (0x04 || X || Y)
 * when given. 0; -1 not signed; -2, -3, -4 as above; -5 the byte ranges
 * are not a single well-formed gap. */
int qel_pdf_signed_digest(fz_context *ctx, pdf_document *doc, const char *name, const unsigned char *key,
	unsigned char digest[32]);

/* The changed test of verification for the last signed field of that
 * name (qel_pdf_changed_after_signing after its signed byte ranges): 1 also
 * when no such signed field exists, its byte ranges are malformed or its
 * signature dictionary is not its own. */
int qel_pdf_signature_changed(fz_context *ctx, pdf_document *doc, qel_pdf_revisions *revisions, const char *name);

#endif
