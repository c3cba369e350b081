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

/* Opens the bytes as a PDF and, for each signature field, looks it up by
 * its name, reads its /Contents, digests its /ByteRange and verifies it by
 * both methods. */
void probe_pdf_signatures(const unsigned char *data, size_t size);

#ifdef __cplusplus
}
#endif

#endif
