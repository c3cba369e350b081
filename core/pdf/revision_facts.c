#include "revision_facts.h"

#include "revision_state.h"
#include "signature_ranges.h"

#include <string.h>

enum
{
	MAX_DEPTH = 64,
	FIELD_READ_ONLY = 1, /* /Ff */
	/* Changes allowed only beside a signature (or a document time stamp) of
	 * the same revision, and beside validation data. */
	NEEDS_SIGNATURE = 1,
	NEEDS_VALIDATION = 2,
};

typedef struct
{
	int *items;
	int count, capacity;
} int_list;

typedef enum
{
	ROLE_OTHER,
	ROLE_CATALOG,
	ROLE_FORM,
	ROLE_FIELDS,
	ROLE_RESOURCES,
	ROLE_FONTS,
	ROLE_PAGE_TREE,
	ROLE_ANNOTS,
	ROLE_FIELD,
} object_role;

typedef struct
{
	fz_context *ctx;
	pdf_document *doc;
	const revision_index *index;
	int v, before; /* the revision's section, and the state before it */
	int kinds, needs;
	revision_facts *out;
	revision_state state; /* the document before the revision */
	/* What the revision does. */
	int_list changed;         /* objects in use before, defined differently now */
	int_list new_widgets;     /* widgets of the signature fields it adds, signed */
	int_list set_values;      /* fields whose /V it sets, filled or signed */
	int_list new_appearances; /* field objects whose /AP or /AS it changes */
	/* The field object field_key looks at, and whether it is a signature field. */
	int field;
	int field_is_signature;
} revision_check;

static void list_add(fz_context *ctx, int_list *list, int value)
{
	if (list->count == list->capacity)
	{
		int capacity = list->capacity ? list->capacity * 2 : 16;
		list->items = fz_realloc_array(ctx, list->items, capacity, int);
		list->capacity = capacity;
	}
	list->items[list->count++] = value;
}

static int list_holds(const int_list *list, int value)
{
	int i;

	for (i = 0; i < list->count; i++)
		if (list->items[i] == value)
			return 1;
	return 0;
}

/* The document read as it stood after that saved section. */
static void use_state(revision_check *check, int state)
{
	check->doc->xref_base = state + check->doc->num_incremental_sections;
}

static pdf_obj *load(revision_check *check, int num, int state)
{
	return revision_load(check->ctx, check->doc, check->index, num, state);
}

static pdf_obj *resolve(revision_check *check, pdf_obj *obj, int state)
{
	return revision_resolve(check->ctx, check->doc, check->index, obj, state);
}

/* Direct contents equal, references equal by number and generation. */
static int same_value(fz_context *ctx, pdf_obj *a, pdf_obj *b, int depth)
{
	int i, n;

	if (depth > MAX_DEPTH)
		return 0;
	if (pdf_is_indirect(ctx, a) || pdf_is_indirect(ctx, b))
		return pdf_is_indirect(ctx, a) && pdf_is_indirect(ctx, b) && pdf_to_num(ctx, a) == pdf_to_num(ctx, b) &&
			pdf_to_gen(ctx, a) == pdf_to_gen(ctx, b);
	if (pdf_is_dict(ctx, a))
	{
		n = pdf_dict_len(ctx, a);
		if (!pdf_is_dict(ctx, b) || pdf_dict_len(ctx, b) != n)
			return 0;
		for (i = 0; i < n; i++)
			if (!same_value(ctx, pdf_dict_get_val(ctx, a, i), pdf_dict_get(ctx, b, pdf_dict_get_key(ctx, a, i)),
					depth + 1))
				return 0;
		return 1;
	}
	if (pdf_is_array(ctx, a))
	{
		n = pdf_array_len(ctx, a);
		if (!pdf_is_array(ctx, b) || pdf_array_len(ctx, b) != n)
			return 0;
		for (i = 0; i < n; i++)
			if (!same_value(ctx, pdf_array_get(ctx, a, i), pdf_array_get(ctx, b, i), depth + 1))
				return 0;
		return 1;
	}
	return pdf_objcmp(ctx, a, b) == 0;
}

