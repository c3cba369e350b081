#include "pdf_save_copy.h"

#include "pdf_encryption.h"

#include <string.h>
#include <time.h>

/* The pages of the document being copied, by object number. */
typedef struct
{
	unsigned char *is_page;
	int length;
} page_numbers;

/* MuPDF's writer takes every dictionary typed /XRef or /ObjStm for a
 * cross-reference or object stream of the file it read, and writes it as
 * free. What the document uses never is one: a page typed so is a /Page,
 * as every reader takes it, anything else loses the type. Called before
 * the object is the copy's, or while the copy has no signature waiting:
 * later, a change would open a section after the signature's. */
static void keep_from_writer(fz_context *ctx, pdf_obj *obj, int num, const page_numbers *pages)
{
	pdf_obj *type = pdf_dict_get(ctx, obj, PDF_NAME(Type));

	if (!pdf_is_dict(ctx, obj) ||
		(!pdf_name_eq(ctx, type, PDF_NAME(XRef)) && !pdf_name_eq(ctx, type, PDF_NAME(ObjStm))))
		return;
	if (num > 0 && num < pages->length && pages->is_page[num])
		pdf_dict_put(ctx, obj, PDF_NAME(Type), PDF_NAME(Page));
	else
		pdf_dict_del(ctx, obj, PDF_NAME(Type));
}

/* The number of page i, or 0 when it does not load as the document stands:
 * looking a page up never repairs the document, whose changes and waiting
 * signatures a repair would drop. */
static int page_number(fz_context *ctx, pdf_document *doc, int i)
{
	int repair_attempted = doc->repair_attempted;
	int num = 0;

	fz_var(num);
	doc->repair_attempted = 1;
	fz_try(ctx)
		num = pdf_to_num(ctx, pdf_lookup_page_obj(ctx, doc, i));
	fz_always(ctx)
		doc->repair_attempted = repair_attempted;
	fz_catch(ctx)
		fz_rethrow_if(ctx, FZ_ERROR_MEMORY);
	return num;
}

/* A page that does not load is left out: the save does not change it. */
static void find_pages(fz_context *ctx, pdf_document *doc, page_numbers *pages)
{
	int i, n = pdf_count_pages(ctx, doc);

	pages->length = pdf_xref_len(ctx, doc);
	pages->is_page = fz_calloc(ctx, pages->length, 1);
	for (i = 0; i < n; i++)
	{
		int num = page_number(ctx, doc, i);
		if (num > 0 && num < pages->length)
			pages->is_page[num] = 1;
	}
}

/* An object of the copy as the file has it, never repairing the copy: a
 * repaired copy takes no increment. Throws. */
static pdf_obj *load_unrepaired(fz_context *ctx, pdf_document *copy, int num)
{
	int repair_attempted = copy->repair_attempted;
	pdf_obj *obj = NULL;

	fz_var(obj);
	copy->repair_attempted = 1;
	fz_try(ctx)
		obj = pdf_load_object(ctx, copy, num);
	fz_always(ctx)
		copy->repair_attempted = repair_attempted;
	fz_catch(ctx)
		fz_rethrow(ctx);
	return obj;
}

/* The pages as the copy reads them from the file, typed as they should be
 * in the first section the save writes: the signature made there covers
 * them, and a later signature of the same save adds no change to them. */
static void keep_pages(fz_context *ctx, pdf_document *copy, const page_numbers *pages)
{
	int num;

	for (num = 1; num < pages->length; num++)
	{
		pdf_obj *page = NULL;

		if (!pages->is_page[num])
			continue;
		fz_var(page);
		fz_try(ctx)
			page = load_unrepaired(ctx, copy, num);
		fz_catch(ctx)
		{
			fz_rethrow_if(ctx, FZ_ERROR_MEMORY);
			continue;
		}
		fz_try(ctx)
			keep_from_writer(ctx, page, num, pages);
		fz_always(ctx)
			pdf_drop_obj(ctx, page);
		fz_catch(ctx)
			fz_rethrow(ctx);
	}
}

static void push(fz_context *ctx, pdf_obj ***stack, int *count, int *capacity, pdf_obj *obj)
{
	if (*count == *capacity)
	{
		*capacity = *capacity ? *capacity * 2 : 256;
		*stack = fz_realloc_array(ctx, *stack, *capacity, pdf_obj *);
	}
	(*stack)[(*count)++] = obj;
}

