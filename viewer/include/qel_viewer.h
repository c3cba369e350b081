/* Our own programs' addition to VelinDLL, beside the fixed exports of
 * VelinDLL.h: why the last save failed. */
#ifndef QEL_VIEWER_H
#define QEL_VIEWER_H

#include "VelinDLL.h"
#include "qel_save.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The last save's failure in words (UTF-8, cut to size bytes with its NUL)
 * and its cause (qel_save.h); "" and QEL_SAVED after a save that
 * succeeded, or before any. */
VELINDLL_EXPORT int qelViewerSaveFailure(viewer_session *session, char *text, int size);

#ifdef __cplusplus
}
#endif

#endif
