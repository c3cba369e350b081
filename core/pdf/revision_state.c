/*
 * Answers questions about one saved state of a PDF by walking upward from an object through a
 * revision_index's referrer lists, rather than downward from the catalog. revision_state_read
 * fills a revision_state with the object numbers of the catalog, page tree, form, /Fields and
 * default resources, and points the document at that state. Every later query loads definitions
 * through revision_load and revision_resolve at that same state. Tree membership climbs /Kids
 * links until it reaches the /Pages root or an entry of /Fields. Ownership climbs referrers until
 * it reaches a field, the page tree or the catalog, and reference counting sums over the
 * definitions that refer to an object.
 */
#include "revision_state.h"

#include <string.h>

enum
{
	/* Caps recursion through /Kids and referrers, and the steps of /Parent walks, so that cyclic
	   references end instead of looping. */
	MAX_DEPTH = 64,
	/* How far up its referrers an object's owner is looked for: a field's
	 * appearance dictionary, its states, their streams and resources. */
	MAX_OWNER_DEPTH = 6,
};

int revision_name_is(fz_context *ctx, pdf_obj *name, const char *text)
{
	/* An object that is not a name gives 0, so a missing key never matches. */
	return pdf_is_name(ctx, name) && !strcmp(pdf_to_name(ctx, name), text);
}

int revision_indirect_num(fz_context *ctx, pdf_obj *obj)
{
	return pdf_is_indirect(ctx, obj) ? pdf_to_num(ctx, obj) : 0;
}

int revision_holds_reference(fz_context *ctx, pdf_obj *array, int num)
{
	/* Only indirect entries count: a direct copy of the object in the array does not match. */
	int i, n = pdf_array_len(ctx, array);

	for (i = 0; i < n; i++)
	{
		pdf_obj *item = pdf_array_get(ctx, array, i);
		if (pdf_is_indirect(ctx, item) && pdf_to_num(ctx, item) == num)
			return 1;
	}
	return 0;
}

void revision_state_use(const revision_state *state)
{
	/* Moves the document's xref_base to this state, offset by the number of incremental sections,
	   so that references met by pdf_dict_get and the other plain accessors resolve there too;
	   using another state moves it for everyone. */
	state->doc->xref_base = state->state + state->doc->num_incremental_sections;
}

pdf_obj *revision_state_load(const revision_state *state, int num)
{
	return revision_load(state->ctx, state->doc, state->index, num, state->state);
}

pdf_obj *revision_state_resolve(const revision_state *state, pdf_obj *obj)
{
	return revision_resolve(state->ctx, state->doc, state->index, obj, state->state);
}

int revision_state_read(revision_state *state, fz_context *ctx, pdf_document *doc, const revision_index *index, int at)
{
	pdf_obj *catalog, *form, *resources;

	/* Zeroing first leaves every number at 0 and fields null when the catalog or form is missing,
	   which the tree queries read as no tree. */
	memset(state, 0, sizeof *state);
	state->ctx = ctx;
	state->doc = doc;
	state->index = index;
	state->state = at;
	revision_state_use(state);
	/* Only an indirect /Root gives a number; a direct one leaves root at 0, and the state reads as
	   having no catalog. */
	state->root = revision_indirect_num(ctx, pdf_dict_get(ctx, revision_trailer(doc, at), PDF_NAME(Root)));
	catalog = state->root ? revision_state_load(state, state->root) : NULL;
	if (!pdf_is_dict(ctx, catalog))
		return 0;
	state->pages = revision_indirect_num(ctx, pdf_dict_get(ctx, catalog, PDF_NAME(Pages)));
	/* form keeps only the number of an indirect /AcroForm, while the resolved dictionary below
	   serves direct and indirect ones alike; with no /AcroForm the lookups on a null form give
	   null and leave the rest at 0. */
	state->form = revision_indirect_num(ctx, pdf_dict_get(ctx, catalog, PDF_NAME(AcroForm)));
	form = revision_state_resolve(state, pdf_dict_get(ctx, catalog, PDF_NAME(AcroForm)));
	state->fields_array = revision_indirect_num(ctx, pdf_dict_get(ctx, form, PDF_NAME(Fields)));
	/* Borrowed from the loaded definition; in_tree searches it for the roots of the form. */
	state->fields = revision_state_resolve(state, pdf_dict_get(ctx, form, PDF_NAME(Fields)));
	state->resources = revision_indirect_num(ctx, pdf_dict_get(ctx, form, PDF_NAME(DR)));
	resources = revision_state_resolve(state, pdf_dict_get(ctx, form, PDF_NAME(DR)));
	state->fonts = revision_indirect_num(ctx, pdf_dict_get(ctx, resources, PDF_NAME(Font)));
	return 1;
}

/* The two trees an object is found in by walking up its referrers: the
 * pages (from the root of /Pages) and the form (from the entries of
 * /Fields), both through /Kids. */
typedef enum
{
	PAGE_TREE,
	FIELD_TREE,
} tree_kind;

static int in_tree(const revision_state *state, tree_kind tree, int num, int depth);

