/* Opens OFD documents for the tests on a context of their own, catching
 * every MuPDF error in C so that none crosses a C++ frame. */
#ifndef QEL_OFD_TEST_DOCUMENT_H
#define QEL_OFD_TEST_DOCUMENT_H

#include "core/document/core_document.h"
#include "core/ofd/ofd_document.h"
#include "core/include/signer_params.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ofd_test_document
{
	fz_context *ctx;
	fz_document *doc;  /* null when the open failed */
	ofd_document *ofd; /* the same document when it is OFD */
	char error[256];
	char warnings[4096];
	int shares_context; /* ctx is the caller's */
} ofd_test_document;

/* Registers the core's handlers and opens path; seal_image may be null. */
ofd_test_document *ofd_test_open(const char *path, ofd_seal_image_fn seal_image);
/* The same for a package given as bytes (copied). */
ofd_test_document *ofd_test_open_bytes(const unsigned char *data, size_t size);
/* The same on the caller's context (core_new_context), which outlives the
 * document: a fuzzer saves making a context for every input. */
ofd_test_document *ofd_test_open_bytes_on(fz_context *ctx, const unsigned char *data, size_t size);
void ofd_test_close(ofd_test_document *t);

/* Signer slots that accept every certificate, give a fixed key for every
 * signature and accept every value: the checks around them run in full. */
void ofd_test_accepting_params(signer_params *params);

enum
{
	OFD_TEST_WALK_PAGES = 16
};

/* What a reader does with an opened package: loads the first
 * OFD_TEST_WALK_PAGES pages, lists every signature and verifies it through
 * params (null: ofd_test_accepting_params), and
 * draws page 1 at 9 dpi. Errors are appended to warnings; the number of
 * steps that failed. */
int ofd_test_walk(ofd_test_document *t, const signer_params *params);

/* XML text parsed against budget (may be null) on a context of its own:
 * the root, or null with the error text in error. */
ofd_xml *ofd_test_parse_xml(const char *text, size_t length, ofd_xml_budget *budget, char error[256]);

/* Loads page index and gives its bounds: 0, or -1 with the error text. */
int ofd_test_bound_page(ofd_test_document *t, int index, fz_rect *bounds);

/* 1 when the loaded page holds the page file's XML, 0 when not, -1 on error. */
int ofd_test_page_has_xml(ofd_test_document *t, int index);

/* MuPDF's built-in font data of that base-14 name. */
const unsigned char *ofd_test_builtin_font(ofd_test_document *t, const char *name, int *length);

/* Family name of a loaded font's face. */
const char *ofd_test_font_family(ofd_test_document *t, fz_font *font);

#ifdef __cplusplus
}
#endif

#endif
