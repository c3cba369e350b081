/* The OFD kind's table: packages read by our document handler, signed and
 * rewritten by our package writer. Sign space is millimetres of the page's
 * physical box. */
#include "core/document/core_kind.h"
#include "core/document/core_digest.h"
#include "core/document/core_file_stream.h"
#include "core/images/page_geometry.h"
#include "ofd_package_writer.h"
#include "ofd_part_digest.h"
#include "ofd_save_check.h"
#include "ofd_sign.h"
#include "ofd_verdict.h"
#include "ofd_verify.h"

#include <string.h>
#include <time.h>

#define POINTS_PER_MM (72.0f / 25.4f)

static ofd_document *as_ofd(core_document *doc)
{
	return ofd_specifics(doc->ctx, doc->doc);
}

static int kind_recognize(fz_context *ctx, fz_document *doc)
{
	return ofd_specifics(ctx, doc) != NULL;
}

/* The new package, opened again and checked: a package that does not open,
 * has fewer pages than the document was opened with or lacks a signature
 * as it should be is not put in place. */
static fz_document *kind_write(core_document *doc, int fd, int incremental)
{
	fz_context *ctx = doc->ctx;
	fz_stream *stream;
	ofd_document *saved = NULL;

	(void)incremental;
	fz_try(ctx)
		ofd_save_package(ctx, as_ofd(doc), fd, NULL);
	fz_catch(ctx)
	{
		/* An entry the package cannot read cannot be carried into the copy. */
		if (fz_caught(ctx) == FZ_ERROR_SYNTAX)
			core_note_failure(ctx, QEL_SAVE_DAMAGED, 0);
		fz_rethrow(ctx);
	}
	stream = core_dup_fd_stream(ctx, fd);
	fz_var(saved);
	fz_try(ctx)
		saved = ofd_open_document_with_stream(ctx, stream);
	fz_always(ctx)
		fz_drop_stream(ctx, stream);
	fz_catch(ctx)
	{
		core_note_failure(ctx, QEL_SAVE_DAMAGED, 0);
		fz_rethrow(ctx);
	}
	fz_try(ctx)
	{
		if (doc->opened_pages >= 0 && saved->page_count != doc->opened_pages)
		{
			core_note_failure(ctx, QEL_SAVE_DAMAGED, 0);
			fz_throw(ctx, FZ_ERROR_GENERIC, "saved package does not read with as many pages");
		}
		ofd_check_saved(ctx, as_ofd(doc), saved);
	}
	fz_catch(ctx)
	{
		fz_drop_document(ctx, &saved->super);
		fz_rethrow(ctx);
	}
	return &saved->super;
}

static fz_stream *kind_source(core_document *doc)
{
	return as_ofd(doc)->archive->file;
}

static int kind_can_sign(core_document *doc)
{
	const int refused = ofd_signing_refused(doc->ctx, as_ofd(doc));
	return refused ? refused : 1;
}

/* The signer block is written to: its usage text receives the package path
 * of the new Signature.xml. */
static int kind_sign(core_document *doc, const core_sign_request *request)
{
	return ofd_sign(doc->ctx, as_ofd(doc), request->method, (signer_params *)request->signer, request->page,
		request->name, request->seal_path, request->clip, request->rect, time(NULL));
}

/* The records with their rectangles in pixels of a 72-dpi page image; a
 * page whose bounds cannot be read leaves its record's pixels zero. */
static int kind_list_signatures(core_document *doc, sign_info *out)
{
	fz_context *ctx = doc->ctx;
	int count = ofd_list_signatures_judged(ctx, as_ofd(doc), out);
	int i;

	for (i = 0; out && i < count; i++)
	{
		if (out[i].page < 0)
			continue;
		fz_try(ctx)
			out[i].pixel_rect =
				core_to_velinm_rect(page_rect_to_pixels(ctx, doc->doc, out[i].page, core_to_fz_rect(out[i].rect), 72));
		fz_catch(ctx)
			fz_rethrow_if(ctx, FZ_ERROR_MEMORY);
	}
	return count;
}