static int same_bytes(fz_context *ctx, fz_buffer *a, fz_buffer *b)
{
	unsigned char *pa, *pb;
	size_t na, nb;

	if (!a || !b)
		return a == b;
	na = fz_buffer_storage(ctx, a, &pa);
	nb = fz_buffer_storage(ctx, b, &pb);
	return na == nb && memcmp(pa, pb, na) == 0;
}

/* Object num defined again by the revision with the same contents and,
 * for a stream, the same bytes. */
static int defined_again_unchanged(revision_check *check, int num)
{
	fz_context *ctx = check->ctx;
	fz_buffer *old_bytes = NULL, *new_bytes = NULL;
	int same;

	if (!same_value(ctx, load(check, num, check->before), load(check, num, check->v), 0))
		return 0;
	fz_var(old_bytes);
	fz_var(new_bytes);
	fz_try(ctx)
	{
		old_bytes = revision_raw_stream(ctx, check->doc, check->index, num, check->before);
		new_bytes = revision_raw_stream(ctx, check->doc, check->index, num, check->v);
		same = same_bytes(ctx, old_bytes, new_bytes);
	}
	fz_always(ctx)
	{
		fz_drop_buffer(ctx, old_bytes);
		fz_drop_buffer(ctx, new_bytes);
	}
	fz_catch(ctx)
		fz_rethrow(ctx);
	return same;
}

static int is_stream_at(revision_check *check, int num, int state)
{
	fz_buffer *bytes = revision_raw_stream(check->ctx, check->doc, check->index, num, state);
	fz_drop_buffer(check->ctx, bytes);
	return bytes != NULL;
}

static int holds(fz_context *ctx, pdf_obj *array, pdf_obj *item)
{
	int i, n = pdf_array_len(ctx, array);

	for (i = 0; i < n; i++)
		if (same_value(ctx, pdf_array_get(ctx, array, i), item, 0))
			return 1;
	return 0;
}

/* Calls fn for every key whose value differs between the dictionaries
 * (either may be null); stops at the first that fn refuses. 1 when fn
 * accepted every one. */
static int each_difference(revision_check *check, pdf_obj *before, pdf_obj *after,
	int (*fn)(revision_check *check, pdf_obj *key, pdf_obj *old_value, pdf_obj *new_value))
{
	fz_context *ctx = check->ctx;
	int i, n;

	for (i = 0, n = pdf_dict_len(ctx, after); i < n; i++)
	{
		pdf_obj *key = pdf_dict_get_key(ctx, after, i);
		pdf_obj *old_value = pdf_dict_get(ctx, before, key);
		pdf_obj *new_value = pdf_dict_get_val(ctx, after, i);

		if (!same_value(ctx, old_value, new_value, 0) && !fn(check, key, old_value, new_value))
			return 0;
	}
	for (i = 0, n = pdf_dict_len(ctx, before); i < n; i++)
	{
		pdf_obj *key = pdf_dict_get_key(ctx, before, i);

		if (!pdf_dict_get(ctx, after, key) && !fn(check, key, pdf_dict_get_val(ctx, before, i), NULL))
			return 0;
	}
	return 1;
}

/* The trailer may change the file's identity, size and links between
 * sections, nothing it points at. */
static int trailer_key_may_change(revision_check *check, pdf_obj *key, pdf_obj *old_value, pdf_obj *new_value)
{
	static pdf_obj *const keys[] = { PDF_NAME(Size), PDF_NAME(Prev), PDF_NAME(ID), PDF_NAME(XRefStm), PDF_NAME(Type),
		PDF_NAME(W), PDF_NAME(Index), PDF_NAME(Length), PDF_NAME(Filter), PDF_NAME(DecodeParms) };
	size_t i;

	(void)old_value;
	(void)new_value;
	for (i = 0; i < nelem(keys); i++)
		if (pdf_name_eq(check->ctx, key, keys[i]))
			return 1;
	return 0;
}

/* A /V that is a new signature dictionary of this revision, signed up to
 * exactly its end: REVISION_SIGNS, or REVISION_VALIDATION for a document
 * time stamp; 0 for anything else. */
