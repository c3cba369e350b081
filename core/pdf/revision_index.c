/*
 * Builds and queries an index of a PDF's saved revisions. read_sections takes the newest section's
 * offset from startxref and each older one from the /Prev of the trailer of the section after it,
 * finds the "startxref <offset> %%EOF" that closes each, and works out tiled_above from those
 * ends. read_definitions and revision_index_read_references each lay per-object lists into one
 * flat array with a count pass, a prefix sum, a placing pass and a shift back. revision_index_new
 * must run first, and revision_index_read_references must run before any referrer query. Each load
 * points doc->xref_base at one section and restores it even when the load throws.
 */
#include "revision_index.h"

#include <string.h>

enum
{
	/* Blocks the search for a revision's end reads, and what each keeps
	 * of the block before so that "startxref <offset> %%EOF" spanning two
	 * blocks is still found. */
	SCAN_BLOCK = 64 * 1024,
	SCAN_OVERLAP = 96,
	/* White space after the newest revision that still ends the file. */
	MAX_TRAILING_SPACE = 4096,
	/* Deepest nesting of direct dictionaries and arrays that collect_references walks; references
	   below it are not recorded. */
	MAX_DEPTH = 64,
	/* Room for "num gen obj" after white space and a comment. */
	HEADER_LOOKAHEAD = 256,
};

/* Index in doc->xref_sections of saved section 0; in-memory sections from editing come before it,
   so saved section k is at base + k. */
static int saved_base(pdf_document *doc)
{
	return doc->num_incremental_sections;
}

static int is_space(int c)
{
	return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0;
}

/* "startxref", white space, the offset, white space, "%%EOF" at p (n bytes
 * left); the length up to the end of "%%EOF" and of the line end that may
 * follow, or 0. */
static size_t match_startxref(const unsigned char *p, size_t n, int64_t offset, size_t *line_end)
{
	/* The caller has found "startxref" at p, so the scan starts just past it. */
	size_t i = sizeof "startxref" - 1;
	int64_t value = 0;
	int digits = 0;

	while (i < n && is_space(p[i]))
		i++;
	/* At most 19 digits are read; a longer number leaves a digit where white space or "%%EOF" must
	   follow, so it never matches. */
	while (i < n && p[i] >= '0' && p[i] <= '9' && digits < 19)
	{
		value = value * 10 + (p[i++] - '0');
		digits++;
	}
	/* A startxref pointing at any other section's offset is not this section's end, and the caller
	   keeps searching. */
	if (!digits || value != offset)
		return 0;
	while (i < n && is_space(p[i]))
		i++;
	/* The length check keeps memcmp inside the n bytes read. The line end may be CR, LF or CRLF,
	   so for "%%EOF\r\n" end_max is end_min + 2. */
	if (n - i < 5 || memcmp(p + i, "%%EOF", 5))
		return 0;
	i += 5;
	*line_end = i;
	if (*line_end < n && p[*line_end] == '\r')
		(*line_end)++;
	if (*line_end < n && p[*line_end] == '\n')
		(*line_end)++;
	return i;
}

/* The first "startxref <offset> %%EOF" after the section at offset and
 * before limit closes its revision. */
