#include "zip_probe.h"
#include "document_probe.h"

#include "core/ofd/ofd_zip_index.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

enum
{
	MAX_ENTRY = 64 << 20,
};

typedef struct bytes
{
	unsigned char *data;
	size_t length;
} bytes;

/* An entry as one reading found it. */
typedef struct found
{
	char *name;
	bytes data;
	uint32_t header_offset;
} found;

static uint32_t get16(const unsigned char *p)
{
	return p[0] | (uint32_t)p[1] << 8;
}

static uint32_t get32(const unsigned char *p)
{
	return get16(p) | get16(p + 2) << 16;
}

/* The walk. A reader of the local headers knows an entry's end from its
 * header, or with a data descriptor from its data: where the deflate
 * stream ends, or for stored data where the first descriptor of the bytes
 * before it begins. */

static int inflate_all(const unsigned char *in, size_t available, size_t *consumed, bytes *out)
{
	z_stream z;
	size_t capacity = 4096;
	int code;

	memset(&z, 0, sizeof z);
	out->data = malloc(capacity);
	out->length = 0;
	if (!out->data || inflateInit2(&z, -15) != Z_OK)
		return 0;
	z.next_in = (unsigned char *)in;
	z.avail_in = (uInt)(available > UINT32_MAX ? UINT32_MAX : available);
	do
	{
		if (out->length == capacity)
		{
			unsigned char *grown = capacity < MAX_ENTRY ? realloc(out->data, capacity * 2) : NULL;
			if (!grown)
				break;
			out->data = grown;
			capacity *= 2;
		}
		z.next_out = out->data + out->length;
		z.avail_out = (uInt)(capacity - out->length);
		code = inflate(&z, Z_NO_FLUSH);
		out->length = capacity - z.avail_out;
	} while (code == Z_OK);
	*consumed = z.total_in;
	inflateEnd(&z);
	return code == Z_STREAM_END;
}

static int descriptor_at(const unsigned char *p, size_t available, uint32_t crc, uint32_t compressed, uint32_t size,
	size_t *length)
{
	if (available >= 16 && get32(p) == 0x08074b50 && get32(p + 4) == crc && get32(p + 8) == compressed &&
		get32(p + 12) == size)
		*length = 16;
	else if (available >= 12 && get32(p) == crc && get32(p + 4) == compressed && get32(p + 8) == size)
		*length = 12;
	else
		return 0;
	return 1;
}

/* The entry at the local header at pos: its bytes and where the next one
 * begins; 0 when the walk cannot go on. */
static int walk_entry(const unsigned char *data, size_t size, size_t pos, found *entry, size_t *next)
{
	const unsigned char *h = data + pos;
	unsigned flags, method;
	size_t name_length, start, compressed;

	if (size - pos < 30 || get32(h) != 0x04034b50)
		return 0;
	flags = get16(h + 6);
	method = get16(h + 8);
	name_length = get16(h + 26);
	start = pos + 30 + name_length + get16(h + 28);
	if (start > size || (method != 0 && method != 8) || (flags & 1))
		return 0;
	entry->name = malloc(name_length + 1);
	if (!entry->name)
		return 0;
	memcpy(entry->name, h + 30, name_length);
	entry->name[name_length] = 0;
	entry->header_offset = (uint32_t)pos;
	if (!(flags & 8))
	{
		compressed = get32(h + 18);
		if (compressed > size - start)
			return 0;
		*next = start + compressed;
		if (method == 8)
		{
			size_t consumed;
			return inflate_all(data + start, compressed, &consumed, &entry->data) && consumed == compressed;
		}
		entry->data.data = malloc(compressed ? compressed : 1);
		entry->data.length = compressed;
		if (entry->data.data)
			memcpy(entry->data.data, data + start, compressed);
		return entry->data.data != NULL;
	}
	if (method == 8)
	{
		size_t consumed, length;
		if (!inflate_all(data + start, size - start, &consumed, &entry->data))
			return 0;
		if (!descriptor_at(data + start + consumed, size - start - consumed,
				(uint32_t)crc32(0, entry->data.data, (uInt)entry->data.length), (uint32_t)consumed,
				(uint32_t)entry->data.length, &length))
			return 0;
		*next = start + consumed + length;
		return 1;
	}
	for (compressed = 0; start + compressed < size; compressed++)
	{
		size_t length;
		uint32_t crc = (uint32_t)crc32(0, data + start, (uInt)compressed);
		if (descriptor_at(data + start + compressed, size - start - compressed, crc, (uint32_t)compressed,
				(uint32_t)compressed, &length))
		{
			entry->data.data = malloc(compressed ? compressed : 1);
			entry->data.length = compressed;
			if (!entry->data.data)
				return 0;
			memcpy(entry->data.data, data + start, compressed);
			*next = start + compressed + length;
			return 1;
		}
	}
	return 0;
}

