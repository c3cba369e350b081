/* VelinDLL: the document library that also shows a document. A handle holds
 * one PDF or OFD document; the host owns the window the pages are shown in
 * and reaches the library through the exports below, while the library
 * reaches the window through the host's viewer_host record. Texts at this
 * interface are in the process's ANSI charset unless stated. */
#ifndef VELIN_DLL_H
#define VELIN_DLL_H

#include "pkcs7_cert_info.h"
#include "signer_params.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VELINDLL_EXPORT __attribute__((visibility("default")))

typedef struct viewer_session viewer_session;

enum
{
	WM_VIEWER_PAGE = 2024,  /* posted to the parent: wparam 0, lparam the page shown (1-based) */
	VIEWER_TIMER_ID = 2020, /* the library's timer on the view window */
};

enum viewer_cursor
{
	VIEWER_CURSOR_ARROW = 1,
	VIEWER_CURSOR_HAND = 2,
	VIEWER_CURSOR_WAIT = 3,
};

enum viewer_modifier
{
	VIEWER_MODIFIER_SHIFT = 1,
	VIEWER_MODIFIER_CTRL = 4,
};

/* The view window as the host implements it. Every function gets the
 * record's user pointer; any entry may be null, and the library then does
 * without that call. A host without a window passes no record at all: then
 * the library makes no window call. The record must stay valid from
 * VelinDllOpen to VelinDllClose. */
typedef struct viewer_host
{
	void *user;

	/* The parent window: its title (UTF-16 units, not terminated) and
	 * posted messages. */
	void (*set_parent_title)(void *user, const uint16_t *title, int length);
	void (*post_parent_message)(void *user, unsigned int message, uintptr_t wparam, intptr_t lparam);

	/* Size of the view's client area, and of the screen's work area. */
	void (*client_size)(void *user, int *width, int *height);
	void (*work_area)(void *user, int *width, int *height);
	/* Asks for a paint of the whole view (without erasing). */
	void (*invalidate)(void *user);
	/* Arms a repeating timer on the view: non-zero when armed. */
	int (*set_timer)(void *user, int id, unsigned int milliseconds);
	void (*set_capture)(void *user);
	void (*release_capture)(void *user);
	int (*has_capture)(void *user);
	void (*set_cursor)(void *user, enum viewer_cursor cursor);
	/* The keys held now: VIEWER_MODIFIER_SHIFT | VIEWER_MODIFIER_CTRL. */
	int (*modifiers)(void *user);
	/* Replaces the clipboard's text (UTF-16 units, not terminated). */
	void (*set_clipboard_text)(void *user, const uint16_t *text, int length);
	/* A modal prompt owned by the parent showing prompt (UTF-8): 1 with a
	 * NUL-terminated UTF-8 password in password, 0 when cancelled. */
	int (*ask_password)(void *user, const char *prompt, char *password, int capacity);
	/* Opens a link with the desktop's handler for it. */
	void (*open_uri)(void *user, const char *uri);
	/* A monotonic clock in milliseconds; when null the system's own. */
	uint64_t (*now_ms)(void *user);
} viewer_host;

/* The device a page is drawn into: pixels the host owns, 4 bytes each in
 * the order blue, green, red, alpha, rows top-down stride bytes apart. */
typedef struct viewer_canvas
{
	unsigned char *pixels;
	int width, height;
	int stride;
} viewer_canvas;

/* A placement cursor made from a seal picture: straight (not premultiplied)
 * blue, green, red, alpha pixels, rows top-down width * 4 bytes apart. One
 * malloc'd block that the caller releases with free(). */
typedef struct viewer_icon
{
	int width, height;
	int hotspot_x, hotspot_y;
	unsigned char *pixels; /* points into the same block */
} viewer_icon;

/* Life cycle. Init takes the host application's name (it names the
 * program in the file associations it writes); Exit takes the address of
 * the handle and sets it to null (-1 for a null address). Open binds the
 * view (null for none) and opens the document; whether it opened shows in
 * PageCount. Close sets the parent's title to "无标题" and closes the
 * document; the binding of the view stays. Open and Close return 0. */
VELINDLL_EXPORT viewer_session *VelinDllInit(const char *application_name);
VELINDLL_EXPORT int VelinDllExit(viewer_session **session);
VELINDLL_EXPORT int VelinDllOpen(viewer_session *session, const viewer_host *view, const char *path);
VELINDLL_EXPORT int VelinDllClose(viewer_session *session);