static int new_signature_value(revision_check *check, pdf_obj *value)
{
	fz_context *ctx = check->ctx;
	const revision_section *section = &check->index->sections[check->v];
	int num = revision_indirect_num(ctx, value);
	fz_range ranges[2];
	pdf_obj *dict;
	int64_t end;
	char type;
	int kind;

	if (!num || revision_in_use(check->index, num, check->before) ||
		revision_definition(check->index, num, check->v, &type) != check->v)
		return 0;
	dict = load(check, num, check->v);
	if (pdf_name_eq(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Type)), PDF_NAME(Sig)))
		kind = REVISION_SIGNS;
	else if (revision_name_is(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Type)), "DocTimeStamp"))
		kind = REVISION_VALIDATION;
	else
		return 0;
	use_state(check, check->v);
	if (!signature_byte_ranges(ctx, check->doc, dict, ranges))
		return 0;
	end = signature_ranges_end(ranges);
	return section->end_min >= 0 && section->end_min <= end && end <= section->end_max ? kind : 0;
}

static void note_filled(revision_check *check, int holder)
{
	revision_facts *out = check->out;
	char *name;

	if (list_holds(&check->set_values, holder))
		return;
	list_add(check->ctx, &check->set_values, holder);
	name = revision_state_field_name(&check->state, holder);
	fz_try(check->ctx)
		out->filled = fz_realloc_array(check->ctx, out->filled, out->filled_count + 1, char *);
	fz_catch(check->ctx)
	{
		fz_free(check->ctx, name);
		fz_rethrow(check->ctx);
	}
	out->filled[out->filled_count++] = name;
	check->kinds |= REVISION_FILLS;
}

/* A new entry of /Fields: a new signature field whose value is a new
 * signature of this revision; its widgets are new as well. */
static int new_signature_field(revision_check *check, pdf_obj *entry)
{
	fz_context *ctx = check->ctx;
	int num = revision_indirect_num(ctx, entry);
	pdf_obj *field, *kids;
	int kind, i, n;

	if (!num || revision_in_use(check->index, num, check->before))
		return 0;
	field = load(check, num, check->v);
	if (!pdf_name_eq(ctx, pdf_dict_get(ctx, field, PDF_NAME(FT)), PDF_NAME(Sig)))
		return 0;
	kind = new_signature_value(check, pdf_dict_get(ctx, field, PDF_NAME(V)));
	if (!kind)
		return 0;
	use_state(check, check->v);
	kids = resolve(check, pdf_dict_get(ctx, field, PDF_NAME(Kids)), check->v);
	n = pdf_array_len(ctx, kids);
	if (!n)
		list_add(ctx, &check->new_widgets, num);
	for (i = 0; i < n; i++)
	{
		int kid = revision_indirect_num(ctx, pdf_array_get(ctx, kids, i));
		if (!kid || revision_in_use(check->index, kid, check->before))
			return 0;
		list_add(ctx, &check->new_widgets, kid);
	}
	check->kinds |= kind;
	return 1;
}

/* The array kept every entry and gained only entries accept takes. */
static int only_grew(revision_check *check, pdf_obj *before, pdf_obj *after, int (*accept)(revision_check *, pdf_obj *))
{
	fz_context *ctx = check->ctx;
	int i, n;

	if ((before && !pdf_is_array(ctx, before)) || !pdf_is_array(ctx, after))
		return 0;
	for (i = 0, n = pdf_array_len(ctx, before); i < n; i++)
		if (!holds(ctx, after, pdf_array_get(ctx, before, i)))
			return 0;
	for (i = 0, n = pdf_array_len(ctx, after); i < n; i++)
	{
		pdf_obj *entry = pdf_array_get(ctx, after, i);
		if (!holds(ctx, before, entry) && !accept(check, entry))
			return 0;
	}
	return 1;
}

/* A new entry of a page's /Annots: a widget of a signature field this
 * revision adds, or an annotation other than a widget. */
static int new_annotation(revision_check *check, pdf_obj *entry)
{
	fz_context *ctx = check->ctx;
	pdf_obj *annot;

	if (pdf_is_indirect(ctx, entry) && list_holds(&check->new_widgets, pdf_to_num(ctx, entry)))
		return 1;
	annot = resolve(check, entry, check->v);
	use_state(check, check->v);
	if (!pdf_is_dict(ctx, annot) || pdf_name_eq(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Subtype)), PDF_NAME(Widget)))
		return 0;
	check->kinds |= REVISION_ANNOTATES;
	return 1;
}

