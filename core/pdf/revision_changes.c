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
	ROLE_ACCEPTED = 2, /* a permitted change: an appearance of a field that may change */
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
	unsigned char *roles; /* per object number */
	int role_count;
} revision_check;

/* The type of the newest entry for num in the sections from first on
 * ('n', 'o', 'f', or 0 when none defines it). */
static int entry_type_from(pdf_document *doc, int num, int first)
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
				return sub->table[num - sub->start].type;
	}
	return 0;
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
 * signature field, or any annotation where the signature permits them. */
static int may_add_annotation(fz_context *ctx, revision_check *check, pdf_obj *entry)
{
	if (check->permissions == NO_CHANGES || !pdf_is_dict(ctx, entry))
		return 0;
	if (pdf_name_eq(ctx, pdf_dict_get(ctx, entry, PDF_NAME(Subtype)), PDF_NAME(Widget)))
		return is_signed_signature(ctx, entry);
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

static void set_role(revision_check *check, int num, unsigned char role)
{
	if (num > 0 && num < check->role_count)
		check->roles[num] |= role;
}

static int has_role(revision_check *check, int num, unsigned char role)
{
	return num > 0 && num < check->role_count && (check->roles[num] & role);
}

/* The appearance streams an appearance dictionary reaches, /N, /D, /R and
 * their states, may change with the field's value. */
static void accept_appearances(fz_context *ctx, revision_check *check, pdf_obj *appearance, int depth)
{
	int i, n;

	if (depth > 2)
		return;
	if (pdf_is_indirect(ctx, appearance))
	{
		set_role(check, pdf_to_num(ctx, appearance), ROLE_ACCEPTED);
		appearance = pdf_resolve_indirect_chain(ctx, appearance);
	}
	if (!pdf_is_dict(ctx, appearance))
		return;
	for (i = 0, n = pdf_dict_len(ctx, appearance); i < n; i++)
		accept_appearances(ctx, check, pdf_dict_get_val(ctx, appearance, i), depth + 1);
}

static int is_field(fz_context *ctx, pdf_obj *obj)
{
	return pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Subtype)), PDF_NAME(Widget))
		|| pdf_dict_get(ctx, obj, PDF_NAME(FT)) || (pdf_dict_get(ctx, obj, PDF_NAME(T)) && pdf_dict_get(ctx, obj, PDF_NAME(Kids)));
}

/* The field before the revision (old) and after it: its value and
 * appearance may change where the signature leaves it open (a signature
 * field only from blank to signed), and it may become read-only; nothing
 * else of it changes. */
static int field_ok(fz_context *ctx, revision_check *check, pdf_obj *before, pdf_obj *after)
{
	pdf_document *doc = check->doc;
	int base = doc->xref_base;
	int locked = 1, signature = 0, i, n;
	char *name = NULL;

	fz_var(name);
	doc->xref_base = check->version + 1;
	fz_try(ctx)
	{
		name = pdf_field_name(ctx, before);
		locked = check->permissions == NO_CHANGES || pdf_is_field_locked(ctx, check->locked, name);
		signature = pdf_name_eq(ctx, pdf_dict_get_inheritable(ctx, before, PDF_NAME(FT)), PDF_NAME(Sig));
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
		pdf_obj *old_value = pdf_dict_get(ctx, before, key);

		if (same_value(ctx, old_value, value, 0))
			continue;
		if (pdf_name_eq(ctx, key, PDF_NAME(Ff)))
		{
			if (!pdf_is_int(ctx, value) || pdf_to_int(ctx, value) != (pdf_to_int(ctx, old_value) | FIELD_READ_ONLY))
				return 0;
		}
		else if (pdf_name_eq(ctx, key, PDF_NAME(V)))
		{
			if (locked || (signature && (old_value || !is_signed_signature(ctx, after))))
				return 0;
			if (pdf_is_indirect(ctx, value) && !signature)
				set_role(check, pdf_to_num(ctx, value), ROLE_ACCEPTED);
		}
		else if (pdf_name_eq(ctx, key, PDF_NAME(AP)) || pdf_name_eq(ctx, key, PDF_NAME(AS)))
		{
			if (locked)
				return 0;
			if (pdf_name_eq(ctx, key, PDF_NAME(AP)))
				accept_appearances(ctx, check, value, 0);
		}
		else
			return 0;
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

static int is_type(fz_context *ctx, pdf_obj *obj, pdf_obj *type)
{
	return pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Type)), type);
}

/* Whether num's definition as of version is a stream (known once the
 * object was loaded there). */
static int has_stream(pdf_document *doc, int num, int version)
{
	int j;

	for (j = version; j < doc->num_xref_sections; j++)
	{
		pdf_xref *xref = &doc->xref_sections[j];
		pdf_xref_subsec *sub;

		if (num >= xref->num_objects)
			continue;
		for (sub = xref->subsec; sub; sub = sub->next)
			if (num >= sub->start && num < sub->start + sub->len && sub->table[num - sub->start].type)
			{
				pdf_xref_entry *entry = &sub->table[num - sub->start];
				return entry->stm_ofs != 0 || entry->stm_buf != NULL;
			}
	}
	return 0;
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
			if (is_field(ctx, before) && pdf_is_dict(ctx, after) && !same_value(ctx, before, after, 0))
				changed = !field_ok(ctx, check, before, after);
			break;
		}
		if (is_field(ctx, before) || has_role(check, num, ROLE_ACCEPTED))
			break;
		if (is_type(ctx, before, PDF_NAME(XRef)) || is_type(ctx, before, PDF_NAME(ObjStm)))
			break;
		if (num == pdf_to_num(ctx, pdf_dict_get(ctx, trailer, PDF_NAME(Encrypt))))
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
		|| !same_value(ctx, pdf_dict_get(ctx, trailer, PDF_NAME(Info)), pdf_dict_get(ctx, old_trailer, PDF_NAME(Info)), 0))
		return 1;
	memset(check->roles, 0, (size_t)check->role_count);
	mark_annots_arrays(ctx, check, pdf_dict_getp(ctx, trailer, "Root/Pages"), 0);
	for (pass = 0; pass < 2; pass++)
		for (sub = section->subsec; sub; sub = sub->next)
			for (k = 0; k < sub->len; k++)
			{
				int num = sub->start + k;
				int type = sub->table[k].type;

				if (num == 0 || !type || !in_use(entry_type_from(doc, num, check->version + 1)))
					continue; /* a new object matters only where a changed one refers to it */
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

	if (pdf_was_repaired(ctx, doc))
		return doc->file_size > signed_end;

	fz_var(changed);
	fz_try(ctx)
	{
		signed_at = signed_section(ctx, doc, signed_end);
		if (signed_at < 0)
			break;
		check.permissions = signature_docmdp(ctx, pdf_dict_get_inheritable(ctx, widget, PDF_NAME(V)));
		check.locked = pdf_find_locked_fields_for_sig(ctx, doc, widget);
		check.role_count = pdf_xref_len(ctx, doc);
		check.roles = fz_malloc(ctx, (size_t)check.role_count);
		changed = 0;
		for (v = signed_at - 1; v >= doc->num_incremental_sections && !changed; v--)
		{
			check.version = v;
			changed = version_changed(ctx, &check);
		}
	}
	fz_always(ctx)
	{
		fz_free(ctx, check.roles);
		pdf_drop_locked_fields(ctx, check.locked);
	}
	fz_catch(ctx)
	{
		fz_warn(ctx, "revisions after the signature not compared: %s", fz_caught_message(ctx));
		changed = 1;
	}
	return changed;
}
