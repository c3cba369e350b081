/* Each revision after the signed one is compared object by object with the
 * document as it stood before that revision: every object the revision's
 * cross-reference section defines, not only the newest definition of each
 * (MuPDF's pdf_validate_signature looks at newest definitions only, so an
 * object edited and then saved again unchanged escapes it; it also refuses
 * a page's /Annots gaining a signature widget and accepts any change of the
 * document information). An object counts as unchanged when its direct
 * contents, references by number and stream bytes are the same. */
#include "revision_changes.h"

#include "signature_fields.h"

#include <string.h>

enum
{
	MAX_DEPTH = 64,
	FIELD_READ_ONLY = 1, /* /Ff */
	/* Roles of objects in the revision being looked at. */
	ROLE_ANNOTS = 1, /* an indirect /Annots array of a page */
	ROLE_ACCEPTED = 2, /* a permitted change: an appearance or value of a field that may change */
	ROLE_SIGNATURE_WIDGET = 4, /* a widget of a signed signature field the form lists */
	/* Appearance objects of one field looked at, at most: /N, /D, /R and their states. */
	MAX_APPEARANCE_OBJECTS = 32,
	/* /DocMDP /P: 1 no change, 2 form filling and signing, 3 also annotations. */
	NO_CHANGES = 1,
	ANNOTATIONS_TOO = 3,
};

typedef struct revision_check
{
	pdf_document *doc;
	int version; /* the xref section of the revision looked at; version + 1 is the one before */
	pdf_locked_fields *locked; /* the fields the signature locks */
	int permissions; /* the signature's /DocMDP /P, 0 for an approval signature */
	unsigned char *roles; /* per object number, for the revision looked at */
	unsigned char *dangling; /* per object number: the signed revision refers to it, but it was not in use */
	int role_count;
} revision_check;

static void set_role(revision_check *check, int num, unsigned char role)
{
	if (num > 0 && num < check->role_count)
		check->roles[num] |= role;
}

static int has_role(revision_check *check, int num, unsigned char role)
{
	return num > 0 && num < check->role_count && (check->roles[num] & role);
}

/* The newest entry for num in the sections from first on, or null when
 * none defines it. */
static const pdf_xref_entry *entry_from(pdf_document *doc, int num, int first)
{
	int j;

	for (j = first; j < doc->num_xref_sections; j++)
	{
		pdf_xref *xref = &doc->xref_sections[j];
		pdf_xref_subsec *sub;

		if (num >= xref->num_objects)
			continue;
		for (sub = xref->subsec; sub; sub = sub->next)
			if (num >= sub->start && num < sub->start + sub->len && sub->table[num - sub->start].type)
				return &sub->table[num - sub->start];
	}
	return NULL;
}

/* 'n', 'o', 'f', or 0 when no section from first on defines num. */
static int entry_type_from(pdf_document *doc, int num, int first)
{
	const pdf_xref_entry *entry = entry_from(doc, num, first);
	return entry ? entry->type : 0;
}

static int in_use(int type)
{
	return type == 'n' || type == 'o';
}

/* Object num as the document stood at the given section. */
static pdf_obj *object_at(fz_context *ctx, pdf_document *doc, int num, int version)
{
	int base = doc->xref_base;
	pdf_obj *obj = NULL;

	doc->xref_base = version;
	fz_try(ctx)
		obj = pdf_load_object(ctx, doc, num);
	fz_always(ctx)
		doc->xref_base = base;
	fz_catch(ctx)
		fz_rethrow(ctx);
	return obj;
}

static fz_buffer *raw_stream_at(fz_context *ctx, pdf_document *doc, int num, int version)
{
	int base = doc->xref_base;
	fz_buffer *bytes = NULL;

	doc->xref_base = version;
	fz_try(ctx)
		bytes = pdf_load_raw_stream_number(ctx, doc, num);
	fz_always(ctx)
		doc->xref_base = base;
	fz_catch(ctx)
		fz_rethrow(ctx);
	return bytes;
}

