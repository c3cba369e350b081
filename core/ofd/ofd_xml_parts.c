/* The XML parts of an OFD package and the values they hold: locations,
 * numbers, boxes and page areas. */
#include "ofd_document.h"

#include <errno.h>
#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

/* Returns a new NUL-terminated string the caller frees; a null a or b counts as empty. */
char *ofd_join(fz_context *ctx, const char *a, const char *b)
{
	size_t na = a ? strlen(a) : 0;
	size_t nb = b ? strlen(b) : 0;
	char *text = fz_malloc(ctx, na + nb + 1);

	memcpy(text, a ? a : "", na);
	memcpy(text + na, b ? b : "", nb);
	text[na + nb] = 0;
	return text;
}

char *ofd_resolve_location(fz_context *ctx, const char *folder, const char *location)
{
	/* A location starting with "/" is package-absolute and is copied as is; any other is appended
	   to folder, so "Doc_0/" and "Pages/Page_0.xml" give "Doc_0/Pages/Page_0.xml". */
	if (location && location[0] == '/')
		return fz_strdup(ctx, location);
	return ofd_join(ctx, folder, location);
}

void ofd_dirname(char dir[OFD_DIRNAME_SIZE], const char *path)
{
	const char *slash = path ? strrchr(path, '/') : NULL;
	size_t length;

	/* dir is cleared first, so no slash, a slash only at the start, or a folder too long for dir
	   all give an empty string; otherwise the slash is kept, so "Doc_0/Document.xml" gives
	   "Doc_0/". */
	memset(dir, 0, OFD_DIRNAME_SIZE);
	if (!slash || slash == path)
		return;
	length = (size_t)(slash - path) + 1;
	if (length >= OFD_DIRNAME_SIZE - 1)
		return;
	memcpy(dir, path, length);
}

static int is_space(char c)
{
	return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

const char *ofd_next_token(const char **text, size_t *length)
{
	const char *start = *text, *end;

	while (start && is_space(*start))
		start++;
	/* Null or whitespace-only text gives null; otherwise *text moves past the token, ready for the
	   next call. */
	if (!start || !*start)
		return NULL;
	for (end = start; *end && !is_space(*end); end++)
		;
	*length = (size_t)(end - start);
	*text = end;
	return start;
}

int ofd_split_numbers(const char *text, double *values, int max)
{
	const char *token;
	size_t length;
	int count = 0;

	while ((token = ofd_next_token(&text, &length)) != NULL)
	{
		if (count < max)
		{
			char copy[64];
			/* strtod reads a bounded copy so it stops at the token's end; tokens longer than 63
			   bytes are cut. */
			fz_strlcpy(copy, token, fz_minz(sizeof copy, length + 1));
			values[count] = strtod(copy, NULL);
		}
		/* Tokens beyond max are counted but not stored, so "1 2 3 4 5" with max 4 gives 5, which
		   ofd_parse_box rejects. */
		if (count < INT_MAX)
			count++;
	}
	return count;
}

void ofd_parse_box(const char *text, ofd_box *box)
{
	double v[4];
	int i;

	/* box keeps its old values unless there are exactly four finite numbers. */
	if (ofd_split_numbers(text, v, 4) != 4)
		return;
	for (i = 0; i < 4; i++)
		if (!isfinite(v[i]))
			return;
	box->x = v[0];
	box->y = v[1];
	box->w = v[2];
	box->h = v[3];
}

int ofd_atoi(const char *text)
{
	long value;

	if (!text)
		return 0;
	errno = 0;
	value = strtol(text, NULL, 10);
	/* strtol gives a long, which may be wider than int, so the value is clamped. */
	if (value > INT_MAX)
		return INT_MAX;
	if (value < INT_MIN)
		return INT_MIN;
	return (int)value;
}

void ofd_parse_page_area(ofd_xml *item, ofd_page_area *area)
{
	for (item = ofd_xml_down(item); item; item = ofd_xml_next(item))
	{
		if (ofd_xml_is(item, "ofd:PhysicalBox"))
			ofd_parse_box(ofd_xml_text(item), &area->physical);
		else if (ofd_xml_is(item, "ofd:ApplicationBox"))
			ofd_parse_box(ofd_xml_text(item), &area->application);
		else if (ofd_xml_is(item, "ofd:ContentBox"))
			ofd_parse_box(ofd_xml_text(item), &area->content);
		else if (ofd_xml_is(item, "ofd:BleedBox"))
			ofd_parse_box(ofd_xml_text(item), &area->bleed);
	}
}

ofd_xml *ofd_load_xml_part(fz_context *ctx, ofd_document *doc, const char *path)
{
	ofd_part *part;
	ofd_xml *root = NULL;

	/* The budget is checked before reading, so once the work has used its budget, later parts are
	   refused unread. */
	ofd_xml_check_budget(ctx, &doc->xml_budget);
	part = ofd_read_part_within(ctx, doc, path, OFD_XML_MAX_SIZE);
	if (!part)
		return NULL;
	fz_var(root);
	fz_try(ctx)
		root = ofd_parse_xml(ctx, part->buffer, &doc->xml_budget);
	fz_always(ctx)
		ofd_drop_part(ctx, part);
	fz_catch(ctx)
		fz_rethrow(ctx);
	return root;
}

ofd_xml *ofd_load_structure_part(fz_context *ctx, ofd_document *doc, const char *path)
{
	ofd_xml *root = ofd_load_xml_part(ctx, doc, path);

	if (ofd_xml_read_two_ways(root))
		doc->structure_read_two_ways = 1;
	return root;
}

ofd_xml *ofd_load_xml_part_if_any(fz_context *ctx, ofd_document *doc, const char *path)
{
	ofd_xml *root = NULL;

	fz_var(root);
	fz_try(ctx)
		root = ofd_load_xml_part(ctx, doc, path);
	fz_catch(ctx)
	{
		/* Only running out of memory propagates; any other failure gives null. */
		fz_rethrow_if(ctx, FZ_ERROR_MEMORY);
		root = NULL;
	}
	return root;
}
