#include "pdf_save.h"

#include "core/document/core_context.h"
#include "core/document/core_document.h"
#include "core/document/core_file_output.h"
#include "pdf_encryption.h"
#include "pdf_save_copy.h"
#include "sm2sm3_signer.h"

pdf_write_options qel_pdf_write_options(fz_context *ctx, int incremental)
{
	pdf_write_options options = pdf_default_write_options;

	pdf_parse_write_options(ctx, &options, "compress");
	options.do_incremental = incremental;
	return options;
}

/* The one signature the save signs; null when there is none or more. */
static pdf_unsaved_sig *signature_in_save(pdf_document *doc)
{
	pdf_unsaved_sig *found = NULL, *sig;
	int i;

	for (i = 0; i < doc->num_xref_sections; i++)
		for (sig = doc->xref_sections[i].unsaved_sigs; sig; sig = sig->next)
		{
			if (found)
				return NULL;
			found = sig;
		}
	return found;
}

/* When an incremental save signs one signature of ours into a file that
 * starts empty (the original is copied in first), its digest is made on a
 * second thread while the bytes are written, rather than read back and
 * hashed after: *running gets that digest. */
static void hash_while_writing(fz_context *ctx, pdf_unsaved_sig *sig, fz_output *out, int incremental,
	core_running_digest **running)
{
	unsigned char key[SM2_PUBLIC_KEY_LENGTH];

	if (!incremental || !sm2sm3_signer_key(sig->signer, key))
		return;
	*running = core_running_digest_new(ctx, key);
	if (!core_file_output_hash(out, *running))
	{
		core_running_digest_drop(ctx, *running);
		*running = NULL;
	}
}

void qel_pdf_save_file(fz_context *ctx, pdf_document *doc, int fd, int incremental, qel_pdf_made_signature **made)
{
	pdf_write_options options = qel_pdf_write_options(ctx, incremental);
	fz_output *out = core_file_output(ctx, fd);
	pdf_pkcs7_signer *signer = NULL;
	core_running_digest *running = NULL;

	fz_var(signer);
	fz_var(running);
	fz_try(ctx)
	{
		pdf_unsaved_sig *sig = signature_in_save(doc);

		if (sig)
		{
			qel_pdf_note_signature(ctx, made, sig->field, sig->signer);
			hash_while_writing(ctx, sig, out, incremental, &running);
			signer = sig->signer->keep(ctx, sig->signer);
			sm2sm3_signer_hash_with(signer, running, sig->field);
		}
		pdf_write_document(ctx, doc, out, &options);
		fz_close_output(ctx, out);
	}
	fz_always(ctx)
	{
		if (signer)
			sm2sm3_signer_hash_with(signer, NULL, NULL);
		pdf_drop_signer(ctx, signer);
		fz_drop_output(ctx, out);
		core_running_digest_drop(ctx, running);
	}
	fz_catch(ctx)
		fz_rethrow(ctx);
}

/* One pending signature on the file, saved from source, appended to it as
 * a revision. */
static void complete_one(fz_context *ctx, pdf_document *source, const qel_pdf_pending_signature *entry, int fd,
	qel_pdf_made_signature **made)
{
	pdf_document *doc = core_open_pdf_fd(ctx, fd);
	pdf_document *copy = NULL;

	fz_var(copy);
	fz_try(ctx)
	{
		qel_pdf_hand_key(ctx, source, doc);
		if (!qel_pdf_holds_key(ctx, doc))
			fz_throw(ctx, FZ_ERROR_GENERIC, "saved file does not open with the document's key");
		qel_pdf_sign_pending(ctx, entry, doc);
		copy = qel_pdf_copy_for_save(ctx, doc, 1);
		qel_pdf_save_file(ctx, copy, fd, 1, made);
	}
	fz_always(ctx)
	{
		pdf_drop_document(ctx, copy);
		pdf_drop_document(ctx, doc);
	}
	fz_catch(ctx)
		fz_rethrow(ctx);
}

static void complete_pending(fz_context *ctx, pdf_document *source, const qel_pdf_pending_signature *pending, int fd,
	qel_pdf_made_signature **made)
{
	for (; pending; pending = qel_pdf_next_pending(pending))
		complete_one(ctx, source, pending, fd, made);
}

