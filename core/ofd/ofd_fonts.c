/*
 * Finds and loads system fonts that stand in for fonts an OFD package names but does not embed. A
 * font name picks one of four substitute slots, and unknown names fall to the SimSun slot. For
 * each document, the slot paths are located once: first in the QEL_FONT_DIR folder, then through
 * fontconfig for any still missing. Each slot's file is read at most once and cached in the
 * document, which frees it on drop. A load tries that file, then a font built into MuPDF, and then
 * sets the best character map under the FreeType lock.
 */
#include "ofd_fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

enum
{
	SUBSTITUTE_SIMSUN,
	SUBSTITUTE_KAITI,
	SUBSTITUTE_HEITI,
	SUBSTITUTE_COURIER
};

/* Font names are matched byte for byte; file names are matched ignoring letter case when
   fontconfig is searched. */
static const struct
{
	const char *font_name;
	const char *file;
} substitutes[OFD_SUBSTITUTE_FILE_COUNT] = {
	[SUBSTITUTE_SIMSUN] = { "宋体", "SimSun.ttc" },
	[SUBSTITUTE_KAITI] = { "楷体", "simkai.ttf" },
	[SUBSTITUTE_HEITI] = { "黑体", "simhei.ttf" },
	[SUBSTITUTE_COURIER] = { "Courier New", "cour.ttf" },
};

/* A null or unlisted name gives the SimSun slot, so "Arial" is served by "SimSun.ttc". */
static int substitute_index(const char *font_name)
{
	int i;

	for (i = 0; font_name && i < OFD_SUBSTITUTE_FILE_COUNT; i++)
		if (!strcmp(font_name, substitutes[i].font_name))
			return i;
	return SUBSTITUTE_SIMSUN;
}

const char *ofd_substitute_file_name(const char *font_name)
{
	return substitutes[substitute_index(font_name)].file;
}

/* Fills the paths still missing with font files fontconfig knows under the
 * substitute names (letter case ignored). A configuration of its own, dropped
 * afterwards, keeps fontconfig's process-wide state out of the library. */
static void locate_with_fontconfig(fz_context *ctx, ofd_substitute_file *slots)
{
	FcConfig *config = FcInitLoadConfigAndFonts();
	FcPattern *pattern = FcPatternCreate();
	FcObjectSet *objects = FcObjectSetBuild(FC_FILE, (char *)NULL);
	/* The font list is taken only when all three fontconfig objects were made; the cleanup
	   destroys only those that exist. */
	FcFontSet *set = config && pattern && objects ? FcFontList(config, pattern, objects) : NULL;
	int i, k;

	fz_try(ctx)
		for (i = 0; set && i < set->nfont; i++)
		{
			FcChar8 *path;
			const char *base;

			if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &path) != FcResultMatch)
				continue;
			/* Only the base name is compared, so a path ending in "SIMHEI.TTF" fills the heiti
			   slot. Because a filled slot is skipped, the first match is kept. */
			base = strrchr((const char *)path, '/');
			base = base ? base + 1 : (const char *)path;
			for (k = 0; k < OFD_SUBSTITUTE_FILE_COUNT; k++)
				if (!slots[k].path && !strcasecmp(base, substitutes[k].file))
					slots[k].path = fz_strdup(ctx, (const char *)path);
		}
	fz_always(ctx)
	{
		if (set)
			FcFontSetDestroy(set);
		if (objects)
			FcObjectSetDestroy(objects);
		if (pattern)
			FcPatternDestroy(pattern);
		if (config)
			FcConfigDestroy(config);
	}
	fz_catch(ctx)
		fz_rethrow(ctx);
}

static char *folder_file(fz_context *ctx, const char *file_name)
{
	const char *folder = getenv("QEL_FONT_DIR");
	char *path;

	/* An unset or empty setting disables the folder search, and a file that is not readable counts
	   as absent. */
	if (!folder || !*folder)
		return NULL;
	path = fz_asprintf(ctx, "%s/%s", folder, file_name);
	if (access(path, R_OK) == 0)
		return path;
	fz_free(ctx, path);
	return NULL;
}