/* A reference resolved as the document stood at version (a direct object as it is). */
static pdf_obj *resolve_at(fz_context *ctx, pdf_document *doc, pdf_obj *obj, int version)
{
	int base = doc->xref_base;
	pdf_obj *resolved = NULL;

	doc->xref_base = version;
	fz_try(ctx)
		resolved = pdf_resolve_indirect_chain(ctx, obj);
	fz_always(ctx)
		doc->xref_base = base;
	fz_catch(ctx)
		fz_rethrow(ctx);
	return resolved;
}

/* Direct contents equal, references equal by number and generation. */
static int same_value(fz_context *ctx, pdf_obj *a, pdf_obj *b, int depth)
{
	int i, n;

	if (depth > MAX_DEPTH)
		return 0;
	if (pdf_is_indirect(ctx, a) || pdf_is_indirect(ctx, b))
		return pdf_is_indirect(ctx, a) && pdf_is_indirect(ctx, b) && pdf_to_num(ctx, a) == pdf_to_num(ctx, b)
			&& pdf_to_gen(ctx, a) == pdf_to_gen(ctx, b);
	if (pdf_is_dict(ctx, a))
	{
		n = pdf_dict_len(ctx, a);
		if (!pdf_is_dict(ctx, b) || pdf_dict_len(ctx, b) != n)
			return 0;
		for (i = 0; i < n; i++)
			if (!same_value(ctx, pdf_dict_get_val(ctx, a, i), pdf_dict_get(ctx, b, pdf_dict_get_key(ctx, a, i)), depth + 1))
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

/* The dictionaries agree on every key but the one given (null: every key). */
static int same_but(fz_context *ctx, pdf_obj *a, pdf_obj *b, pdf_obj *except)
{
	int i, n;

	for (i = 0, n = pdf_dict_len(ctx, a); i < n; i++)
	{
		pdf_obj *key = pdf_dict_get_key(ctx, a, i);
		if (!pdf_name_eq(ctx, key, except) && !same_value(ctx, pdf_dict_get_val(ctx, a, i), pdf_dict_get(ctx, b, key), 0))
			return 0;
	}
	for (i = 0, n = pdf_dict_len(ctx, b); i < n; i++)
	{
		pdf_obj *key = pdf_dict_get_key(ctx, b, i);
		if (!pdf_name_eq(ctx, key, except) && !pdf_dict_get(ctx, a, key))
			return 0;
	}
	return 1;
}

static int is_signed_signature(fz_context *ctx, pdf_obj *field)
{
	pdf_obj *value = pdf_dict_get_inheritable(ctx, field, PDF_NAME(V));

	return pdf_name_eq(ctx, pdf_dict_get_inheritable(ctx, field, PDF_NAME(FT)), PDF_NAME(Sig))
		&& pdf_name_eq(ctx, pdf_dict_get(ctx, value, PDF_NAME(Type)), PDF_NAME(Sig));
}

/* An entry a revision may add to /Fields: a signed signature field. */
static int may_add_field(fz_context *ctx, revision_check *check, pdf_obj *entry)
{
	return check->permissions != NO_CHANGES && is_signed_signature(ctx, entry);
}

/* An entry a revision may add to a page's /Annots: the widget of a signed
 * signature field the form lists (a widget outside the form would show
 * without being any signature), or any annotation where the signature
 * permits them. */
static int may_add_annotation(fz_context *ctx, revision_check *check, pdf_obj *entry)
{
	if (check->permissions == NO_CHANGES || !pdf_is_dict(ctx, entry))
		return 0;
	if (pdf_name_eq(ctx, pdf_dict_get(ctx, entry, PDF_NAME(Subtype)), PDF_NAME(Widget)))
		return pdf_is_indirect(ctx, entry) && has_role(check, pdf_to_num(ctx, entry), ROLE_SIGNATURE_WIDGET);
	return check->permissions == ANNOTATIONS_TOO;
}

typedef int (*may_add_fn)(fz_context *ctx, revision_check *check, pdf_obj *entry);

static int holds(fz_context *ctx, pdf_obj *array, pdf_obj *item)
{
	int i, n = pdf_array_len(ctx, array);

	for (i = 0; i < n; i++)
		if (same_value(ctx, pdf_array_get(ctx, array, i), item, 0))
			return 1;
	return 0;
}

/* The array (old and new values, references resolved in their own
 * versions) kept every entry and gained only entries that may_add accepts
 * (judged in the new version). */
static int only_grew(fz_context *ctx, revision_check *check, pdf_obj *old_value, pdf_obj *new_value, may_add_fn may_add)
{
	pdf_document *doc = check->doc;
	pdf_obj *before = resolve_at(ctx, doc, old_value, check->version + 1);
	pdf_obj *after = pdf_resolve_indirect_chain(ctx, new_value);
	int i, n;

	if ((before && !pdf_is_array(ctx, before)) || !pdf_is_array(ctx, after))
		return 0;
	for (i = 0, n = pdf_array_len(ctx, before); i < n; i++)
		if (!holds(ctx, after, pdf_array_get(ctx, before, i)))
			return 0;
	for (i = 0, n = pdf_array_len(ctx, after); i < n; i++)
	{
		pdf_obj *entry = pdf_array_get(ctx, after, i);
		if (!holds(ctx, before, entry) && !may_add(ctx, check, entry))
			return 0;
	}
	return 1;
}

/* An array value that may only gain entries: unchanged, the same indirect
 * array (checked on its own when the revision changes it), or grown. */
static int array_value_ok(fz_context *ctx, revision_check *check, pdf_obj *old_value, pdf_obj *new_value, may_add_fn may_add)
{
	if (same_value(ctx, old_value, new_value, 0))
		return 1;
	return only_grew(ctx, check, old_value, new_value, may_add);
}

/* The AcroForm dictionaries before and after: /Fields may gain signatures,
 * /SigFlags may change, everything else stays. */
static int form_ok(fz_context *ctx, revision_check *check, pdf_obj *before, pdf_obj *after)
{
	int i, n;

	if (!pdf_is_dict(ctx, after))
		return !before;
	for (i = 0, n = pdf_dict_len(ctx, after); i < n; i++)
	{
		pdf_obj *key = pdf_dict_get_key(ctx, after, i);
		pdf_obj *value = pdf_dict_get_val(ctx, after, i);

		if (pdf_name_eq(ctx, key, PDF_NAME(SigFlags)))
			continue;
		if (pdf_name_eq(ctx, key, PDF_NAME(Fields)))
		{
			if (!array_value_ok(ctx, check, pdf_dict_get(ctx, before, key), value, may_add_field))
				return 0;
		}
		else if (!same_value(ctx, pdf_dict_get(ctx, before, key), value, 0))
			return 0;
	}
	for (i = 0, n = pdf_dict_len(ctx, before); i < n; i++)
		if (!pdf_dict_get(ctx, after, pdf_dict_get_key(ctx, before, i)))
			return 0;
	return 1;
}

static int catalog_ok(fz_context *ctx, revision_check *check, pdf_obj *before, pdf_obj *after)
{
	pdf_obj *old_form = pdf_dict_get(ctx, before, PDF_NAME(AcroForm));
	pdf_obj *new_form = pdf_dict_get(ctx, after, PDF_NAME(AcroForm));

	if (!same_but(ctx, before, after, PDF_NAME(AcroForm)))
		return 0;
	if (same_value(ctx, old_form, new_form, 0))
		return 1;
	return form_ok(ctx, check, resolve_at(ctx, check->doc, old_form, check->version + 1),
		pdf_resolve_indirect_chain(ctx, new_form));
}

static int page_ok(fz_context *ctx, revision_check *check, pdf_obj *before, pdf_obj *after)
{
	return same_but(ctx, before, after, PDF_NAME(Annots))
		&& array_value_ok(ctx, check, pdf_dict_get(ctx, before, PDF_NAME(Annots)),
			pdf_dict_get(ctx, after, PDF_NAME(Annots)), may_add_annotation);
}

typedef struct appearance_objects
{
	int nums[MAX_APPEARANCE_OBJECTS];
	int count;
} appearance_objects;

/* The objects an appearance dictionary reaches: its own, the streams of /N,
 * /D and /R, and their states' streams, as the current version reads them. */
static void collect_appearances(fz_context *ctx, pdf_obj *appearance, int depth, appearance_objects *out)
{
	int i, n;

	if (depth > 2)
		return;
	if (pdf_is_indirect(ctx, appearance))
	{
		if (out->count < MAX_APPEARANCE_OBJECTS)
			out->nums[out->count++] = pdf_to_num(ctx, appearance);
		if (pdf_is_stream(ctx, appearance))
			return;
		appearance = pdf_resolve_indirect_chain(ctx, appearance);
	}
	if (!pdf_is_dict(ctx, appearance))
		return;
	for (i = 0, n = pdf_dict_len(ctx, appearance); i < n; i++)
		collect_appearances(ctx, pdf_dict_get_val(ctx, appearance, i), depth + 1, out);
}

/* An appearance object the field had and still has may be rewritten in
 * place with its value; any other object the new appearance names is new,
 * or is judged as what it is. */
static void accept_appearances(fz_context *ctx, revision_check *check, const appearance_objects *before, pdf_obj *after)
{
	appearance_objects now = { 0 };
	int i, j;

	collect_appearances(ctx, after, 0, &now);
	for (i = 0; i < now.count; i++)
		for (j = 0; j < before->count; j++)
			if (now.nums[i] == before->nums[j])
				set_role(check, now.nums[i], ROLE_ACCEPTED);
}

static int is_field(fz_context *ctx, pdf_obj *obj)
{
	return pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Subtype)), PDF_NAME(Widget))
		|| pdf_dict_get(ctx, obj, PDF_NAME(FT)) || (pdf_dict_get(ctx, obj, PDF_NAME(T)) && pdf_dict_get(ctx, obj, PDF_NAME(Kids)));
}

