#include "pdf_save_check.h"

#include "pdf_signatures.h"
#include "core/document/core_context.h"
#include "core/include/qel_save.h"
#include "sm2sm3_signer.h"

struct qel_pdf_made_signature
{
	int num;
	pdf_pkcs7_signer *signer;
	qel_pdf_made_signature *next;
};

void qel_pdf_note_signature(fz_context *ctx, qel_pdf_made_signature **made, pdf_obj *field, pdf_pkcs7_signer *signer)
{
	qel_pdf_made_signature *entry;

	if (!pdf_is_indirect(ctx, field))
		fz_throw(ctx, FZ_ERROR_GENERIC, "signature field is not an object of its own");
	entry = fz_malloc_struct(ctx, qel_pdf_made_signature);
	entry->num = pdf_to_num(ctx, field);
	entry->signer = signer->keep(ctx, signer);
	entry->next = *made;
	*made = entry;
}

void qel_pdf_drop_made_signatures(fz_context *ctx, qel_pdf_made_signature *made)
{
	while (made)
	{
		qel_pdf_made_signature *next = made->next;
		pdf_drop_signer(ctx, made->signer);
		fz_free(ctx, made);
		made = next;
	}
}

static int byte_at(fz_context *ctx, fz_stream *file, int64_t offset)
{
	fz_seek(ctx, file, offset, SEEK_SET);
	return fz_read_byte(ctx, file);
}

static int ranges_fit(fz_context *ctx, fz_stream *file, const int64_t ranges[4])
{
	int64_t length;

	fz_seek(ctx, file, 0, SEEK_END);
	length = fz_tell(ctx, file);
	return ranges[1] > 0 && ranges[2] - ranges[1] >= 2 && ranges[3] <= length - ranges[2] &&
		byte_at(ctx, file, ranges[1]) == '<' && byte_at(ctx, file, ranges[2] - 1) == '>';
}

/* Signers other than ours hash the ranges themselves: the file is checked
 * as any reader checks it. */
static int verifies(fz_context *ctx, pdf_document *saved, pdf_obj *field)
{
	qel_pdf_revisions *revisions = qel_pdf_revisions_new(ctx);
	verify_result result = { 0 };
	int status = -1;

	fz_var(status);
	fz_try(ctx)
		status = qel_pdf_verify_signature(ctx, saved, revisions, "SHA1", NULL,
			pdf_dict_get_text_string(ctx, field, PDF_NAME(T)), &result);
	fz_always(ctx)
		qel_pdf_revisions_drop(ctx, revisions);
	fz_catch(ctx)
		fz_rethrow(ctx);
	return status == 0 && result.digest_result == PDF_SIGNATURE_ERROR_OKAY;
}

static void check_signature(fz_context *ctx, pdf_document *saved, const qel_pdf_made_signature *made)
{
	pdf_obj *field = pdf_load_object(ctx, saved, made->num);

	fz_try(ctx)
	{
		pdf_obj *contents = pdf_dict_getl(ctx, field, PDF_NAME(V), PDF_NAME(Contents), NULL);
		int64_t ranges[4];
		int ours;

		if (!sm2sm3_field_ranges(ctx, field, ranges) || !ranges_fit(ctx, saved->file, ranges))
		{
			core_note_failure(ctx, QEL_SAVE_SEAL_CHECK, 0);
			fz_throw(ctx, FZ_ERROR_GENERIC, "saved signature's byte ranges do not fit the file");
		}
		ours = sm2sm3_signer_made(made->signer, ranges, (const unsigned char *)pdf_to_str_buf(ctx, contents),
			pdf_to_str_len(ctx, contents));
		if (ours == 0 || (ours < 0 && !verifies(ctx, saved, field)))
		{
			core_note_failure(ctx, QEL_SAVE_SEAL_CHECK, 0);
			fz_throw(ctx, FZ_ERROR_GENERIC, "saved file does not hold the signature made");
		}
	}
	fz_always(ctx)
		pdf_drop_obj(ctx, field);
	fz_catch(ctx)
		fz_rethrow(ctx);
}

void qel_pdf_check_signatures(fz_context *ctx, pdf_document *saved, const qel_pdf_made_signature *made)
{
	if (!saved->file)
		fz_throw(ctx, FZ_ERROR_GENERIC, "saved file not opened");
	for (; made; made = made->next)
		check_signature(ctx, saved, made);
}
