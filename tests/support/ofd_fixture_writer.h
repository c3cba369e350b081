/* The MuPDF side of the OFD fixtures: a ZIP archive written by MuPDF's own
 * ZIP writer, kept in C so that no C++ frame lies between fz_try and fz_throw. */
#ifndef QEL_OFD_FIXTURE_WRITER_H
#define QEL_OFD_FIXTURE_WRITER_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct fixture_entry
{
	const char *name;
	const unsigned char *data;
	size_t length;
} fixture_entry;

/* A malloc'd ZIP archive of the entries, deflated or stored, or null. */
unsigned char *write_fixture_zip(const fixture_entry *entries, int count, int deflate, size_t *length);

/* MuPDF's built-in data of a base-14 font ("Helvetica"), or null. */
const unsigned char *fixture_base14_font(const char *name, int *length);

/* The glyph that font's own character map gives a character; -1 when the
 * font cannot be loaded. */
int fixture_base14_glyph(const char *name, int unicode);

#ifdef __cplusplus
}
#endif

#endif
