/*
 * Decides, for one signature widget, whether the revisions saved after its signed range stay
 * within what it permits, and whether its signature dictionary was introduced by its own revision.
 * A qel_pdf_revisions caches one document's revision_index, built on first use, together with each
 * section's facts, read lazily and kept until qel_pdf_revisions_drop. A failed index build is
 * remembered and not retried. Both verdict functions catch every error and turn it into their
 * failing answer.
 */
#include "revision_verdicts.h"

#include "revision_facts.h"
#include "revision_index.h"
#include "signature_fields.h"

/* The /P levels are ordered, each one permitting what the smaller ones do, so the checks below
   compare them with < and >=. */
enum
{
	/* /DocMDP and /Lock /P: no changes; form filling and signing; also annotations. */
	NO_CHANGES = 1,
	FORM_FILLING = 2,
	ANNOTATIONS = 3,
	MAX_DEPTH = 64,
};

struct qel_pdf_revisions
{
	revision_index *index;
	int unreadable;        /* the sections could not be read */
	revision_facts *facts; /* per saved section, once facts_read says so */
	/* One flag per section, set once its facts are read; while it is unset, facts[v] is still
	   zeroed. */
	unsigned char *facts_read;
};

qel_pdf_revisions *qel_pdf_revisions_new(fz_context *ctx)
{
	return fz_malloc_struct(ctx, qel_pdf_revisions);
}

void qel_pdf_revisions_drop(fz_context *ctx, qel_pdf_revisions *revisions)
{
	int i;

	if (!revisions)
		return;
	/* facts exists only once the index was read, so the index's section count bounds the clearing. */
	for (i = 0; revisions->index && i < revisions->index->section_count; i++)
		revision_facts_clear(ctx, &revisions->facts[i]);
	fz_free(ctx, revisions->facts);
	fz_free(ctx, revisions->facts_read);
	revision_index_drop(ctx, revisions->index);
	fz_free(ctx, revisions);
}

/* The document's index, read the first time; null when it cannot be. */
static revision_index *index_of(fz_context *ctx, pdf_document *doc, qel_pdf_revisions *revisions)
{
	revision_index *index = NULL;

	/* A failed read is remembered in unreadable, so later calls return null without reading again. */
	if (revisions->index || revisions->unreadable)
		return revisions->index;
	fz_var(index);
	fz_try(ctx)
	{
		index = revision_index_new(ctx, doc);
		/* At least one element each, so a document with no sections still gets arrays. */
		revisions->facts = fz_calloc(ctx, (size_t)fz_maxi(index->section_count, 1), sizeof *revisions->facts);
		revisions->facts_read = fz_calloc(ctx, (size_t)fz_maxi(index->section_count, 1), 1);
		revisions->index = index;
	}
	fz_catch(ctx)
	{
		fz_warn(ctx, "revisions not read: %s", fz_caught_message(ctx));
		revision_index_drop(ctx, index);
		fz_free(ctx, revisions->facts);
		revisions->facts = NULL;
		revisions->unreadable = 1;
	}
	return revisions->index;
}

static const revision_facts *facts_of(fz_context *ctx, pdf_document *doc, qel_pdf_revisions *revisions, int v)
{
	/* v must be below the index's section count. A read that throws leaves the flag unset, so the
	   next call reads again. */
	if (!revisions->facts_read[v])
	{
		revision_facts_read(ctx, doc, revisions->index, v, &revisions->facts[v]);
		revisions->facts_read[v] = 1;
	}
	return &revisions->facts[v];
}

/* What the signature permits: its certification's /DocMDP /P (form filling
 * and signing for an approval signature), narrowed by its field's /Lock /P. */
static int permissions(fz_context *ctx, pdf_obj *widget)
{
	int p = signature_docmdp(ctx, pdf_dict_get_inheritable(ctx, widget, PDF_NAME(V)));
	pdf_obj *lock_p = pdf_dict_get(ctx, pdf_dict_get_inheritable(ctx, widget, PDF_NAME(Lock)), PDF_NAME(P));

	/* No /DocMDP reference, as with an approval signature, means form filling and signing. */
	if (!p)
		p = FORM_FILLING;
	/* Lock only narrows, to a smaller valid level. Example: /DocMDP /P 3 with /Lock /P 2 gives 2;
	   a /Lock /P of 0 or 4 leaves 3. */
	if (pdf_is_int(ctx, lock_p) && pdf_to_int(ctx, lock_p) >= NO_CHANGES && pdf_to_int(ctx, lock_p) < p)
		p = pdf_to_int(ctx, lock_p);
	return p;
}

