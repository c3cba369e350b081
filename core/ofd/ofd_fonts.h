/* Fonts of OFD resource files: embedded font files, and system fonts that
 * stand in for fonts the package does not embed. */
#ifndef QEL_OFD_FONTS_H
#define QEL_OFD_FONTS_H

#include "ofd_document.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The Windows file name that stands in for a non-embedded font. */
const char *ofd_substitute_file_name(const char *font_name);

/* A font standing in for font_name: the substitute file from the folder named
 * by the setting QEL_FONT_DIR, else a file of that name known to fontconfig,
 * else MuPDF's built-in CJK font (base-14 Courier for "cour.ttf"). Null, with
 * a warning, when none can be loaded. */
fz_font *ofd_load_substitute_font(fz_context *ctx, ofd_document *doc, const char *font_name);

/* MuPDF's FreeType lock, taken around our own FreeType calls. fz_lock is not
 * usable here: builds without NDEBUG make it call lock checks that the
 * release library lacks. */
void ofd_lock_freetype(fz_context *ctx);
void ofd_unlock_freetype(fz_context *ctx);

/* Selects the first of the Windows and Mac character maps the font has, in
 * the order of preference of OFD fonts. */
void ofd_select_best_cmap(fz_context *ctx, fz_font *font);

#ifdef __cplusplus
}
#endif

#endif
