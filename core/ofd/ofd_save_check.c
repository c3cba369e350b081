/*
 * Checks a package that a save wrote and that has been opened again (saved) against the document
 * it came from (doc), looking at every signature of doc that is not deleted and has a
 * Signature.xml path. A signature made since opening must be in saved with its Signature.xml and
 * signed value exactly as made, must be found by its identifier, and must read unchanged. A
 * signature doc already had must be in saved with the same files, and must still read unchanged if
 * it did in doc. check_failed notes QEL_SAVE_SEAL_CHECK and throws. ofd_check_saved then also
 * notes QEL_SAVE_DAMAGED for any error other than running out of memory before rethrowing it.
 */
#include "ofd_save_check.h"

#include "ofd_name_set.h"
#include "ofd_signatures.h"
#include "ofd_verdict.h"
#include "core/document/core_context.h"
#include "core/include/qel_save.h"

#include <string.h>

static void check_failed(fz_context *ctx, const char *what)
{
	core_note_failure(ctx, QEL_SAVE_SEAL_CHECK, 0);
	fz_throw(ctx, FZ_ERROR_GENERIC, "%s", what);
}

/* The signature of saved whose Signature.xml is at path, with its body. */
static ofd_signature *signature_at(ofd_document *saved, const char *path, ofd_doc_body **body)
{
	ofd_signature *sig;

	/* Searches every body. *body is left on the body that holds the match, or null when there is
	   none. */
	for (*body = saved->bodies; *body; *body = (*body)->next)
		for (sig = (*body)->signatures; sig; sig = sig->next)
			if (sig->xml_path && ofd_same_package_path(sig->xml_path, path))
				return sig;
	return NULL;
}

/* 1 when the entry at path of saved holds exactly the bytes. */
static int part_is(fz_context *ctx, ofd_document *saved, const char *path, const unsigned char *bytes, size_t length)
{
	ofd_part *part = path ? ofd_read_part(ctx, saved, path) : NULL;
	/* The lengths are compared before memcmp, so memcmp never reads past the shorter buffer. A
	   missing path or file gives 0. */
	int same = part && part->buffer->len == length && !memcmp(part->buffer->data, bytes, length);

	ofd_drop_part(ctx, part);
	return same;
}

static int same_part(fz_context *ctx, ofd_document *doc, ofd_document *saved, const char *path)
{
	ofd_part *part = path ? ofd_read_part(ctx, doc, path) : NULL;
	int same = 0;

	/* When doc itself gives no such file, it counts as the same, so only files doc holds are
	   compared. */
	if (!part)
		return 1;
	fz_try(ctx)
		same = part_is(ctx, saved, path, part->buffer->data, part->buffer->len);
	fz_always(ctx)
		ofd_drop_part(ctx, part);
	fz_catch(ctx)
		fz_rethrow(ctx);
	return same;
}

static void check_new(fz_context *ctx, ofd_document *saved, const ofd_signature *sig)
{
	ofd_doc_body *body;
	ofd_signature *written = signature_at(saved, sig->xml_path, &body);
	const fz_buffer *value = sig->signed_value ? sig->signed_value->buffer : NULL;

	/* The saved Signature.xml must equal the text that was made, and the file at the saved
	   signature's own signed value path must equal the signed value that was made. */
	if (!written || !part_is(ctx, saved, sig->xml_path, (const unsigned char *)sig->xml_text, sig->xml_length) ||
		!value || !part_is(ctx, saved, written->signed_value_path, value->data, value->len))
		check_failed(ctx, "saved package does not hold a signature made");
	/* The identifier lookup must return this very signature, so an earlier signature with the same
	   identifier fails the check. */
	if (!written->id_text || ofd_signature_with_id(saved, written->id_text, NULL) != written)
		check_failed(ctx, "a signature made is not found by its identifier in the saved package");
	if (ofd_signature_verdict(ctx, saved, body, written) != OFD_UNCHANGED)
		check_failed(ctx, "a signature made reads changed in the saved package");
}

static void check_kept(fz_context *ctx, ofd_document *doc, const ofd_doc_body *body, const ofd_signature *sig,
	ofd_document *saved)
{
	ofd_doc_body *saved_body;
	ofd_signature *kept = signature_at(saved, sig->xml_path, &saved_body);

	if (!kept || !same_part(ctx, doc, saved, sig->xml_path) || !same_part(ctx, doc, saved, sig->signed_value_path))
		check_failed(ctx, "saved package does not hold a signature the document had");
	/* A signature that already read changed in doc may read anything in saved. */
	if (ofd_signature_verdict(ctx, doc, body, sig) == OFD_UNCHANGED &&
		ofd_signature_verdict(ctx, saved, saved_body, kept) != OFD_UNCHANGED)
		check_failed(ctx, "a signature the document had reads changed in the saved package");
}

static void check_all(fz_context *ctx, ofd_document *doc, ofd_document *saved)
{
	const ofd_doc_body *body;
	const ofd_signature *sig;

	for (body = doc->bodies; body; body = body->next)
		for (sig = body->signatures; sig; sig = sig->next)
		{
			if (sig->deleted || !sig->xml_path)
				continue;
			if (sig->is_new)
				check_new(ctx, saved, sig);
			else
				check_kept(ctx, doc, body, sig, saved);
		}
}

/* A signature's file that cannot be read is a damaged package. */
void ofd_check_saved(fz_context *ctx, ofd_document *doc, ofd_document *saved)
{
	fz_try(ctx)
		check_all(ctx, doc, saved);
	fz_catch(ctx)
	{
		/* Memory errors pass through without a damaged-package note. */
		fz_rethrow_if(ctx, FZ_ERROR_MEMORY);
		core_note_failure(ctx, QEL_SAVE_DAMAGED, 0);
		fz_rethrow(ctx);
	}
}