/* The saved file opened again, with the document's key; it must read as
 * the document did, without repair: as many pages, and the same
 * encryption. MuPDF 1.21 can write a file that fails this: a full save of
 * an encrypted document it had to repair encrypts an encryption dictionary
 * that is an object of its own, which no reader then opens. Throws. */
static pdf_document *reopen_saved(fz_context *ctx, pdf_document *doc, int pages, int fd)
{
	pdf_document *saved = core_open_pdf_fd(ctx, fd);

	fz_try(ctx)
	{
		const char *damage = NULL;

		qel_pdf_hand_key(ctx, doc, saved);
		if (pdf_count_pages(ctx, saved) != pages)
			damage = "saved file does not read with as many pages";
		else if (pdf_was_repaired(ctx, saved))
			damage = "saved file reads only when repaired";
		else if (!qel_pdf_same_encryption(ctx, doc, saved))
			damage = "saved file is not encrypted as the document is";
		if (damage)
		{
			core_note_failure(ctx, QEL_SAVE_DAMAGED, 0);
			fz_throw(ctx, FZ_ERROR_GENERIC, "%s", damage);
		}
	}
	fz_catch(ctx)
	{
		pdf_drop_document(ctx, saved);
		fz_rethrow(ctx);
	}
	return saved;
}

static int waiting_signatures(pdf_document *doc, const qel_pdf_pending_signature *pending)
{
	pdf_unsaved_sig *sig;
	int i, count = 0;

	for (i = 0; i < doc->num_xref_sections; i++)
		for (sig = doc->xref_sections[i].unsaved_sigs; sig; sig = sig->next)
			count++;
	for (; pending; pending = qel_pdf_next_pending(pending))
		count++;
	return count;
}

static void refuse(fz_context *ctx, int cause, const char *why)
{
	core_note_failure(ctx, cause, 0);
	fz_throw(ctx, FZ_ERROR_GENERIC, "%s", why);
}

/* MuPDF appends nothing to a file it had to repair (bytes before "%PDF-"
 * that move every offset, say): a save that signs writes such a document
 * whole, as callers do where CanDoSign says 0. A document that held a
 * signature when it was opened is never written whole: its seals would
 * break. 1 for an incremental save. */
static int choose_writing(fz_context *ctx, pdf_document *doc, int waiting, const qel_pdf_opened_seals *opened,
	int incremental)
{
	int repaired = pdf_was_repaired(ctx, doc);

	if (incremental && repaired && waiting > 0)
		incremental = 0;
	if (!incremental && qel_pdf_opened_signed(opened))
		refuse(ctx, repaired ? QEL_SAVE_DAMAGED : QEL_SAVE_SIGNED_WHOLE, "a signed document is not written anew");
	if (incremental && repaired)
		refuse(ctx, QEL_SAVE_DAMAGED, "a repaired document takes no increment");
	return incremental;
}

/* MuPDF 1.21 still reports unsaved changes after a good save, so success is
 * whether the save threw. Pending signatures are signed on the file one
 * revision each. */
pdf_document *qel_pdf_write_checked(fz_context *ctx, pdf_document *doc, const qel_pdf_pending_signature *pending,
	const qel_pdf_opened_seals *opened, int pages, int fd, int incremental)
{
	pdf_document *copy = NULL, *saved = NULL;
	qel_pdf_made_signature *made = NULL;

	fz_var(copy);
	fz_var(saved);
	fz_var(made);
	fz_try(ctx)
	{
		int waiting = waiting_signatures(doc, pending);
		int appended = choose_writing(ctx, doc, waiting, opened, incremental);

		copy = qel_pdf_copy_for_save(ctx, doc, appended);
		qel_pdf_save_file(ctx, copy, fd, appended, &made);
		complete_pending(ctx, doc, pending, fd, &made);
		saved = reopen_saved(ctx, doc, pages, fd);
		qel_pdf_check_saved_signatures(ctx, saved, made, waiting, opened);
	}
	fz_always(ctx)
	{
		pdf_drop_document(ctx, copy);
		qel_pdf_drop_made_signatures(ctx, made);
	}
	fz_catch(ctx)
	{
		pdf_drop_document(ctx, saved);
		fz_rethrow(ctx);
	}
	return saved;
}