/* num is a kid of holder, a node of the tree: in its /Kids, or in holder
 * itself when it is a /Kids array that is an object of its own. */
static int kid_in_tree(const revision_state *state, tree_kind tree, int holder, int num, int depth)
{
	fz_context *ctx = state->ctx;
	pdf_obj *obj = revision_state_load(state, holder);
	revision_referrers up;
	int parent;

	/* A dictionary holder is an ordinary node: num counts only when the holder's /Kids, direct or
	   its own object, lists it by reference and the holder is itself in the tree one level up. */
	if (pdf_is_dict(ctx, obj))
		return revision_holds_reference(ctx, revision_state_resolve(state, pdf_dict_get(ctx, obj, PDF_NAME(Kids))),
				   num) &&
			in_tree(state, tree, holder, depth + 1);
	if (!revision_holds_reference(ctx, obj, num))
		return 0;
	/* An array holder is a /Kids array defined as its own object, so it joins the tree through any
	   node among its referrers whose /Kids is a reference to it. */
	up = revision_referrers_of(state->index, holder, state->state);
	while ((parent = revision_next_referrer(&up)) > 0)
	{
		pdf_obj *node = revision_state_load(state, parent);
		if (revision_indirect_num(ctx, pdf_dict_get(ctx, node, PDF_NAME(Kids))) == holder &&
			in_tree(state, tree, parent, depth + 1))
			return 1;
	}
	return 0;
}

static int in_tree(const revision_state *state, tree_kind tree, int num, int depth)
{
	revision_referrers up;
	int referrer;

	/* The page tree is reached only at the /Pages root itself; the form is reached at any object
	   /Fields lists by reference, so a nested field is found through its parents' /Kids. */
	if (tree == PAGE_TREE ? num == state->pages : revision_holds_reference(state->ctx, state->fields, num))
		return 1;
	if (depth > MAX_DEPTH)
		return 0;
	up = revision_referrers_of(state->index, num, state->state);
	/* Referrer 0 is the trailer and is skipped; each other referrer is tried as a node listing num
	   as a kid. Example: widget 15 in the /Kids of field 12, which /Fields lists, is found one
	   level up. */
	while ((referrer = revision_next_referrer(&up)) >= 0)
		if (referrer > 0 && kid_in_tree(state, tree, referrer, num, depth))
			return 1;
	return 0;
}

int revision_state_is_annots_array(const revision_state *state, int num)
{
	revision_referrers up = revision_referrers_of(state->index, num, state->state);
	int referrer;

	/* Only an /Annots that is a reference to num counts, so a page holding a direct /Annots array
	   never matches here. */
	while ((referrer = revision_next_referrer(&up)) > 0)
	{
		pdf_obj *obj = revision_state_load(state, referrer);
		if (revision_indirect_num(state->ctx, pdf_dict_get(state->ctx, obj, PDF_NAME(Annots))) == num &&
			in_tree(state, PAGE_TREE, referrer, 0))
			return 1;
	}
	return 0;
}

int revision_state_value_holder(const revision_state *state, int num)
{
	fz_context *ctx = state->ctx;
	int depth;

	/* Stops at the first object with /T or /V, or without a /Parent reference, and returns it.
	   Example: widget 15 without /T whose parent 12 has /T gives 12. After 64 steps the object
	   reached is returned. */
	for (depth = 0; depth < MAX_DEPTH; depth++)
	{
		pdf_obj *obj = revision_state_load(state, num);
		int parent = revision_indirect_num(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Parent)));

		if (pdf_dict_get(ctx, obj, PDF_NAME(T)) || pdf_dict_get(ctx, obj, PDF_NAME(V)) || !parent)
			return num;
		num = parent;
	}
	return num;
}

pdf_obj *revision_state_inherited(const revision_state *state, int num, pdf_obj *key)
{
	fz_context *ctx = state->ctx;
	int depth;

	/* num 0 ends the walk, so a direct or missing /Parent ends it with null. */
	for (depth = 0; num && depth < MAX_DEPTH; depth++)
	{
		pdf_obj *obj = revision_state_load(state, num);
		pdf_obj *value = pdf_dict_get(ctx, obj, key);

		if (value)
			return value;
		num = revision_indirect_num(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Parent)));
	}
	return NULL;
}

static int is_signature_dict(fz_context *ctx, pdf_obj *dict)
{
	pdf_obj *type = pdf_dict_get(ctx, dict, PDF_NAME(Type));
	return pdf_name_eq(ctx, type, PDF_NAME(Sig)) || revision_name_is(ctx, type, "DocTimeStamp");
}

int revision_state_signed(const revision_state *state, int num)
{
	if (!pdf_name_eq(state->ctx, revision_state_inherited(state, num, PDF_NAME(FT)), PDF_NAME(Sig)))
		return 0;
	/* Needs /FT /Sig, inherited from the field, and a /V that resolves to a dictionary of /Type
	   /Sig or /DocTimeStamp; an unsigned signature field gives 0. */
	return is_signature_dict(state->ctx,
		revision_state_resolve(state, revision_state_inherited(state, num, PDF_NAME(V))));
}