/* The field before the revision (old) and after it: its value and
 * appearance may change where the signature leaves it open (a signature
 * field only from blank to signed), and it may become read-only; nothing
 * else of it changes. A value or appearance object it keeps may be
 * rewritten in place where the field is open. */
static int field_ok(fz_context *ctx, revision_check *check, pdf_obj *before, pdf_obj *after)
{
	pdf_document *doc = check->doc;
	int base = doc->xref_base;
	int locked = 1, signature = 0, i, n;
	appearance_objects old_appearances = { 0 };
	pdf_obj *old_value = pdf_dict_get(ctx, before, PDF_NAME(V));
	pdf_obj *new_value = pdf_dict_get(ctx, after, PDF_NAME(V));
	char *name = NULL;

	fz_var(name);
	doc->xref_base = check->version + 1;
	fz_try(ctx)
	{
		name = pdf_field_name(ctx, before);
		locked = check->permissions == NO_CHANGES || pdf_is_field_locked(ctx, check->locked, name);
		signature = pdf_name_eq(ctx, pdf_dict_get_inheritable(ctx, before, PDF_NAME(FT)), PDF_NAME(Sig));
		collect_appearances(ctx, pdf_dict_get(ctx, before, PDF_NAME(AP)), 0, &old_appearances);
	}
	fz_always(ctx)
	{
		doc->xref_base = base;
		fz_free(ctx, name);
	}
	fz_catch(ctx)
		fz_rethrow(ctx);

	for (i = 0, n = pdf_dict_len(ctx, before); i < n; i++)
		if (!pdf_dict_get(ctx, after, pdf_dict_get_key(ctx, before, i)))
			return 0;
	for (i = 0, n = pdf_dict_len(ctx, after); i < n; i++)
	{
		pdf_obj *key = pdf_dict_get_key(ctx, after, i);
		pdf_obj *value = pdf_dict_get_val(ctx, after, i);
		pdf_obj *old = pdf_dict_get(ctx, before, key);

		if (same_value(ctx, old, value, 0))
			continue;
		if (pdf_name_eq(ctx, key, PDF_NAME(Ff)))
		{
			if (!pdf_is_int(ctx, value) || pdf_to_int(ctx, value) != (pdf_to_int(ctx, old) | FIELD_READ_ONLY))
				return 0;
		}
		else if (pdf_name_eq(ctx, key, PDF_NAME(V)))
		{
			if (locked || (signature && (old || !is_signed_signature(ctx, after))))
				return 0;
		}
		else if (!(pdf_name_eq(ctx, key, PDF_NAME(AP)) || pdf_name_eq(ctx, key, PDF_NAME(AS))) || locked)
			return 0;
	}
	if (!locked)
	{
		if (!signature && pdf_is_indirect(ctx, new_value) && same_value(ctx, old_value, new_value, 0))
			set_role(check, pdf_to_num(ctx, new_value), ROLE_ACCEPTED);
		accept_appearances(ctx, check, &old_appearances, pdf_dict_get(ctx, after, PDF_NAME(AP)));
	}
	return 1;
}

