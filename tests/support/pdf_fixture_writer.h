/* The MuPDF side of the PDF fixtures, kept in C so that no C++ frame lies
 * between MuPDF's fz_try and fz_throw. */
#ifndef QEL_PDF_FIXTURE_WRITER_H
#define QEL_PDF_FIXTURE_WRITER_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* An annotation of a page at 10 10 60 60, its /T a text string. */
typedef struct fixture_annotation
{
	const char *subtype;
	const char *title;
} fixture_annotation;

typedef struct fixture_page
{
	float width, height;
	int rotate;
	const char *text; /* one line in Helvetica near the top, or null */
	int cropped;      /* a crop box of 100 100 500 700 */
	/* UTF-8 lines in a CJK font, each its own paragraph at x 50, the
	 * baseline line_ys[i] points from the top. */
	const char *const *lines;
	const float *line_ys;
	int line_count;
	int picture; /* a 50 x 50 grey picture at 400, 700 */
	const fixture_annotation *annotations;
	int annotation_count;
} fixture_page;

/* A malloc'd PDF of the given pages, or null. */
unsigned char *write_fixture_pdf(const fixture_page *pages, int count, size_t *length);

/* A form field with one widget; the rectangle in default user space. */
typedef struct fixture_field
{
	const char *name; /* stored as /T bytes as they are */
	int page;
	float x0, y0, x1, y1;
	int text;                /* a text field instead of an unsigned signature field */
	int kids_cycle;          /* the field lists itself as its only kid */
	const char *lock_action; /* a /Lock with this /Action ("All", "Include", "Exclude"), or null */
	const char *lock_field;  /* the one name of the lock's /Fields, or null */
	int certify;             /* > 0: signed (a placeholder value) as the certification signature with this /DocMDP /P */
} fixture_field;

/* As write_fixture_pdf, with form fields. */
unsigned char *write_fixture_pdf_with_form(const fixture_page *pages, int count, const fixture_field *fields,
	int field_count, size_t *length);

/* What one incremental update changes; the update is still written when
 * nothing is asked. */
typedef struct fixture_edit
{
	int language;              /* sets /Lang of the catalog */
	int contents_page;         /* >= 0: gives that page a new content stream */
	const char *info_title;    /* sets /Title of the document information, or null */
	const char *field, *value; /* fills the text field with the value, MuPDF drawing its appearance */
	int resave_page;           /* >= 0: writes that page's object again as it is */
	int dangling_contents;     /* > 0: page 0's /Contents also names this object number, which no object has */
	int stray_widget;          /* adds to page 0 a widget that looks signed but no form field lists */
} fixture_edit;

/* The PDF with one incremental update appended that makes the edit. */
unsigned char *append_fixture_edit(const unsigned char *pdf, size_t length, const fixture_edit *edit,
	size_t *out_length);

/* Ciphers of MuPDF's writer, one per revision of the standard security
 * handler: 2, 3, 4 and 6. */
typedef enum fixture_cipher
{
	FIXTURE_RC4_40,
	FIXTURE_RC4_128,
	FIXTURE_AES_128,
	FIXTURE_AES_256,
} fixture_cipher;

/* The PDF rewritten encrypted with the cipher and passwords (all
 * permissions granted), or null. */
unsigned char *encrypt_fixture_pdf(const unsigned char *pdf, size_t length, fixture_cipher cipher,
	const char *user_password, const char *owner_password, size_t *out_length);

/* The PDF rewritten linearized (a first-page section and hint stream at
 * its start), or null. */
unsigned char *linearize_fixture_pdf(const unsigned char *pdf, size_t length, size_t *out_length);

/* The PDF with one incremental update appended that adds the field and puts
 * it first in /Root/AcroForm/Fields. */
unsigned char *append_fixture_field_first(const unsigned char *pdf, size_t length, const fixture_field *field,
	size_t *out_length);

/* The RGB pixel at (x, y) of the page drawn at 72 dpi with its
 * annotations; 0 on success. */
int fixture_pixel(const unsigned char *pdf, size_t length, int page, int x, int y, unsigned char rgb[3]);

/* The /Ff flags of the field with the fully qualified name; -1 when none has it. */
int fixture_field_flags(const unsigned char *pdf, size_t length, const char *name);

/* The page count and the size of page index page of the PDF file; 0 on
 * success. */
int fixture_page_size(const char *path, int page, int *count, float *w, float *h);

/* A PNG of one colour; alpha below 255 adds an alpha channel. 0 on success. */
int write_fixture_png(const char *path, int width, int height, const unsigned char rgb[3], int alpha);

#ifdef __cplusplus
}
#endif

#endif
