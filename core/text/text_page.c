#include "text_page.h"

#include "page_geometry.h"

enum { REPLACEMENT_CHARACTER = 0xFFFD };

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
		fz_run_page(ctx, page, dev, fz_identity, NULL);
		fz_close_device(ctx, dev);
	}
	fz_always(ctx)
	{
		fz_drop_device(ctx, dev);
		fz_drop_page(ctx, page);
	}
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

int text_page_line(const velinm_text_page *text, int block_number, int line_number, fz_rect *box, char *buffer, int size)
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
		for (i = 0; i < n && written < size; i++)
			buffer[written++] = utf8[i];
	}
	if (written < size)
		buffer[written] = 0;
	return written;
}

static int touches(fz_rect a, fz_rect b)
{
	return a.x1 >= b.x0 && b.x1 >= a.x0 && a.y1 >= b.y0 && b.y1 >= a.y0;
}

static int put_unit(unsigned char *units, int count, int unit)
{
	if (count >= TEXT_SELECTION_UNITS - 1)
		return count;
	units[2 * count] = unit & 0xFF;
	units[2 * count + 1] = (unit >> 8) & 0xFF;
	return count + 1;
}

int text_page_select(const velinm_text_page *text, fz_rect pixels, unsigned char units[2 * TEXT_SELECTION_UNITS])
{
	fz_rect area = fz_transform_rect(pixels, fz_invert_matrix(fit_to_pixels(text->bounds, text->dpi, text->rotation)));
	fz_stext_block *block;
	int count = 0, any_line = 0;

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
				if (!line_selected && any_line)
				{
					count = put_unit(units, count, '\r');
					count = put_unit(units, count, '\n');
				}
				line_selected = any_line = 1;
				count = put_unit(units, count, ch->c < 32 ? REPLACEMENT_CHARACTER : ch->c & 0xFFFF);
			}
		}
	}
	return count;
}