static void find_revision_end(fz_context *ctx, fz_stream *file, int64_t limit, revision_section *section)
{
	/* Each read takes SCAN_BLOCK + SCAN_OVERLAP bytes but the position moves on by only
	   SCAN_BLOCK, so consecutive reads share 96 bytes. */
	unsigned char *block = fz_malloc(ctx, SCAN_BLOCK + SCAN_OVERLAP);
	int64_t pos = section->offset;

	section->end_min = section->end_max = -1;
	fz_try(ctx)
	{
		while (pos < limit && section->end_min < 0)
		{
			/* Near the limit a read asks only for what is left: with 100 bytes before limit, want
			   is 100 and this read is the last. */
			size_t want = (size_t)fz_mini64(SCAN_BLOCK + SCAN_OVERLAP, limit - pos);
			size_t n, start = 0;
			int last;

			fz_seek(ctx, file, pos, SEEK_SET);
			n = fz_read(ctx, file, block, want);
			last = pos + (int64_t)n >= limit || n < want;
			for (;;)
			{
				unsigned char *hit = fz_memmem(block + start, n - start, "startxref", 9);
				size_t at, length, line_end;

				if (!hit)
					break;
				at = (size_t)(hit - block);
				/* A hit in the shared tail is skipped here because the next read starts at pos +
				   SCAN_BLOCK and sees it with up to a full block after it, so a match is never cut
				   short. */
				if (!last && at >= SCAN_BLOCK)
					break; /* found again in the next block, with its whole tail */
				length = match_startxref(hit, n - at, section->offset, &line_end);
				if (length)
				{
					section->end_min = pos + (int64_t)(at + length);
					section->end_max = pos + (int64_t)(at + line_end);
					break;
				}
				/* This "startxref" did not close the section, so the search resumes one byte past
				   it. */
				start = at + 1;
			}
			if (last)
				break;
			pos += SCAN_BLOCK;
		}
	}
	fz_always(ctx)
		fz_free(ctx, block);
	fz_catch(ctx)
		fz_rethrow(ctx);
}

/* Nothing but white space after end, and not much of it. */
static int only_space_after(fz_context *ctx, fz_stream *file, int64_t end, int64_t file_size)
{
	unsigned char tail[MAX_TRAILING_SPACE];
	size_t i, n;

	/* end is -1 when no closing startxref was found; more than MAX_TRAILING_SPACE bytes after it
	   means something else ends the file. */
	if (end < 0 || file_size - end > MAX_TRAILING_SPACE)
		return 0;
	fz_seek(ctx, file, end, SEEK_SET);
	n = fz_read(ctx, file, tail, (size_t)(file_size - end));
	/* A short read means the bytes up to the file size cannot be checked, so the test fails. */
	if (n != (size_t)(file_size - end))
		return 0;
	for (i = 0; i < n; i++)
		if (!is_space(tail[i]))
			return 0;
	return 1;
}

static void read_sections(fz_context *ctx, pdf_document *doc, revision_index *index)
{
	int base = saved_base(doc);
	int k;

	for (k = 0; k < index->section_count; k++)
	{
		revision_section *section = &index->sections[k];
		/* Section k's offset comes from the /Prev of section k - 1, the newer one, because older
		   sections are reached only through newer trailers. */
		pdf_obj *prev = k ? pdf_dict_get(ctx, doc->xref_sections[base + k - 1].trailer, PDF_NAME(Prev)) : NULL;
		int64_t limit = doc->file_size;

		section->offset = k ? pdf_to_int64(ctx, prev) : doc->startxref;
		/* A revision ends before the update after it begins. */
		if (k && index->sections[k - 1].offset > section->offset)
			limit = index->sections[k - 1].offset;
		/* When the newer section lies at or before this one's offset, the limit stays at the file
		   size and the scan runs to the end of the file. */
		find_revision_end(ctx, doc->file, limit, section);
	}
	for (k = 0; k < index->section_count; k++)
	{
		const revision_section *section = &index->sections[k];
		int known = section->end_min >= 0;

		if (k == 0)
			index->tiled_above[0] = known && only_space_after(ctx, doc->file, section->end_max, doc->file_size);
		else
			index->tiled_above[k] =
				index->tiled_above[k - 1] && known && index->sections[k - 1].offset >= section->end_min;
	}
}

/* Calls fn for each entry a saved section defines. */
static void each_entry(pdf_document *doc, revision_index *index,
	void (*fn)(revision_index *, int num, int k, char type))
{
	int base = saved_base(doc);
	int k, i;

	for (k = 0; k < index->section_count; k++)
	{
		pdf_xref_subsec *sub;

		for (sub = doc->xref_sections[base + k].subsec; sub; sub = sub->next)
			for (i = 0; i < sub->len; i++)
			{
				int num = sub->start + i;
				char type = sub->table[i].type;

				/* Object 0, numbers outside the index and entries of type 0 are skipped; both
				   passes see the same entries, so the counts and placements agree. */
				if (num > 0 && num < index->object_count && type)
					fn(index, num, k, type);
			}
	}
}

