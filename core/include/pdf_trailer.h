/* Whether a PDF file ends in a hybrid-reference section: a classic
 * cross-reference table whose trailer also points at a cross-reference
 * stream. Read from the file's tail alone, without MuPDF. */
#ifndef QEL_PDF_TRAILER_H
#define QEL_PDF_TRAILER_H

#ifdef __cplusplus
extern "C" {
#endif

/* The tail that is read: the last section must start inside it. */
#define QEL_PDF_TRAILER_TAIL 1024

/* 1 when the section that the last "startxref" of the file's last 1,024
 * bytes names starts inside those bytes and its "trailer" carries both
 * "Prev" and "XRefStm"; 0 otherwise; -1 when the path is no regular file
 * or cannot be read. */
int qel_pdf_file_has_hybrid_trailer(const char *path);

#ifdef __cplusplus
}
#endif

#endif
