/* Giving a password to a document the core opened, as the viewer does after
 * the open, with MuPDF's errors caught in C. */
#ifndef QEL_PASSWORD_CALL_H
#define QEL_PASSWORD_CALL_H

#include <mupdf/fitz.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero when the password opens the document. */
int call_authenticate_password(fz_context *ctx, fz_document *doc, const char *password);

#ifdef __cplusplus
}
#endif

#endif