static void count_definition(revision_index *index, int num, int k, char type)
{
	(void)k;
	(void)type;
	/* Counting into num + 1 lets the prefix sum turn def_start[num] into the start of num's range. */
	index->def_start[num + 1]++;
}

static void place_definition(revision_index *index, int num, int k, char type)
{
	/* def_start[num] counts up while filling; read_definitions sets it back. */
	int at = index->def_start[num]++;
	index->defs[at] = k;
	/* Any type other than 'n' or 'o' is kept as free. */
	index->def_type[at] = type == 'n' || type == 'o' ? type : 'f';
}

static void read_definitions(fz_context *ctx, pdf_document *doc, revision_index *index)
{
	int num, total;

	index->def_start = fz_calloc(ctx, (size_t)index->object_count + 1, sizeof(int));
	each_entry(doc, index, count_definition);
	/* Example: object 3 in sections 0 and 2, object 4 in section 1. The counts def_start[4] = 2
	   and def_start[5] = 1 sum to starts 0, 2 and 3. */
	for (num = 0; num < index->object_count; num++)
		index->def_start[num + 1] += index->def_start[num];
	total = index->def_start[index->object_count];
	index->defs = fz_malloc_array(ctx, total > 0 ? total : 1, int);
	index->def_type = fz_malloc(ctx, total > 0 ? (size_t)total : 1);
	/* Placing moves each def_start[num] to the end of num's range. Because k runs from newest to
	   oldest, each range comes out newest first. */
	each_entry(doc, index, place_definition);
	/* Each object's end is the next object's start, so shifting the array up by one restores the
	   starts; def_start[object_count] stays the total. */
	for (num = index->object_count; num > 0; num--)
		index->def_start[num] = index->def_start[num - 1];
	index->def_start[0] = 0;
}

revision_index *revision_index_new(fz_context *ctx, pdf_document *doc)
{
	revision_index *index = fz_malloc_struct(ctx, revision_index);

	/* repair_section is set before anything can throw, so it is always -1 or a section number. */
	index->repair_section = -1;

	fz_try(ctx)
	{
		index->section_count = doc->num_xref_sections - saved_base(doc);
		index->object_count = pdf_xref_len(ctx, doc);
		index->sections = fz_calloc(ctx, (size_t)fz_maxi(index->section_count, 1), sizeof *index->sections);
		index->tiled_above = fz_calloc(ctx, (size_t)fz_maxi(index->section_count, 1), 1);
		read_sections(ctx, doc, index);
		read_definitions(ctx, doc, index);
	}
	fz_catch(ctx)
	{
		/* The struct is zeroed at allocation, so drop frees whatever arrays were made before the
		   failure. */
		revision_index_drop(ctx, index);
		fz_rethrow(ctx);
	}
	return index;
}

void revision_index_drop(fz_context *ctx, revision_index *index)
{
	if (!index)
		return;
	fz_free(ctx, index->sections);
	fz_free(ctx, index->tiled_above);
	fz_free(ctx, index->def_start);
	fz_free(ctx, index->defs);
	fz_free(ctx, index->def_type);
	fz_free(ctx, index->ref_start);
	fz_free(ctx, index->refs);
	fz_free(ctx, index);
}

static int definition_at(const revision_index *index, int num, int state)
{
	int i;

	if (num <= 0 || num >= index->object_count)
		return -1;
	/* Ranges run newest first, so the first section number >= state is the newest definition at or
	   before it. For defs {0, 2} and state 1, that is section 2. */
	for (i = index->def_start[num]; i < index->def_start[num + 1]; i++)
		if (index->defs[i] >= state)
			return i;
	return -1;
}

int revision_definition(const revision_index *index, int num, int state, char *type)
{
	int i = definition_at(index, num, state);

	*type = i >= 0 ? index->def_type[i] : 0;
	return i >= 0 ? index->defs[i] : -1;
}

int revision_introduced(const revision_index *index, int num)
{
	int i, introduced = -1;

	if (num <= 0 || num >= index->object_count)
		return -1;
	/* Walking newest first until a free entry, the last section seen is the oldest of the current
	   run. A free newest entry gives -1, and 'x' counts as in use. */
	for (i = index->def_start[num]; i < index->def_start[num + 1] && index->def_type[i] != 'f'; i++)
		introduced = index->defs[i];
	return introduced;
}

