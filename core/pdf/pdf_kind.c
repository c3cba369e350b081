/* The PDF kind's table: MuPDF's PDF documents, signed through our signature
 * fields and stamped with image annotations. kind_data holds the
 * signatures that wait for the next save and the verdicts on the saved
 * revisions. */
#include "core/document/core_kind.h"
#include "core/images/image_stamps.h"
#include "pdf_encryption.h"
#include "pdf_save_copy.h"
#include "pdf_signatures.h"
#include "signature_fields.h"
#include "platform/files/replace_file.h"

#include <string.h>
#include <unistd.h>

static pdf_document *as_pdf(core_document *doc)
{
	return pdf_specifics(doc->ctx, doc->doc);
}

typedef struct
{
	qel_pdf_pending_signature *pending;
	qel_pdf_revisions *revisions;
} pdf_state;

static pdf_state *state_of(core_document *doc)
{
	if (!doc->kind_data)
		doc->kind_data = fz_malloc_struct(doc->ctx, pdf_state);
	return doc->kind_data;
}

static qel_pdf_pending_signature **pending_of(core_document *doc)
{
	return &state_of(doc)->pending;
}

static qel_pdf_revisions *revisions_of(core_document *doc)
{
	pdf_state *state = state_of(doc);

	if (!state->revisions)
		state->revisions = qel_pdf_revisions_new(doc->ctx);
	return state->revisions;
}

static int kind_recognize(fz_context *ctx, fz_document *doc)
{
	return pdf_specifics(ctx, doc) != NULL;
}

static void kind_close(core_document *doc)
{
	pdf_state *state = doc->kind_data;

	if (!state)
		return;
	qel_pdf_drop_pending_signatures(doc->ctx, state->pending);
	qel_pdf_revisions_drop(doc->ctx, state->revisions);
	fz_free(doc->ctx, state);
	doc->kind_data = NULL;
}

/* The saved file opened again, with the document's key; it must read as
 * the document did, without repair: as many pages, and the same
 * encryption. MuPDF 1.21 can write a file that fails this: a full save of
 * an encrypted document it had to repair encrypts an encryption dictionary
 * that is an object of its own, which no reader then opens. Throws. */
static pdf_document *reopen_saved(fz_context *ctx, pdf_document *doc, const char *temp)
{
	int pages = pdf_count_pages(ctx, doc);
	pdf_document *saved = core_open_pdf_file(ctx, temp);

	fz_try(ctx)
	{
		qel_pdf_hand_key(ctx, doc, saved);
		if (pdf_count_pages(ctx, saved) != pages)
			fz_throw(ctx, FZ_ERROR_GENERIC, "saved file reads as %d pages, not %d", pdf_count_pages(ctx, saved), pages);
		if (pdf_was_repaired(ctx, saved))
			fz_throw(ctx, FZ_ERROR_GENERIC, "saved file reads only when repaired");
		if (!qel_pdf_same_encryption(ctx, doc, saved))
			fz_throw(ctx, FZ_ERROR_GENERIC, "saved file is not encrypted as the document is");
	}
	fz_catch(ctx)
	{
		pdf_drop_document(ctx, saved);
		fz_rethrow(ctx);
	}
	return saved;
}

/* MuPDF appends nothing to a file it had to repair (bytes before "%PDF-"
 * that move every offset, say): a save that signs writes such a document
 * whole, as callers do where CanDoSign says 0, unless the file holds a
 * signature already, which a new file would break. */
static int sign_in_a_whole_file(fz_context *ctx, pdf_document *doc, const qel_pdf_pending_signature *pending)
{
	pdf_obj *fields;
	int i, n;

	if (!pdf_was_repaired(ctx, doc) || (!pdf_has_unsaved_sigs(ctx, doc) && !pending))
		return 0;
	if (signature_fields(ctx, doc, &fields) != 0)
		return 1;
	for (i = 0, n = pdf_array_len(ctx, fields); i < n; i++)
	{
		pdf_obj *widget = signature_widget(ctx, pdf_array_get(ctx, fields, i));
		/* The signature waiting for this save has no byte ranges yet. */
		if (pdf_array_len(ctx, pdf_dict_getl(ctx, widget, PDF_NAME(V), PDF_NAME(ByteRange), NULL)) > 0)
			return 0;
	}
	return 1;
}

/* MuPDF 1.21 still reports unsaved changes after a good save, so success is
 * whether the save threw. The save writes a copy of the document, which it
 * may change, into a temporary file beside the target; pending signatures
 * are signed on that file one revision each. The target is replaced only
 * by a complete file, synced, that reads as the document did and holds the
 * signatures as they were made, and the handle then holds that file: a
 * second incremental save on the old document would rewrite the earlier
 * increments. After a failure the document, its pending signatures and the
 * target are as they were. */
static int kind_save(core_document *doc, const char *path, int incremental)
{
	fz_context *ctx = doc->ctx;
	char temp[CORE_PATH_SIZE + 16];
	pdf_document *copy = NULL, *saved = NULL;
	qel_pdf_made_signature *made = NULL;
	int lock = create_locked_temp_beside(path, temp, sizeof temp);

	if (lock < 0)
		return -2;
	fz_var(copy);
	fz_var(saved);
	fz_var(made);
	fz_try(ctx)
	{
		if (incremental && sign_in_a_whole_file(ctx, as_pdf(doc), *pending_of(doc)))
			incremental = 0;
		copy = qel_pdf_copy_for_save(ctx, as_pdf(doc), incremental);
		qel_pdf_save_file(ctx, copy, temp, incremental, &made);
		qel_pdf_complete_pending_signatures(ctx, as_pdf(doc), *pending_of(doc), temp, &made);
		saved = reopen_saved(ctx, as_pdf(doc), temp);
		qel_pdf_check_signatures(ctx, saved, made);
	}
	fz_always(ctx)
	{
		pdf_drop_document(ctx, copy);
		qel_pdf_drop_made_signatures(ctx, made);
	}
	fz_catch(ctx)
	{
		pdf_drop_document(ctx, saved);
		unlink(temp);
		close(lock);
		return -2;
	}
	if (replace_with_synced_temp(lock, temp, path) != 0)
	{
		pdf_drop_document(ctx, saved);
		return -2;
	}
	core_document_adopt(doc, &saved->super, path);
	return 0;
}

static fz_stream *kind_file(core_document *doc)
{
	return as_pdf(doc)->file;
}

static int kind_can_sign(core_document *doc)
{
	return qel_pdf_signing_possible(doc->ctx, as_pdf(doc));
}

static int kind_sign(core_document *doc, const core_sign_request *request)
{
	return qel_pdf_sign_field(doc->ctx, as_pdf(doc), pending_of(doc), request->method, request->signer,
		request->password, request->page, request->rect, request->name, request->seal_path, request->seal);
}

static int kind_signature_boxes(core_document *doc, int page, core_signature_box_fn fn, void *user)
{
	return qel_pdf_signature_boxes(doc->ctx, as_pdf(doc), page, fn, user);
}

static int kind_list_signatures(core_document *doc, sign_info *out)
{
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

/* A signature still waiting for the save has no field yet. */
static int kind_clear_signature(core_document *doc, const char *name)
{
	if (qel_pdf_cancel_pending_signature(doc->ctx, pending_of(doc), name))
		return 0;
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

const core_kind core_pdf_kind = {
	.name = "PDF",
	.recognize = kind_recognize,
	.close = kind_close,
	.save = kind_save,
	.file = kind_file,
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
