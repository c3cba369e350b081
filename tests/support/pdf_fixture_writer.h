/* The MuPDF side of the PDF fixtures, kept in C so that no C++ frame lies
 * between MuPDF's fz_try and fz_throw. */
#ifndef QEL_PDF_FIXTURE_WRITER_H
#define QEL_PDF_FIXTURE_WRITER_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct fixture_page
{
	float width, height;
	int rotate;
	const char *text;
} fixture_page;

/* A malloc'd PDF of the given pages, or null. */
unsigned char *write_fixture_pdf(const fixture_page *pages, int count, size_t *length);

#ifdef __cplusplus
}
#endif

#endif