static int grown_array(revision_check *check, pdf_obj *old_value, pdf_obj *new_value,
	int (*accept)(revision_check *, pdf_obj *))
{
	pdf_obj *before = resolve(check, old_value, check->before);
	pdf_obj *after = resolve(check, new_value, check->v);
	return only_grew(check, before, after, accept);
}

static int font_key(revision_check *check, pdf_obj *key, pdf_obj *old_value, pdf_obj *new_value)
{
	(void)key;
	(void)new_value;
	check->needs |= NEEDS_SIGNATURE;
	return old_value == NULL;
}

/* /DR may gain fonts, in a revision that signs. */
static int fonts_grew(revision_check *check, pdf_obj *before, pdf_obj *after)
{
	fz_context *ctx = check->ctx;

	if ((before && !pdf_is_dict(ctx, before)) || !pdf_is_dict(ctx, after))
		return 0;
	return each_difference(check, before, after, font_key);
}

static int resources_key(revision_check *check, pdf_obj *key, pdf_obj *old_value, pdf_obj *new_value)
{
	if (!pdf_name_eq(check->ctx, key, PDF_NAME(Font)))
		return 0;
	return fonts_grew(check, resolve(check, old_value, check->before), resolve(check, new_value, check->v));
}

static int resources_grew(revision_check *check, pdf_obj *before, pdf_obj *after)
{
	fz_context *ctx = check->ctx;

	if ((before && !pdf_is_dict(ctx, before)) || !pdf_is_dict(ctx, after))
		return 0;
	return each_difference(check, before, after, resources_key);
}

static int form_key(revision_check *check, pdf_obj *key, pdf_obj *old_value, pdf_obj *new_value)
{
	fz_context *ctx = check->ctx;

	if (pdf_name_eq(ctx, key, PDF_NAME(Fields)))
		return grown_array(check, old_value, new_value, new_signature_field);
	if (pdf_name_eq(ctx, key, PDF_NAME(SigFlags)))
	{
		check->needs |= NEEDS_SIGNATURE;
		return 1;
	}
	if (pdf_name_eq(ctx, key, PDF_NAME(DR)))
		return resources_grew(check, resolve(check, old_value, check->before), resolve(check, new_value, check->v));
	return 0;
}

static int form_ok(revision_check *check, pdf_obj *before, pdf_obj *after)
{
	fz_context *ctx = check->ctx;

	return pdf_is_dict(ctx, before) && pdf_is_dict(ctx, after) && each_difference(check, before, after, form_key);
}

static int catalog_key(revision_check *check, pdf_obj *key, pdf_obj *old_value, pdf_obj *new_value)
{
	fz_context *ctx = check->ctx;

	if (pdf_name_eq(ctx, key, PDF_NAME(AcroForm)))
		return !pdf_is_indirect(ctx, old_value) && !pdf_is_indirect(ctx, new_value) &&
			form_ok(check, old_value, new_value);
	if (revision_name_is(ctx, key, "DSS"))
	{
		check->kinds |= REVISION_VALIDATION;
		return 1;
	}
	if (revision_name_is(ctx, key, "Extensions"))
	{
		check->needs |= NEEDS_VALIDATION;
		return 1;
	}
	return 0;
}

static int page_key(revision_check *check, pdf_obj *key, pdf_obj *old_value, pdf_obj *new_value)
{
	return pdf_name_eq(check->ctx, key, PDF_NAME(Annots)) && grown_array(check, old_value, new_value, new_annotation);
}

static int field_key(revision_check *check, pdf_obj *key, pdf_obj *old_value, pdf_obj *new_value)
{
	fz_context *ctx = check->ctx;
	int num = check->field;

	if (pdf_name_eq(ctx, key, PDF_NAME(V)))
	{
		int holder = revision_state_value_holder(&check->state, num);

		if (check->field_is_signature)
		{
			int kind = old_value ? 0 : new_signature_value(check, new_value);
			if (!kind)
				return 0;
			check->kinds |= kind;
			list_add(ctx, &check->set_values, holder);
		}
		else if (pdf_to_int(ctx, revision_state_inherited(&check->state, num, PDF_NAME(Ff))) & FIELD_READ_ONLY)
			return 0; /* a read-only field's value is not the user's to fill */
		else
			note_filled(check, holder);
		if (holder != num)
			list_add(ctx, &check->set_values, num);
		return 1;
	}
	if (pdf_name_eq(ctx, key, PDF_NAME(Ff)))
	{
		check->needs |= NEEDS_SIGNATURE;
		return pdf_is_int(ctx, new_value) &&
			pdf_to_int(ctx, new_value) == (pdf_to_int(ctx, old_value) | FIELD_READ_ONLY);
	}
	if (pdf_name_eq(ctx, key, PDF_NAME(AP)) || pdf_name_eq(ctx, key, PDF_NAME(AS)))
	{
		list_add(ctx, &check->new_appearances, num);
		return 1;
	}
	return 0;
}

