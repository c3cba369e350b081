/*
 * Turns a signature dictionary's /ByteRange into the two signed file ranges, accepting only [0 a b
 * c] whose gap a..b is exactly /Contents written as a hex string and whose end b + c falls right
 * after "%%EOF". gap_holds_contents rereads the gap from the file and compares it digit by digit,
 * and ends_revision reads the few bytes before the end. Both seek the document's stream, so its
 * read position moves.
 */
#include "signature_ranges.h"

#include "platform/textconv/hex_digit.h"

#include <string.h>

enum
{
	/* Room to find "%%EOF" and its line end before the end of a revision. */
	REVISION_TAIL = 8,
};

/* 1 when the file's bytes at [start, end) are exactly <hex> of the string. */
static int gap_holds_contents(fz_context *ctx, fz_stream *file, int64_t start, int64_t end, pdf_obj *contents)
{
	const unsigned char *bytes = (const unsigned char *)pdf_to_str_buf(ctx, contents);
	size_t length = pdf_to_str_len(ctx, contents);
	unsigned char *gap;
	size_t i;
	int same;

	/* Two hex digits per byte plus the angle brackets: a 3-byte /Contents needs end - start = 8. */
	if (end - start != (int64_t)length * 2 + 2)
		return 0;
	gap = fz_malloc(ctx, (size_t)(end - start));
	fz_var(same);
	fz_try(ctx)
	{
		fz_seek(ctx, file, start, SEEK_SET);
		same = fz_read(ctx, file, gap, (size_t)(end - start)) == (size_t)(end - start) && gap[0] == '<' &&
			gap[end - start - 1] == '>';
		for (i = 0; same && i < length; i++)
		{
			int high = hex_digit_value(gap[1 + 2 * i]), low = hex_digit_value(gap[2 + 2 * i]);
			same = high >= 0 && low >= 0 && (unsigned char)(high * 16 + low) == bytes[i];
		}
	}
	fz_always(ctx)
		fz_free(ctx, gap);
	fz_catch(ctx)
		fz_rethrow(ctx);
	return same;
}

/* 1 when the bytes before end close a revision: "%%EOF" and at most one line end. */
static int ends_revision(fz_context *ctx, fz_stream *file, int64_t end)
{
	unsigned char tail[REVISION_TAIL];
	/* Fewer bytes are read when end is near the file start; a revision ending at 5 reads all five. */
	size_t n = end < REVISION_TAIL ? (size_t)end : REVISION_TAIL;

	fz_seek(ctx, file, end - (int64_t)n, SEEK_SET);
	if (fz_read(ctx, file, tail, n) != n)
		return 0;
	if (n && tail[n - 1] == '\n')
		n--;
	if (n && tail[n - 1] == '\r')
		n--;
	return n >= 5 && !memcmp(tail + n - 5, "%%EOF", 5);
}

int signature_byte_ranges(fz_context *ctx, pdf_document *doc, pdf_obj *value, fz_range ranges[2])
{
	pdf_obj *byte_range = pdf_dict_get(ctx, value, PDF_NAME(ByteRange));
	int64_t v[4];
	int i;

	if (pdf_array_len(ctx, byte_range) != 4)
		return 0;
	for (i = 0; i < 4; i++)
	{
		pdf_obj *item = pdf_array_get(ctx, byte_range, i);
		if (!pdf_is_int(ctx, item))
			return 0;
		v[i] = pdf_to_int64(ctx, item);
	}
	/* Each range must lie inside the file: in a 1000-byte file [0 100 300 700] passes, while [0
	   100 300 701] fails because 701 > 1000 - 300. */
	if (v[0] != 0 || v[1] <= 0 || v[2] <= v[1] || v[2] > doc->file_size || v[3] < 0 || v[3] > doc->file_size - v[2])
		return 0;
	if (!gap_holds_contents(ctx, doc->file, v[1], v[2], pdf_dict_get(ctx, value, PDF_NAME(Contents))) ||
		!ends_revision(ctx, doc->file, v[2] + v[3]))
		return 0;
	ranges[0].offset = 0;
	ranges[0].length = v[1];
	ranges[1].offset = v[2];
	ranges[1].length = v[3];
	return 1;
}