static int permitted(fz_context *ctx, const revision_facts *facts, int p, pdf_locked_fields *locked)
{
	int i;

	if (facts->kinds & REVISION_FORBIDDEN)
		return 0;
	/* No changes admits only a section whose facts record no kind at all. */
	if (p == NO_CHANGES)
		return facts->kinds == 0;
	if ((facts->kinds & REVISION_ANNOTATES) && p < ANNOTATIONS)
		return 0;
	for (i = 0; i < facts->filled_count; i++)
		if (pdf_is_field_locked(ctx, locked, facts->filled[i]))
			return 0;
	return 1;
}

int qel_pdf_changed_after_signing(fz_context *ctx, pdf_document *doc, qel_pdf_revisions *revisions, pdf_obj *widget,
	int64_t signed_end)
{
	pdf_locked_fields *locked = NULL;
	int changed = 1;

	if (pdf_was_repaired(ctx, doc))
		return doc->file_size > signed_end;
	fz_var(locked);
	fz_var(changed);
	fz_try(ctx)
	{
		revision_index *index = index_of(ctx, doc, revisions);
		int k = index ? revision_ending_at(index, signed_end) : -1;
		int p, v;

		/* break leaves fz_try with changed still 1 when the signed revision is not found or the
		   sections above it are not tiled. */
		if (k < 0 || !index->tiled_above[k])
			break;
		changed = 0;
		/* Sections saved later have lower numbers, so k 0 means nothing came after the signature.
		   Example: k 2 checks section 1, then section 0. */
		if (k == 0)
			break;
		revision_index_read_references(ctx, doc, index);
		/* A definition the signature's own ranges cover was signed as it
		 * is, readable or not. */
		if (index->repair_section >= 0 && index->repair_section < k)
		{
			changed = 1;
			break;
		}
		p = permissions(ctx, widget);
		locked = pdf_find_locked_fields_for_sig(ctx, doc, widget);
		/* Stops at the first section that does more than the signature permits. */
		for (v = k - 1; v >= 0 && !changed; v--)
			changed = !permitted(ctx, facts_of(ctx, doc, revisions, v), p, locked);
	}
	fz_always(ctx)
		pdf_drop_locked_fields(ctx, locked);
	fz_catch(ctx)
	{
		fz_warn(ctx, "revisions after the signature not compared: %s", fz_caught_message(ctx));
		/* Any error counts as a change. */
		changed = 1;
	}
	return changed;
}

/* The field on the widget's /Parent chain that holds /V, or null. */
static pdf_obj *value_holder(fz_context *ctx, pdf_obj *widget)
{
	int depth;

	/* pdf_dict_get resolves each /Parent in the document's current view; 64 steps end cycles. */
	for (depth = 0; widget && depth < MAX_DEPTH; depth++)
	{
		if (pdf_dict_get(ctx, widget, PDF_NAME(V)))
			return widget;
		widget = pdf_dict_get(ctx, widget, PDF_NAME(Parent));
	}
	return NULL;
}

int qel_pdf_signature_is_own(fz_context *ctx, pdf_document *doc, qel_pdf_revisions *revisions, pdf_obj *widget,
	int64_t signed_end)
{
	int own = 0;

	if (pdf_was_repaired(ctx, doc))
		return 1;
	fz_var(own);
	fz_try(ctx)
	{
		revision_index *index = index_of(ctx, doc, revisions);
		pdf_obj *holder = value_holder(ctx, widget);
		pdf_obj *value = pdf_dict_get(ctx, holder, PDF_NAME(V));
		int holder_num = pdf_to_num(ctx, holder);
		int value_num = pdf_to_num(ctx, value);
		int introduced = index && pdf_is_indirect(ctx, value) ? revision_introduced(index, value_num) : -1;
		char type;

		/* Own only when the value object first appeared in the revision that the byte ranges end
		   with, and the holder was defined in that same revision; a direct holder or value fails. */
		if (introduced < 0 || !pdf_is_indirect(ctx, holder) || revision_ending_at(index, signed_end) != introduced ||
			revision_definition(index, holder_num, introduced, &type) != introduced)
			break;
		/* The holder as that revision defined it. */
		value = pdf_dict_get(ctx, revision_load(ctx, doc, index, holder_num, introduced), PDF_NAME(V));
		/* The holder's /V there must reference the same object number, so a value introduced
		   alongside it but held by another field does not count. */
		own = pdf_is_indirect(ctx, value) && pdf_to_num(ctx, value) == value_num;
	}
	fz_catch(ctx)
	{
		fz_warn(ctx, "signature not traced to its revision: %s", fz_caught_message(ctx));
		own = 0;
	}
	return own;
}
