/*
 * Computes SM3 digests of package entries and renders them as Base64 CheckValue text.
 * ofd_part_digest hashes an entry afresh on each call, optionally prefixed with a key's Z value.
 * ofd_entry_sm3 caches plain digests by entry index in doc->digests, which it allocates on first
 * use, and ofd_part_sm3 resolves a path to that index.
 */
#include "ofd_part_digest.h"
#include "ofd_zip_archive.h"
#include "core/document/core_digest.h"

#include <string.h>

const char ofd_sm3_oid[] = "1.2.156.10197.1.401";

int ofd_part_digest(fz_context *ctx, ofd_document *doc, const char *path, const unsigned char *key,
	unsigned char digest[32])
{
	fz_stream *stream;
	size_t total = 0;

	/* The path is replaced by the name the archive uses. A null result means there is no such
	   entry, and the function returns 0. */
	path = ofd_entry_name(ctx, doc, path);
	if (!path)
		return 0;
	stream = fz_open_archive_entry(ctx, doc->archive, path);
	fz_var(total);
	fz_try(ctx)
	{
		total = core_sm3_stream(ctx, stream, key, digest);
		ofd_check_read(ctx, stream, path);
	}
	fz_always(ctx)
		fz_drop_stream(ctx, stream);
	fz_catch(ctx)
		fz_rethrow(ctx);
	return total > 0;
}

int ofd_entry_sm3(fz_context *ctx, ofd_document *doc, int index, unsigned char digest[32])
{
	ofd_entry_digest *entry;

	/* The cache is sized by the entry count at the first call. Its states are: 0 not yet hashed, 1
	   a non-empty entry's digest, 2 an empty entry. If hashing throws, the state stays 0, so a
	   later call tries again. */
	if (!doc->digests)
		doc->digests = fz_calloc(ctx, (size_t)fz_count_archive_entries(ctx, doc->archive), sizeof *doc->digests);
	entry = &doc->digests[index];
	if (!entry->state)
	{
		fz_stream *stream = ofd_zip_archive_open_at(ctx, doc->archive, index);
		size_t total = 0;

		fz_var(total);
		fz_try(ctx)
		{
			total = core_sm3_stream(ctx, stream, NULL, entry->sm3);
			ofd_check_read(ctx, stream, fz_list_archive_entry(ctx, doc->archive, index));
		}
		fz_always(ctx)
			fz_drop_stream(ctx, stream);
		fz_catch(ctx)
			fz_rethrow(ctx);
		entry->state = total > 0 ? 1 : 2;
	}
	memcpy(digest, entry->sm3, 32);
	return entry->state == 1;
}

int ofd_part_sm3(fz_context *ctx, ofd_document *doc, const char *path, unsigned char digest[32])
{
	/* An unknown path, or one the archive index cannot place, gives -1 and so a result of 0. */
	int index = path && ofd_entry_name(ctx, doc, path) ? ofd_zip_archive_entry_of(doc->archive, path) : -1;

	return index >= 0 && ofd_entry_sm3(ctx, doc, index, digest);
}

void ofd_check_value(fz_context *ctx, const unsigned char digest[32], char value[OFD_CHECK_VALUE_SIZE])
{
	fz_buffer *text = fz_new_buffer(ctx, OFD_CHECK_VALUE_SIZE);
	unsigned char *data;
	size_t length;

	fz_try(ctx)
	{
		fz_append_base64(ctx, text, digest, 32, 0);
		length = fz_buffer_storage(ctx, text, &data);
		/* The Base64 of 32 bytes is 44 characters, so it fits in 45 with the NUL. Any longer
		   output would be cut to 44. */
		if (length >= OFD_CHECK_VALUE_SIZE)
			length = OFD_CHECK_VALUE_SIZE - 1;
		memcpy(value, data, length);
		value[length] = 0;
	}
	fz_always(ctx)
		fz_drop_buffer(ctx, text);
	fz_catch(ctx)
		fz_rethrow(ctx);
}