/* The page tree of the revision: marks its indirect /Annots arrays. */
static void mark_annots_arrays(fz_context *ctx, revision_check *check, pdf_obj *node, int depth)
{
	pdf_obj *kids, *annots;
	int i, n;

	if (depth > MAX_DEPTH || !pdf_is_dict(ctx, node) || pdf_mark_obj(ctx, node))
		return;
	fz_try(ctx)
	{
		annots = pdf_dict_get(ctx, node, PDF_NAME(Annots));
		if (pdf_is_indirect(ctx, annots))
			set_role(check, pdf_to_num(ctx, annots), ROLE_ANNOTS);
		kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
		for (i = 0, n = pdf_array_len(ctx, kids); i < n; i++)
			mark_annots_arrays(ctx, check, pdf_array_get(ctx, kids, i), depth + 1);
	}
	fz_always(ctx)
		pdf_unmark_obj(ctx, node);
	fz_catch(ctx)
		fz_rethrow(ctx);
}

/* The form's fields of the revision: marks the widgets of its signed
 * signature fields, a field and its kids. */
static void mark_signature_widgets(fz_context *ctx, revision_check *check, pdf_obj *fields, int depth)
{
	int i, n;

	if (depth > MAX_DEPTH)
		return;
	for (i = 0, n = pdf_array_len(ctx, fields); i < n; i++)
	{
		pdf_obj *field = pdf_array_get(ctx, fields, i);

		if (!pdf_is_dict(ctx, field) || pdf_mark_obj(ctx, field))
			continue;
		fz_try(ctx)
		{
			if (pdf_is_indirect(ctx, field) && is_signed_signature(ctx, field))
				set_role(check, pdf_to_num(ctx, field), ROLE_SIGNATURE_WIDGET);
			mark_signature_widgets(ctx, check, pdf_dict_get(ctx, field, PDF_NAME(Kids)), depth + 1);
		}
		fz_always(ctx)
			pdf_unmark_obj(ctx, field);
		fz_catch(ctx)
			fz_rethrow(ctx);
	}
}

