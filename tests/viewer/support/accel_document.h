/* A document kind for tests of accelerator files (none of MuPDF's own kinds
 * writes them): files named "*.acctest" open as one empty page, or as two
 * when opened with an accelerator this kind wrote ("ACCEL"). */
#ifndef QEL_ACCEL_DOCUMENT_H
#define QEL_ACCEL_DOCUMENT_H

#include <mupdf/fitz.h>

#ifdef __cplusplus
extern "C" {
#endif

extern fz_document_handler accel_test_document_handler;

#ifdef __cplusplus
}
#endif

#endif
