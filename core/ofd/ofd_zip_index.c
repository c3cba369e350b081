#include "ofd_zip_index.h"
#include "ofd_name_set.h"

#include <stdlib.h>
#include <string.h>
#include <zlib.h>

enum
{
	END_RECORD_SIZE = 22,
	MAX_COMMENT = 0xFFFF,
	CENTRAL_RECORD_SIZE = 46,
	LOCAL_HEADER_SIZE = 30,
	ZIP64_LOCATOR_SIZE = 20,
	DESCRIPTOR_SIZE = 12, /* CRC and both sizes, after an optional signature */
	DATA_DESCRIPTOR_FLAG = 1 << 3,
	SCAN_CHUNK = 64 << 10,
	SHOWN_NAME = 64, /* bytes of an entry name a fault shows */
};

static const uint32_t LOCAL_SIGNATURE = 0x04034b50;
static const uint32_t CENTRAL_SIGNATURE = 0x02014b50;
static const uint32_t END_SIGNATURE = 0x06054b50;
static const uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064b50;
static const uint32_t DESCRIPTOR_SIGNATURE = 0x08074b50;

struct ofd_zip_index
{
	int64_t file_size;
	ofd_zip_raw_entry *entries;
	int count;
	ofd_name_set names; /* normal form -> its entry */
	const char *fault;
	char fault_text[SHOWN_NAME + 64]; /* a fault that names an entry */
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

static void note_fault(ofd_zip_index *index, const char *fault)
{
	if (!index->fault)
		index->fault = fault;
}

/* The directory records; 0 when one does not fit the directory, names a
 * ZIP64 value or another disk. Faults when they leave directory bytes over. */
static int read_records(fz_context *ctx, ofd_zip_index *index, const unsigned char *directory, size_t length)
{
	size_t at = 0;
	int i;

	for (i = 0; i < index->count; i++)
	{
		const unsigned char *r = directory + at;
		ofd_zip_raw_entry *entry = &index->entries[i];
		size_t name_length, record_length;

		if (length - at < CENTRAL_RECORD_SIZE || get32(r) != CENTRAL_SIGNATURE)
			return 0;
		name_length = get16(r + 28);
		record_length = CENTRAL_RECORD_SIZE + name_length + get16(r + 30) + get16(r + 32);
		if (length - at < record_length || memchr(r + CENTRAL_RECORD_SIZE, 0, name_length) || get16(r + 34) != 0)
			return 0;
		entry->flags = get16(r + 8);
		entry->method = get16(r + 10);
		entry->crc = get32(r + 16);
		entry->compressed_size = get32(r + 20);
		entry->size = get32(r + 24);
		entry->header_offset = get32(r + 42);
		if (entry->compressed_size == 0xFFFFFFFF || entry->size == 0xFFFFFFFF || entry->header_offset == 0xFFFFFFFF)
			return 0;
		entry->name = fz_malloc(ctx, name_length + 1);
		memcpy(entry->name, r + CENTRAL_RECORD_SIZE, name_length);
		entry->name[name_length] = 0;
		at += record_length;
	}
	if (at != length)
		note_fault(index, "the central directory holds bytes that are no record of it");
	return 1;
}

static void drop_entries(fz_context *ctx, ofd_zip_index *index)
{
	int i;

	for (i = 0; i < index->count; i++)
		fz_free(ctx, index->entries[i].name);
	fz_free(ctx, index->entries);
	index->entries = NULL;
	index->count = 0;
	ofd_name_set_clear(ctx, &index->names);
}

/* Reads the directory the end record at offset names; 0 when there is none
 * that lies in the file before it. */
static int read_directory(fz_context *ctx, ofd_zip_index *index, fz_stream *file, int64_t offset,
	const unsigned char *end)
{
	uint32_t directory_size = get32(end + 12);
	uint32_t directory_offset = get32(end + 16);
	int count = (int)get16(end + 10);
	unsigned char *directory;
	int ok = 0;

	if (get16(end + 4) || get16(end + 6) || get16(end + 8) != get16(end + 10) || count == 0xFFFF ||
		directory_offset == 0xFFFFFFFF || (int64_t)directory_offset + directory_size > offset)
		return 0;
	directory = fz_malloc(ctx, directory_size ? directory_size : 1);
	fz_var(ok);
	fz_try(ctx)
	{
		index->entries = fz_calloc(ctx, count ? count : 1, sizeof *index->entries);
		index->count = count;
		ok = read_at(ctx, file, directory_offset, directory, directory_size) == directory_size &&
			read_records(ctx, index, directory, directory_size);
		if (!ok)
			drop_entries(ctx, index);
		else if ((int64_t)directory_offset + directory_size != offset)
			note_fault(index, "bytes lie between the central directory and the end record");
	}
	fz_always(ctx)
		fz_free(ctx, directory);
	fz_catch(ctx)
	{
		drop_entries(ctx, index);
		fz_rethrow(ctx);
	}
	return ok;
}

/* The end record: the first whose comment ends the file, or failing that
 * the last, whose directory reads; the directory read. Faults when the
 * file does not end with it and its comment, or when another end record
 * signature follows it: readers that take the last record found, or check
 * the comment otherwise, would read another. Its offset, or -1. */
static int64_t read_end(fz_context *ctx, ofd_zip_index *index, fz_stream *file)
{
	size_t tail_length = (size_t)fz_mini64(index->file_size, END_RECORD_SIZE + MAX_COMMENT);
	int64_t tail_start = index->file_size - (int64_t)tail_length;
	unsigned char *tail = fz_malloc(ctx, tail_length ? tail_length : 1);
	int64_t found = -1;

	fz_try(ctx)
	{
		size_t n = read_at(ctx, file, tail_start, tail, tail_length);
		size_t i, last = n >= END_RECORD_SIZE ? n - END_RECORD_SIZE + 1 : 0;
		int closing;

		/* Those that close the file first, earliest first; then the others,
		 * latest first. */
		for (closing = 1; closing >= 0 && found < 0; closing--)
			for (i = 0; i < last && found < 0; i++)
			{
				size_t at = closing ? i : last - 1 - i;
				int closes = at + END_RECORD_SIZE + get16(tail + at + 20) == n && n == tail_length;
				if (get32(tail + at) == END_SIGNATURE && closes == closing &&
					read_directory(ctx, index, file, tail_start + (int64_t)at, tail + at))
					found = tail_start + (int64_t)at;
			}
		if (found >= 0)
		{
			size_t at = (size_t)(found - tail_start);
			if (at + END_RECORD_SIZE + get16(tail + at + 20) != n || n != tail_length)
				note_fault(index, "the file does not end with the end record and its comment");
			for (i = at + 1; i + 4 <= n; i++)
				if (get32(tail + i) == END_SIGNATURE)
					note_fault(index, "another end record signature follows the end record");
		}
	}
	fz_always(ctx)
		fz_free(ctx, tail);
	fz_catch(ctx)
		fz_rethrow(ctx);
	return found;
}

/* Readers that know ZIP64 look for its locator just before the end record
 * and then read the directory it names. */
static void check_no_zip64_locator(fz_context *ctx, ofd_zip_index *index, fz_stream *file, int64_t end)
{
	unsigned char signature[4];

	if (end >= ZIP64_LOCATOR_SIZE && read_at(ctx, file, end - ZIP64_LOCATOR_SIZE, signature, 4) == 4 &&
		get32(signature) == ZIP64_LOCATOR_SIGNATURE)
		note_fault(index, "a ZIP64 locator lies before the end record");
}

typedef struct placed
{
	uint32_t offset;
	int entry;
} placed;

static int by_offset(const void *a, const void *b)
{
	const placed *pa = a, *pb = b;

	if (pa->offset != pb->offset)
		return pa->offset < pb->offset ? -1 : 1;
	return pa->entry - pb->entry;
}

/* A local field agrees with its central one; with a data descriptor the
 * local CRC and sizes may be left zero. */
static int agrees(uint32_t local, uint32_t central, int described)
{
	return local == central || (described && local == 0);
}

/* Checks the local header of entry and sets its data offset; 0 when no
 * local header is where the directory puts it. */
static int check_local_header(fz_context *ctx, ofd_zip_index *index, fz_stream *file, ofd_zip_raw_entry *entry)
{
	unsigned char header[LOCAL_HEADER_SIZE];
	size_t name_length = strlen(entry->name);
	unsigned char *name;
	int described = (entry->flags & DATA_DESCRIPTOR_FLAG) != 0;
	int same_name = 0;

	if (read_at(ctx, file, entry->header_offset, header, sizeof header) != sizeof header ||
		get32(header) != LOCAL_SIGNATURE)
		return 0;
	name = fz_malloc(ctx, name_length ? name_length : 1);
	fz_var(same_name);
	fz_try(ctx)
		same_name = get16(header + 26) == name_length && fz_read(ctx, file, name, name_length) == name_length &&
			!memcmp(name, entry->name, name_length);
	fz_always(ctx)
		fz_free(ctx, name);
	fz_catch(ctx)
		fz_rethrow(ctx);
	if (!same_name || get16(header + 6) != entry->flags || get16(header + 8) != entry->method ||
		!agrees(get32(header + 14), entry->crc, described) ||
		!agrees(get32(header + 18), entry->compressed_size, described) ||
		!agrees(get32(header + 22), entry->size, described))
		note_fault(index, "a local header does not agree with its central record");
	entry->data_offset = entry->header_offset + LOCAL_HEADER_SIZE + get16(header + 26) + get16(header + 28);
	return 1;
}

/* A record signature, or a data descriptor without its signature for the
 * bytes before it, k bytes into chunk, at position at of an entry whose
 * bytes before chunk have the CRC crc_before. */
static int looks_like_an_end(const unsigned char *chunk, size_t k, uint32_t at, uint32_t crc_before)
{
	const unsigned char *p = chunk + k;
	uint32_t signature = get32(p);

	if (signature == LOCAL_SIGNATURE || signature == CENTRAL_SIGNATURE || signature == DESCRIPTOR_SIGNATURE)
		return 1;
	return get32(p + 4) == at && get32(p + 8) == at && signature == (uint32_t)crc32(crc_before, chunk, (uInt)k);
}

/* A stored entry with a data descriptor has no end its bytes tell: readers
 * of the local headers look for the descriptor or the next record in its
 * data. So its data must hold neither, or they would end it early and read
 * the rest as entries of their own. */
static void check_stored_data(fz_context *ctx, ofd_zip_index *index, fz_stream *file, const ofd_zip_raw_entry *entry)
{
	unsigned char *chunk = fz_malloc(ctx, SCAN_CHUNK + DESCRIPTOR_SIZE);
	uint32_t start = 0, crc = (uint32_t)crc32(0, NULL, 0);

	fz_try(ctx)
		while (start < entry->compressed_size && !index->fault)
		{
			/* Each window also holds the bytes after its last position. */
			size_t scanned = fz_minz(entry->compressed_size - start, SCAN_CHUNK);
			size_t n = read_at(ctx, file, (int64_t)entry->data_offset + start, chunk, scanned + DESCRIPTOR_SIZE);
			size_t k;

			for (k = 0; k < scanned && k + DESCRIPTOR_SIZE <= n; k++)
				if (looks_like_an_end(chunk, k, start + (uint32_t)k, crc))
				{
					note_fault(index, "a stored entry holds what reads as the end of its data");
					break;
				}
			crc = (uint32_t)crc32(crc, chunk, (uInt)scanned);
			start += (uint32_t)scanned;
		}
	fz_always(ctx)
		fz_free(ctx, chunk);
	fz_catch(ctx)
		fz_rethrow(ctx);
}

/* Where the entry ends: after its data, and after its data descriptor when
 * it has one, which must state what the central record states. */
static int64_t entry_end(fz_context *ctx, ofd_zip_index *index, fz_stream *file, const ofd_zip_raw_entry *entry)
{
	int64_t data_end = (int64_t)entry->data_offset + entry->compressed_size;
	unsigned char d[4 + DESCRIPTOR_SIZE];
	size_t n;

	if (!(entry->flags & DATA_DESCRIPTOR_FLAG))
		return data_end;
	if (entry->method == 0 && data_end <= index->file_size)
		check_stored_data(ctx, index, file, entry);
	n = data_end < index->file_size ? read_at(ctx, file, data_end, d, sizeof d) : 0;
	if (n == sizeof d && get32(d) == DESCRIPTOR_SIGNATURE && get32(d + 4) == entry->crc &&
		get32(d + 8) == entry->compressed_size && get32(d + 12) == entry->size)
		return data_end + (int64_t)sizeof d;
	if (n >= DESCRIPTOR_SIZE && get32(d) == entry->crc && get32(d + 4) == entry->compressed_size &&
		get32(d + 8) == entry->size)
		return data_end + DESCRIPTOR_SIZE;
	note_fault(index, "a data descriptor does not agree with its central record");
	return data_end;
}

/* Why the next thing the directory places at found (a local entry, or
 * itself) is not where the one before it ends, at expected. */
static const char *gap_fault(fz_context *ctx, fz_stream *file, int64_t expected, int64_t found, const char *otherwise)
{
	unsigned char signature[4];

	if (expected < found && read_at(ctx, file, expected, signature, 4) == 4 && get32(signature) == LOCAL_SIGNATURE)
		return "a local entry lies where the central directory lists none";
	return otherwise;
}

/* The local entries must follow each other from the first byte of the
 * file to the directory: anything before, between or overlapping them is
 * what a reader of the local headers reads and the directory does not
 * list, or the other way round. */
static void check_tiling(fz_context *ctx, ofd_zip_index *index, fz_stream *file, int64_t directory_offset)
{
	placed *order = fz_malloc_array(ctx, index->count ? index->count : 1, placed);
	int64_t expected = 0;
	int i;

	fz_try(ctx)
	{
		for (i = 0; i < index->count; i++)
		{
			order[i].offset = index->entries[i].header_offset;
			order[i].entry = i;
		}
		qsort(order, (size_t)index->count, sizeof *order, by_offset);
		for (i = 0; i < index->count; i++)
		{
			ofd_zip_raw_entry *entry = &index->entries[order[i].entry];

			if ((int64_t)entry->header_offset != expected)
				note_fault(index,
					gap_fault(ctx, file, expected, entry->header_offset,
						expected == 0 ? "bytes come before the first local entry"
									  : "local entries leave bytes between them or overlap"));
			if (!check_local_header(ctx, index, file, entry))
			{
				note_fault(index, "no local header lies where the directory puts one");
				expected = i + 1 < index->count ? order[i + 1].offset : directory_offset;
				continue;
			}
			expected = entry_end(ctx, index, file, entry);
		}
		if (expected != directory_offset)
			note_fault(index,
				gap_fault(ctx, file, expected, directory_offset,
					"the last local entry does not end where the central directory begins"));
	}
	fz_always(ctx)
		fz_free(ctx, order);
	fz_catch(ctx)
		fz_rethrow(ctx);
}

/* Two entries whose names have one normal form (ofd_name_set.h) are one
 * part to readers that fold letter case or separators, which take the
 * first or the last of them, and two to readers that compare bytes. So no
 * two may, folder entries included: no writer of a file tree makes such
 * twins, and an empty entry beside one with data reads as either. */
static void check_names_unique(fz_context *ctx, ofd_zip_index *index)
{
	int i;

	for (i = 0; i < index->count; i++)
		if (!ofd_name_set_put(ctx, &index->names, index->entries[i].name, i) && !index->fault)
		{
			const char *name = index->entries[ofd_name_set_value(&index->names, index->entries[i].name)].name;
			char shown[SHOWN_NAME + 4];
			size_t n;

			/* Printable and bounded: the reason reaches people and logs. */
			for (n = 0; name[n] && n < SHOWN_NAME; n++)
				shown[n] = name[n] >= 0x20 && name[n] < 0x7f ? name[n] : '?';
			strcpy(shown + n, name[n] ? "..." : "");
			fz_snprintf(index->fault_text, sizeof index->fault_text, "two entries name one part: %s", shown);
			index->fault = index->fault_text;
		}
}

ofd_zip_index *ofd_zip_read_index(fz_context *ctx, fz_stream *file)
{
	ofd_zip_index *index = fz_malloc_struct(ctx, ofd_zip_index);
	int64_t end = -1;

	fz_var(end);
	fz_try(ctx)
	{
		fz_seek(ctx, file, 0, SEEK_END);
		index->file_size = fz_tell(ctx, file);
		end = read_end(ctx, index, file);
		if (end >= 0)
		{
			unsigned char record[END_RECORD_SIZE];
			check_no_zip64_locator(ctx, index, file, end);
			if (read_at(ctx, file, end, record, sizeof record) != sizeof record)
				fz_throw(ctx, FZ_ERROR_GENERIC, "cannot read the end record again");
			check_tiling(ctx, index, file, get32(record + 16));
			check_names_unique(ctx, index);
		}
	}
	fz_catch(ctx)
	{
		ofd_zip_drop_index(ctx, index);
		fz_rethrow(ctx);
	}
	if (end < 0)
	{
		ofd_zip_drop_index(ctx, index);
		return NULL;
	}
	return index;
}

const char *ofd_zip_index_fault(const ofd_zip_index *index)
{
	return index->fault;
}

int ofd_zip_index_count(const ofd_zip_index *index)
{
	return index->count;
}

const ofd_zip_raw_entry *ofd_zip_index_entry(const ofd_zip_index *index, int i)
{
	return i >= 0 && i < index->count ? &index->entries[i] : NULL;
}

const ofd_zip_raw_entry *ofd_zip_index_find(const ofd_zip_index *index, const char *name)
{
	int i;

	if (name[0] == '/')
		name++;
	/* Of names equal but for letter case, whose normal form is one, the
	 * index holds one entry; more make a fault, and the first is taken. */
	i = ofd_name_set_value(&index->names, name);
	return i >= 0 && !fz_strcasecmp(index->entries[i].name, name) ? &index->entries[i] : NULL;
}

int ofd_zip_index_entry_of(const ofd_zip_index *index, const char *path)
{
	return ofd_name_set_value(&index->names, path);
}

int64_t ofd_zip_data_offset(fz_context *ctx, fz_stream *file, const ofd_zip_index *index,
	const ofd_zip_raw_entry *entry)
{
	(void)ctx;
	(void)file;
	if (!entry->data_offset)
		return -1;
	return (int64_t)entry->data_offset + entry->compressed_size <= index->file_size ? (int64_t)entry->data_offset : -1;
}

void ofd_zip_drop_index(fz_context *ctx, ofd_zip_index *index)
{
	if (!index)
		return;
	drop_entries(ctx, index);
	fz_free(ctx, index);
}
