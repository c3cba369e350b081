/* Our own programs' addition to VelinDLL, beside the fixed exports of
 * VelinDLL.h: why the last open or save failed. */
#ifndef QEL_VIEWER_H
#define QEL_VIEWER_H

#include "VelinDLL.h"
#include "qel_save.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The last open's or save's failure in words (UTF-8, cut to size bytes
 * with its NUL) and its cause (qel_save.h); "" and QEL_SAVED after an open
 * or a save that succeeded, or before any. A document that opened but
 * shows no page (no password given, or no page in it) has no cause. */
VELINDLL_EXPORT int qelViewerFailure(viewer_session *session, char *text, int size);

#ifdef __cplusplus
}
#endif

#endif