/* Pages and resolution. PageCount: pages of the document last opened (0
 * when that open failed; kept after Close), -1 for null. PageNo: the page
 * shown, 0-based, -1 for null. ToPage: shows a 0-based page (clamped).
 * PageSize: the /MediaBox of a 1-based page, else of the root /Pages node,
 * else 0, 0, 595, 842 (also for other kinds of document). GetCurrentDPI:
 * the resolution as an int. HandleZoomTo: draws again at the resolution
 * and returns the previous one; a resolution that cannot be drawn leaves
 * no page image until a drawable one is set. */
VELINDLL_EXPORT int VelinDllPageCount(viewer_session *session);
VELINDLL_EXPORT int VelinDllPageNo(viewer_session *session);
VELINDLL_EXPORT int VelinDllToPage(viewer_session *session, int page);
VELINDLL_EXPORT velinm_rect VelinDllPageSize(viewer_session *session, int page);
VELINDLL_EXPORT int VelinDllGetCurrentDPI(viewer_session *session);
VELINDLL_EXPORT float VelinDllHandleZoomTo(viewer_session *session, float resolution);

/* Saving. CanDoSign: as dllVelinMCanDoSign (1 signable, 0 after a full
 * save, -2 or -3 never); 0 without a document. SaveX writes the
 * document beside the path and renames it over the path when complete,
 * then shows the saved file on the same page; Save is SaveX incremental.
 * 0 saved; -1 no document, or a PDF that had to be repaired when read and
 * is saved incrementally or is encrypted (a full save of an unencrypted
 * repaired PDF writes it anew); -2
 * neither PDF nor OFD, or not saved (the path's file and the open document
 * are then as they were). */
VELINDLL_EXPORT int VelinDllCanDoSign(viewer_session *session);
VELINDLL_EXPORT int VelinDllSave(viewer_session *session, const char *path);
VELINDLL_EXPORT int VelinDllSaveX(viewer_session *session, const char *path, int incremental);

/* Window and input. Render draws the page image into the canvas at the
 * pan position with the grey (black when inverted) background around it;
 * print mode 1 draws at 0, 0 from now on, any non-zero mode skips the
 * background. 0 drawn, -1 no page image. PostRender follows every paint.
 * HandleKey takes a character or 256 + a Windows virtual-key code: -2 while
 * the view holds the mouse capture. HandleMouse: button 0 none, 1 left, 3
 * right, 4 / 5 wheel, 6 / 7 horizontal wheel; state 1 press, -1 release,
 * 0 move. HandleSize: size type 1 minimised (ignored), 2 maximised; lparam
 * the width in the low and the height in the high 16 bits. */
VELINDLL_EXPORT int VelinDllRender(viewer_session *session, viewer_canvas *canvas, int print_mode);
VELINDLL_EXPORT int VelinDllRenderSize(viewer_session *session, int *width, int *height);
VELINDLL_EXPORT int VelinDllPostRender(viewer_session *session);
VELINDLL_EXPORT int VelinDllHandleKey(viewer_session *session, int key);
VELINDLL_EXPORT int VelinDllHandleMouse(viewer_session *session, int x, int y, int button, int state);
VELINDLL_EXPORT int VelinDllHandleMouseWheel(viewer_session *session, int button, int state);
VELINDLL_EXPORT int VelinDllHandleTimer(viewer_session *session, int timer_id);
VELINDLL_EXPORT int VelinDllHandleSize(viewer_session *session, int size_type, unsigned int lparam);
VELINDLL_EXPORT int VelinDllHandleSizing(viewer_session *session, int edge, void *rect);
VELINDLL_EXPORT void VelinDllIgnoreSetCursor(viewer_session *session, int on);

/* The page image as PNG, whole or the part of the page inside a rectangle
 * of the view (nothing is written when they do not meet). 0; -1 null
 * handle or no page image. */
VELINDLL_EXPORT int VelinDllPageToPNG(viewer_session *session, const char *path);
VELINDLL_EXPORT int VelinDllHandleSnap(viewer_session *session, int x0, int y0, int x1, int y1, const char *path);

/* Placement cursors from a picture file, at width x height, or scaled by
 * target / image resolution (image resolution 0: the picture's own); the
 * luminance inverted when invert is set. Null when the picture cannot be
 * read. The handle may be null; otherwise the icon's size becomes the size
 * of the seal boxes the handle makes. */