/* A field or widget of the form before: a signed signature field stays as
 * it is; others may take a value, become read-only, and change their
 * appearance (checked once every value of the revision is known). */
static int field_ok(revision_check *check, int num)
{
	fz_context *ctx = check->ctx;
	pdf_obj *before = load(check, num, check->before);
	pdf_obj *after = load(check, num, check->v);

	if (!pdf_is_dict(ctx, before) || !pdf_is_dict(ctx, after) || is_stream_at(check, num, check->before) ||
		is_stream_at(check, num, check->v) || revision_state_signed(&check->state, num))
		return 0;
	check->field = num;
	check->field_is_signature =
		pdf_name_eq(ctx, revision_state_inherited(&check->state, num, PDF_NAME(FT)), PDF_NAME(Sig));
	return each_difference(check, before, after, field_key);
}

/* A widget's new appearance goes with a value the same revision sets on
 * its field. */
static int appearances_ok(revision_check *check)
{
	int i;

	for (i = 0; i < check->new_appearances.count; i++)
	{
		int num = check->new_appearances.items[i];
		if (!list_holds(&check->set_values, num) &&
			!list_holds(&check->set_values, revision_state_value_holder(&check->state, num)))
			return 0;
	}
	return 1;
}

/* An object only a field or the DSS refers to may be rewritten in place:
 * the field's, when the revision sets the field's value; the DSS's, as
 * validation data. */
static int owned_change_ok(revision_check *check, int num)
{
	int owner = revision_state_owner(&check->state, num);

	if (owner == OWNER_DSS)
	{
		check->kinds |= REVISION_VALIDATION;
		return 1;
	}
	return owner > 0 && list_holds(&check->set_values, owner) && !revision_state_signed(&check->state, owner);
}

static object_role role_of(revision_check *check, int num)
{
	if (num == check->state.root)
		return ROLE_CATALOG;
	if (num == check->state.form)
		return ROLE_FORM;
	if (num == check->state.fields_array)
		return ROLE_FIELDS;
	if (num == check->state.resources)
		return ROLE_RESOURCES;
	if (num == check->state.fonts)
		return ROLE_FONTS;
	if (revision_state_in_page_tree(&check->state, num))
		return ROLE_PAGE_TREE;
	if (revision_state_is_annots_array(&check->state, num))
		return ROLE_ANNOTS;
	if (revision_state_in_field_tree(&check->state, num))
		return ROLE_FIELD;
	return ROLE_OTHER;
}

/* Whether the change of object num, in the given role, is one a rule names. */
static int change_ok(revision_check *check, int num, object_role role)
{
	fz_context *ctx = check->ctx;
	pdf_obj *before = load(check, num, check->before);
	pdf_obj *after = load(check, num, check->v);

	switch (role)
	{
	case ROLE_CATALOG: return pdf_is_dict(ctx, after) && each_difference(check, before, after, catalog_key);
	case ROLE_FORM: return form_ok(check, before, after);
	case ROLE_FIELDS: return only_grew(check, before, after, new_signature_field);
	case ROLE_RESOURCES: return resources_grew(check, before, after);
	case ROLE_FONTS: return fonts_grew(check, before, after);
	case ROLE_PAGE_TREE:
		return pdf_is_dict(ctx, after) && !is_stream_at(check, num, check->v) &&
			each_difference(check, before, after, page_key);
	case ROLE_ANNOTS: return only_grew(check, before, after, new_annotation);
	case ROLE_FIELD: return field_ok(check, num);
	default: return owned_change_ok(check, num);
	}
}

/* Each object the revision defines: removed ones and new ones something
 * before already referred to are forbidden; changed ones are listed. */
