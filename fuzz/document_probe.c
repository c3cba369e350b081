#include "document_probe.h"

#include "tests/core/ofd/ofd_test_document.h"
#include "core/pdf/pdf_signatures.h"

#include <string.h>

static void quiet(void *user, const char *message)
{
	(void)user;
	(void)message;
}

fz_context *probe_context(void)
{
	static fz_context *ctx;

	if (!ctx)
	{
		ctx = core_new_context();
		if (ctx)
		{
			fz_set_warning_callback(ctx, quiet, NULL);
			fz_set_error_callback(ctx, quiet, NULL);
		}
	}
	return ctx;
}

void probe_ofd_package(const unsigned char *data, size_t size)
{
	fz_context *ctx = probe_context();
	ofd_test_document *t;

	if (!ctx)
		return;
	t = ofd_test_open_bytes_on(ctx, data, size);
	ofd_test_walk(t, NULL);
	ofd_test_close(t);
}

static void probe_field(fz_context *ctx, pdf_document *doc, qel_pdf_revisions *revisions, const signer_params *params,
	const char *name)
{
	unsigned char key[SM2_PUBLIC_KEY_LENGTH] = { 0x04 };
	unsigned char digest[32];
	unsigned char value[64];
	int length = (int)sizeof value;
	sign_info info;
	verify_result result;

	memset(&info, 0, sizeof info);
	qel_pdf_get_signature(ctx, doc, revisions, name, &info);
	memset(&result, 0, sizeof result);
	qel_pdf_signature_value(ctx, doc, name, value, &length, &result);
	qel_pdf_signed_digest(ctx, doc, name, key, digest);
	qel_pdf_signed_digest(ctx, doc, name, NULL, digest);
	qel_pdf_signature_changed(ctx, doc, revisions, name);
	memset(&result, 0, sizeof result);
	qel_pdf_verify_signature(ctx, doc, revisions, "SM2SM3-QEL", params, name, &result);
	memset(&result, 0, sizeof result);
	qel_pdf_verify_signature(ctx, doc, revisions, "SHA1", NULL, name, &result);
}

void probe_pdf_signatures(const unsigned char *data, size_t size)
{
	fz_context *ctx = probe_context();
	signer_params params;
	fz_buffer *buffer = NULL;
	fz_stream *stream = NULL;
	pdf_document *doc = NULL;
	sign_info *infos = NULL;
	qel_pdf_revisions *revisions = NULL;

	if (!ctx)
		return;
	ofd_test_accepting_params(&params);
	fz_var(buffer);
	fz_var(stream);
	fz_var(doc);
	fz_var(infos);
	fz_var(revisions);
	fz_try(ctx)
	{
		int count, i;

		buffer = fz_new_buffer_from_copied_data(ctx, data, size);
		stream = fz_open_buffer(ctx, buffer);
		doc = pdf_open_document_with_stream(ctx, stream);
		revisions = qel_pdf_revisions_new(ctx);
		count = qel_pdf_list_signatures(ctx, doc, revisions, NULL);
		if (count > 0)
		{
			infos = fz_calloc(ctx, (size_t)count, sizeof *infos);
			qel_pdf_list_signatures(ctx, doc, revisions, infos);
			for (i = 0; i < count; i++)
				probe_field(ctx, doc, revisions, &params, infos[i].name);
		}
	}
	fz_always(ctx)
	{
		fz_free(ctx, infos);
		qel_pdf_revisions_drop(ctx, revisions);
		pdf_drop_document(ctx, doc);
		fz_drop_stream(ctx, stream);
		fz_drop_buffer(ctx, buffer);
	}
	fz_catch(ctx)
	{
		/* Bytes that are no PDF are refused; nothing more to see. */
	}
	fz_empty_store(ctx);
}