static int is_type(fz_context *ctx, pdf_obj *obj, pdf_obj *type)
{
	return pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Type)), type);
}

/* Whether num's definition as of version is a stream (known once the
 * object was loaded there). */
static int has_stream(pdf_document *doc, int num, int version)
{
	const pdf_xref_entry *entry = entry_from(doc, num, version);
	return entry && (entry->stm_ofs != 0 || entry->stm_buf != NULL);
}

/* Whether object num, which the revision defines again, changed in a way
 * the signature does not permit. Fields are looked at first (pass 0): they
 * accept the appearances that may change with them. */
static int object_changed(fz_context *ctx, revision_check *check, int num, pdf_obj *trailer, int pass)
{
	pdf_document *doc = check->doc;
	pdf_obj *before = NULL, *after = NULL;
	fz_buffer *old_bytes = NULL, *new_bytes = NULL;
	int changed = 0;

	fz_var(before);
	fz_var(after);
	fz_var(old_bytes);
	fz_var(new_bytes);
	fz_var(changed);
	fz_try(ctx)
	{
		before = object_at(ctx, doc, num, check->version + 1);
		after = pdf_load_object(ctx, doc, num);
		if (pass == 0)
		{
			if (is_field(ctx, before))
				changed = !pdf_is_dict(ctx, after) || (!same_value(ctx, before, after, 0) && !field_ok(ctx, check, before, after));
			break;
		}
		/* An object stream rewritten in place would change every object
		 * it holds without their being defined again: not accepted. */
		if (is_field(ctx, before) || has_role(check, num, ROLE_ACCEPTED) || is_type(ctx, before, PDF_NAME(XRef)))
			break;
		if (!same_value(ctx, before, after, 0))
		{
			if (num == pdf_to_num(ctx, pdf_dict_get(ctx, trailer, PDF_NAME(Root))))
				changed = !catalog_ok(ctx, check, before, after);
			else if (num == pdf_to_num(ctx, pdf_dict_getp(ctx, trailer, "Root/AcroForm")))
				changed = !form_ok(ctx, check, before, after);
			else if (num == pdf_to_num(ctx, pdf_dict_getp(ctx, trailer, "Root/AcroForm/Fields")))
				changed = !only_grew(ctx, check, before, after, may_add_field);
			else if (has_role(check, num, ROLE_ANNOTS))
				changed = !only_grew(ctx, check, before, after, may_add_annotation);
			else if (is_type(ctx, before, PDF_NAME(Page)))
				changed = !page_ok(ctx, check, before, after);
			else
				changed = 1;
			break;
		}
		changed = has_stream(doc, num, check->version + 1) != has_stream(doc, num, check->version);
		if (changed || !has_stream(doc, num, check->version))
			break;
		old_bytes = raw_stream_at(ctx, doc, num, check->version + 1);
		new_bytes = pdf_load_raw_stream_number(ctx, doc, num);
		{
			unsigned char *a, *b;
			size_t length = fz_buffer_storage(ctx, old_bytes, &a);
			changed = length != fz_buffer_storage(ctx, new_bytes, &b) || memcmp(a, b, length) != 0;
		}
	}
	fz_always(ctx)
	{
		fz_drop_buffer(ctx, old_bytes);
		fz_drop_buffer(ctx, new_bytes);
		pdf_drop_obj(ctx, before);
		pdf_drop_obj(ctx, after);
	}
	fz_catch(ctx)
		fz_rethrow(ctx);
	return changed;
}

