/* The header of one DER element: one tag byte, then the content length in the
 * short form or the long form with 1 to 4 length bytes. The one place where a
 * DER length is read, for the seal library and for the document core alike. */
#ifndef QEL_DER_HEADER_H
#define QEL_DER_HEADER_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum der_error
{
	DER_OK,
	DER_EMPTY,     /* nothing available */
	DER_MALFORMED, /* no input, indefinite length, or more than 4 length bytes */
	DER_TRUNCATED, /* the header or its content passes the available length */
} der_error;

typedef struct der_header
{
	unsigned char tag;
	size_t content_length;
	size_t total_length; /* header and content */
} der_header;

/* 1 with the header of the element at p, which then lies whole within
 * available; 0 with out zeroed and the reason in *error (error may be null).
 * Never looks at a byte beyond available. */
int der_read_header(const unsigned char *p, size_t available, der_header *out, der_error *error);

#ifdef __cplusplus
}
#endif

#endif