static void free_found(found *list, int count)
{
	int i;

	for (i = 0; i < count; i++)
	{
		free(list[i].name);
		free(list[i].data.data);
	}
	free(list);
}

/* Reads the entry whole into item's data; left without data when it does
 * not read. */
static void read_entry(fz_context *ctx, fz_stream *file, const ofd_zip_raw_entry *entry, found *item, zip_probe *out)
{
	fz_stream *stream = NULL;
	fz_buffer *buffer = NULL;

	fz_var(stream);
	fz_var(buffer);
	fz_try(ctx)
	{
		stream = ofd_zip_open_entry(ctx, file, entry);
		buffer = fz_read_all(ctx, stream, 1024);
		/* MuPDF's reads end at an error as at the end. */
		if (stream->error)
			fz_throw(ctx, FZ_ERROR_GENERIC, "entry not read");
		item->data.length = buffer->len;
		item->data.data = malloc(buffer->len ? buffer->len : 1);
		if (item->data.data)
			memcpy(item->data.data, buffer->data, buffer->len);
		out->entries_read++;
	}
	fz_always(ctx)
	{
		fz_drop_buffer(ctx, buffer);
		fz_drop_stream(ctx, stream);
	}
	fz_catch(ctx)
	{
		/* Left without data: not read. */
	}
}

/* Our reading, each entry read whole; entries that do not read have no data. */
static found *read_ours(fz_context *ctx, fz_stream *file, const ofd_zip_index *index, zip_probe *out)
{
	found *list = calloc((size_t)out->entries + 1, sizeof *list);
	int i;

	for (i = 0; list && i < out->entries; i++)
	{
		const ofd_zip_raw_entry *entry = ofd_zip_index_entry(index, i);

		list[i].name = strdup(entry->name);
		list[i].header_offset = entry->header_offset;
		read_entry(ctx, file, entry, &list[i], out);
	}
	return list;
}

static int by_header_offset(const void *a, const void *b)
{
	const found *fa = a, *fb = b;
	return fa->header_offset < fb->header_offset ? -1 : fa->header_offset > fb->header_offset;
}

static int same(const found *a, const found *b)
{
	return !strcmp(a->name, b->name) && a->data.length == b->data.length &&
		(a->data.length == 0 || !memcmp(a->data.data, b->data.data, a->data.length));
}

/* The walk from the first byte, set against ours in file order. */
static int walk_agrees(const unsigned char *data, size_t size, found *ours, zip_probe *out)
{
	size_t pos = 0;
	int k, agreed = 1;

	qsort(ours, (size_t)out->entries, sizeof *ours, by_header_offset);
	for (k = 0; agreed; k++)
	{
		found walked = { 0 };
		size_t next = 0;

		if (!walk_entry(data, size, pos, &walked, &next))
		{
			free(walked.name);
			free(walked.data.data);
			break;
		}
		out->local_entries++;
		agreed = k < out->entries && same(&walked, &ours[k]);
		free(walked.name);
		free(walked.data.data);
		pos = next;
	}
	/* The walk ends at the directory: its first record, or the end record
	 * when there are no entries. */
	return agreed && out->local_entries == out->entries && size - pos >= 4 &&
		(get32(data + pos) == 0x02014b50 || (out->entries == 0 && get32(data + pos) == 0x06054b50));
}

void probe_zip_reading(const unsigned char *data, size_t size, zip_probe *out)
{
	fz_context *ctx = probe_context();
	fz_stream *file = NULL;
	ofd_zip_index *index = NULL;

	memset(out, 0, sizeof *out);
	out->agrees = -1;
	if (!ctx)
		return;
	fz_var(file);
	fz_var(index);
	fz_try(ctx)
	{
		file = fz_open_memory(ctx, data, size);
		index = ofd_zip_read_index(ctx, file);
		if (index)
		{
			found *ours;
			out->readable = 1;
			out->entries = ofd_zip_index_count(index);
			if (ofd_zip_index_fault(index))
				fz_strlcpy(out->fault, ofd_zip_index_fault(index), sizeof out->fault);
			ours = read_ours(ctx, file, index, out);
			if (ours && !out->fault[0] && out->entries_read == out->entries)
				out->agrees = walk_agrees(data, size, ours, out);
			free_found(ours, out->entries);
		}
	}
	fz_always(ctx)
	{
		ofd_zip_drop_index(ctx, index);
		fz_drop_stream(ctx, file);
	}
	fz_catch(ctx)
	{
		/* No reading; nothing more to see. */
	}
}
