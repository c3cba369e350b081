/* The boundary's life cycle and its calls through the open document's
 * kind: each catches MuPDF's errors into the result core_document.h gives. */
#include "core_kind.h"
#include "core_source.h"
#include "core/pdf/pkcs7_openssl.h"

#include <string.h>

const core_kind *core_kind_of(fz_context *ctx, fz_document *doc)
{
	/* PDF is tried first; the first kind that recognizes the document is used. A null document
	   gives null. */
	static const core_kind *const kinds[] = { &core_pdf_kind, &core_ofd_kind };
	size_t i;

	for (i = 0; doc && i < sizeof kinds / sizeof kinds[0]; i++)
		if (kinds[i]->recognize(ctx, doc))
			return kinds[i];
	return NULL;
}

void core_document_init(core_document *doc, fz_context *ctx)
{
	memset(doc, 0, sizeof *doc);
	doc->ctx = ctx;
	/* -1 means that no page count was taken. */
	doc->opened_pages = -1;
}

void core_document_close(core_document *doc)
{
	/* The kind's close runs while doc->doc is still open. kind_data is only cleared afterwards;
	   its release is left to close. The path is kept. */
	if (doc->kind && doc->kind->close)
		doc->kind->close(doc);
	doc->kind = NULL;
	doc->kind_data = NULL;
	fz_drop_document(doc->ctx, doc->doc);
	doc->doc = NULL;
	memset(&doc->source, 0, sizeof doc->source);
	memset(&doc->failure, 0, sizeof doc->failure);
	doc->opened_pages = -1;
}

void core_document_adopt(core_document *doc, fz_document *opened, const char *path)
{
	/* Any earlier document is closed first. opened may be null, and then nothing is recognized and
	   no kind is set. */
	core_document_close(doc);
	fz_strlcpy(doc->path, path ? path : "", sizeof doc->path);
	doc->doc = opened;
	doc->kind = core_kind_of(doc->ctx, opened);
	/* Other kinds are not saved; counting some of them takes a layout. */
	doc->opened_pages = doc->kind ? core_document_page_count(doc) : -1;
	core_source_note(doc);
	if (doc->kind && doc->kind->opened)
	{
		/* A failure in the kind's opened hook only warns. The document stays adopted. */
		fz_try(doc->ctx)
			doc->kind->opened(doc);
		fz_catch(doc->ctx)
			fz_warn(doc->ctx, "what the document holds was not noted");
	}
}

void core_document_open(core_document *doc, const char *path, const char *accel)
{
	fz_context *ctx = doc->ctx;
	fz_document *opened = NULL;
	core_failure failure;

	core_document_close(doc);
	doc->path[0] = 0;
	/* A path that does not fit doc->path is refused before MuPDF sees it, and the handle is left
	   closed with an empty path. */
	if (!path || strlen(path) >= sizeof doc->path)
	{
		doc->failure.cause = QEL_SAVE_PATH;
		return;
	}
	fz_var(opened);
	core_watch_failures(ctx, &doc->failure);
	fz_try(ctx)
	{
		core_register_document_handlers(ctx);
		opened = core_open_document_file(ctx, path, accel);
	}
	/* Watching stops whether or not the open threw, so later calls on this context note nothing
	   into doc->failure. */
	fz_always(ctx)
		core_watch_failures(ctx, NULL);
	fz_catch(ctx)
		opened = NULL;
	/* Saved because adopt's close zeroes doc->failure. It is restored only when no document
	   opened, with QEL_OPEN_FAILED when nothing more specific was noted. */
	failure = doc->failure;
	core_document_adopt(doc, opened, path);
	if (!opened)
	{
		doc->failure = failure;
		if (!doc->failure.cause)
			doc->failure.cause = QEL_OPEN_FAILED;
	}
}

int core_document_page_count(core_document *doc)
{
	int count = -1;

	if (!doc->doc)
		return -1;
	fz_var(count);
	fz_try(doc->ctx)
		count = fz_count_pages(doc->ctx, doc->doc);
	fz_catch(doc->ctx)
		count = -1;
	return count;
}

const core_kind *core_document_kind(const core_document *doc)
{
	/* Null without an open document, even if a kind was left. */
	return doc->doc ? doc->kind : NULL;
}

/* The kind of the open document when it has the operation, else null. */
#define KIND_WITH(doc, op) ((doc)->doc && (doc)->kind && (doc)->kind->op ? (doc)->kind : NULL)