VELINDLL_EXPORT viewer_icon *VelinDllCreateIcon(viewer_session *session, const char *path, int width, int height,
	int unused, int invert);
VELINDLL_EXPORT viewer_icon *VelinDllCreateIconByDPI(viewer_session *session, const char *path, int image_resolution,
	int target_resolution, int unused, int invert);

/* Text search, page by page with wrap-around; texts in ANSI. SearchText
 * starts a search from the current page and shows the first page after it
 * that holds the text (the current page only when it is the only one);
 * hits show inverted. SearchNext: direction > 0 again the same way, < 0
 * the other way, 0 only draws. SearchCancel ends search mode (the banner)
 * and drops the hits. IsSearching: the search-mode flag. 0, or the flag;
 * -1 for a null handle. */
VELINDLL_EXPORT int VelinDllSearchText(viewer_session *session, const char *text);
VELINDLL_EXPORT int VelinDllSearchNext(viewer_session *session, int direction);
VELINDLL_EXPORT int VelinDllSearchCancel(viewer_session *session);
VELINDLL_EXPORT int VelinDllIsSearching(viewer_session *session);

/* Pixels of the view: x0, y0, x1, y1. */
typedef struct viewer_window_rect
{
	int x0, y0, x1, y1;
} viewer_window_rect;

/* Seal boxes on the page shown, between window pixels and page units.
 * Page units are those signing takes: PDF MuPDF's page space (points from
 * the top left of the page as shown) for boxes made here, default user
 * space for records; OFD millimetres. All zero (hit tests: 0) without a
 * document.
 * GenSignBox: a seal centred at the window point, sized from the handle's
 * placement icon (100 pixels square without one). GenSignBoxFrom: sized
 * from the picture at the current resolution (image resolution 0: the
 * picture's own, else 600 dpi). GetSignRect: a record's rectangle in the
 * window. GetRectXM: a rectangle of 1-based page (PDF: the page shown; y0
 * its upper edge) in pixels at resolution, the pan added when add_pan.
 * SignHitTest / SignIntersect: the signatures of the page shown under the
 * point (PDF edges included, OFD right and bottom edges excluded) or
 * overlapping the rectangle; their name, page and rectangle go into
 * consecutive records when out is given (null first to learn the count).
 * -2 / -3 for a PDF without AcroForm / Fields. */
VELINDLL_EXPORT velinm_rect VelinDllGenSignBox(viewer_session *session, int x, int y);
VELINDLL_EXPORT velinm_rect VelinDllGenSignBoxFrom(viewer_session *session, int x, int y, const char *path,
	int image_resolution);
VELINDLL_EXPORT viewer_window_rect VelinDllGetSignRect(viewer_session *session, sign_info record);
VELINDLL_EXPORT velinm_rect VelinDllGetRectXM(viewer_session *session, int page, float x0, float y0, float x1, float y1,
	int resolution, int add_pan);
VELINDLL_EXPORT int VelinDllSignHitTest(viewer_session *session, int x, int y, sign_info *out);
VELINDLL_EXPORT int VelinDllSignIntersect(viewer_session *session, int x0, int y0, int x1, int y1, sign_info *out);

/* Turns a stored OFD signature value into the seal to draw: seal_type 1
 * for image bytes, 0 for a seal given as an OFD package; *seal is
 * malloc'd and freed by the library. */
struct fz_context;
typedef int (*ofd_seal_image_fn)(struct fz_context *ctx, const unsigned char *value, int length, int *seal_type,
	unsigned char **seal, int *seal_length);

/* Signing and verification, as the headless library does them
 * (dllVelinM.h) with these differences: pages are 0-based indexes (but
 * CanSignBoxDoAcross takes a 1-based page); rectangles are four floats of
 * page space; signing and clearing show the page again.
 * SignDo returns 0 once a document is open, whatever signing reported
 * (SignGet tells whether the field was signed); -1 without one.
 * SignList and SignGet leave the records' changed flag as it was
 * (GetSignatureContentStat gives it). SignVerify of a PDF sets changed
 * when GetSignatureContentStat reports 1. SignClear: 0.
 * GetSignatureData: *length receives the size; a buffer of at least that
 * size receives the bytes; texts (may be null) the signing time, and for
 * PDF /Reason and /Location. PDF 0, -1 not signed, -2/-3/-4 no AcroForm /
 * Fields / field; OFD (name: the decimal signature ID) the size, 0 none.
 * GetHashData: SM3 over what the signature signs, with the Z value of key
 * (0x04 || X || Y, at least 65 bytes) when use_z; *digest_length (may be
 * null) 32. 0; -1 bad key, no such signature or unreadable byte ranges;
 * -2/-3/-4 as above.
 * GetSignatureContentStat: PDF 1 when a revision after the signature
 * changed more than adding signatures or filling fields it leaves open (or
 * no signed field has the name), else 0: verification's changed flag; OFD
 * the same flag for the seal of that ID (1 when none has it).
 * SetOFDGetSignatureImage: the callback for the signatures read at the
 * next open. Every export returns -1 for a null handle. */
