#include "ofd_verify.h"
#include "ofd_name_set.h"
#include "ofd_sign.h"
#include "core/document/signer_calls.h"

#include <string.h>

ofd_signature *ofd_find_signature(ofd_document *doc, const char *id_text)
{
	return ofd_signature_with_id(doc, id_text, NULL);
}

/* A part that cannot be read counts as changed. */
static int reference_matches(fz_context *ctx, ofd_document *doc, const ofd_reference *reference)
{
	unsigned char digest[32];
	char value[OFD_CHECK_VALUE_SIZE];
	int found = 0;

	fz_var(found);
	fz_try(ctx)
		found = ofd_part_sm3(ctx, doc, reference->file_ref, digest);
	fz_catch(ctx)
	{
		fz_rethrow_if(ctx, FZ_ERROR_MEMORY);
		found = 0;
	}
	if (!found)
		return 0;
	ofd_check_value(ctx, digest, value);
	return !strcmp(value, reference->check_value);
}

int ofd_check_references(fz_context *ctx, ofd_document *doc, const ofd_signature *sig)
{
	const ofd_reference *reference;

	for (reference = sig->references; reference; reference = reference->next)
		if (!reference_matches(ctx, doc, reference))
			return 0;
	return 1;
}

/* The names that more than one entry of the package answers to. */
static void add_ambiguous_names(fz_context *ctx, ofd_document *doc, ofd_name_set *ambiguous)
{
	ofd_name_set seen = { 0 };
	int i, count = fz_count_archive_entries(ctx, doc->archive);

	fz_try(ctx)
		for (i = 0; i < count; i++)
		{
			const char *name = fz_list_archive_entry(ctx, doc->archive, i);
			if (name && !ofd_name_set_add(ctx, &seen, name))
				ofd_name_set_add(ctx, ambiguous, name);
		}
	fz_always(ctx)
		ofd_name_set_clear(ctx, &seen);
	fz_catch(ctx)
		fz_rethrow(ctx);
}

/* A part the document shows is covered when a reference names it; one that
 * is not named or that the package lacks shows nothing and needs none. */
static int shown_part_covered(fz_context *ctx, ofd_document *doc, const ofd_name_set *referenced, const char *path)
{
	return !path || ofd_name_set_has(referenced, path) || !fz_has_archive_entry(ctx, doc->archive, path + (path[0] == '/'));
}

/* 1 when the references cover what the document shows: there is at least
 * one, none names a part that more than one entry answers to, OFD.xml is
 * one entry, and the body's DocRoot and every page file are referenced.
 * Otherwise a changed OFD.xml, or another reader's choice among entries,
 * shows what the signature does not cover. */
static int references_cover_document(fz_context *ctx, ofd_document *doc, const ofd_doc_body *body,
	const ofd_signature *sig)
{
	ofd_name_set referenced = { 0 }, ambiguous = { 0 };
	const ofd_reference *reference;
	int covered = sig->references != NULL;
	int i;

	fz_var(covered);
	fz_try(ctx)
	{
		add_ambiguous_names(ctx, doc, &ambiguous);
		covered = covered && !ofd_name_set_has(&ambiguous, "OFD.xml");
		for (reference = sig->references; covered && reference; reference = reference->next)
		{
			covered = !ofd_name_set_has(&ambiguous, reference->file_ref);
			ofd_name_set_add(ctx, &referenced, reference->file_ref);
		}
		covered = covered && shown_part_covered(ctx, doc, &referenced, body->doc_root);
		for (i = 0; covered && i < doc->page_count; i++)
			covered = shown_part_covered(ctx, doc, &referenced, doc->pages[i].path);
	}
	fz_always(ctx)
	{
		ofd_name_set_clear(ctx, &referenced);
		ofd_name_set_clear(ctx, &ambiguous);
	}
	fz_catch(ctx)
		fz_rethrow(ctx);
	return covered;
}

int ofd_verify_signature(fz_context *ctx, ofd_document *doc, const signer_params *params, const char *id_text,
	verify_result *out)
{
	ofd_doc_body *body = NULL;
	ofd_signature *sig = ofd_signature_with_id(doc, id_text, &body);
	unsigned char key[SM2_PUBLIC_KEY_LENGTH];
	unsigned char digest[32];
	const fz_buffer *value;
	int usable_key;

	out->digest_result = 7;
	out->changed = 1;
	/* A new signature has no stored files to check until the save. */
	if (!sig || sig->is_new || !sig->signed_value || sig->signed_value->buffer->len == 0)
		return -1;
	value = sig->signed_value->buffer;
	if (!signer_answers_key_from_signature(params, value->data, (int)value->len, key, &usable_key))
		return -1;
	if (!references_cover_document(ctx, doc, body, sig) || !ofd_check_references(ctx, doc, sig))
		return 0;
	out->changed = 0;
	/* A key too short to be one leaves the value unchecked. */
	if (usable_key && key[0] == 0x04 && ofd_part_sm3(ctx, doc, sig->xml_path, digest)
		&& signer_verify(params, digest, value->data, (int)value->len))
		out->digest_result = 0;
	return 0;
}
