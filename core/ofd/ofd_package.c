/* Package access: entries of the OFD package read into memory, bounded. */
#include "ofd_document.h"
#include "ofd_zip_archive.h"

void ofd_check_read(fz_context *ctx, fz_stream *stream, const char *path)
{
	if (stream->error)
		fz_throw(ctx, FZ_ERROR_SYNTAX, "package entry '%s' cannot be read", path);
}

/* Reads the stream to its end, refusing more than max bytes whatever the
 * entry's header claims; at most one byte beyond the limit is ever held. */
static fz_buffer *read_bounded(fz_context *ctx, fz_stream *stream, const char *path, size_t max)
{
	const size_t limit = max + 1;
	fz_buffer *buffer = fz_new_buffer(ctx, 4096);

	fz_try(ctx)
		for (;;)
		{
			size_t n;

			if (buffer->len == buffer->cap)
				fz_resize_buffer(ctx, buffer, fz_minz(buffer->cap * 2, limit));
			n = fz_read(ctx, stream, buffer->data + buffer->len, buffer->cap - buffer->len);
			if (n == 0)
			{
				ofd_check_read(ctx, stream, path);
				break;
			}
			buffer->len += n;
			if (buffer->len == limit)
				fz_throw(ctx, FZ_ERROR_GENERIC, "package entry '%s' larger than %d bytes", path, (int)max);
		}
	fz_catch(ctx)
	{
		fz_drop_buffer(ctx, buffer);
		fz_rethrow(ctx);
	}
	return buffer;
}

const char *ofd_entry_name(fz_context *ctx, ofd_document *doc, const char *path)
{
	int index = path ? ofd_zip_archive_entry_of(doc->archive, path) : -1;
	const char *name = index >= 0 ? fz_list_archive_entry(ctx, doc->archive, index) : NULL;

	/* MuPDF drops one leading "/" from the name it is asked for. */
	return name && *name && fz_has_archive_entry(ctx, doc->archive, name) ? name : NULL;
}

ofd_part *ofd_read_part_within(fz_context *ctx, ofd_document *doc, const char *path, size_t max)
{
	fz_stream *stream = NULL;
	fz_buffer *buffer = NULL;
	ofd_part *part = NULL;

	path = ofd_entry_name(ctx, doc, path);
	if (!path)
		return NULL;
	fz_var(stream);
	fz_var(buffer);
	fz_var(part);
	fz_try(ctx)
	{
		stream = fz_open_archive_entry(ctx, doc->archive, path);
		buffer = read_bounded(ctx, stream, path, max);
		part = fz_malloc_struct(ctx, ofd_part);
		part->name = fz_strdup(ctx, path);
		part->buffer = buffer;
	}
	fz_always(ctx)
		fz_drop_stream(ctx, stream);
	fz_catch(ctx)
	{
		fz_drop_buffer(ctx, buffer);
		fz_free(ctx, part);
		fz_rethrow(ctx);
	}
	return part;
}

ofd_part *ofd_read_part(fz_context *ctx, ofd_document *doc, const char *path)
{
	return ofd_read_part_within(ctx, doc, path, OFD_MAX_PART_SIZE);
}

void ofd_drop_part(fz_context *ctx, ofd_part *part)
{
	if (!part)
		return;
	fz_drop_buffer(ctx, part->buffer);
	fz_free(ctx, part->name);
	fz_free(ctx, part);
}