static void locate_substitutes(fz_context *ctx, ofd_document *doc)
{
	int i, missing = 0;

	if (doc->substitutes_located)
		return;
	/* The flag is set before searching, so a later call never repeats the search, even after one
	   that threw partway. */
	doc->substitutes_located = 1;
	for (i = 0; i < OFD_SUBSTITUTE_FILE_COUNT; i++)
	{
		doc->substitutes[i].path = folder_file(ctx, substitutes[i].file);
		missing |= !doc->substitutes[i].path;
	}
	if (missing)
		locate_with_fontconfig(ctx, doc->substitutes);
}

static fz_buffer *substitute_file(fz_context *ctx, ofd_document *doc, int index)
{
	ofd_substitute_file *slot = &doc->substitutes[index];

	locate_substitutes(ctx, doc);
	/* A slot is read at most once; a failed read leaves its file null and is not retried. */
	if (slot->tried)
		return slot->file;
	slot->tried = 1;
	if (slot->path)
	{
		fz_try(ctx)
			slot->file = fz_read_file(ctx, slot->path);
		fz_catch(ctx)
			fz_rethrow_if(ctx, FZ_ERROR_MEMORY);
	}
	if (!slot->file)
		fz_warn(ctx, "cannot find font file '%s'; using a built-in font", substitutes[index].file);
	return slot->file;
}

static fz_font *builtin_font(fz_context *ctx, int index, const char *font_name)
{
	const unsigned char *data;
	int length, subfont;

	/* The Courier slot gets base-14 Courier; the others get the Adobe GB CJK font when MuPDF has
	   one built in, and null otherwise. */
	if (index == SUBSTITUTE_COURIER)
		return fz_new_base14_font(ctx, "Courier");
	data = fz_lookup_cjk_font(ctx, FZ_ADOBE_GB, &length, &subfont);
	return data ? fz_new_font_from_memory(ctx, font_name, data, length, subfont, 0) : NULL;
}

static fz_font *font_from_file(fz_context *ctx, fz_buffer *file, const char *font_name, int index)
{
	fz_font *font = NULL;

	fz_var(font);
	fz_try(ctx)
		font = fz_new_font_from_buffer(ctx, font_name, file, 0, 0);
	fz_catch(ctx)
	{
		fz_rethrow_if(ctx, FZ_ERROR_MEMORY);
		fz_warn(ctx, "cannot load font file '%s'; using a built-in font", substitutes[index].file);
	}
	return font;
}

fz_font *ofd_load_substitute_font(fz_context *ctx, ofd_document *doc, const char *font_name)
{
	int index = substitute_index(font_name);
	fz_buffer *file = substitute_file(ctx, doc, index);
	fz_font *font = NULL;

	/* The slot was already chosen from the null name; the empty text only names the font object. */
	if (!font_name)
		font_name = "";
	if (file)
		font = font_from_file(ctx, file, font_name, index);
	if (!font)
		font = builtin_font(ctx, index, font_name);
	if (!font)
		fz_warn(ctx, "no font stands in for '%s'", font_name);
	else
		ofd_select_best_cmap(ctx, font);
	return font;
}

void ofd_lock_freetype(fz_context *ctx)
{
	ctx->locks.lock(ctx->locks.user, FZ_LOCK_FREETYPE);
}

void ofd_unlock_freetype(fz_context *ctx)
{
	ctx->locks.unlock(ctx->locks.user, FZ_LOCK_FREETYPE);
}

void ofd_select_best_cmap(fz_context *ctx, fz_font *font)
{
	static const struct
	{
		int platform, encoding;
	} preferred[] = { { 3, 10 }, { 3, 1 }, { 3, 5 }, { 3, 4 }, { 3, 3 }, { 3, 2 }, { 3, 0 }, { 1, 0 } };
	FT_Face face = fz_font_ft_face(ctx, font);
	size_t i;
	int k, found = 0;

	if (!face)
		return;
	/* The lock covers both reading the face's charmaps and setting one. */
	ofd_lock_freetype(ctx);
	for (i = 0; i < nelem(preferred) && !found; i++)
		for (k = 0; k < face->num_charmaps && !found; k++)
		{
			FT_CharMap map = face->charmaps[k];
			if (map->platform_id == preferred[i].platform && map->encoding_id == preferred[i].encoding)
			{
				FT_Set_Charmap(face, map);
				found = 1;
			}
		}
	ofd_unlock_freetype(ctx);
	if (!found)
		fz_warn(ctx, "cannot find a suitable cmap");
}
