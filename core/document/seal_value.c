#include "seal_value.h"
#include "seal/der/der_header.h"

#include <string.h>

enum
{
	TAG_INTEGER = 0x02,
	TAG_BIT_STRING = 0x03,
	TAG_SEQUENCE = 0x30,
	CONSTRUCTED = 0x20,
};

typedef struct cursor
{
	const unsigned char *p;
	size_t left;
} cursor;

/* The next element's header and content; 0 when there is none whole. */
static int next_element(cursor *c, der_header *h, cursor *content)
{
	if (!der_read_header(c->p, c->left, h, NULL))
		return 0;
	content->p = c->p + (h->total_length - h->content_length);
	content->left = h->content_length;
	c->p += h->total_length;
	c->left -= h->total_length;
	return 1;
}

int seal_value_digest(const unsigned char *value, size_t length, unsigned char digest[32])
{
	cursor whole = { value, length }, signature, tbs, field;
	der_header h;

	/* Bytes after the signature are no reason to stop reading it: they would
	 * hide the digest it signed. */
	if (!value || !next_element(&whole, &h, &signature) || h.tag != TAG_SEQUENCE ||
		!next_element(&signature, &h, &tbs) || h.tag != TAG_SEQUENCE)
		return 0;
	if (!next_element(&tbs, &h, &field) || h.tag != TAG_INTEGER || !next_element(&tbs, &h, &field) ||
		h.tag != TAG_SEQUENCE || !next_element(&tbs, &h, &field) || (h.tag & CONSTRUCTED) ||
		!next_element(&tbs, &h, &field) || h.tag != TAG_BIT_STRING || field.left == 0 || field.p[0] != 0)
		return 0;
	/* The BIT STRING's unused-bits byte, then the digest, maybe after zero
	 * bytes that pad it. */
	field.p++;
	field.left--;
	while (field.left > 32 && field.p[0] == 0)
	{
		field.p++;
		field.left--;
	}
	if (field.left != 32)
		return 0;
	memcpy(digest, field.p, 32);
	return 1;
}
