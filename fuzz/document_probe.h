/* What a reader does with bytes from outside, shared by the document
 * fuzzers and the test that replays their findings. Neither throws; any
 * fault is left to the sanitizers. */
#ifndef QEL_DOCUMENT_PROBE_H
#define QEL_DOCUMENT_PROBE_H

#include <mupdf/fitz.h>

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One quiet context for every call of a process (null when none can be
 * made): making one costs more than most inputs. */
fz_context *probe_context(void);

/* Opens the bytes as an OFD package, loads its pages, lists and verifies
 * every signature and draws page 1 at low resolution. */
void probe_ofd_package(const unsigned char *data, size_t size);

/* What our renderer shows of the document at path: its page count, or -1
 * when it does not open. */
int probe_page_count(const char *path);

/* Page index of the document at path drawn at dpi into a malloc'd RGB
 * buffer of *width x *height pixels, and its text (UTF-8, malloc'd); 0 when
 * the page cannot be drawn. */
int probe_page(const char *path, int index, int dpi, unsigned char **rgb, int *width, int *height, char **text);

/* Opens the bytes as a PDF and, for each signature field, looks it up by
 * its name, reads its /Contents, digests its /ByteRange and verifies it by
 * both methods. */
void probe_pdf_signatures(const unsigned char *data, size_t size);

#ifdef __cplusplus
}
#endif

#endif
