#include "ofd_zip_index.h"
#include "ofd_name_set.h"

#include <string.h>

enum
{
	END_RECORD_SIZE = 22,
	MAX_COMMENT = 0xFFFF,
	CENTRAL_RECORD_SIZE = 46,
	LOCAL_HEADER_SIZE = 30,
};

struct ofd_zip_index
{
	int64_t file_size;
	ofd_zip_raw_entry *entries;
	int count;
	ofd_name_set names; /* folded name -> first entry */
};

static unsigned get16(const unsigned char *p)
{
	return p[0] | (unsigned)p[1] << 8;
}

static uint32_t get32(const unsigned char *p)
{
	return get16(p) | (uint32_t)get16(p + 2) << 16;
}

static size_t read_at(fz_context *ctx, fz_stream *file, int64_t offset, unsigned char *out, size_t length)
{
	fz_seek(ctx, file, offset, SEEK_SET);
	return fz_read(ctx, file, out, length);
}

/* The end record nearest the end of the file: at most a maximal comment
 * follows it. Its offset, or -1. */
static int64_t find_end_record(fz_context *ctx, fz_stream *file, int64_t size, unsigned char record[END_RECORD_SIZE])
{
	size_t tail_length = (size_t)fz_mini64(size, END_RECORD_SIZE + MAX_COMMENT);
	unsigned char *tail = fz_malloc(ctx, tail_length ? tail_length : 1);
	int64_t found = -1;

	fz_try(ctx)
	{
		size_t n = read_at(ctx, file, size - (int64_t)tail_length, tail, tail_length);
		size_t i;

		for (i = n >= END_RECORD_SIZE ? n - END_RECORD_SIZE + 1 : 0; i-- > 0;)
			if (get32(tail + i) == 0x06054b50)
			{
				memcpy(record, tail + i, END_RECORD_SIZE);
				found = size - (int64_t)tail_length + (int64_t)i;
				break;
			}
	}
	fz_always(ctx)
		fz_free(ctx, tail);
	fz_catch(ctx)
		fz_rethrow(ctx);
	return found;
}

/* 0 when a record does not fit the directory or the file. */
static int read_records(fz_context *ctx, ofd_zip_index *index, const unsigned char *directory, size_t length, int count)
{
	size_t at = 0;
	int i;

	for (i = 0; i < count; i++)
	{
		const unsigned char *r = directory + at;
		ofd_zip_raw_entry *entry = &index->entries[i];
		size_t name_length, record_length;

		if (length - at < CENTRAL_RECORD_SIZE || get32(r) != 0x02014b50)
			return 0;
		name_length = get16(r + 28);
		record_length = CENTRAL_RECORD_SIZE + name_length + get16(r + 30) + get16(r + 32);
		if (length - at < record_length || memchr(r + CENTRAL_RECORD_SIZE, 0, name_length))
			return 0;
		entry->flags = get16(r + 8);
		entry->method = get16(r + 10);
		entry->crc = get32(r + 16);
		entry->compressed_size = get32(r + 20);
		entry->size = get32(r + 24);
		entry->header_offset = get32(r + 42);
		entry->name = fz_malloc(ctx, name_length + 1);
		memcpy(entry->name, r + CENTRAL_RECORD_SIZE, name_length);
		entry->name[name_length] = 0;
		index->count = i + 1;
		ofd_name_set_put(ctx, &index->names, entry->name, i);
		at += record_length;
	}
	return 1;
}

ofd_zip_index *ofd_zip_read_index(fz_context *ctx, fz_stream *file)
{
	unsigned char end[END_RECORD_SIZE];
	unsigned char *directory = NULL;
	ofd_zip_index *index = NULL;
	int64_t size, end_offset;
	uint32_t directory_size, directory_offset;
	int count;

	fz_seek(ctx, file, 0, SEEK_END);
	size = fz_tell(ctx, file);
	end_offset = find_end_record(ctx, file, size, end);
	if (end_offset < 0 || get16(end + 4) || get16(end + 6) || get16(end + 8) != get16(end + 10))
		return NULL;
	count = (int)get16(end + 10);
	directory_size = get32(end + 12);
	directory_offset = get32(end + 16);
	if ((int64_t)directory_offset + directory_size > end_offset)
		return NULL;

	fz_var(directory);
	fz_var(index);
	fz_try(ctx)
	{
		directory = fz_malloc(ctx, directory_size ? directory_size : 1);
		index = fz_malloc_struct(ctx, ofd_zip_index);
		index->file_size = size;
		index->entries = fz_calloc(ctx, count ? count : 1, sizeof *index->entries);
		if (read_at(ctx, file, directory_offset, directory, directory_size) != directory_size ||
			!read_records(ctx, index, directory, directory_size, count))
		{
			ofd_zip_drop_index(ctx, index);
			index = NULL;
		}
	}
	fz_always(ctx)
		fz_free(ctx, directory);
	fz_catch(ctx)
	{
		ofd_zip_drop_index(ctx, index);
		fz_rethrow(ctx);
	}
	return index;
}

const ofd_zip_raw_entry *ofd_zip_index_find(const ofd_zip_index *index, const char *name)
{
	int i = ofd_name_set_value(&index->names, name);

	/* The set does not count a leading "/"; MuPDF's look-up does. */
	return i >= 0 && !fz_strcasecmp(index->entries[i].name, name) ? &index->entries[i] : NULL;
}

int64_t ofd_zip_data_offset(fz_context *ctx, fz_stream *file, const ofd_zip_index *index,
	const ofd_zip_raw_entry *entry)
{
	unsigned char header[LOCAL_HEADER_SIZE];
	int64_t data;

	if (read_at(ctx, file, entry->header_offset, header, sizeof header) != sizeof header || get32(header) != 0x04034b50)
		return -1;
	data = (int64_t)entry->header_offset + LOCAL_HEADER_SIZE + get16(header + 26) + get16(header + 28);
	return data + entry->compressed_size <= index->file_size ? data : -1;
}

void ofd_zip_drop_index(fz_context *ctx, ofd_zip_index *index)
{
	int i;

	if (!index)
		return;
	for (i = 0; i < index->count; i++)
		fz_free(ctx, index->entries[i].name);
	fz_free(ctx, index->entries);
	ofd_name_set_clear(ctx, &index->names);
	fz_free(ctx, index);
}