VELINDLL_EXPORT int VelinDllSignDo(viewer_session *session, const char *method, const void *signer,
	const char *password, int page, float x0, float y0, float x1, float y1, const char *field_name,
	const char *seal_image_path);
VELINDLL_EXPORT int VelinDllSignAcrossDo(viewer_session *session, const char *method, const void *signer,
	const char *password, int first_page, int last_page, float x0, float y0, float x1, float y1, const char *field_name,
	const char *seal_image_path);
VELINDLL_EXPORT int VelinDllCanSignBoxDoAcross(viewer_session *session, int page, int unused, float x0, float y0,
	float x1, float y1);
VELINDLL_EXPORT int VelinDllSignList(viewer_session *session, sign_info *out);
VELINDLL_EXPORT int VelinDllSignGet(viewer_session *session, const char *name, sign_info *out);
VELINDLL_EXPORT int VelinDllSignVerify(viewer_session *session, const char *method, const signer_params *params,
	const char *name, verify_result *out);
VELINDLL_EXPORT int VelinDllSignClear(viewer_session *session, const char *name);
VELINDLL_EXPORT int VelinDllGetSignatureData(viewer_session *session, const char *name, void *buffer, int *length,
	verify_result *texts);
VELINDLL_EXPORT int VelinDllGetHashData(viewer_session *session, const char *name, const unsigned char *key,
	int key_length, unsigned char *digest, int *digest_length, int use_z);
VELINDLL_EXPORT int VelinDllGetCertFromSignature(void *unused, const char *method, const unsigned char *signature,
	int length, pkcs7_cert_info *out);
VELINDLL_EXPORT int VelinDllGetSignatureContentStat(viewer_session *session, const char *name);
VELINDLL_EXPORT int VelinDllSetOFDGetSignatureImage(viewer_session *session, ofd_seal_image_fn callback);

/* Images and text as the headless library makes them (dllVelinM.h), pages
 * 1-based. ImageAdd centres the picture on x, y of page space at its
 * pixel size x 72 / image_resolution points (0: its own, else 600 dpi);
 * an added or deleted stamp shows at once. Text2Image needs a handle but
 * draws without it; -1 for a null handle. */
typedef struct velinm_text_page velinm_text_page;
VELINDLL_EXPORT int VelinDllGenAlphaPNG(const unsigned char *png, int length, int colour_key, const char *path);
VELINDLL_EXPORT int VelinDllImageAdd(viewer_session *session, int page, int x, int y, const char *name,
	const char *path, int image_resolution);
VELINDLL_EXPORT int VelinDllImageDelete(viewer_session *session, int page, const char *name);
VELINDLL_EXPORT int VelinDllImageList(viewer_session *session, image_info *out);
VELINDLL_EXPORT int VelinDllText2Image(viewer_session *session, const char *text, int size, int colour, int x,
	int line_height, int width, int height, int resolution, unsigned char **png, int *length);
VELINDLL_EXPORT velinm_text_page *VelinDllTextPageCreate(viewer_session *session, int page, int dpi, int rotation);
VELINDLL_EXPORT int VelinDllTextPageRelease(viewer_session *session, velinm_text_page *text_page);
VELINDLL_EXPORT int VelinDllGetTextBlockCount(viewer_session *session, velinm_text_page *text_page);
VELINDLL_EXPORT int VelinDllGetTextBlockLineCount(viewer_session *session, velinm_text_page *text_page, int block);
VELINDLL_EXPORT int VelinDllGetTextBlockLine(viewer_session *session, velinm_text_page *text_page, int block, int line,
	velinm_rect *rect, char *buffer, int length);

#ifdef __cplusplus
}
#endif

#endif
