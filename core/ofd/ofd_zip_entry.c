/* A package entry's bytes as its central record states them: a stream that
 * fails rather than give bytes another reader of the entry would not. */
#include "ofd_zip_index.h"

#include <string.h>
#include <zlib.h>

enum
{
	CHUNK = 16 << 10,
};

typedef struct entry_stream
{
	/* A null filter limits this to the entry's compressed bytes, so reads stop at the entry's end. */
	fz_stream *raw; /* the compressed bytes */
	int deflated;
	int inflating; /* z is initialised */
	z_stream z;
	uint32_t crc;
	uint64_t produced;
	uint32_t expected_crc, expected_size;
	char *name;
	unsigned char in[CHUNK];
	unsigned char out[CHUNK];
} entry_stream;

static void *z_alloc(void *opaque, unsigned items, unsigned size)
{
	return fz_malloc_no_throw(opaque, (size_t)items * size);
}

static void z_free(void *opaque, void *address)
{
	fz_free(opaque, address);
}

static void check_end(fz_context *ctx, entry_stream *s)
{
	/* At the end, both the byte count and the running CRC must equal the central record's values. */
	if (s->produced != s->expected_size || s->crc != s->expected_crc)
		fz_throw(ctx, FZ_ERROR_SYNTAX, "package entry '%s' does not hold the bytes its directory states", s->name);
}

/* Up to CHUNK bytes into s->out; 0 at the end, which is checked. */
static size_t fill_stored(fz_context *ctx, entry_stream *s)
{
	size_t n = fz_read(ctx, s->raw, s->out, sizeof s->out);

	if (n == 0)
		check_end(ctx, s);
	return n;
}

/* The deflate stream must end with the last compressed byte: bytes after
 * its end are what a reader that finds entries by their data reads next. */
static size_t fill_deflated(fz_context *ctx, entry_stream *s)
{
	s->z.next_out = s->out;
	s->z.avail_out = sizeof s->out;
	/* Loops until inflate yields at least one byte, so a return of 0 means the deflate stream has
	   ended. */
	while (s->z.avail_out == sizeof s->out)
	{
		int code;

		if (s->z.avail_in == 0)
		{
			s->z.next_in = s->in;
			s->z.avail_in = (uInt)fz_read(ctx, s->raw, s->in, sizeof s->in);
		}
		code = inflate(&s->z, Z_NO_FLUSH);
		if (code == Z_STREAM_END)
		{
			/* After the deflate end, no input may be left in the buffer and no further raw byte
			   may follow. */
			if (s->z.avail_in != 0 || fz_read_byte(ctx, s->raw) != EOF)
				fz_throw(ctx, FZ_ERROR_SYNTAX, "package entry '%s' has bytes after its deflate stream", s->name);
			break;
		}
		/* With no input left and no progress made, the raw bytes ran out before the deflate end. */
		if (code == Z_BUF_ERROR && s->z.avail_in == 0)
			fz_throw(ctx, FZ_ERROR_SYNTAX, "package entry '%s' ends inside its deflate stream", s->name);
		if (code != Z_OK)
			fz_throw(ctx, FZ_ERROR_SYNTAX, "package entry '%s' is not deflated data: %s", s->name,
				s->z.msg ? s->z.msg : "zlib error");
	}
	/* check_end runs only on a call that produced nothing: the last output is returned first, and
	   the next call finds the end again and checks it. */
	if (s->z.avail_out == sizeof s->out)
		check_end(ctx, s);
	return sizeof s->out - s->z.avail_out;
}

static int next_entry(fz_context *ctx, fz_stream *stm, size_t max)
{
	entry_stream *s = stm->state;
	size_t n;

	(void)max;
	n = s->deflated ? fill_deflated(ctx, s) : fill_stored(ctx, s);
	s->produced += n;
	/* Checked for each chunk, so oversized data is refused as soon as it passes the stated size,
	   before its CRC is counted. */
	if (s->produced > s->expected_size)
		fz_throw(ctx, FZ_ERROR_SYNTAX, "package entry '%s' is larger than its directory states", s->name);
	s->crc = (uint32_t)crc32(s->crc, s->out, (uInt)n);
	stm->rp = s->out;
	stm->wp = s->out + n;
	stm->pos += (int64_t)n;
	if (n == 0)
		return EOF;
	/* max is ignored; each call refills a whole chunk and returns its first byte. */
	return *stm->rp++;
}

static void drop_entry(fz_context *ctx, void *state)
{
	entry_stream *s = state;

	/* inflateEnd runs only after inflateInit2 succeeded, so this also frees a stream that failed
	   partway through opening. */
	if (s->inflating)
		inflateEnd(&s->z);
	fz_drop_stream(ctx, s->raw);
	fz_free(ctx, s->name);
	fz_free(ctx, s);
}

fz_stream *ofd_zip_open_entry(fz_context *ctx, fz_stream *file, const ofd_zip_raw_entry *entry)
{
	entry_stream *s;

	/* Bit 0 of the general purpose flags marks encryption; only method 0 (stored) and method 8
	   (deflate) are read. */
	if (entry->flags & 1)
		fz_throw(ctx, FZ_ERROR_SYNTAX, "package entry '%s' is encrypted", entry->name);
	if (entry->method != 0 && entry->method != 8)
		fz_throw(ctx, FZ_ERROR_SYNTAX, "package entry '%s' uses compression method %u", entry->name, entry->method);
	if (entry->method == 0 && entry->compressed_size != entry->size)
		fz_throw(ctx, FZ_ERROR_SYNTAX, "stored package entry '%s' states two sizes", entry->name);
	/* data_offset stays 0 unless the local header was found where the directory puts it. */
	if (!entry->data_offset)
		fz_throw(ctx, FZ_ERROR_SYNTAX, "package entry '%s' has no local header", entry->name);
	s = fz_malloc_struct(ctx, entry_stream);
	fz_try(ctx)
	{
		s->name = fz_strdup(ctx, entry->name);
		s->deflated = entry->method == 8;
		s->expected_crc = entry->crc;
		s->expected_size = entry->size;
		s->crc = (uint32_t)crc32(0, NULL, 0);
		s->raw = fz_open_null_filter(ctx, file, entry->compressed_size, entry->data_offset);
		if (s->deflated)
		{
			s->z.zalloc = z_alloc;
			s->z.zfree = z_free;
			s->z.opaque = ctx;
			/* A window of -15 asks zlib for raw deflate data with no zlib header, as ZIP stores
			   it. */
			if (inflateInit2(&s->z, -15) != Z_OK)
				fz_throw(ctx, FZ_ERROR_MEMORY, "cannot start inflating package entry '%s'", entry->name);
			s->inflating = 1;
		}
	}
	fz_catch(ctx)
	{
		drop_entry(ctx, s);
		fz_rethrow(ctx);
	}
	return fz_new_stream(ctx, s, next_entry, drop_entry);
}