static int read_definitions(revision_check *check)
{
	fz_context *ctx = check->ctx;
	pdf_xref_subsec *sub;
	int i;

	for (sub = check->doc->xref_sections[check->v + check->doc->num_incremental_sections].subsec; sub; sub = sub->next)
		for (i = 0; i < sub->len; i++)
		{
			int num = sub->start + i;
			char type;

			if (num <= 0 || !sub->table[i].type || revision_definition(check->index, num, check->v, &type) != check->v)
				continue;
			if (type == 'x')
				return 0;
			if (!revision_in_use(check->index, num, check->before))
			{
				revision_referrers up = revision_referrers_of(check->index, num, check->before);
				if (type != 'f' && revision_next_referrer(&up) >= 0)
					return 0;
			}
			else if (type == 'f')
				return 0;
			else if (!defined_again_unchanged(check, num))
				list_add(ctx, &check->changed, num);
		}
	return 1;
}

/* The order changes are judged in: catalog, form and /Fields first (they
 * name the signature fields added), then fields (they name the values
 * set), then everything else. */
static int pass_of(object_role role)
{
	switch (role)
	{
	case ROLE_CATALOG:
	case ROLE_FORM:
	case ROLE_FIELDS: return 0;
	case ROLE_FIELD: return 1;
	default: return 2;
	}
}

static int revision_allowed(revision_check *check)
{
	fz_context *ctx = check->ctx;
	object_role *roles;
	int pass, i, allowed = 1;

	if (!each_difference(check, revision_trailer(check->doc, check->before), revision_trailer(check->doc, check->v),
			trailer_key_may_change) ||
		!revision_state_read(&check->state, check->ctx, check->doc, check->index, check->before) ||
		!read_definitions(check))
		return 0;
	roles = fz_malloc_array(ctx, check->changed.count ? check->changed.count : 1, object_role);
	fz_try(ctx)
	{
		for (i = 0; i < check->changed.count; i++)
		{
			use_state(check, check->before);
			roles[i] = role_of(check, check->changed.items[i]);
		}
		for (pass = 0; pass < 3 && allowed; pass++)
			for (i = 0; i < check->changed.count && allowed; i++)
			{
				if (pass_of(roles[i]) != pass)
					continue;
				use_state(check, check->before);
				allowed = change_ok(check, check->changed.items[i], roles[i]);
			}
		use_state(check, check->before);
		allowed = allowed && appearances_ok(check);
	}
	fz_always(ctx)
		fz_free(ctx, roles);
	fz_catch(ctx)
		fz_rethrow(ctx);
	if ((check->needs & NEEDS_SIGNATURE) && !(check->kinds & (REVISION_SIGNS | REVISION_VALIDATION)))
		return 0;
	if ((check->needs & NEEDS_VALIDATION) && !(check->kinds & REVISION_VALIDATION))
		return 0;
	return allowed;
}

void revision_facts_read(fz_context *ctx, pdf_document *doc, const revision_index *index, int v, revision_facts *out)
{
	revision_check check = { .ctx = ctx, .doc = doc, .index = index, .v = v, .before = v + 1, .out = out };
	int xref_base = doc->xref_base;
	int repair_attempted = doc->repair_attempted;

	memset(out, 0, sizeof *out);
	doc->repair_attempted = 1;
	fz_try(ctx)
	{
		if (!revision_allowed(&check))
			check.kinds |= REVISION_FORBIDDEN;
	}
	fz_always(ctx)
	{
		doc->xref_base = xref_base;
		doc->repair_attempted = repair_attempted;
		fz_free(ctx, check.changed.items);
		fz_free(ctx, check.new_widgets.items);
		fz_free(ctx, check.set_values.items);
		fz_free(ctx, check.new_appearances.items);
	}
	fz_catch(ctx)
	{
		fz_warn(ctx, "revision %d not compared: %s", v, fz_caught_message(ctx));
		check.kinds |= REVISION_FORBIDDEN;
	}
	out->kinds = check.kinds;
}

void revision_facts_clear(fz_context *ctx, revision_facts *facts)
{
	int i;

	for (i = 0; i < facts->filled_count; i++)
		fz_free(ctx, facts->filled[i]);
	fz_free(ctx, facts->filled);
	memset(facts, 0, sizeof *facts);
}