/* A full save writes every object of the file: each that the document
 * uses, from its trailer on, is kept from the writer. The file's own
 * streams of that type nothing refers to. An object that does not load is
 * left to the writer. */
static pdf_obj *resolved_or_null(fz_context *ctx, pdf_obj *obj)
{
	pdf_obj *resolved = NULL;

	fz_var(resolved);
	fz_try(ctx)
		resolved = pdf_resolve_indirect(ctx, obj);
	fz_catch(ctx)
		return NULL;
	return resolved;
}

static void keep_used_objects(fz_context *ctx, pdf_document *copy, const page_numbers *pages)
{
	int length = pdf_xref_len(ctx, copy);
	unsigned char *seen = fz_calloc(ctx, length, 1);
	pdf_obj **stack = NULL;
	int count = 0, capacity = 0;

	fz_try(ctx)
	{
		push(ctx, &stack, &count, &capacity, pdf_trailer(ctx, copy));
		while (count > 0)
		{
			pdf_obj *obj = stack[--count];
			int i, n;

			if (pdf_is_indirect(ctx, obj))
			{
				int num = pdf_to_num(ctx, obj);
				if (num <= 0 || num >= length || seen[num])
					continue;
				seen[num] = 1;
				obj = resolved_or_null(ctx, obj);
				keep_from_writer(ctx, obj, num, pages);
			}
			if (pdf_is_array(ctx, obj))
				for (i = 0, n = pdf_array_len(ctx, obj); i < n; i++)
					push(ctx, &stack, &count, &capacity, pdf_array_get(ctx, obj, i));
			else if (pdf_is_dict(ctx, obj))
				for (i = 0, n = pdf_dict_len(ctx, obj); i < n; i++)
					push(ctx, &stack, &count, &capacity, pdf_dict_get_val(ctx, obj, i));
		}
	}
	fz_always(ctx)
	{
		fz_free(ctx, stack);
		fz_free(ctx, seen);
	}
	fz_catch(ctx)
		fz_rethrow(ctx);
}

/* obj as copy's: arrays and dictionaries copied, references made to copy's
 * objects of the same number and generation. Other values are shared:
 * nothing changes a name, a number or a string in place. */
static pdf_obj *copy_value(fz_context *ctx, pdf_document *copy, pdf_obj *obj)
{
	pdf_obj *result;
	int i, n;

	if (pdf_is_indirect(ctx, obj))
		return pdf_new_indirect(ctx, copy, pdf_to_num(ctx, obj), pdf_to_gen(ctx, obj));
	if (pdf_is_array(ctx, obj))
	{
		n = pdf_array_len(ctx, obj);
		result = pdf_new_array(ctx, copy, n);
		fz_try(ctx)
			for (i = 0; i < n; i++)
				pdf_array_push_drop(ctx, result, copy_value(ctx, copy, pdf_array_get(ctx, obj, i)));
		fz_catch(ctx)
		{
			pdf_drop_obj(ctx, result);
			fz_rethrow(ctx);
		}
		return result;
	}
	if (pdf_is_dict(ctx, obj))
	{
		n = pdf_dict_len(ctx, obj);
		result = pdf_new_dict(ctx, copy, n);
		fz_try(ctx)
			for (i = 0; i < n; i++)
				pdf_dict_put_drop(ctx, result, pdf_dict_get_key(ctx, obj, i),
					copy_value(ctx, copy, pdf_dict_get_val(ctx, obj, i)));
		fz_catch(ctx)
		{
			pdf_drop_obj(ctx, result);
			fz_rethrow(ctx);
		}
		return result;
	}
	return pdf_keep_obj(ctx, obj);
}

/* The entry as it is, with its object copied: a stream's data stays where
 * it is, in the file both read or in the buffer both hold. */
