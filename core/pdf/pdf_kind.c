/* The PDF kind's table: MuPDF's PDF documents, signed through our signature
 * fields and stamped with image annotations. kind_data holds the
 * signatures that wait for the next save and the verdicts on the saved
 * revisions. */
#include "core/document/core_kind.h"
#include "core/images/image_stamps.h"
#include "pdf_save.h"
#include "signature_fields.h"

/* Only meaningful for documents kind_recognize accepted; pdf_specifics gives null for others. */
static pdf_document *as_pdf(core_document *doc)
{
	return pdf_specifics(doc->ctx, doc->doc);
}

/* Per-document state hung on kind_data; created on first use. */
typedef struct
{
	qel_pdf_pending_signature *pending;
	qel_pdf_revisions *revisions;
	qel_pdf_opened_seals *opened; /* the signatures it held when it was opened */
} pdf_state;

/* fz_malloc_struct zeroes the state, so every member starts null until its first use. */
static pdf_state *state_of(core_document *doc)
{
	if (!doc->kind_data)
		doc->kind_data = fz_malloc_struct(doc->ctx, pdf_state);
	return doc->kind_data;
}

/* Returns the slot rather than the list, so signing and cancelling can change which signature
   heads it. */
static qel_pdf_pending_signature **pending_of(core_document *doc)
{
	return &state_of(doc)->pending;
}

static qel_pdf_revisions *revisions_of(core_document *doc)
{
	pdf_state *state = state_of(doc);

	/* The revision verdicts are built only when a listing, verification or change check first
	   needs them. */
	if (!state->revisions)
		state->revisions = qel_pdf_revisions_new(doc->ctx);
	return state->revisions;
}

static int kind_recognize(fz_context *ctx, fz_document *doc)
{
	return pdf_specifics(ctx, doc) != NULL;
}

static void kind_opened(core_document *doc)
{
	/* Taken at the open, before any signature is added or cleared, so it records what the file
	   held. */
	state_of(doc)->opened = qel_pdf_note_opened_seals(doc->ctx, as_pdf(doc));
}

static void kind_close(core_document *doc)
{
	pdf_state *state = doc->kind_data;

	if (!state)
		return;
	qel_pdf_drop_pending_signatures(doc->ctx, state->pending);
	qel_pdf_revisions_drop(doc->ctx, state->revisions);
	qel_pdf_drop_opened_seals(doc->ctx, state->opened);
	/* kind_data is reset so a later state_of would start a fresh state. */
	fz_free(doc->ctx, state);
	doc->kind_data = NULL;
}

/* The file a save is given holds the document with its signatures made;
 * the document and its pending signatures stay as they were. */
static fz_document *kind_write(core_document *doc, int fd, int incremental)
{
	/* opened_pages is used when known (not negative); otherwise the pages are counted now. */
	int pages = doc->opened_pages >= 0 ? doc->opened_pages : pdf_count_pages(doc->ctx, as_pdf(doc));

	/* The checked writer gets the pending signatures and opened seals without taking them, and its
	   result is handed back as its super document. */
	return &qel_pdf_write_checked(doc->ctx, as_pdf(doc), *pending_of(doc), state_of(doc)->opened, pages, fd,
		incremental)
				->super;
}

static fz_stream *kind_source(core_document *doc)
{
	return as_pdf(doc)->file;
}

static int kind_can_sign(core_document *doc)
{
	return qel_pdf_signing_possible(doc->ctx, as_pdf(doc));
}

static int kind_sign(core_document *doc, const core_sign_request *request)
{
	/* The signature is queued on the pending list; its field is made only at the next save. */
	return qel_pdf_sign_field(doc->ctx, as_pdf(doc), pending_of(doc), request->method, request->signer,
		request->password, request->page, request->rect, request->name, request->seal_path, request->seal);
}

static int kind_signature_boxes(core_document *doc, int page, core_signature_box_fn fn, void *user)
{
	return qel_pdf_signature_boxes(doc->ctx, as_pdf(doc), page, fn, user);
}

static int kind_list_signatures(core_document *doc, sign_info *out)
{
	/* The listing and the checks below share one lazily built set of revision verdicts. */
	return qel_pdf_list_signatures(doc->ctx, as_pdf(doc), revisions_of(doc), out);
}

