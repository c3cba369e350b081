#include "revision_facts.h"

#include "revision_state.h"
#include "signature_ranges.h"
#include "signature_value.h"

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

typedef struct
{
	fz_context *ctx;
	pdf_document *doc;
	const revision_index *index;
	int v, before; /* the revision's section, and the state before it */
	int kinds, needs;
	int signs;       /* it adds a signature or a document time stamp that verifies */
	int dss_changed; /* it changes the DSS: which must then still be validation data alone */
	revision_facts *out;
	revision_state state; /* the document before the revision */
	revision_state after; /* and after it */
	/* What the revision does. */
	int_list changed;         /* objects in use before, defined differently now */
	int *roles;               /* per changed object, the rows of role_rules it holds before or after */
	int_list dss_rewritten;   /* objects of the DSS it rewrites */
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
	fz_var(same);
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
 * exactly its end by a value that verifies: REVISION_SIGNS, or
 * REVISION_VALIDATION for a document time stamp; 0 for anything else, which
 * leaves the revision without the allowances of one that signs. */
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
	if (section->end_min < 0 || end < section->end_min || end > section->end_max ||
		!signature_value_verifies(ctx, check->doc, dict, ranges))
		return 0;
	check->signs = 1;
	return kind;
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
		check->dss_changed = 1;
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

/* A field, or a widget: an annotation of another kind listed as a field
 * is no field, and is judged as the annotation it shows. */
static int is_field_object(fz_context *ctx, pdf_obj *obj)
{
	pdf_obj *subtype = pdf_dict_get(ctx, obj, PDF_NAME(Subtype));
	return pdf_is_dict(ctx, obj) && (!subtype || pdf_name_eq(ctx, subtype, PDF_NAME(Widget)));
}

/* A field or widget of the form before: a signed signature field stays as
 * it is; others may take a value, become read-only, and change their
 * appearance (checked once every value of the revision is known). */
static int field_ok(revision_check *check, int num)
{
	fz_context *ctx = check->ctx;
	pdf_obj *before = load(check, num, check->before);
	pdf_obj *after = load(check, num, check->v);

	if (!is_field_object(ctx, before) || !is_field_object(ctx, after) || is_stream_at(check, num, check->before) ||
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

/* Whether a DSS member holds nothing but direct values, or a reference to
 * its length. */
static int direct_only(fz_context *ctx, pdf_obj *obj, int depth)
{
	int i, n;

	if (pdf_is_indirect(ctx, obj) || depth > MAX_DEPTH)
		return 0;
	if (pdf_is_dict(ctx, obj))
	{
		for (i = 0, n = pdf_dict_len(ctx, obj); i < n; i++)
			if (!direct_only(ctx, pdf_dict_get_val(ctx, obj, i), depth + 1))
				return 0;
	}
	else if (pdf_is_array(ctx, obj))
		for (i = 0, n = pdf_array_len(ctx, obj); i < n; i++)
			if (!direct_only(ctx, pdf_array_get(ctx, obj, i), depth + 1))
				return 0;
	return 1;
}

typedef struct
{
	revision_check *check;
	const revision_state *state;
	int_list *members;
} dss_walk;

static pdf_obj *dss_take(dss_walk *w, pdf_obj *obj)
{
	fz_context *ctx = w->check->ctx;

	if (!pdf_is_indirect(ctx, obj))
		return obj;
	if (!list_holds(w->members, pdf_to_num(ctx, obj)))
		list_add(ctx, w->members, pdf_to_num(ctx, obj));
	return revision_state_resolve(w->state, obj);
}

/* A certificate, OCSP response, CRL or time stamp: a stream object whose
 * dictionary holds direct values, but for an indirect /Length. */
static int dss_stream(dss_walk *w, pdf_obj *ref)
{
	fz_context *ctx = w->check->ctx;
	pdf_obj *dict;
	int i, n;

	if (!pdf_is_indirect(ctx, ref) || !is_stream_at(w->check, pdf_to_num(ctx, ref), w->state->state))
		return 0;
	dict = dss_take(w, ref);
	for (i = 0, n = pdf_dict_len(ctx, dict); i < n; i++)
	{
		pdf_obj *value = pdf_dict_get_val(ctx, dict, i);
		if (pdf_name_eq(ctx, pdf_dict_get_key(ctx, dict, i), PDF_NAME(Length)) && pdf_is_indirect(ctx, value))
		{
			if (!pdf_is_number(ctx, dss_take(w, value)))
				return 0;
		}
		else if (!direct_only(ctx, value, 0))
			return 0;
	}
	return 1;
}

static int dss_streams(dss_walk *w, pdf_obj *array)
{
	fz_context *ctx = w->check->ctx;
	int i, n;

	array = dss_take(w, array);
	if (!pdf_is_array(ctx, array))
		return 0;
	for (i = 0, n = pdf_array_len(ctx, array); i < n; i++)
		if (!dss_stream(w, pdf_array_get(ctx, array, i)))
			return 0;
	return 1;
}

/* A dictionary of the given /Type whose other keys are arrays of streams
 * (and, in a /VRI entry, its time /TU and time stamp /TS). */
static int dss_dictionary(dss_walk *w, pdf_obj *dict, const char *type, const char *const *arrays, int array_count)
{
	fz_context *ctx = w->check->ctx;
	int i, k, n;

	dict = dss_take(w, dict);
	if (!pdf_is_dict(ctx, dict) ||
		(pdf_is_indirect(ctx, dict) && is_stream_at(w->check, pdf_to_num(ctx, dict), w->state->state)))
		return 0;
	for (i = 0, n = pdf_dict_len(ctx, dict); i < n; i++)
	{
		pdf_obj *key = pdf_dict_get_key(ctx, dict, i), *value = pdf_dict_get_val(ctx, dict, i);
		int known = 0;

		for (k = 0; k < array_count && !known; k++)
			known = revision_name_is(ctx, key, arrays[k]);
		if (known)
			known = dss_streams(w, value);
		else if (pdf_name_eq(ctx, key, PDF_NAME(Type)))
			known = revision_name_is(ctx, value, type);
		else if (!strcmp(type, "VRI") && revision_name_is(ctx, key, "TU"))
			known = pdf_is_string(ctx, value);
		else if (!strcmp(type, "VRI") && revision_name_is(ctx, key, "TS"))
			known = dss_stream(w, value);
		else if (!strcmp(type, "DSS") && revision_name_is(ctx, key, "VRI"))
		{
			pdf_obj *vri = dss_take(w, value);
			int j, m;

			static const char *const entry_arrays[] = { "Cert", "OCSP", "CRL" };
			known = pdf_is_dict(ctx, vri);
			for (j = 0, m = pdf_dict_len(ctx, vri); known && j < m; j++)
				known = dss_dictionary(w, pdf_dict_get_val(ctx, vri, j), "VRI", entry_arrays, nelem(entry_arrays));
		}
		if (!known)
			return 0;
	}
	return 1;
}

/* Whether the state's DSS is validation data alone: a dictionary of
 * /Certs, /OCSPs and /CRLs arrays of streams and a /VRI of such entries,
 * every object of which nothing but the DSS refers to (the catalog only
 * through /DSS). Its objects go into members. 1 also without a DSS. */
static int dss_members(revision_check *check, const revision_state *state, int_list *members)
{
	static const char *const arrays[] = { "Certs", "OCSPs", "CRLs" };
	fz_context *ctx = check->ctx;
	dss_walk walk = { check, state, members };
	pdf_obj *catalog, *dss;
	int i;

	revision_state_use(state);
	catalog = revision_state_load(state, state->root);
	dss = pdf_dict_gets(ctx, catalog, "DSS");
	if (!dss)
		return 1;
	if (!dss_dictionary(&walk, dss, "DSS", arrays, nelem(arrays)))
		return 0;
	for (i = 0; i < members->count; i++)
	{
		int num = members->items[i], referrer;
		revision_referrers up = revision_referrers_of(check->index, num, state->state);

		while ((referrer = revision_next_referrer(&up)) >= 0)
			if (referrer == state->root
					? revision_count_references(ctx, catalog, num) != revision_count_references(ctx, dss, num)
					: !list_holds(members, referrer))
				return 0;
	}
	return 1;
}

/* An object no structure holds may be rewritten in place when, before and
 * after the revision, it belongs to one thing the revision may change: the
 * DSS (as validation data), or a field whose value the revision sets. */
static int owned_change_ok(revision_check *check, int num)
{
	fz_context *ctx = check->ctx;
	int_list members = { 0 };
	int in_dss = 0, owner;

	fz_var(in_dss);
	fz_try(ctx)
		in_dss = dss_members(check, &check->state, &members) && list_holds(&members, num);
	fz_always(ctx)
		fz_free(ctx, members.items);
	fz_catch(ctx)
		fz_rethrow(ctx);
	if (in_dss)
	{
		list_add(ctx, &check->dss_rewritten, num);
		check->dss_changed = 1;
		check->kinds |= REVISION_VALIDATION;
		return 1;
	}
	revision_state_use(&check->state);
	owner = revision_state_owner(&check->state, num);
	if (owner <= 0 || !list_holds(&check->set_values, owner) || revision_state_signed(&check->state, owner))
		return 0;
	revision_state_use(&check->after);
	return revision_state_owner(&check->after, num) == owner;
}

/* After a revision that changes the DSS, it is still validation data alone
 * and holds what the revision rewrote as such. */
static int dss_after_ok(revision_check *check)
{
	fz_context *ctx = check->ctx;
	int_list members = { 0 };
	int ok = 0, i;

	fz_var(ok);
	fz_try(ctx)
	{
		ok = dss_members(check, &check->after, &members);
		for (i = 0; ok && i < check->dss_rewritten.count; i++)
			ok = list_holds(&members, check->dss_rewritten.items[i]);
	}
	fz_always(ctx)
		fz_free(ctx, members.items);
	fz_catch(ctx)
		fz_rethrow(ctx);
	return ok;
}

/* The structure an object may hold a place in, each place with the rule
 * its changes are judged by. An object holds every place it is found in,
 * before or after the revision, and its change must pass the rule of each:
 * a place that allows a change cannot be lent to an object something else
 * shows. An object in no place is judged as owned (owned_change_ok). */
typedef struct
{
	int (*holds)(const revision_state *state, int num);
	int (*allows)(revision_check *check, int num);
	/* Rules that name the signature fields added come first, then those
	 * that name the values set, then the rest, which may ask for either. */
	int pass;
} role_rule;

enum
{
	NAMES_SIGNATURES = 0,
	NAMES_VALUES = 1,
	USES_NAMES = 2,
	PASSES = 3,
};

static int is_catalog(const revision_state *state, int num)
{
	return num == state->root;
}

static int is_form(const revision_state *state, int num)
{
	return num == state->form;
}

static int is_fields_array(const revision_state *state, int num)
{
	return num == state->fields_array;
}

static int is_default_resources(const revision_state *state, int num)
{
	return num == state->resources;
}

static int is_default_fonts(const revision_state *state, int num)
{
	return num == state->fonts;
}

/* The object is reached, before and after the revision, only where the
 * role puts it: once, or not at all. */
static int reached_only_as(revision_check *check, int num, int (*holds)(const revision_state *, int))
{
	const revision_state *states[] = { &check->state, &check->after };
	size_t i;

	for (i = 0; i < nelem(states); i++)
	{
		int references = revision_state_references(states[i], num);
		if (references > 1 || (references == 1 && !holds(states[i], num)))
			return 0;
	}
	return 1;
}

static int catalog_allows(revision_check *check, int num)
{
	pdf_obj *after = load(check, num, check->v);
	return pdf_is_dict(check->ctx, after) &&
		each_difference(check, load(check, num, check->before), after, catalog_key);
}

static int form_allows(revision_check *check, int num)
{
	return form_ok(check, load(check, num, check->before), load(check, num, check->v));
}

static int fields_array_allows(revision_check *check, int num)
{
	return only_grew(check, load(check, num, check->before), load(check, num, check->v), new_signature_field);
}

static int default_resources_allow(revision_check *check, int num)
{
	return reached_only_as(check, num, is_default_resources) &&
		resources_grew(check, load(check, num, check->before), load(check, num, check->v));
}

static int default_fonts_allow(revision_check *check, int num)
{
	return reached_only_as(check, num, is_default_fonts) &&
		fonts_grew(check, load(check, num, check->before), load(check, num, check->v));
}

static int page_node_allows(revision_check *check, int num)
{
	pdf_obj *after = load(check, num, check->v);
	return pdf_is_dict(check->ctx, after) && !is_stream_at(check, num, check->v) &&
		each_difference(check, load(check, num, check->before), after, page_key);
}

static int annots_array_allows(revision_check *check, int num)
{
	return only_grew(check, load(check, num, check->before), load(check, num, check->v), new_annotation);
}

static const role_rule role_rules[] = {
	{ is_catalog, catalog_allows, NAMES_SIGNATURES },
	{ is_form, form_allows, NAMES_SIGNATURES },
	{ is_fields_array, fields_array_allows, NAMES_SIGNATURES },
	{ revision_state_in_field_tree, field_ok, NAMES_VALUES },
	{ is_default_resources, default_resources_allow, USES_NAMES },
	{ is_default_fonts, default_fonts_allow, USES_NAMES },
	{ revision_state_in_page_tree, page_node_allows, USES_NAMES },
	{ revision_state_is_annots_array, annots_array_allows, USES_NAMES },
};

/* The rows of role_rules num holds in a state. */
static int roles_in(const revision_state *state, int num)
{
	size_t r;
	int roles = 0;

	revision_state_use(state);
	for (r = 0; r < nelem(role_rules); r++)
		if (role_rules[r].holds(state, num))
			roles |= 1 << r;
	return roles;
}

/* Whether the change of the i-th changed object passes the rules of the
 * given pass. */
static int change_ok(revision_check *check, int i, int pass)
{
	int num = check->changed.items[i], roles = check->roles[i];
	size_t r;

	if (!roles)
		return pass != USES_NAMES || owned_change_ok(check, num);
	for (r = 0; r < nelem(role_rules); r++)
	{
		if (!(roles & (1 << r)) || role_rules[r].pass != pass)
			continue;
		use_state(check, check->before);
		if (!role_rules[r].allows(check, num))
			return 0;
	}
	return 1;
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

static int revision_allowed(revision_check *check)
{
	fz_context *ctx = check->ctx;
	int pass, i;

	if (!each_difference(check, revision_trailer(check->doc, check->before), revision_trailer(check->doc, check->v),
			trailer_key_may_change) ||
		!revision_state_read(&check->state, ctx, check->doc, check->index, check->before) ||
		!revision_state_read(&check->after, ctx, check->doc, check->index, check->v) || !read_definitions(check))
		return 0;
	check->roles = fz_calloc(ctx, (size_t)fz_maxi(check->changed.count, 1), sizeof *check->roles);
	for (i = 0; i < check->changed.count; i++)
		check->roles[i] =
			roles_in(&check->state, check->changed.items[i]) | roles_in(&check->after, check->changed.items[i]);
	for (pass = 0; pass < PASSES; pass++)
		for (i = 0; i < check->changed.count; i++)
			if (!change_ok(check, i, pass))
				return 0;
	use_state(check, check->before);
	if (!appearances_ok(check) || (check->dss_changed && !dss_after_ok(check)))
		return 0;
	if ((check->needs & NEEDS_SIGNATURE) && !check->signs)
		return 0;
	return !(check->needs & NEEDS_VALIDATION) || (check->kinds & REVISION_VALIDATION);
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
		fz_free(ctx, check.roles);
		fz_free(ctx, check.dss_rewritten.items);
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
