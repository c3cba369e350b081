/*
 * Opens a PDF with MuPDF, signs it when params are given, and saves it with the core's write
 * options. fz_always drops the pending signature and the document on every path, and any throw
 * turns the result into -1.
 */
#include "stock_save.h"

#include "core/document/core_context.h"
#include "core/pdf/pdf_save.h"

int stock_sign_and_save(const char *in, const signer_params *params, int incremental, const char *out)
{
	fz_context *ctx = core_new_context();
	pdf_document *doc = NULL;
	qel_pdf_pending_signature *pending = NULL;
	int result = 0;

	if (!ctx)
		return -1;
	fz_var(doc);
	fz_try(ctx)
	{
		doc = pdf_open_document(ctx, in);
		/* Without params the file is saved unsigned, with the result still 0. */
		if (params)
			result = qel_pdf_sign_field(ctx, doc, &pending, "SM2SM3-QEL", params, NULL, 0,
				fz_make_rect(100, 100, 200, 200), "Signature1", NULL, NULL);
		/* A nonzero sign result skips the save and is returned unchanged. */
		if (result == 0)
		{
			pdf_write_options options = qel_pdf_write_options(ctx, incremental);
			pdf_save_document(ctx, doc, out, &options);
		}
	}
	fz_always(ctx)
	{
		qel_pdf_drop_pending_signatures(ctx, pending);
		pdf_drop_document(ctx, doc);
	}
	fz_catch(ctx)
		result = -1;
	core_drop_context(ctx);
	return result;
}