char *revision_state_field_name(const revision_state *state, int num)
{
	fz_context *ctx = state->ctx;
	fz_buffer *name = fz_new_buffer(ctx, 64);
	char *text = NULL;

	fz_var(name);
	fz_var(text);
	fz_try(ctx)
	{
		int field = num, depth;

		/* Walks up the /Parent chain, putting each /T in front; objects without /T add no part.
		   Example: /T b under a parent with /T a gives a.b. */
		for (depth = 0; field && depth < MAX_DEPTH; depth++)
		{
			pdf_obj *obj = revision_state_load(state, field);
			pdf_obj *title = pdf_dict_get(ctx, obj, PDF_NAME(T));

			if (title)
			{
				const char *part = pdf_to_text_string(ctx, title);
				/* A stored length above 0 means a lower part exists, so a dot separates them;
				   prepending goes through a new buffer because buffers only append. */
				if (fz_buffer_storage(ctx, name, NULL))
				{
					fz_buffer *whole = fz_new_buffer(ctx, 64);
					fz_append_string(ctx, whole, part);
					fz_append_byte(ctx, whole, '.');
					fz_append_buffer(ctx, whole, name);
					fz_drop_buffer(ctx, name);
					name = whole;
				}
				else
					fz_append_string(ctx, name, part);
			}
			field = revision_indirect_num(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Parent)));
		}
		/* With no /T anywhere on the chain the result is an empty string, not null. */
		text = fz_strdup(ctx, fz_string_from_buffer(ctx, name));
	}
	fz_always(ctx)
		fz_drop_buffer(ctx, name);
	fz_catch(ctx)
		fz_rethrow(ctx);
	return text;
}

static int owner_of(const revision_state *state, int num, int depth)
{
	revision_referrers up;
	int owner = OWNER_NONE, referrer;

	up = revision_referrers_of(state->index, num, state->state);
	while ((referrer = revision_next_referrer(&up)) >= 0)
	{
		int by;

		/* A reference from the trailer, the catalog or a page tree node makes the object
		   document-wide, so it is shared at once. */
		if (referrer == 0 || referrer == state->root || in_tree(state, PAGE_TREE, referrer, 0))
			return OWNER_SHARED;
		/* A form referrer hands the object to the field that holds its value; any other referrer,
		   such as an /AP dictionary or a stream's resources, passes on its own owner, up to six
		   levels up. */
		if (in_tree(state, FIELD_TREE, referrer, 0))
			by = revision_state_value_holder(state, referrer);
		else if (depth < MAX_OWNER_DEPTH)
			by = owner_of(state, referrer, depth + 1);
		else
			by = OWNER_SHARED;
		/* Two different owners make it shared. A referrer that nothing refers to gives OWNER_NONE,
		   which agrees only while no owner has been found yet. */
		if (by == OWNER_SHARED || (owner != OWNER_NONE && by != owner))
			return OWNER_SHARED;
		owner = by;
	}
	return owner;
}

static int count_references(fz_context *ctx, pdf_obj *obj, int num, int depth)
{
	int i, n, count = 0;

	if (pdf_is_indirect(ctx, obj))
		return pdf_to_num(ctx, obj) == num;
	if (depth > MAX_DEPTH)
		return 1; /* too deep to tell: counted, so that nothing deeper passes as unreferenced */
	/* Only dictionary values are searched, since keys are names and never references. */
	if (pdf_is_dict(ctx, obj))
		for (i = 0, n = pdf_dict_len(ctx, obj); i < n; i++)
			count += count_references(ctx, pdf_dict_get_val(ctx, obj, i), num, depth + 1);
	else if (pdf_is_array(ctx, obj))
		for (i = 0, n = pdf_array_len(ctx, obj); i < n; i++)
			count += count_references(ctx, pdf_array_get(ctx, obj, i), num, depth + 1);
	return count;
}

int revision_count_references(fz_context *ctx, pdf_obj *obj, int num)
{
	return count_references(ctx, obj, num, 0);
}

int revision_state_references(const revision_state *state, int num)
{
	revision_referrers up = revision_referrers_of(state->index, num, state->state);
	int referrer, count = 0;

	while ((referrer = revision_next_referrer(&up)) >= 0)
	{
		/* Referrer 0 is the trailer as it stood in this state. Each occurrence counts: a
		   definition that lists 7 twice adds 2 when num is 7. */
		pdf_obj *holder = referrer ? revision_state_load(state, referrer) : revision_trailer(state->doc, state->state);
		count += count_references(state->ctx, holder, num, 0);
	}
	return count;
}

int revision_state_in_page_tree(const revision_state *state, int num)
{
	return in_tree(state, PAGE_TREE, num, 0);
}

int revision_state_in_field_tree(const revision_state *state, int num)
{
	return in_tree(state, FIELD_TREE, num, 0);
}

int revision_state_owner(const revision_state *state, int num)
{
	return owner_of(state, num, 0);
}
