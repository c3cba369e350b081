/*
 * Writes a ZIP archive in one pass. Each entry's local header and deflated bytes go straight to
 * the output, while its central record, which points back at the header's offset, is appended to
 * an in-memory directory. Closing writes that directory and the end record after the last entry.
 * position mirrors the bytes written, so offsets are recorded without asking the output. Entries
 * are either deflated here from memory or copied as already-deflated bytes from another stream,
 * and the writer is meant to be closed before it is dropped.
 */
#include "ofd_zip_writer.h"

#include <limits.h>
#include <string.h>
#include <zlib.h>

/* Fixed sizes of the ZIP32 local header, central record and end record; the two maxima are the
   largest values the 16-bit entry count and name length fields can hold. */
enum
{
	LOCAL_HEADER_SIZE = 30,
	CENTRAL_RECORD_SIZE = 46,
	END_RECORD_SIZE = 22,
	VERSION_NEEDED = 20,
	FLAG_UTF8_NAME = 1 << 11,
	METHOD_DEFLATE = 8,
	ZIP32_MAX_ENTRIES = 0xFFFF,
	ZIP32_MAX_NAME = 0xFFFF,
};

static const char archive_comment[] = "qel";
/* Largest value of the 32-bit size and offset fields. */
static const uint64_t zip32_max_offset = 0xFFFFFFFFu;

struct ofd_zip_writer
{
	fz_output *out;
	uint64_t position; /* bytes written to out so far */
	/* Central records with their names, in entry order; written out only by the close. */
	fz_buffer *directory;
	/* Raised once per begun entry and written twice into the end record. */
	int count;
	int closed;
	ofd_clock clock;
};

time_t ofd_clock_now(ofd_clock clock)
{
	return clock ? clock() : time(NULL);
}

void ofd_dos_time(time_t t, uint16_t *dos_time, uint16_t *dos_date)
{
	struct tm tm;

	memset(&tm, 0, sizeof tm);
	/* The zeroing leaves all fields 0 if localtime_r fails. Example: 14:35:27 gives 14*2048 +
	   35*32 + 27/2 = 28672 + 1120 + 13 = 29805; seconds are kept in two-second steps, so 27 reads
	   back as 26. */
	localtime_r(&t, &tm);
	*dos_time = (uint16_t)(tm.tm_hour * 2048 + tm.tm_min * 32 + tm.tm_sec / 2);
	*dos_date = (uint16_t)((tm.tm_year + 1900 - 1980) * 512 + (tm.tm_mon + 1) * 32 + tm.tm_mday);
}

/* Little-endian, as all ZIP fields are; returns the byte after the value so writes chain. */
static unsigned char *put16(unsigned char *p, unsigned v)
{
	p[0] = (unsigned char)v;
	p[1] = (unsigned char)(v >> 8);
	return p + 2;
}

static unsigned char *put32(unsigned char *p, uint32_t v)
{
	p[0] = (unsigned char)v;
	p[1] = (unsigned char)(v >> 8);
	p[2] = (unsigned char)(v >> 16);
	p[3] = (unsigned char)(v >> 24);
	return p + 4;
}

static void emit(fz_context *ctx, ofd_zip_writer *zip, const void *data, size_t length)
{
	fz_write_data(ctx, zip->out, data, length);
	/* Advanced only after the write returns, so a throwing write leaves position at the last good
	   byte. */
	zip->position += length;
}

ofd_zip_writer *ofd_zip_new_writer(fz_context *ctx, fz_output *out, ofd_clock clock)
{
	ofd_zip_writer *zip = NULL;

	fz_var(zip);
	fz_try(ctx)
	{
		zip = fz_malloc_struct(ctx, ofd_zip_writer);
		zip->directory = fz_new_buffer(ctx, 4096);
	}
	/* out is dropped here too, so the caller gives up out whether or not the writer is made. */
	fz_catch(ctx)
	{
		fz_free(ctx, zip);
		fz_drop_output(ctx, out);
		fz_rethrow(ctx);
	}
	zip->out = out;
	zip->clock = clock;
	return zip;
}

