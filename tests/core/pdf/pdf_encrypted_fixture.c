/*
 * Writes an encrypted copy of a PDF in memory with MuPDF on a context of its own, and gives a
 * password to an open document with thrown errors read as a refusal.
 */
#include "pdf_encrypted_fixture.h"

#include <mupdf/pdf.h>

#include <stdlib.h>
#include <string.h>

unsigned char *encrypt_fixture_pdf(const unsigned char *pdf, size_t length, enum fixture_cipher cipher,
	const char *user_password, const char *owner_password, size_t *out_length)
{
	/* Indexed by enum fixture_cipher, so its order must follow the enum's. */
	static const int methods[] = { PDF_ENCRYPT_RC4_40, PDF_ENCRYPT_RC4_128, PDF_ENCRYPT_AES_128, PDF_ENCRYPT_AES_256 };
	fz_context *ctx = fz_new_context(NULL, NULL, FZ_STORE_DEFAULT);
	fz_stream *stream = NULL;
	pdf_document *doc = NULL;
	fz_buffer *written = NULL;
	fz_output *out = NULL;
	unsigned char *bytes = NULL;

	if (!ctx)
		return NULL;
	/* fz_var keeps these pointers valid after a throw, so fz_always drops whatever was made. */
	fz_var(stream);
	fz_var(doc);
	fz_var(written);
	fz_var(out);
	fz_try(ctx)
	{
		pdf_write_options options = pdf_default_write_options;
		unsigned char *data;

		stream = fz_open_memory(ctx, pdf, length);
		doc = pdf_open_document_with_stream(ctx, stream);
		options.do_encrypt = methods[cipher];
		/* -1 sets every permission bit, so the copy restricts nothing. */
		options.permissions = -1;
		fz_strlcpy(options.upwd_utf8, user_password, sizeof options.upwd_utf8);
		fz_strlcpy(options.opwd_utf8, owner_password, sizeof options.opwd_utf8);
		written = fz_new_buffer(ctx, length + 1024);
		out = fz_new_output_with_buffer(ctx, written);
		pdf_write_document(ctx, doc, out, &options);
		fz_close_output(ctx, out);
		*out_length = fz_buffer_storage(ctx, written, &data);
		/* The buffer dies with the context below, so the caller gets its own malloc'd copy to
		   free. */
		bytes = malloc(*out_length);
		if (bytes)
			memcpy(bytes, data, *out_length);
	}
	fz_always(ctx)
	{
		fz_drop_output(ctx, out);
		fz_drop_buffer(ctx, written);
		pdf_drop_document(ctx, doc);
		fz_drop_stream(ctx, stream);
	}
	/* Any throw gives null; a failed malloc also gives null, with out_length already set. */
	fz_catch(ctx)
		bytes = NULL;
	fz_drop_context(ctx);
	return bytes;
}

int fixture_authenticate(fz_context *ctx, fz_document *doc, const char *password)
{
	int result = 0;

	fz_var(result);
	fz_try(ctx)
		result = fz_authenticate_password(ctx, doc, password);
	fz_catch(ctx)
		result = 0;
	return result;
}
