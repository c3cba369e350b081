/*
 * Each function makes its own MuPDF context, turns any MuPDF error into a null or -1 result and
 * drops the context before returning, so callers hold no MuPDF state.
 */
#include "ofd_fixture_writer.h"

#include <mupdf/fitz.h>

#include <stdlib.h>
#include <string.h>

unsigned char *write_fixture_zip(const fixture_entry *entries, int count, int deflate, size_t *length)
{
	fz_context *ctx = fz_new_context(NULL, NULL, FZ_STORE_DEFAULT);
	fz_buffer *archive = NULL;
	fz_buffer *entry = NULL;
	fz_output *out = NULL;
	fz_zip_writer *zip = NULL;
	unsigned char *bytes = NULL;
	int i;

	if (!ctx)
		return NULL;
	/* fz_var keeps these locals' values valid after an error jumps out of fz_try into fz_always
	   and fz_catch. */
	fz_var(archive);
	fz_var(entry);
	fz_var(out);
	fz_var(zip);
	fz_var(bytes);
	fz_try(ctx)
	{
		unsigned char *data;

		archive = fz_new_buffer(ctx, 4096);
		out = fz_new_output_with_buffer(ctx, archive);
		zip = fz_new_zip_writer_with_output(ctx, out);
		out = NULL; /* the writer owns it now */
		for (i = 0; i < count; i++)
		{
			entry = fz_new_buffer_from_copied_data(ctx, entries[i].data, entries[i].length);
			fz_write_zip_entry(ctx, zip, entries[i].name, entry, deflate);
			fz_drop_buffer(ctx, entry);
			/* Cleared so fz_always does not drop a buffer that was already dropped. */
			entry = NULL;
		}
		/* Closing writes the archive's central directory; the storage is read only after that. */
		fz_close_zip_writer(ctx, zip);
		*length = fz_buffer_storage(ctx, archive, &data);
		/* The bytes are copied out because the buffer is dropped below. One byte is allocated for
		   an empty archive so that success still returns non-null. */
		bytes = malloc(*length ? *length : 1);
		if (bytes)
			memcpy(bytes, data, *length);
	}
	fz_always(ctx)
	{
		fz_drop_buffer(ctx, entry);
		fz_drop_zip_writer(ctx, zip);
		fz_drop_output(ctx, out);
		fz_drop_buffer(ctx, archive);
	}
	fz_catch(ctx)
	{
		free(bytes);
		bytes = NULL;
	}
	fz_drop_context(ctx);
	return bytes;
}

const unsigned char *fixture_base14_font(const char *name, int *length)
{
	fz_context *ctx = fz_new_context(NULL, NULL, FZ_STORE_DEFAULT);
	const unsigned char *data = ctx ? fz_lookup_base14_font(ctx, name, length) : NULL;

	fz_drop_context(ctx);
	return data;
}

int fixture_base14_glyph(const char *name, int unicode)
{
	fz_context *ctx = fz_new_context(NULL, NULL, FZ_STORE_DEFAULT);
	fz_font *font = NULL;
	int gid = -1;

	if (!ctx)
		return -1;
	fz_var(font);
	fz_var(gid);
	fz_try(ctx)
	{
		font = fz_new_base14_font(ctx, name);
		gid = fz_encode_character(ctx, font, unicode);
	}
	fz_always(ctx)
		fz_drop_font(ctx, font);
	fz_catch(ctx)
		gid = -1;
	fz_drop_context(ctx);
	return gid;
}