static int kind_get_signature(core_document *doc, const char *name, sign_info *out)
{
	return qel_pdf_get_signature(doc->ctx, as_pdf(doc), revisions_of(doc), name, out);
}

static int kind_verify_signature(core_document *doc, const char *method, const signer_params *params, const char *name,
	verify_result *out)
{
	return qel_pdf_verify_signature(doc->ctx, as_pdf(doc), revisions_of(doc), method, params, name, out);
}

/* A signature still waiting for the save has no field yet; one the
 * document was opened with need not be in the next saved file. */
static int kind_clear_signature(core_document *doc, const char *name)
{
	pdf_obj *fields;

	/* A pending signature is cancelled and nothing further happens; 0 is returned. */
	if (qel_pdf_cancel_pending_signature(doc->ctx, pending_of(doc), name))
		return 0;
	/* Only when the fields can be found is the field's object number dropped from the opened
	   seals, before the field itself is cleared. */
	if (signature_fields(doc->ctx, as_pdf(doc), &fields) == 0)
		qel_pdf_forget_opened_seal(state_of(doc)->opened,
			pdf_to_num(doc->ctx, find_signature_field(doc->ctx, fields, name, 0)));
	return qel_pdf_clear_signature(doc->ctx, as_pdf(doc), name);
}

static int kind_signature_data(core_document *doc, const char *name, unsigned char *buffer, int *length,
	verify_result *texts)
{
	return qel_pdf_signature_value(doc->ctx, as_pdf(doc), name, buffer, length, texts);
}

static int kind_signed_digest(core_document *doc, const char *name, const unsigned char key[SM2_PUBLIC_KEY_LENGTH],
	int use_z, unsigned char digest[32])
{
	/* A null key asks for the digest without the key-dependent part. */
	return qel_pdf_signed_digest(doc->ctx, as_pdf(doc), name, use_z ? key : NULL, digest);
}

static int kind_signature_changed(core_document *doc, const char *name)
{
	return qel_pdf_signature_changed(doc->ctx, as_pdf(doc), revisions_of(doc), name);
}

static void kind_add_image(core_document *doc, int page, fz_rect rect, const char *name, fz_image *picture)
{
	image_stamp_add(doc->ctx, as_pdf(doc), page, rect, name, picture);
}

static void kind_delete_image(core_document *doc, int page, const char *name)
{
	image_stamp_delete(doc->ctx, as_pdf(doc), page, name);
}

static int kind_list_images(core_document *doc, image_info *out)
{
	return image_stamp_list(doc->ctx, as_pdf(doc), out);
}

/* Default user space (records keep /Rect there) to page space. */
static fz_matrix kind_record_space(fz_context *ctx, fz_document *doc, int page_index, fz_rect *bounds)
{
	/* The page is loaded only for its transform and bounds and is dropped even when either throws. */
	pdf_page *page = pdf_load_page(ctx, pdf_specifics(ctx, doc), page_index);
	fz_matrix ctm;

	fz_try(ctx)
	{
		pdf_page_transform(ctx, page, NULL, &ctm);
		*bounds = fz_bound_page(ctx, (fz_page *)page);
	}
	fz_always(ctx)
		fz_drop_page(ctx, (fz_page *)page);
	fz_catch(ctx)
		fz_rethrow(ctx);
	return ctm;
}

/* sign_space is null: this kind gives no separate space for signing. */
const core_kind core_pdf_kind = {
	.name = "PDF",
	.recognize = kind_recognize,
	.opened = kind_opened,
	.close = kind_close,
	.write = kind_write,
	.source = kind_source,
	.can_sign = kind_can_sign,
	.sign = kind_sign,
	.across_strip_pictures = 1,
	.list_signatures = kind_list_signatures,
	.signature_boxes = kind_signature_boxes,
	.get_signature = kind_get_signature,
	.verify_signature = kind_verify_signature,
	.clear_signature = kind_clear_signature,
	.signature_data = kind_signature_data,
	.signed_digest = kind_signed_digest,
	.signature_changed = kind_signature_changed,
	.add_image = kind_add_image,
	.delete_image = kind_delete_image,
	.list_images = kind_list_images,
	.record_space = kind_record_space,
	.sign_space = NULL,
};
