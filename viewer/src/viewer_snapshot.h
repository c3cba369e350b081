/* Page images to PNG files and seal pictures to placement icons. */
#ifndef QEL_VIEWER_SNAPSHOT_H
#define QEL_VIEWER_SNAPSHOT_H

#include "viewer_session.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the page image (within the rectangle of the view when one is
 * given) to the UTF-8 path as an RGBA PNG, whole or not at all. -1 without
 * a page image; 0 otherwise, also when nothing is written: a grey image, a
 * rectangle that is empty or outside the page. */
int viewer_snapshot(viewer_session *session, const fz_irect *window_rect, const char *path);

typedef enum viewer_icon_sizing
{
	VIEWER_ICON_SIZE,       /* a, b: width and height */
	VIEWER_ICON_RESOLUTION, /* a, b: image resolution (0: the picture's own) and target resolution */
} viewer_icon_sizing;

/* The picture at the UTF-8 path scaled as sizing says, its luminance
 * inverted when invert is set. Null when it cannot be read or made. */
viewer_icon *viewer_make_icon(fz_context *ctx, const char *path, viewer_icon_sizing sizing, int a, int b, int invert);

#ifdef __cplusplus
}
#endif

#endif
