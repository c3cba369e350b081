#include "viewer_fixture_writer.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <stdlib.h>
#include <string.h>

unsigned char *encrypt_fixture_pdf(const unsigned char *pdf, size_t length, const char *user_password,
	const char *owner_password, size_t *out_length)
{
	fz_context *ctx = fz_new_context(NULL, NULL, FZ_STORE_DEFAULT);
	fz_stream *in = NULL;
	pdf_document *doc = NULL;
	fz_buffer *buffer = NULL;
	fz_output *out = NULL;
	unsigned char *bytes = NULL;

	if (!ctx)
		return NULL;
	fz_var(in);
	fz_var(doc);
	fz_var(buffer);
	fz_var(out);
	fz_var(bytes);
	fz_try(ctx)
	{
		pdf_write_options options = pdf_default_write_options;
		unsigned char *data;
		size_t size;

		in = fz_open_memory(ctx, pdf, length);
		doc = pdf_open_document_with_stream(ctx, in);
		options.do_encrypt = PDF_ENCRYPT_AES_128;
		options.permissions = -1;
		fz_strlcpy(options.upwd_utf8, user_password, sizeof options.upwd_utf8);
		fz_strlcpy(options.opwd_utf8, owner_password, sizeof options.opwd_utf8);
		buffer = fz_new_buffer(ctx, length + 1024);
		out = fz_new_output_with_buffer(ctx, buffer);
		pdf_write_document(ctx, doc, out, &options);
		fz_close_output(ctx, out);
		size = fz_buffer_storage(ctx, buffer, &data);
		bytes = malloc(size ? size : 1);
		if (!bytes)
			fz_throw(ctx, FZ_ERROR_MEMORY, "out of memory");
		memcpy(bytes, data, size);
		*out_length = size;
	}
	fz_always(ctx)
	{
		fz_drop_output(ctx, out);
		fz_drop_buffer(ctx, buffer);
		pdf_drop_document(ctx, doc);
		fz_drop_stream(ctx, in);
	}
	fz_catch(ctx)
	{
		free(bytes);
		bytes = NULL;
	}
	fz_drop_context(ctx);
	return bytes;
}