fz_buffer *ofd_deflate_raw(fz_context *ctx, const unsigned char *data, size_t length)
{
	fz_buffer *buffer = NULL;
	z_stream stream;
	int code;

	/* zlib's avail_in is a uInt, so a longer input could not be handed over in one call. */
	if (length > UINT_MAX)
		fz_throw(ctx, FZ_ERROR_GENERIC, "entry too large for deflate");
	memset(&stream, 0, sizeof stream);
	/* Negative window bits ask zlib for raw deflate, with no zlib header or trailer. */
	code = deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
	if (code != Z_OK)
		fz_throw(ctx, FZ_ERROR_GENERIC, "zlib compression failed: %d", code);
	fz_var(buffer);
	fz_try(ctx)
		buffer = fz_new_buffer(ctx, deflateBound(&stream, (uLong)length));
	fz_catch(ctx)
	{
		deflateEnd(&stream);
		fz_rethrow(ctx);
	}
	stream.next_in = (Bytef *)data;
	stream.avail_in = (uInt)length;
	stream.next_out = buffer->data;
	stream.avail_out = (uInt)buffer->cap;
	code = deflate(&stream, Z_FINISH);
	/* total_out is the deflated length, since the buffer was empty before the call. */
	buffer->len = stream.total_out;
	deflateEnd(&stream);
	if (code != Z_STREAM_END)
	{
		fz_drop_buffer(ctx, buffer);
		fz_throw(ctx, FZ_ERROR_GENERIC, "Zlib failure: %d", code);
	}
	return buffer;
}

enum
{
	COPY_CHUNK = 1 << 16
};

static void check_limits(fz_context *ctx, ofd_zip_writer *zip, size_t name_length, uint64_t size)
{
	/* Checked before anything of the entry is written. count >= 0xFFFF allows at most 65535
	   entries; checking position keeps the new local header's offset within 32 bits. */
	if (zip->count >= ZIP32_MAX_ENTRIES || name_length > ZIP32_MAX_NAME || size > zip32_max_offset ||
		zip->position > zip32_max_offset)
		fz_throw(ctx, FZ_ERROR_GENERIC, "package beyond the ZIP32 limits");
}

/* Whether the name has bytes beyond ASCII and they are UTF-8: readers
 * that follow the flag then read it as we do. A name in another charset
 * is written without the flag, as it was stored. */
