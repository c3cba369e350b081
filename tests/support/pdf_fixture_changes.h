/* The MuPDF side of the fixture writers that other C fixtures build on:
 * a document opened from bytes, and one incremental update appended. */
#ifndef QEL_PDF_FIXTURE_CHANGES_H
#define QEL_PDF_FIXTURE_CHANGES_H

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

/* Throws. */
pdf_document *open_fixture(fz_context *ctx, const unsigned char *pdf, size_t length);

typedef void fixture_change_fn(fz_context *ctx, pdf_document *doc, const void *arg);

/* The PDF with the update that change makes, written by MuPDF's incremental
 * save into a malloc'd copy; null when change throws or the copy cannot be
 * made. */
unsigned char *append_changes(const unsigned char *pdf, size_t length, fixture_change_fn *change, const void *arg,
                              size_t *out_length);

#endif
