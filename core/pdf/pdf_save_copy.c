#include "pdf_save_copy.h"

#include "pdf_encryption.h"

#include <string.h>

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
static void copy_entry(fz_context *ctx, pdf_document *copy, int num, const pdf_xref_entry *from)
{
	pdf_obj *obj = copy_value(ctx, copy, from->obj);
	pdf_xref_entry *to = NULL;

	fz_try(ctx)
		to = pdf_get_incremental_xref_entry(ctx, copy, num);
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
 * first entry makes one, as the signatures of the section before ask. */
static void copy_section(fz_context *ctx, pdf_document *doc, int s, pdf_document *copy)
{
	pdf_xref *xref = &doc->xref_sections[s];
	pdf_xref_subsec *sub;
	pdf_unsaved_sig *sig;
	int i;

	for (sub = xref->subsec; sub; sub = sub->next)
		for (i = 0; i < sub->len; i++)
			if (sub->table[i].type)
				copy_entry(ctx, copy, sub->start + i, &sub->table[i]);
	copy_trailer(ctx, xref->trailer, copy);
	for (sig = xref->unsaved_sigs; sig; sig = sig->next)
	{
		pdf_obj *field;

		if (!pdf_is_indirect(ctx, sig->field))
			fz_throw(ctx, FZ_ERROR_GENERIC, "signature field is not an object of its own");
		field = pdf_new_indirect(ctx, copy, pdf_to_num(ctx, sig->field), pdf_to_gen(ctx, sig->field));
		fz_try(ctx)
			pdf_xref_store_unsaved_signature(ctx, copy, field, sig->signer);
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

pdf_document *qel_pdf_copy_for_save(fz_context *ctx, pdf_document *doc)
{
	pdf_document *copy;
	int s;

	if (!doc->file)
		fz_throw(ctx, FZ_ERROR_GENERIC, "document has no file to save from");
	copy = pdf_open_document_with_stream(ctx, doc->file);
	fz_try(ctx)
	{
		repair_as(ctx, doc, copy);
		qel_pdf_hand_key(ctx, doc, copy);
		copy_trailer(ctx, doc->xref_sections[doc->num_incremental_sections].trailer, copy);
		for (s = doc->num_incremental_sections - 1; s >= 0; s--)
			copy_section(ctx, doc, s, copy);
	}
	fz_catch(ctx)
	{
		pdf_drop_document(ctx, copy);
		fz_rethrow(ctx);
	}
	return copy;
}