static int version_objects_changed(fz_context *ctx, revision_check *check)
{
	pdf_document *doc = check->doc;
	pdf_xref *section = &doc->xref_sections[check->version];
	pdf_obj *trailer = section->trailer;
	pdf_obj *old_trailer = doc->xref_sections[check->version + 1].trailer;
	pdf_xref_subsec *sub;
	int pass, k;

	if (!same_value(ctx, pdf_dict_get(ctx, trailer, PDF_NAME(Root)), pdf_dict_get(ctx, old_trailer, PDF_NAME(Root)), 0)
		|| !same_value(ctx, pdf_dict_get(ctx, trailer, PDF_NAME(Info)), pdf_dict_get(ctx, old_trailer, PDF_NAME(Info)), 0)
		|| !same_value(ctx, pdf_dict_get(ctx, trailer, PDF_NAME(Encrypt)), pdf_dict_get(ctx, old_trailer, PDF_NAME(Encrypt)), 0))
		return 1;
	memset(check->roles, 0, (size_t)check->role_count);
	mark_annots_arrays(ctx, check, pdf_dict_getp(ctx, trailer, "Root/Pages"), 0);
	mark_signature_widgets(ctx, check, pdf_dict_getp(ctx, trailer, "Root/AcroForm/Fields"), 0);
	for (pass = 0; pass < 2; pass++)
		for (sub = section->subsec; sub; sub = sub->next)
			for (k = 0; k < sub->len; k++)
			{
				int num = sub->start + k;
				int type = sub->table[k].type;

				if (num == 0 || !type)
					continue;
				/* A new object matters only where a changed one refers to
				 * it, or where the signed revision already did. */
				if (!in_use(entry_type_from(doc, num, check->version + 1)))
				{
					if (in_use(type) && check->dangling[num])
						return 1;
					continue;
				}
				if (!in_use(type))
				{
					if (pass == 1)
						return 1; /* removed */
				}
				else if (object_changed(ctx, check, num, trailer, pass))
					return 1;
			}
	return 0;
}

/* The revision looked at is read as the document stood after it; objects
 * as they stood before it are loaded explicitly. */
static int version_changed(fz_context *ctx, revision_check *check)
{
	pdf_document *doc = check->doc;
	int base = doc->xref_base;
	int changed = 1;

	doc->xref_base = check->version;
	fz_try(ctx)
		changed = version_objects_changed(ctx, check);
	fz_always(ctx)
		doc->xref_base = base;
	fz_catch(ctx)
		fz_rethrow(ctx);
	return changed;
}