static int kind_signature_boxes(core_document *doc, int page, core_signature_box_fn fn, void *user)
{
	return ofd_signature_boxes(as_ofd(doc), page, fn, user);
}

static int kind_get_signature(core_document *doc, const char *name, sign_info *out)
{
	return ofd_get_signature_judged(doc->ctx, as_ofd(doc), name, out);
}

static int kind_verify_signature(core_document *doc, const char *method, const signer_params *params, const char *name,
	verify_result *out)
{
	(void)method;
	return ofd_verify_signature(doc->ctx, as_ofd(doc), params, name, out);
}

static int kind_clear_signature(core_document *doc, const char *name)
{
	ofd_clear_signature(as_ofd(doc), name);
	return 0;
}

/* The value is copied only into a buffer of at least its length. */
static int kind_signature_data(core_document *doc, const char *name, unsigned char *buffer, int *length,
	verify_result *texts)
{
	char time_text[OFD_SIGNATURE_TIME_SIZE] = "";
	int capacity = *length;
	int n;

	if (!name)
		return -1;
	n = ofd_get_signature_data(as_ofd(doc), name, buffer, length, time_text);
	if (texts)
		fz_strlcpy(texts->m, time_text, sizeof texts->m);
	if (n == 0)
		return -1;
	return buffer && capacity < n ? -5 : 0;
}

/* What the signature signs: its Signature.xml as stored, or as the save
 * will store it for a signature made since opening. */
static int kind_signed_digest(core_document *doc, const char *name, const unsigned char key[SM2_PUBLIC_KEY_LENGTH],
	int use_z, unsigned char digest[32])
{
	fz_context *ctx = doc->ctx;
	ofd_signature *sig = ofd_lookup_signature(as_ofd(doc), name, NULL);
	fz_stream *stream;

	if (!sig)
		return -1;
	if (!sig->is_new)
		return ofd_part_digest(ctx, as_ofd(doc), sig->xml_path, use_z ? key : NULL, digest) ? 0 : -1;
	stream = fz_open_memory(ctx, (const unsigned char *)sig->xml_text, sig->xml_length);
	fz_try(ctx)
		core_sm3_stream(ctx, stream, use_z ? key : NULL, digest);
	fz_always(ctx)
		fz_drop_stream(ctx, stream);
	fz_catch(ctx)
		fz_rethrow(ctx);
	return 0;
}

static int kind_signature_changed(core_document *doc, const char *name)
{
	return ofd_signature_changed(doc->ctx, as_ofd(doc), name);
}

/* Millimetres from the physical box's origin to points of page space. */
static fz_rect kind_sign_space(fz_context *ctx, fz_document *doc, int page, fz_matrix *to_page, fz_rect *bounds)
{
	fz_rect box = ofd_page_box(ofd_specifics(ctx, doc), page);

	*bounds = fz_make_rect(0, 0, (box.x1 - box.x0) * POINTS_PER_MM, (box.y1 - box.y0) * POINTS_PER_MM);
	*to_page = fz_concat(fz_translate(-box.x0, -box.y0), fz_scale(POINTS_PER_MM, POINTS_PER_MM));
	return box;
}

/* Records are in sign space. */
static fz_matrix kind_record_space(fz_context *ctx, fz_document *doc, int page, fz_rect *bounds)
{
	fz_matrix to_page;

	kind_sign_space(ctx, doc, page, &to_page, bounds);
	return to_page;
}

const core_kind core_ofd_kind = {
	.name = "OFD",
	.recognize = kind_recognize,
	.close = NULL,
	.write = kind_write,
	.source = kind_source,
	.can_sign = kind_can_sign,
	.sign = kind_sign,
	.across_strip_pictures = 0,
	.list_signatures = kind_list_signatures,
	.signature_boxes = kind_signature_boxes,
	.get_signature = kind_get_signature,
	.verify_signature = kind_verify_signature,
	.clear_signature = kind_clear_signature,
	.signature_data = kind_signature_data,
	.signed_digest = kind_signed_digest,
	.signature_changed = kind_signature_changed,
	.add_image = NULL,
	.delete_image = NULL,
	.list_images = NULL,
	.record_space = kind_record_space,
	.sign_space = kind_sign_space,
};