int revision_in_use(const revision_index *index, int num, int state)
{
	char type;

	revision_definition(index, num, state, &type);
	/* An unreadable definition ('x') still counts as in use. */
	return type == 'n' || type == 'o' || type == 'x';
}

static pdf_xref_entry *section_entry(pdf_document *doc, int k, int num)
{
	pdf_xref_subsec *sub;

	for (sub = doc->xref_sections[k + saved_base(doc)].subsec; sub; sub = sub->next)
		if (num >= sub->start && num < sub->start + sub->len)
			return &sub->table[num - sub->start];
	return NULL;
}

static size_t skip_space_and_comments(const unsigned char *p, size_t n, size_t i)
{
	while (i < n)
	{
		if (is_space(p[i]))
			i++;
		else if (p[i] == '%')
			while (i < n && p[i] != '\r' && p[i] != '\n')
				i++;
		else
			break;
	}
	return i;
}

static size_t skip_integer(const unsigned char *p, size_t n, size_t i, int64_t *value)
{
	int digits = 0;

	*value = 0;
	while (i < n && p[i] >= '0' && p[i] <= '9' && digits < 19)
	{
		*value = *value * 10 + (p[i++] - '0');
		digits++;
	}
	return digits ? i : 0;
}

/* "num gen obj" at the offset the entry gives. MuPDF, told not to repair,
 * would mark an entry that names another object free for good, which
 * changes what the document shows afterwards: such an entry is found
 * here first. */
static int header_at_offset(fz_context *ctx, fz_stream *file, int64_t offset, int num)
{
	unsigned char head[HEADER_LOOKAHEAD];
	int64_t value;
	size_t n, i;

	if (offset <= 0)
		return 0;
	fz_seek(ctx, file, offset, SEEK_SET);
	n = fz_read(ctx, file, head, sizeof head);
	i = skip_space_and_comments(head, n, 0);
	i = skip_integer(head, n, i, &value);
	/* Only the object number must match; the generation need only be an integer. */
	if (!i || value != num)
		return 0;
	i = skip_space_and_comments(head, n, i);
	i = skip_integer(head, n, i, &value);
	if (!i)
		return 0;
	i = skip_space_and_comments(head, n, i);
	return n - i >= 3 && !memcmp(head + i, "obj", 3);
}

/* The definition num has in saved section k, loaded (borrowed). Throws. */
static pdf_obj *load_definition(fz_context *ctx, pdf_document *doc, int num, int k)
{
	pdf_xref_entry *entry = section_entry(doc, k, num);
	int xref_base = doc->xref_base;

	/* Only a plain entry that is not yet cached is checked against the file; an object-stream
	   entry ('o') is left to pdf_cache_object. */
	if (!entry || (entry->type == 'n' && !entry->obj && !header_at_offset(ctx, doc->file, entry->ofs, num)))
		fz_throw(ctx, FZ_ERROR_GENERIC, "object %d is not where its section says", num);
	/* pdf_cache_object resolves through xref_base, so pointing it at section k loads that
	   section's definition, not the newest one. */
	doc->xref_base = k + saved_base(doc);
	fz_var(entry);
	fz_try(ctx)
		entry = pdf_cache_object(ctx, doc, num);
	fz_always(ctx)
		doc->xref_base = xref_base;
	fz_catch(ctx)
		fz_rethrow(ctx);
	if (!entry->obj)
		fz_throw(ctx, FZ_ERROR_GENERIC, "object %d cannot be read", num);
	return entry->obj;
}

pdf_obj *revision_load(fz_context *ctx, pdf_document *doc, const revision_index *index, int num, int state)
{
	char type;
	int k = revision_definition(index, num, state, &type);

	/* An unreadable definition throws, while a free or absent one gives NULL. */
	if (type == 'x')
		fz_throw(ctx, FZ_ERROR_GENERIC, "object %d cannot be read", num);
	if (type != 'n' && type != 'o')
		return NULL;
	return load_definition(ctx, doc, num, k);
}

