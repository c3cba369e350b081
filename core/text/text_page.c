/*
 * Builds a structured-text snapshot of one page with MuPDF and answers block, line and rectangle
 * queries against it. text_page_create runs the page once through a structured-text device and
 * keeps the page bounds, dpi and rotation, so that text_page_select can turn a rectangle of
 * page-image pixels back into page space through the inverse of fit_to_pixels. Blocks are numbered
 * from 1 and only text blocks are counted, so image blocks never take a number. A page that fails
 * to load leaves stext null, and the readers then see no blocks, no lines and an empty selection.
 */
#include "text_page.h"

#include "core/images/page_geometry.h"

#include <stdlib.h>

enum
{
	/* Written in place of characters below 32, which includes CR and LF found on the page. */
	REPLACEMENT_CHARACTER = 0xFFFD
};

velinm_text_page *text_page_create(fz_context *ctx, fz_document *doc, int page_index, int dpi, int rotation)
{
	velinm_text_page *text = fz_malloc_struct(ctx, velinm_text_page);
	fz_page *page = NULL;
	fz_device *dev = NULL;

	text->dpi = dpi;
	text->rotation = rotation;
	fz_var(page);
	fz_var(dev);
	fz_try(ctx)
	{
		page = fz_load_page(ctx, doc, page_index);
		text->bounds = fz_bound_page(ctx, page);
		text->stext = fz_new_stext_page(ctx, text->bounds);
		dev = fz_new_stext_device(ctx, text->stext, NULL);
		/* The identity matrix keeps the character quads in page space, which the readers and the
		   selection rely on. */
		fz_run_page(ctx, page, dev, fz_identity, NULL);
		/* The device is closed before it is dropped so the structured text it collected is
		   complete. */
		fz_close_device(ctx, dev);
	}
	fz_always(ctx)
	{
		fz_drop_device(ctx, dev);
		fz_drop_page(ctx, page);
	}
	/* A load failure frees the partial text and still returns the handle, which then reads as
	   empty. */
	fz_catch(ctx)
	{
		fz_drop_stext_page(ctx, text->stext);
		text->stext = NULL;
	}
	return text;
}

void text_page_drop(fz_context *ctx, velinm_text_page *text)
{
	if (!text)
		return;
	fz_drop_stext_page(ctx, text->stext);
	fz_free(ctx, text);
}

static fz_stext_block *text_block(const velinm_text_page *text, int number)
{
	fz_stext_block *block;

	/* Only text blocks decrement number: with blocks [text, image, text], number 2 returns the
	   third block. */
	for (block = text->stext ? text->stext->first_block : NULL; block; block = block->next)
		if (block->type == FZ_STEXT_BLOCK_TEXT && --number == 0)
			return block;
	return NULL;
}

int text_page_block_count(const velinm_text_page *text)
{
	fz_stext_block *block;
	int count = 0;

	for (block = text->stext ? text->stext->first_block : NULL; block; block = block->next)
		count += block->type == FZ_STEXT_BLOCK_TEXT;
	return count;
}

int text_page_line_count(const velinm_text_page *text, int block_number)
{
	fz_stext_block *block = text_block(text, block_number);
	fz_stext_line *line;
	int count = 0;

	for (line = block ? block->u.t.first_line : NULL; line; line = line->next)
		count++;
	return count;
}

int text_page_line(const velinm_text_page *text, int block_number, int line_number, fz_rect *box, char *buffer,
	int size)
{
	fz_stext_block *block = text_block(text, block_number);
	fz_stext_line *line = block ? block->u.t.first_line : NULL;
	fz_stext_char *ch;
	int written = 0;

	while (line && --line_number > 0)
		line = line->next;
	if (!line)
		return 0;
	for (ch = line->first_char; ch; ch = ch->next)
	{
		char utf8[FZ_UTFMAX];
		int i, n = fz_runetochar(utf8, ch->c);
		fz_rect char_box = fz_rect_from_quad(ch->quad);

		*box = ch == line->first_char ? char_box : fz_union_rect(*box, char_box);
		/* Copying stops once size bytes are written, which can fall inside a multi-byte character. */
		for (i = 0; i < n && written < size; i++)
			buffer[written++] = utf8[i];
	}
	if (written < size)
		buffer[written] = 0;
	return written;
}

static int touches(fz_rect a, fz_rect b)
{
	/* Edges are inclusive, so boxes that only share a border count as touching. */
	return a.x1 >= b.x0 && b.x1 >= a.x0 && a.y1 >= b.y0 && b.y1 >= a.y0;
}

/* Appends one character, as one UTF-16 unit (the low 16 bits of its
 * code), while fewer than TEXT_SELECTION_UNITS - 1 units are taken. */
static void put_unit(char *text, size_t *length, int *units, int c)
{
	if (*units >= TEXT_SELECTION_UNITS - 1)
		return;
	*length += (size_t)fz_runetochar(text + *length, c & 0xFFFF);
	(*units)++;
}

char *text_page_select(const velinm_text_page *text, fz_rect pixels)
{
	/* The pixel rectangle is mapped back to page space through the inverse of the page-to-pixel
	   matrix made from the same bounds, dpi and rotation. */
	fz_rect area = fz_transform_rect(pixels, fz_invert_matrix(fit_to_pixels(text->bounds, text->dpi, text->rotation)));
	/* Each unit is at most 0xFFFF and so takes at most 3 UTF-8 bytes; 4095 units need at most
	   12285 bytes, and 3 x 4096 + 1 leaves room for them and the NUL. */
	char *selected = malloc(3 * TEXT_SELECTION_UNITS + 1);
	fz_stext_block *block;
	size_t length = 0;
	int units = 0, any_line = 0;

	if (!selected)
		return NULL;
	for (block = text->stext ? text->stext->first_block : NULL; block; block = block->next)
	{
		fz_stext_line *line;

		if (block->type != FZ_STEXT_BLOCK_TEXT)
			continue;
		for (line = block->u.t.first_line; line; line = line->next)
		{
			fz_stext_char *ch;
			int line_selected = 0;

			for (ch = line->first_char; ch; ch = ch->next)
			{
				if (!touches(fz_rect_from_quad(ch->quad), area))
					continue;
				/* CR LF goes before the first selected character of every line after the first
				   line with a selection. */
				if (!line_selected && any_line)
				{
					put_unit(selected, &length, &units, '\r');
					put_unit(selected, &length, &units, '\n');
				}
				line_selected = any_line = 1;
				put_unit(selected, &length, &units, ch->c < 32 ? REPLACEMENT_CHARACTER : ch->c);
			}
		}
	}
	selected[length] = 0;
	return selected;
}

/* page is a 0-based index; null without a document or when text_page_create throws, which happens
   only when the handle cannot be allocated. */
velinm_text_page *core_document_text_page(core_document *doc, int page, int dpi, int rotation)
{
	velinm_text_page *text = NULL;

	if (!doc->doc)
		return NULL;
	fz_var(text);
	fz_try(doc->ctx)
		text = text_page_create(doc->ctx, doc->doc, page, dpi, rotation);
	fz_catch(doc->ctx)
		text = NULL;
	return text;
}
