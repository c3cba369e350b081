/*
 * Decodes one DER tag-and-length header and accepts it only when the whole element fits in the
 * available bytes. Every failure goes through fail, which zeroes the output.
 */
#include "der_header.h"

enum
{
	MAX_LENGTH_BYTES = 4
};

/* Returns 0 so that callers can write return fail(...), with out never left half filled. */
static int fail(der_header *out, der_error *error, der_error why)
{
	out->tag = 0;
	out->content_length = 0;
	out->total_length = 0;
	if (error)
		*error = why;
	return 0;
}

int der_read_header(const unsigned char *p, size_t available, der_header *out, der_error *error)
{
	size_t header = 2, length, count, i;

	/* Checked before the null test, so a null pointer with 0 bytes reports DER_EMPTY. */
	if (available == 0)
		return fail(out, error, DER_EMPTY);
	if (!p)
		return fail(out, error, DER_MALFORMED);
	if (available < 2)
		return fail(out, error, DER_TRUNCATED);

	length = p[1];
	/* A length byte of exactly 0x80 (count 0, the indefinite form) is rejected below. */
	if (length >= 0x80)
	{
		count = length - 0x80;
		if (count == 0 || count > MAX_LENGTH_BYTES)
			return fail(out, error, DER_MALFORMED);
		/* available >= 2 here, so available - 2 cannot wrap. */
		if (count > available - header)
			return fail(out, error, DER_TRUNCATED);
		length = 0;
		/* For bytes 30 82 01 F4: count 2, length 0x01F4 = 500, header 4, total_length 504. */
		for (i = 0; i < count; i++)
			length = length << 8 | p[header + i];
		header += count;
	}
	/* header <= available here, so the subtraction cannot wrap. */
	if (length > available - header)
		return fail(out, error, DER_TRUNCATED);

	out->tag = p[0];
	out->content_length = length;
	out->total_length = header + length;
	if (error)
		*error = DER_OK;
	return 1;
}
