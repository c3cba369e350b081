/* Drawing the handle's page image into a host's canvas. */
#ifndef QEL_VIEWER_CANVAS_H
#define QEL_VIEWER_CANVAS_H

#include "viewer_session.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The page image at the pan position (at 0, 0 from now on with print mode
 * 1), then, unless printing, the background around it and the search
 * banner. 0 drawn; -1 without a page image or a usable canvas. */
int viewer_render(viewer_session *session, const viewer_canvas *canvas, int print_mode);

#ifdef __cplusplus
}
#endif

#endif
