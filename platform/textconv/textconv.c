/*
 * Converts text between the ANSI charset, UTF-8 and UTF-16 through iconv, returning a malloc'd
 * copy or null. Every converting entry point ends in convert, which grows its output until iconv
 * has taken all the input; the UTF-16 and text-string paths first pick the source encoding from a
 * byte-order mark.
 */
#include "textconv.h"

#include <errno.h>
#include <iconv.h>
#include <stdlib.h>
#include <string.h>

const char *ansi_charset(void)
{
	/* An empty value counts as unset. */
	const char *name = getenv("QEL_ANSI_CHARSET");
	return name && *name ? name : "UTF-8";
}

/* Converts length bytes from one charset to another; the result is
 * NUL-terminated with room for a wide terminator. */
static char *convert(const char *to, const char *from, const char *bytes, size_t length)
{
	iconv_t cd;
	/* A first guess of four output bytes per input byte plus four for the terminator; 10 input
	   bytes give 44, of which 40 are offered to iconv. */
	size_t capacity = length * 4 + 4;
	char *out;
	char *in = (char *)bytes;
	char *cursor;
	size_t in_left = length;
	size_t out_left;

	if (!bytes)
		return NULL;
	cd = iconv_open(to, from);
	if (cd == (iconv_t)-1)
		return NULL;
	out = malloc(capacity);
	if (!out)
	{
		iconv_close(cd);
		return NULL;
	}
	cursor = out;
	/* Four bytes are always held back so the zero terminator at the end still fits after any
	   growth. */
	out_left = capacity - 4;
	while (in_left > 0)
	{
		if (iconv(cd, &in, &in_left, &cursor, &out_left) != (size_t)-1)
			continue;
		if (errno == E2BIG)
		{
			/* realloc may move the buffer, so the write position is kept as an offset and rebuilt;
			   conversion resumes where iconv stopped. */
			size_t used = (size_t)(cursor - out);
			char *grown = realloc(out, capacity * 2);
			if (!grown)
				break;
			out = grown;
			capacity *= 2;
			cursor = out + used;
			out_left = capacity - 4 - used;
			continue;
		}
		/* Any other error (an invalid or incomplete sequence, or a failed grow) leaves input
		   unread, which yields null below. */
		break;
	}
	if (in_left == 0)
		iconv(cd, NULL, NULL, &cursor, &out_left);
	iconv_close(cd);
	if (in_left > 0)
	{
		free(out);
		return NULL;
	}
	/* Four zero bytes end the text whether the target is a one-, two- or four-byte encoding. */
	memset(cursor, 0, 4);
	return out;
}

char *ansi_to_utf8(const char *text)
{
	return text ? convert("UTF-8", ansi_charset(), text, strlen(text)) : NULL;
}

char *utf8_to_ansi(const char *text)
{
	return text ? convert(ansi_charset(), "UTF-8", text, strlen(text)) : NULL;
}

/* UTF-16 bytes to the charset to: big-endian after FE FF, little-endian
 * after FF FE or without a mark; the mark dropped. */
static char *utf16_to(const char *to, const unsigned char *bytes, size_t length)
{
	const char *from = "UTF-16LE";

	if (!bytes)
		return NULL;
	if (length >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF)
	{
		from = "UTF-16BE";
		bytes += 2;
		length -= 2;
	}
	else if (length >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
	{
		bytes += 2;
		length -= 2;
	}
	/* A trailing odd byte is dropped: 5 bytes after the mark convert as 4. */
	return convert(to, from, (const char *)bytes, length & ~(size_t)1);
}

static char *text_string_to(const char *to, const unsigned char *bytes, size_t length)
{
	char *copy;

	if (!bytes)
		return NULL;
	if (length >= 2 && ((bytes[0] == 0xFE && bytes[1] == 0xFF) || (bytes[0] == 0xFF && bytes[1] == 0xFE)))
		return utf16_to(to, bytes, length);
	/* Without a mark the bytes are copied unchanged, whatever the target charset. */
	copy = malloc(length + 1);
	if (!copy)
		return NULL;
	memcpy(copy, bytes, length);
	copy[length] = 0;
	return copy;
}

char *utf16_to_ansi(const unsigned char *bytes, size_t length)
{
	return utf16_to(ansi_charset(), bytes, length);
}

char *utf16_to_utf8(const unsigned char *bytes, size_t length)
{
	return utf16_to("UTF-8", bytes, length);
}

char *text_string_to_ansi(const unsigned char *bytes, size_t length)
{
	return text_string_to(ansi_charset(), bytes, length);
}

char *text_string_to_utf8(const unsigned char *bytes, size_t length)
{
	return text_string_to("UTF-8", bytes, length);
}
