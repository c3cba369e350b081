/* Writing a PDF document into the file a save is given: a copy of the
 * document (pdf_save_copy.h) written whole or as an increment, each
 * signature that waits for the save made on the file as it is written, and
 * the file opened again and checked (pdf_save_check.h) before the save may
 * put it in place. */
#ifndef QEL_PDF_SAVE_H
#define QEL_PDF_SAVE_H

#include "pdf_signatures.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

/* The options every PDF the core writes is written with: compressed
 * streams, and incremental when asked. */
pdf_write_options qel_pdf_write_options(fz_context *ctx, int incremental);

/* Writes doc with those options into the file open at fd: a full save into
 * an empty file, an incremental one after what the file holds
 * (MuPDF copies the original into it when that differs). The signature
 * waiting for the save is completed on the file as it is written, and
 * noted in made. MuPDF changes doc as it writes it, also when it fails:
 * write a copy (pdf_save_copy.h) of a document that stays open. Throws. */
void qel_pdf_save_file(fz_context *ctx, pdf_document *doc, int fd, int incremental, qel_pdf_made_signature **made);

/* Writes doc, with the signatures the sign calls prepared and those pending,
 * into the empty file open at fd (for reading and writing), and returns that
 * file opened with doc's key once it reads as doc was opened (pages: its
 * page count then; opened: its signatures then, kept unchanged) and holds
 * every signature that waited, as it was made. A document that was signed
 * is written incrementally or not at all. doc and pending stay as they
 * were. Throws. */
pdf_document *qel_pdf_write_checked(fz_context *ctx, pdf_document *doc, const qel_pdf_pending_signature *pending,
	const qel_pdf_opened_seals *opened, int pages, int fd, int incremental);

#endif
