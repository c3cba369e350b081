/* dllVelinM: the headless document library. Opens PDF, OFD and the other
 * formats MuPDF reads, saves them, and signs and verifies their signatures
 * through a caller's signer_params. Texts are in the process's ANSI charset. */
#ifndef DLL_VELINM_H
#define DLL_VELINM_H

#include "signer_params.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VELINM_EXPORT __attribute__((visibility("default")))

typedef struct core_session core_session;

/* Life cycle. Exit takes the address of the handle and sets it to null. */
VELINM_EXPORT core_session *dllVelinMInit(void);
VELINM_EXPORT int dllVelinMExit(core_session **session);

/* Open always returns 0: a failed open leaves no document (PageCount -1). */
VELINM_EXPORT int dllVelinMOpen(core_session *session, const char *path);
VELINM_EXPORT int dllVelinMOpenOn(core_session *session, const unsigned char *bytes, int length);
VELINM_EXPORT int dllVelinMClose(core_session *session);
VELINM_EXPORT int dllVelinMPageCount(core_session *session);

/* PDF: 1 saved, 0 not; OFD: 0 saved, -2 not; -1 without a document.
 * The target is replaced only by a complete file; the saved file is reopened. */
VELINM_EXPORT int dllVelinMSave(core_session *session, const char *path);
VELINM_EXPORT int dllVelinMSaveX(core_session *session, const char *path, int incremental);

/* The PDF file's bytes. A null buffer reports the size in *length; otherwise
 * *length is the buffer's capacity: -2 when it is too small or the read fails. */
VELINM_EXPORT int dllVelinMReadAll(core_session *session, unsigned char *buffer, int *length);

#ifdef __cplusplus
}
#endif

#endif
