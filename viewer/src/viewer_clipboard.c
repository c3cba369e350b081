/* The text under the selection, put on the clipboard as UTF-16. */
#include "viewer_session.h"

enum
{
	CLIPBOARD_UNITS = 4095,
	REPLACEMENT_CHARACTER = 0xFFFD,
};

static int overlaps(fz_rect a, fz_rect b)
{
	/* Edges count as inclusive, so a character that only touches the selection is copied. */
	return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

/* Control characters and values that are no character become U+FFFD. */
static int append(uint16_t *units, int count, int c)
{
	/* Tabs and newlines inside the text also fall below 32 and are replaced. So are values past
	   U+10FFFF and lone surrogate values. */
	if (c < 32 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
		c = REPLACEMENT_CHARACTER;
	return viewer_utf16_append(units, count, CLIPBOARD_UNITS, c);
}

void viewer_copy_selection(viewer_state *app)
{
	/* The selection is in page-image pixels; it is mapped back to page space with the inverse of
	   the drawing matrix. */
	fz_matrix to_page = fz_invert_matrix(fit_to_pixels(app->page_bounds, app->resolution, app->rotation));
	fz_rect area = fz_transform_rect(app->selection, to_page);
	uint16_t units[CLIPBOARD_UNITS];
	fz_stext_block *block;
	int count = 0, earlier_line = 0;

	for (block = app->page_text ? app->page_text->first_block : NULL; block; block = block->next)
	{
		fz_stext_line *line;

		if (block->type != FZ_STEXT_BLOCK_TEXT)
			continue;
		for (line = block->u.t.first_line; line; line = line->next)
		{
			fz_stext_char *ch;
			int this_line = 0;

			for (ch = line->first_char; ch; ch = ch->next)
			{
				if (!overlaps(fz_rect_from_quad(ch->quad), area))
					continue;
				/* CR LF goes only before the first selected character of a line, and only when an
				   earlier line had one. Lines with nothing selected add nothing. The break is
				   dropped when fewer than two units are left. */
				if (!this_line && earlier_line && count + 2 <= CLIPBOARD_UNITS)
				{
					units[count++] = '\r';
					units[count++] = '\n';
				}
				this_line = earlier_line = 1;
				count = append(units, count, ch->c);
			}
		}
	}
	viewer_window_set_clipboard(app->session, units, count);
	/* The flag makes the canvas keep showing the selection inverted. */
	app->session->just_copied = 1;
}