static int is_utf8_name(const char *name)
{
	const unsigned char *p = (const unsigned char *)name;
	int beyond_ascii = 0;

	while (*p)
	{
		unsigned code;
		int follow, i;

		if (*p < 0x80)
		{
			p++;
			continue;
		}
		beyond_ascii = 1;
		if (*p >= 0xC2 && *p <= 0xDF)
			follow = 1;
		else if (*p >= 0xE0 && *p <= 0xEF)
			follow = 2;
		else if (*p >= 0xF0 && *p <= 0xF4)
			follow = 3;
		else
			return 0;
		/* The lead byte's payload bits: mask 0x1F, 0x0F or 0x07 for one, two or three continuation
		   bytes. Example: C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9. */
		code = *p & (0x3Fu >> follow);
		for (i = 1; i <= follow; i++)
		{
			if ((p[i] & 0xC0) != 0x80)
				return 0;
			code = code << 6 | (p[i] & 0x3Fu);
		}
		/* Rejects overlong three- and four-byte forms, surrogates and values past 0x10FFFF;
		   two-byte overlongs are already excluded by the lead range starting at 0xC2. */
		if ((follow == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
			(follow == 3 && (code < 0x10000 || code > 0x10FFFF)))
			return 0;
		p += follow + 1;
	}
	/* A pure ASCII name returns 0, so it gets no flag. */
	return beyond_ascii;
}

/* The local header, and the entry's central record kept for the close. */
static void begin_entry(fz_context *ctx, ofd_zip_writer *zip, const char *name, uint32_t crc, uint32_t compressed_size,
	uint32_t size)
{
	unsigned char header[LOCAL_HEADER_SIZE], record[CENTRAL_RECORD_SIZE], *p;
	size_t name_length = strlen(name);
	uint16_t dos_time, dos_date;

	/* Each entry is stamped from the clock as it is begun, so a fixed clock gives identical
	   stamps. */
	ofd_dos_time(ofd_clock_now(zip->clock), &dos_time, &dos_date);
	p = put32(header, 0x04034b50);
	p = put16(p, VERSION_NEEDED);
	p = put16(p, is_utf8_name(name) ? FLAG_UTF8_NAME : 0);
	p = put16(p, METHOD_DEFLATE);
	p = put16(p, dos_time);
	p = put16(p, dos_date);
	p = put32(p, crc);
	p = put32(p, compressed_size);
	p = put32(p, size);
	p = put16(p, (unsigned)name_length);
	put16(p, 0);

	p = put32(record, 0x02014b50);
	p = put16(p, 0);
	memcpy(p, header + 4, 26); /* version needed to the extra length */
	p += 26;
	p = put16(p, 0); /* comment */
	p = put16(p, 0); /* disk */
	p = put16(p, 0); /* internal attributes */
	p = put32(p, 0); /* external attributes */
	/* position has not yet moved past this entry, so this is where its local header starts. */
	put32(p, (uint32_t)zip->position);

	fz_append_data(ctx, zip->directory, record, sizeof record);
	fz_append_data(ctx, zip->directory, name, name_length);
	emit(ctx, zip, header, sizeof header);
	emit(ctx, zip, name, name_length);
	zip->count++;
}

void ofd_zip_write_entry(fz_context *ctx, ofd_zip_writer *zip, const char *name, const unsigned char *data,
	size_t length)
{
	fz_buffer *compressed;

	check_limits(ctx, zip, strlen(name), length);
	compressed = ofd_deflate_raw(ctx, data, length);
	fz_try(ctx)
	{
		/* The CRC is of the uncompressed bytes, as readers check it after inflating. */
		uint32_t crc = (uint32_t)crc32_z(crc32_z(0, Z_NULL, 0), data, length);

		/* check_limits bounded length to 32 bits, so the size cast cannot wrap. */
		begin_entry(ctx, zip, name, crc, (uint32_t)compressed->len, (uint32_t)length);
		emit(ctx, zip, compressed->data, compressed->len);
	}
	fz_always(ctx)
		fz_drop_buffer(ctx, compressed);
	fz_catch(ctx)
		fz_rethrow(ctx);
}

void ofd_zip_copy_entry(fz_context *ctx, ofd_zip_writer *zip, const char *name, uint32_t crc, uint32_t compressed_size,
	uint32_t size, fz_stream *from, int64_t offset)
{
	unsigned char *chunk;

	check_limits(ctx, zip, strlen(name), size);
	chunk = fz_malloc(ctx, COPY_CHUNK);
	fz_try(ctx)
	{
		uint32_t left = compressed_size;

		begin_entry(ctx, zip, name, crc, compressed_size, size);
		fz_seek(ctx, from, offset, SEEK_SET);
		while (left > 0)
		{
			/* Chunks of at most 64 KiB: for compressed_size 150000, reads ask 65536, 65536, then
			   18928 bytes. */
			size_t n = fz_read(ctx, from, chunk, fz_minz(left, COPY_CHUNK));
			if (n == 0)
				fz_throw(ctx, FZ_ERROR_GENERIC, "package entry '%s' ends early", name);
			emit(ctx, zip, chunk, n);
			left -= (uint32_t)n;
		}
	}
	fz_always(ctx)
		fz_free(ctx, chunk);
	fz_catch(ctx)
		fz_rethrow(ctx);
}

void ofd_zip_close_writer(fz_context *ctx, ofd_zip_writer *zip)
{
	unsigned char end[END_RECORD_SIZE], *p;
	/* The directory starts where the last entry ended; this is the offset the end record states. */
	uint64_t offset = zip->position;

	if (offset > zip32_max_offset || zip->directory->len > zip32_max_offset)
		fz_throw(ctx, FZ_ERROR_GENERIC, "package beyond the ZIP32 limits");
	p = put32(end, 0x06054b50);
	p = put16(p, 0);
	p = put16(p, 0);
	/* Entries on this disk and in total are the same, as the archive has one disk. */
	p = put16(p, (unsigned)zip->count);
	p = put16(p, (unsigned)zip->count);
	p = put32(p, (uint32_t)zip->directory->len);
	p = put32(p, (uint32_t)offset);
	/* The comment length leaves out the string's terminating NUL. */
	put16(p, sizeof archive_comment - 1);

	emit(ctx, zip, zip->directory->data, zip->directory->len);
	emit(ctx, zip, end, sizeof end);
	emit(ctx, zip, archive_comment, sizeof archive_comment - 1);
	fz_close_output(ctx, zip->out);
	/* Set only once the output closed without throwing, so a failed close still warns at the drop. */
	zip->closed = 1;
}

void ofd_zip_drop_writer(fz_context *ctx, ofd_zip_writer *zip)
{
	if (!zip)
		return;
	if (!zip->closed)
		fz_warn(ctx, "dropping unclosed zip writer");
	/* The output is dropped whether or not it was closed, since the writer owns it. */
	fz_drop_output(ctx, zip->out);
	fz_drop_buffer(ctx, zip->directory);
	fz_free(ctx, zip);
}
