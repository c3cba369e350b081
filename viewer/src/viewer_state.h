/* The viewer engine: one open document and the image of the page on show.
 * It opens, lays out, loads and draws pages, runs page transitions, reloads
 * and saves, and reports problems to one message hook. It reaches the
 * window only through the handle's host (viewer_session.h). Every function
 * catches MuPDF's errors itself. */
#ifndef QEL_VIEWER_STATE_H
#define QEL_VIEWER_STATE_H

#include "core/document/core_document.h"
#include "core/images/page_geometry.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct viewer_session;

enum
{
	VIEWER_MIN_RESOLUTION = 18,
	VIEWER_MAX_RESOLUTION = 1152,
	VIEWER_PATH_SIZE = 4096,
	VIEWER_HISTORY_SIZE = 256,
	VIEWER_MARK_COUNT = 10,
	VIEWER_NUMBER_SIZE = 256,
	VIEWER_SEARCH_SIZE = 512,
	VIEWER_MAX_HITS = 512,
	VIEWER_MESSAGE_SIZE = 1024,
	/* A page image larger than this is not made, whatever the resolution
	 * or the page size: 256 MB of pixels. */
	VIEWER_MAX_IMAGE_PIXELS = 1 << 26,
	VIEWER_MAX_IMAGE_SIDE = 1 << 20,
};

typedef struct viewer_state
{
	fz_context *ctx;
	struct viewer_session *session; /* the owning handle: window binding, clock */

	core_document core; /* the open document: core.doc, null without one */
	char *doc_path;     /* UTF-8 */
	char *doc_title;    /* the path's last component */
	fz_outline *outline;
	float layout_w, layout_h, layout_em;
	int use_doc_css;
	int page_count;

	float default_resolution;
	float resolution;
	int rotation;

	/* blue, green, red; grey in grey mode; with alpha only when the page
	 * uses transparency */
	fz_pixmap *image;
	int image_w, image_h;
	int grey;
	fz_colorspace *colorspace;
	int invert;
	int tint;
	int tint_white; /* 0xRRGGBB */
	int use_icc;
	int use_separations;
	int aa_level;

	int presentation;
	int transitions_enabled;
	fz_pixmap *old_image, *new_image;
	uint64_t transition_start; /* ms of the clock */
	int in_transition;
	float display_time; /* seconds */
	fz_transition transition;

	int page_number; /* 1-based; 0 without pages */
	fz_page *page;
	fz_rect page_bounds;
	fz_display_list *page_list, *annot_list;
	int transparent; /* the lists blend: the page is drawn with alpha; -1 not yet known */
	fz_stext_page *page_text;
	fz_link *links;
	int errored;
	int incomplete;
	fz_separations *separations;

	int history[VIEWER_HISTORY_SIZE];
	int history_length;
	int marks[VIEWER_MARK_COUNT];

	int window_w, window_h;
	int screen_w, screen_h;
	int shrink_wrap;

	char number[VIEWER_NUMBER_SIZE];
	int number_length;

	int panning;
	int pan_x, pan_y;
	int copying;
	int select_start_x, select_start_y;
	int overscroll;
	fz_rect selection; /* page-image pixels */

	int search_mode;
	int search_direction;
	char search_text[VIEWER_SEARCH_SIZE];
	int search_page;
	fz_quad hits[VIEWER_MAX_HITS];
	int hit_count;

	/* PDF saves append an incremental update: 0, then as the latest
	 * VelinDllSaveX asked. */
	int incremental;

	/* The message hook keeps only the latest message. */
	char message[VIEWER_MESSAGE_SIZE];
	/* Page images drawn since the handle was made. */
	unsigned int draw_count;
} viewer_state;

void viewer_init(fz_context *ctx, viewer_state *app, struct viewer_session *session);

/* Opens the UTF-8 path and shows its page. A failed open leaves no
 * document; with reload, the pages of the document before are replaced by
 * red-cross placeholders instead, and view settings are kept. */
void viewer_open(viewer_state *app, const char *path, int reload);
/* Drops the document and everything drawn from it; the page count and the
 * page number stay. */
void viewer_close(viewer_state *app);
void viewer_reload(viewer_state *app);
/* Saves the PDF or OFD document to the UTF-8 path (a file beside it renamed
 * over it when complete) and shows the saved file on the same page. 0
 * saved; -1 no document, or a kind that is not saved; -2 not saved (the
 * target and the open document are as they were). */
int viewer_save(viewer_state *app, const char *path);

/* The page pipeline. */
void viewer_show_page(viewer_state *app, int load, int draw, int repaint, int transition, int searching);
void viewer_reload_page(viewer_state *app);
/* Drops the page's display lists, separations, text and links. */
void viewer_drop_page_contents(viewer_state *app);
void viewer_pan_view(viewer_state *app, int x, int y);
void viewer_on_resize(viewer_state *app, int width, int height);
void viewer_post_render(viewer_state *app);

/* Accelerator files (viewer_accel.c). */
void viewer_save_accel(viewer_state *app);

/* Inverts the hit areas in the page image (twice restores it). */
void viewer_invert_hits(viewer_state *app);
/* Puts the text under the selection on the clipboard. */
void viewer_copy_selection(viewer_state *app);

/* Commands from the window (viewer_commands.c): one key, one mouse event
 * (modifiers VIEWER_MODIFIER_*; state 1 press, -1 release, 0 move), one
 * wheel step (direction +1 up, -1 down), and the jump to a 1-based page
 * with a history entry. */
void viewer_on_key(viewer_state *app, int key);
void viewer_on_mouse(viewer_state *app, int x, int y, int button, int modifiers, int state);
void viewer_on_wheel(viewer_state *app, int modifiers, int direction);
void viewer_goto_page(viewer_state *app, int page);

/* The zoom table's next step above or below the resolution. */
int viewer_zoom_in(int resolution);
int viewer_zoom_out(int resolution);
/* The resolution that fits the page image to the window's width or
 * height, within the zoom limits; nothing without a page image. */
void viewer_fit_width(viewer_state *app);
void viewer_fit_height(viewer_state *app);
/* Hands a link's target (UTF-8) to the host when it is a web or mail
 * address or names a plain file; anything else goes to the message hook. */
void viewer_goto_uri(viewer_state *app, const char *uri);

/* The resolution truncated to an int, saturating. */
int viewer_resolution_int(float resolution);

/* Where a page change puts the page image: the pan as it is, its top or
 * its bottom. */
typedef enum viewer_pan_to
{
	VIEWER_PAN_NONE,
	VIEWER_PAN_TOP,
	VIEWER_PAN_BOTTOM,
} viewer_pan_to;

/* One search step from the current page in direction (+1, -1) for the
 * search text (viewer_search.c): the first page with hits becomes current,
 * wrapping round. The step starts on the page after the current one when
 * the current one holds the last hits (as after VelinDllSearchText), and
 * then comes back to it only when it is the only page. *pan_to receives
 * where the page should show. */
void viewer_search(viewer_state *app, viewer_pan_to *pan_to, int direction);

/* The message hook: formatted with MuPDF's formatter, kept in app->message
 * and shown to no one. */
void viewer_warn(viewer_state *app, const char *format, ...);
/* Routes MuPDF's warnings and errors of the context to the hook. */
void viewer_route_library_messages(viewer_state *app);

#ifdef __cplusplus
}
#endif

#endif