pdf_obj *revision_resolve(fz_context *ctx, pdf_document *doc, const revision_index *index, pdf_obj *obj, int state)
{
	if (!pdf_is_indirect(ctx, obj))
		return obj;
	return revision_load(ctx, doc, index, pdf_to_num(ctx, obj), state);
}

fz_buffer *revision_raw_stream(fz_context *ctx, pdf_document *doc, const revision_index *index, int num, int state)
{
	fz_buffer *bytes = NULL;
	pdf_xref_entry *entry;
	char type;
	int k = revision_definition(index, num, state, &type);
	int xref_base;

	/* Only a plain entry can hold a stream, and revision_load has parsed it first so stm_ofs is
	   known. */
	if (type != 'n' || !revision_load(ctx, doc, index, num, state))
		return NULL;
	entry = section_entry(doc, k, num);
	if (!entry || (entry->stm_ofs == 0 && !entry->stm_buf))
		return NULL;
	xref_base = doc->xref_base;
	doc->xref_base = k + saved_base(doc);
	fz_var(bytes);
	fz_try(ctx)
		bytes = pdf_load_raw_stream_number(ctx, doc, num);
	fz_always(ctx)
		doc->xref_base = xref_base;
	fz_catch(ctx)
		fz_rethrow(ctx);
	return bytes;
}

pdf_obj *revision_trailer(pdf_document *doc, int section)
{
	return doc->xref_sections[section + saved_base(doc)].trailer;
}

int revision_ending_at(const revision_index *index, int64_t end)
{
	int k;

	for (k = 0; k < index->section_count; k++)
		if (index->sections[k].end_min >= 0 && index->sections[k].end_min <= end && end <= index->sections[k].end_max)
			return k;
	return -1;
}

/* The references a definition holds, found by walking its direct parts. */
typedef struct
{
	/* referrer is 0 for a trailer; section is the section whose definition holds the reference. */
	int target, referrer, section;
} reference;

typedef struct
{
	reference *list;
	int count, capacity;
} reference_list;

static void add_reference(fz_context *ctx, reference_list *refs, int target, int referrer, int section)
{
	if (refs->count == refs->capacity)
	{
		/* Capacity starts at 1024 and doubles. */
		int capacity = refs->capacity ? refs->capacity * 2 : 1024;
		refs->list = fz_realloc_array(ctx, refs->list, capacity, reference);
		refs->capacity = capacity;
	}
	refs->list[refs->count++] = (reference){ target, referrer, section };
}

static void collect_references(fz_context *ctx, const revision_index *index, reference_list *refs, pdf_obj *obj,
	int referrer, int section, int depth)
{
	int i, n;

	if (depth > MAX_DEPTH)
		return;
	/* Indirect references are recorded, not followed, so only the definition's own direct parts
	   are walked. */
	if (pdf_is_indirect(ctx, obj))
	{
		int target = pdf_to_num(ctx, obj);
		if (target > 0 && target < index->object_count)
			add_reference(ctx, refs, target, referrer, section);
	}
	else if (pdf_is_dict(ctx, obj))
		for (i = 0, n = pdf_dict_len(ctx, obj); i < n; i++)
			collect_references(ctx, index, refs, pdf_dict_get_val(ctx, obj, i), referrer, section, depth + 1);
	else if (pdf_is_array(ctx, obj))
		for (i = 0, n = pdf_array_len(ctx, obj); i < n; i++)
			collect_references(ctx, index, refs, pdf_array_get(ctx, obj, i), referrer, section, depth + 1);
}

/* The definition at i of object num, or NULL when it cannot be read: then it
 * is marked, and the repair section set when it is the newest. */
static pdf_obj *load_or_mark_definition(fz_context *ctx, pdf_document *doc, revision_index *index, int num, int i)
{
	pdf_obj *obj = NULL;

	fz_var(obj);
	fz_try(ctx)
		obj = load_definition(ctx, doc, num, index->defs[i]);
	fz_catch(ctx)
	{
		/* Only a failed allocation propagates; any other failure marks the definition 'x'. */
		fz_rethrow_if(ctx, FZ_ERROR_MEMORY);
		index->def_type[i] = 'x';
		/* The newest definition is what every reader loads. */
		if (i == index->def_start[num] && (index->repair_section < 0 || index->defs[i] < index->repair_section))
			index->repair_section = index->defs[i];
	}
	return obj;
}

