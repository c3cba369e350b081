/* Signing and verification on the viewer's handle, through the document
 * core's ANSI boundary (core_ansi.h). Page indexes count from 0 unless
 * stated; signing and clearing show the current page again. */
#include "viewer/include/VelinDLL.h"
#include "viewer_session.h"
#include "core/document/core_ansi.h"

#include <stdlib.h>

static core_document *document_of(viewer_session *session)
{
	/* NULL without a handle or without an open document; every export below then returns -1 before
	   reaching the core. */
	return session && session->state.core.doc ? &session->state.core : NULL;
}

static velinm_rect rect_of(float x0, float y0, float x1, float y1)
{
	return (velinm_rect){ x0, y0, x1, y1 };
}

VELINDLL_EXPORT int VelinDllSignDo(viewer_session *session, const char *method, const void *signer,
	const char *password, int page, float x0, float y0, float x1, float y1, const char *field_name,
	const char *seal_image_path)
{
	core_document *doc = document_of(session);

	if (!doc)
		return -1;
	/* Whatever ansi_sign reports is dropped. The page is reloaded so a new appearance shows. */
	ansi_sign(doc, method, signer, password, page, rect_of(x0, y0, x1, y1), field_name, seal_image_path);
	viewer_reload_page(&session->state);
	return 0;
}

VELINDLL_EXPORT int VelinDllSignAcrossDo(viewer_session *session, const char *method, const void *signer,
	const char *password, int first_page, int last_page, float x0, float y0, float x1, float y1, const char *field_name,
	const char *seal_image_path)
{
	core_document *doc = document_of(session);
	int result;

	if (!doc)
		return -1;
	result = ansi_sign_across(doc, method, signer, password, first_page, last_page, rect_of(x0, y0, x1, y1), field_name,
		seal_image_path);
	viewer_reload_page(&session->state);
	return result;
}

VELINDLL_EXPORT int VelinDllCanSignBoxDoAcross(viewer_session *session, int page, int unused, float x0, float y0,
	float x1, float y1)
{
	core_document *doc = document_of(session);

	(void)unused;
	/* page counts from 1 here and is turned into the core's 0-based index. Without a document this
	   gives -1. */
	return doc ? core_document_across_box(doc, page - 1, fz_make_rect(x0, y0, x1, y1)) : -1;
}

VELINDLL_EXPORT int VelinDllSignList(viewer_session *session, sign_info *out)
{
	core_document *doc = document_of(session);
	int count, i;
	int *changed;

	if (!doc)
		return -1;
	/* The first call, with NULL, only counts records. out must then have room for that many,
	   because the second call fills it. */
	count = ansi_list_signatures(doc, NULL);
	/* A NULL out, no signatures or a negative error returns the count as it stands and fills
	   nothing. */
	if (!out || count <= 0)
		return count;
	/* The records' changed flags stay as the caller left them. */
	changed = malloc(sizeof *changed * (size_t)count);
	if (!changed)
		return -1;
	for (i = 0; i < count; i++)
		changed[i] = out[i].verify.changed;
	count = ansi_list_signatures(doc, out);
	for (i = 0; i < count; i++)
		out[i].verify.changed = changed[i];
	free(changed);
	return count;
}

VELINDLL_EXPORT int VelinDllSignGet(viewer_session *session, const char *name, sign_info *out)
{
	core_document *doc = document_of(session);
	int changed, found;

	if (!doc)
		return -1;
	if (!out)
		return 0;
	/* The same as for lists: the caller's changed flag survives the lookup. A NULL out returns 0
	   without a lookup. */
	changed = out->verify.changed;
	found = ansi_get_signature(doc, name, out);
	out->verify.changed = changed;
	return found;
}

VELINDLL_EXPORT int VelinDllSignVerify(viewer_session *session, const char *method, const signer_params *params,
	const char *name, verify_result *out)
{
	core_document *doc = document_of(session);
	int result;

	if (!doc)
		return -1;
	/* The flag can only be raised afterwards, and only for a successful PDF verification; a flag
	   already set is never cleared here. */
	result = ansi_verify_signature(doc, method, params, name, out);
	/* The changed flag as the content test gives it, which is the core's own. */
	if (result == 0 && core_document_kind(doc) == &core_pdf_kind && ansi_signature_changed(doc, name) == 1)
		out->changed = 1;
	return result;
}

VELINDLL_EXPORT int VelinDllSignClear(viewer_session *session, const char *name)
{
	core_document *doc = document_of(session);

	if (!doc)
		return -1;
	ansi_clear_signature(doc, name);
	/* For OFD documents, clearing a signature also leaves search mode. */
	if (core_document_kind(doc) == &core_ofd_kind)
		session->state.search_mode = 0;
	viewer_reload_page(&session->state);
	return 0;
}

VELINDLL_EXPORT int VelinDllGetSignatureData(viewer_session *session, const char *name, void *buffer, int *length,
	verify_result *texts)
{
	core_document *doc = document_of(session);
	int result;

	if (!doc || !length)
		return -1;
	result = ansi_signature_data(doc, name, buffer, length, texts);
	/* For OFD, the result is the data length from *length, both when the data was copied (0) and
	   when the buffer was too small (-5). Any other result gives 0. */
	if (core_document_kind(doc) == &core_ofd_kind)
		return result == 0 || result == -5 ? *length : 0;
	/* A buffer too small receives nothing; *length tells the size. */
	return result == -5 ? 0 : result;
}

VELINDLL_EXPORT int VelinDllGetHashData(viewer_session *session, const char *name, const unsigned char *key,
	int key_length, unsigned char *digest, int *digest_length, int use_z)
{
	core_document *doc = document_of(session);
	int result;

	/* The key must have at least SM2_PUBLIC_KEY_LENGTH bytes and start with 0x04, the uncompressed
	   point form. key_length is only checked and is not passed on. */
	if (!doc || !key || key_length < SM2_PUBLIC_KEY_LENGTH || key[0] != 0x04 || !digest)
		return -1;
	result = ansi_signed_digest(doc, name, key, use_z, digest);
	/* The reported digest length is always 32, and it is written only on success. */
	if (result == 0 && digest_length)
		*digest_length = 32;
	/* Signed byte ranges that cannot be hashed give no digest. */
	return result == -5 ? -1 : result;
}

VELINDLL_EXPORT int VelinDllGetCertFromSignature(void *unused, const char *method, const unsigned char *signature,
	int length, pkcs7_cert_info *out)
{
	(void)unused;
	/* This needs no handle or document: the certificate comes from the given signature bytes
	   alone. */
	return core_cert_from_signature(method, signature, length, out);
}

VELINDLL_EXPORT int VelinDllGetSignatureContentStat(viewer_session *session, const char *name)
{
	core_document *doc = document_of(session);

	/* -1 without an open document; otherwise the core's content state for the named signature. */
	return doc ? ansi_signature_changed(doc, name) : -1;
}

VELINDLL_EXPORT int VelinDllSetOFDGetSignatureImage(viewer_session *session, ofd_seal_image_fn callback)
{
	if (!session)
		return -1;
	/* The callback is registered on the session's context, so a document does not need to be open. */
	core_set_ofd_seal_image(session->ctx, callback);
	return 0;
}
