/* Our own programs' entry set of dllVelinM, beside the fixed exports of
 * dllVelinM.h that outside callers keep: paths in UTF-8 whatever the
 * process's ANSI charset, the document's kind asked rather than guessed, and
 * one save result for every kind. */
#ifndef QEL_CORE_H
#define QEL_CORE_H

#include "dllVelinM.h"
#include "qel_save.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum qel_document_kind
{
	QEL_KIND_NONE = 0, /* no document open */
	QEL_KIND_PDF = 1,
	QEL_KIND_OFD = 2,
	QEL_KIND_OTHER = 3, /* opened, counted and drawn; never signed or saved */
} qel_document_kind;

VELINM_EXPORT int qelCoreKind(core_session *session);

/* The page count of the file opened in place of the present document; -1
 * when none opened, and qelCoreFailure says why. */
VELINM_EXPORT int qelCoreOpen(core_session *session, const char *path);

/* Saves as dllVelinMSaveX does, flags from QEL_SAVE_INCREMENTAL and
 * QEL_SAVE_IN_PLACE: QEL_SAVED, QEL_SAVE_NOT_SAVEABLE, or the cause of the
 * failure (qel_save.h), for every kind. After a failure the target and
 * the open document are as they were. */
VELINM_EXPORT int qelCoreSave(core_session *session, const char *path, int flags);

/* The last open's or save's failure in words (UTF-8, cut to size bytes
 * with its NUL) and its cause (qel_save.h); an empty text and QEL_SAVED
 * after an open or a save that succeeded, or before any. Both libraries'
 * fixed open and save exports leave it too. */
VELINM_EXPORT int qelCoreFailure(core_session *session, char *text, int size);

/* dllVelinMGenAlphaPNG with the path in UTF-8. */
VELINM_EXPORT int qelCoreAlphaPng(const unsigned char *png, int length, int colour_key, const char *path);

#ifdef __cplusplus
}
#endif

#endif