static void copy_entry(fz_context *ctx, pdf_document *copy, int num, const pdf_xref_entry *from,
	const page_numbers *pages)
{
	pdf_obj *obj = copy_value(ctx, copy, from->obj);
	pdf_xref_entry *to = NULL;

	fz_try(ctx)
	{
		keep_from_writer(ctx, obj, num, pages);
		to = pdf_get_incremental_xref_entry(ctx, copy, num);
	}
	fz_catch(ctx)
	{
		pdf_drop_obj(ctx, obj);
		fz_rethrow(ctx);
	}
	pdf_drop_obj(ctx, to->obj);
	fz_drop_buffer(ctx, to->stm_buf);
	to->type = from->type;
	to->gen = from->gen;
	to->num = from->num;
	to->ofs = from->ofs;
	to->stm_ofs = from->stm_ofs;
	to->stm_buf = fz_keep_buffer(ctx, from->stm_buf);
	to->obj = obj;
	if (obj)
		pdf_set_obj_parent(ctx, obj, num);
}

/* Into copy's newest section. */
static void copy_trailer(fz_context *ctx, pdf_obj *trailer, pdf_document *copy)
{
	pdf_obj *copied;

	if (!trailer)
		return;
	copied = copy_value(ctx, copy, trailer);
	pdf_drop_obj(ctx, copy->xref_sections[0].trailer);
	copy->xref_sections[0].trailer = copied;
}

/* Section s of doc, an increment made in memory, as copy's newest: its
 * first entry makes one, as the signatures of the section before ask. Each
 * signature is dated while its section is the newest: MuPDF moves a later
 * change into a section of its own. */
static void copy_section(fz_context *ctx, pdf_document *doc, int s, pdf_document *copy, const page_numbers *pages,
	int64_t now)
{
	pdf_xref *xref = &doc->xref_sections[s];
	pdf_xref_subsec *sub;
	pdf_unsaved_sig *sig;
	int i;

	for (sub = xref->subsec; sub; sub = sub->next)
		for (i = 0; i < sub->len; i++)
			if (sub->table[i].type)
				copy_entry(ctx, copy, sub->start + i, &sub->table[i], pages);
	copy_trailer(ctx, xref->trailer, copy);
	for (sig = xref->unsaved_sigs; sig; sig = sig->next)
	{
		pdf_obj *field;

		if (!pdf_is_indirect(ctx, sig->field))
			fz_throw(ctx, FZ_ERROR_GENERIC, "signature field is not an object of its own");
		field = pdf_new_indirect(ctx, copy, pdf_to_num(ctx, sig->field), pdf_to_gen(ctx, sig->field));
		fz_try(ctx)
		{
			pdf_dict_put_date(ctx, pdf_dict_get(ctx, field, PDF_NAME(V)), PDF_NAME(M), now);
			pdf_xref_store_unsaved_signature(ctx, copy, field, sig->signer);
		}
		fz_always(ctx)
			pdf_drop_obj(ctx, field);
		fz_catch(ctx)
			fz_rethrow(ctx);
	}
}

/* A document that MuPDF repaired after it was opened reads its objects
 * where the repair found them; so must the copy. */
static void repair_as(fz_context *ctx, pdf_document *doc, pdf_document *copy)
{
	if (!pdf_was_repaired(ctx, doc) || pdf_was_repaired(ctx, copy))
		return;
	if (copy->xref_index)
		memset(copy->xref_index, 0, sizeof(int) * copy->max_xref_len);
	pdf_repair_xref(ctx, copy);
	pdf_repair_trailer(ctx, copy);
}

pdf_document *qel_pdf_copy_for_save(fz_context *ctx, pdf_document *doc, int incremental)
{
	page_numbers pages = { NULL, 0 };
	const int64_t now = time(NULL);
	pdf_document *copy;
	int s;

	if (!doc->file)
		fz_throw(ctx, FZ_ERROR_GENERIC, "document has no file to save from");
	copy = pdf_open_document_with_stream(ctx, doc->file);
	fz_try(ctx)
	{
		repair_as(ctx, doc, copy);
		qel_pdf_hand_key(ctx, doc, copy);
		find_pages(ctx, doc, &pages);
		copy_trailer(ctx, doc->xref_sections[doc->num_incremental_sections].trailer, copy);
		if (!incremental)
			keep_used_objects(ctx, copy, &pages);
		else if (doc->num_incremental_sections > 0)
			keep_pages(ctx, copy, &pages);
		for (s = doc->num_incremental_sections - 1; s >= 0; s--)
			copy_section(ctx, doc, s, copy, &pages, now);
	}
	fz_always(ctx)
		fz_free(ctx, pages.is_page);
	fz_catch(ctx)
	{
		pdf_drop_document(ctx, copy);
		fz_rethrow(ctx);
	}
	return copy;
}
