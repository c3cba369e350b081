/* The document a PDF save writes: a copy of the open one. MuPDF's writer
 * changes the document it writes (the trailer's /Prev, /Size and /ID, the
 * document's startxref, its sections' ends, a signature's /ByteRange and
 * /Contents, an object for a cross-reference stream, whether the file has
 * cross-reference streams) and keeps those changes when the save fails
 * half-way, so that the next save of that document writes a damaged file.
 * Writing a copy leaves the open document as it was, whatever the save does. */
#ifndef QEL_PDF_SAVE_COPY_H
#define QEL_PDF_SAVE_COPY_H

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

/* A document over doc's file with doc's key and its own copy of every
 * object doc changed since it was opened, in as many sections, each with
 * the signatures that wait for the save in it (their signers shared),
 * dated (/M) now: a seal's time is when the key signs it, at the save.
 * A save never drops a page: MuPDF's writer writes every dictionary typed
 * /XRef or /ObjStm as free, so in the copy an object that the (full or
 * incremental) save writes and the document uses is typed so no more, a
 * page being typed /Page; an incremental save that writes anything writes
 * every page so typed, in its first section. Throws. */
pdf_document *qel_pdf_copy_for_save(fz_context *ctx, pdf_document *doc, int incremental);

#endif