static void read_definition_references(fz_context *ctx, pdf_document *doc, revision_index *index, reference_list *refs)
{
	int num, i;

	for (i = 0; i < index->section_count; i++)
		collect_references(ctx, index, refs, revision_trailer(doc, i), 0, i, 0);
	for (num = 1; num < index->object_count; num++)
		for (i = index->def_start[num]; i < index->def_start[num + 1]; i++)
		{
			pdf_obj *obj;

			/* Free entries hold no object and refer to nothing. */
			if (index->def_type[i] == 'f')
				continue;
			obj = load_or_mark_definition(ctx, doc, index, num, i);
			if (obj)
				collect_references(ctx, index, refs, obj, num, index->defs[i], 0);
		}
}

void revision_index_read_references(fz_context *ctx, pdf_document *doc, revision_index *index)
{
	reference_list refs = { 0 };
	int repair_attempted = doc->repair_attempted;
	int i;

	/* A second call does nothing once the arrays are built. */
	if (index->references_read)
		return;
	/* A definition that does not load must say so rather than make MuPDF
	 * replace the sections being read. */
	doc->repair_attempted = 1;
	fz_try(ctx)
	{
		read_definition_references(ctx, doc, index, &refs);
		/* This is the same count, sum, place and shift-back build as read_definitions, keyed by
		   target. Within a target, entries keep collection order: trailers, then referrers by
		   number. */
		index->ref_start = fz_calloc(ctx, (size_t)index->object_count + 1, sizeof(int));
		for (i = 0; i < refs.count; i++)
			index->ref_start[refs.list[i].target + 1]++;
		for (i = 0; i < index->object_count; i++)
			index->ref_start[i + 1] += index->ref_start[i];
		index->refs = fz_malloc_array(ctx, refs.count > 0 ? refs.count : 1, revision_ref);
		for (i = 0; i < refs.count; i++)
		{
			const reference *r = &refs.list[i];
			index->refs[index->ref_start[r->target]++] = (revision_ref){ r->referrer, r->section };
		}
		for (i = index->object_count; i > 0; i--)
			index->ref_start[i] = index->ref_start[i - 1];
		index->ref_start[0] = 0;
		index->references_read = 1;
	}
	fz_always(ctx)
	{
		doc->repair_attempted = repair_attempted;
		fz_free(ctx, refs.list);
	}
	fz_catch(ctx)
	{
		/* The partial arrays are freed and references_read stays 0, so a later call starts over. */
		fz_free(ctx, index->ref_start);
		index->ref_start = NULL;
		fz_free(ctx, index->refs);
		index->refs = NULL;
		fz_rethrow(ctx);
	}
}

revision_referrers revision_referrers_of(const revision_index *index, int num, int state)
{
	revision_referrers it = { index, num, state, 0 };

	it.at = num > 0 && num < index->object_count ? index->ref_start[num] : 0;
	/* An out-of-range num yields an iterator whose first call returns -1. */
	if (num <= 0 || num >= index->object_count)
		it.num = 0;
	return it;
}

int revision_next_referrer(revision_referrers *it)
{
	const revision_index *index = it->index;

	if (it->num <= 0)
		return -1;
	while (it->at < index->ref_start[it->num + 1])
	{
		const revision_ref *ref = &index->refs[it->at++];

		if (ref->referrer == 0)
		{
			/* A trailer counts only at its own state, because a section's trailer does not carry
			   over to other states. */
			if (ref->section == it->state)
				return 0;
		}
		else
		{
			int at = definition_at(index, ref->referrer, it->state);
			/* An object's reference counts only while the definition standing at state is the one
			   that held it, and that definition is not free. */
			if (at >= 0 && index->defs[at] == ref->section && index->def_type[at] != 'f')
				return ref->referrer;
		}
	}
	return -1;
}