/* result = the kind's call, or failed when MuPDF throws inside it. */
#define CALL_CAUGHT(doc, result, call, failed)                                                                         \
	do                                                                                                                 \
	{                                                                                                                  \
		fz_var(result);                                                                                                \
		fz_try((doc)->ctx)                                                                                             \
			result = (call);                                                                                           \
		fz_catch((doc)->ctx)                                                                                           \
			result = (failed);                                                                                         \
	} while (0)

fz_stream *core_document_file(core_document *doc)
{
	const core_kind *kind = KIND_WITH(doc, source);

	return kind ? kind->source(doc) : NULL;
}

int core_document_can_sign(core_document *doc)
{
	const core_kind *kind = KIND_WITH(doc, can_sign);
	int result = 0;

	if (!kind)
		return 0;
	CALL_CAUGHT(doc, result, kind->can_sign(doc), 0);
	return result;
}

int core_document_sign(core_document *doc, const core_sign_request *request)
{
	const core_kind *kind = KIND_WITH(doc, sign);
	int result = -2;

	if (!kind || !request)
		return -1;
	/* -1 is returned when there is no kind or no request, and -2 when MuPDF throws during the sign
	   itself. */
	CALL_CAUGHT(doc, result, kind->sign(doc, request), -2);
	return result;
}

int core_document_list_signatures(core_document *doc, sign_info *out)
{
	const core_kind *kind = KIND_WITH(doc, list_signatures);
	int result = -1;

	if (!kind)
		return -1;
	CALL_CAUGHT(doc, result, kind->list_signatures(doc, out), -1);
	return result;
}

int core_document_get_signature(core_document *doc, const char *name, sign_info *out)
{
	const core_kind *kind = KIND_WITH(doc, get_signature);
	int result = 0;

	/* 0 means not found here, also for a missing name or record. */
	if (!kind || !name || !out)
		return 0;
	CALL_CAUGHT(doc, result, kind->get_signature(doc, name, out), 0);
	return result;
}

int core_document_verify_signature(core_document *doc, const char *method, const signer_params *params,
	const char *name, verify_result *out)
{
	const core_kind *kind = KIND_WITH(doc, verify_signature);
	int result = -1;

	if (!kind || !out)
		return -1;
	CALL_CAUGHT(doc, result, kind->verify_signature(doc, method, params, name, out), -1);
	return result;
}

int core_document_clear_signature(core_document *doc, const char *name)
{
	const core_kind *kind = KIND_WITH(doc, clear_signature);
	int result = 0;

	if (!kind)
		return -1;
	/* A null name reads as nothing cleared (0), while a missing kind or a thrown error gives -1. */
	if (!name)
		return 0;
	CALL_CAUGHT(doc, result, kind->clear_signature(doc, name), -1);
	return result;
}

int core_document_signature_data(core_document *doc, const char *name, unsigned char *buffer, int *length,
	verify_result *texts)
{
	const core_kind *kind = KIND_WITH(doc, signature_data);
	int result = -1;

	if (!kind || !length)
		return -1;
	CALL_CAUGHT(doc, result, kind->signature_data(doc, name, buffer, length, texts), -1);
	return result;
}

int core_document_signed_digest(core_document *doc, const char *name, const unsigned char key[SM2_PUBLIC_KEY_LENGTH],
	int use_z, unsigned char digest[32])
{
	const core_kind *kind = KIND_WITH(doc, signed_digest);
	int result = -5;

	/* The key must start with 0x04. A bad argument gives -1, and a throw inside the kind gives -5. */
	if (!kind || !key || key[0] != 0x04 || !digest)
		return -1;
	CALL_CAUGHT(doc, result, kind->signed_digest(doc, name, key, use_z, digest), -5);
	return result;
}

int core_document_signature_changed(core_document *doc, const char *name)
{
	const core_kind *kind = KIND_WITH(doc, signature_changed);
	int result = 1;

	if (!kind)
		return -1;
	/* A throw counts as changed (1). */
	CALL_CAUGHT(doc, result, kind->signature_changed(doc, name), 1);
	return result;
}

int core_document_signature_boxes(core_document *doc, int page, core_signature_box_fn fn, void *user)
{
	const core_kind *kind = KIND_WITH(doc, signature_boxes);
	int result = -1;

	if (!kind || !fn)
		return -1;
	CALL_CAUGHT(doc, result, kind->signature_boxes(doc, page, fn, user), -1);
	return result;
}

int core_cert_from_signature(const char *method, const unsigned char *signature, int length, pkcs7_cert_info *out)
{
	/* Only "SHA1" yields 7, whether or not out is given. Every other method, null included, yields
	   0 and fills nothing. */
	if (!method || strcmp(method, "SHA1"))
		return 0;
	if (out)
		pkcs7_get_cert_info(signature, length, out);
	return 7;
}