static void mark_dangling_in(fz_context *ctx, revision_check *check, pdf_obj *obj, int signed_at, int depth)
{
	int i, n;

	if (depth > MAX_DEPTH)
		return;
	if (pdf_is_indirect(ctx, obj))
	{
		int num = pdf_to_num(ctx, obj);
		if (num > 0 && num < check->role_count && !in_use(entry_type_from(check->doc, num, signed_at)))
			check->dangling[num] = 1;
	}
	else if (pdf_is_dict(ctx, obj))
		for (i = 0, n = pdf_dict_len(ctx, obj); i < n; i++)
			mark_dangling_in(ctx, check, pdf_dict_get_val(ctx, obj, i), signed_at, depth + 1);
	else if (pdf_is_array(ctx, obj))
		for (i = 0, n = pdf_array_len(ctx, obj); i < n; i++)
			mark_dangling_in(ctx, check, pdf_array_get(ctx, obj, i), signed_at, depth + 1);
}

/* The numbers the signed revision refers to without an object behind them
 * (read as null when it was signed): a later revision that defines one
 * changes what unchanged objects show. An object that cannot be read
 * refers to nothing. */
static void mark_dangling_references(fz_context *ctx, revision_check *check, int signed_at)
{
	int num;

	for (num = 1; num < check->role_count; num++)
	{
		pdf_obj *obj = NULL;

		if (!in_use(entry_type_from(check->doc, num, signed_at)))
			continue;
		fz_var(obj);
		fz_try(ctx)
		{
			obj = object_at(ctx, check->doc, num, signed_at);
			mark_dangling_in(ctx, check, obj, signed_at, 0);
		}
		fz_always(ctx)
			pdf_drop_obj(ctx, obj);
		fz_catch(ctx)
			fz_rethrow_if(ctx, FZ_ERROR_MEMORY);
	}
}

/* The xref section of the revision that ends at signed_end: the saved
 * sections follow each other through /Prev, newest first; the first one
 * whose cross-reference lies before signed_end is the signed revision's.
 * -1 when the chain does not lead there. */
static int signed_section(fz_context *ctx, pdf_document *doc, int64_t signed_end)
{
	int64_t offset = doc->startxref;
	int j;

	for (j = doc->num_incremental_sections; j < doc->num_xref_sections; j++)
	{
		pdf_obj *prev;

		if (offset < signed_end)
			return j;
		prev = pdf_dict_get(ctx, doc->xref_sections[j].trailer, PDF_NAME(Prev));
		if (!pdf_is_int(ctx, prev))
			return -1;
		offset = pdf_to_int64(ctx, prev);
	}
	return -1;
}

int signature_revisions_changed(fz_context *ctx, pdf_document *doc, pdf_obj *widget, int64_t signed_end)
{
	revision_check check = { .doc = doc };
	int changed = 1, signed_at, v;
	int repair_attempted = doc->repair_attempted;

	if (pdf_was_repaired(ctx, doc))
		return doc->file_size > signed_end;

	/* A broken object must not make MuPDF repair the file, which would
	 * replace the sections being compared: it fails to load instead. */
	doc->repair_attempted = 1;
	fz_var(changed);
	fz_try(ctx)
	{
		signed_at = signed_section(ctx, doc, signed_end);
		if (signed_at < 0)
			break;
		changed = 0;
		if (signed_at == doc->num_incremental_sections)
			break;
		check.permissions = signature_docmdp(ctx, pdf_dict_get_inheritable(ctx, widget, PDF_NAME(V)));
		check.locked = pdf_find_locked_fields_for_sig(ctx, doc, widget);
		check.role_count = pdf_xref_len(ctx, doc);
		check.roles = fz_malloc(ctx, (size_t)check.role_count);
		check.dangling = fz_calloc(ctx, (size_t)check.role_count, 1);
		mark_dangling_references(ctx, &check, signed_at);
		for (v = signed_at - 1; v >= doc->num_incremental_sections && !changed; v--)
		{
			check.version = v;
			changed = version_changed(ctx, &check);
		}
	}
	fz_always(ctx)
	{
		doc->repair_attempted = repair_attempted;
		fz_free(ctx, check.roles);
		fz_free(ctx, check.dangling);
		pdf_drop_locked_fields(ctx, check.locked);
	}
	fz_catch(ctx)
	{
		fz_warn(ctx, "revisions after the signature not compared: %s", fz_caught_message(ctx));
		changed = 1;
	}
	return changed;
}
