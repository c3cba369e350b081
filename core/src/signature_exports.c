/* The signature exports: sign, list, get, verify, clear, signature bytes,
 * signed digest and PKCS#7 certificates, over the core's boundary. Names
 * and paths arrive in ANSI, pages count from 1; record texts leave in ANSI. */
#include "dllVelinM.h"
#include "core_session.h"
#include "textconv.h"

#include <stdlib.h>
#include <string.h>

VELINM_EXPORT int dllVelinMCanDoSign(core_session *session)
{
	core_document *doc = session_document(session);

	return doc ? core_document_can_sign(doc) : 0;
}

/* The request of SignDo and SignAcrossDo with its texts in UTF-8: the
 * signer of "SHA1" is the path of a PFX file, null (the signer fails) when
 * it cannot be converted. 0, or -1 when the name or the seal's path cannot
 * be converted, which stay null. */
typedef struct sign_texts
{
	char *name;
	char *seal_path;
	char *pfx_path;
} sign_texts;

static int convert_sign_texts(sign_texts *texts, core_sign_request *request, const char *method, const void *signer,
	const char *password, velinm_rect rect, const char *field_name, const char *seal_image_path)
{
	int sha1 = method && !strcmp(method, "SHA1");

	texts->name = utf8_argument(field_name);
	texts->seal_path = utf8_argument(seal_image_path);
	texts->pfx_path = sha1 && signer ? ansi_to_utf8(signer) : NULL;
	*request = (core_sign_request){ method, sha1 ? texts->pfx_path : signer, password, 0,
		core_to_fz_rect(rect), texts->name, texts->seal_path, NULL, NULL };
	return texts->name && texts->seal_path ? 0 : -1;
}

static void free_sign_texts(sign_texts *texts)
{
	free(texts->name);
	free(texts->seal_path);
	free(texts->pfx_path);
}

VELINM_EXPORT int dllVelinMSignDo(core_session *session, const char *method, const void *signer, const char *password,
	int page, velinm_rect rect, const char *field_name, const char *seal_image_path)
{
	core_document *doc = session_document(session);
	core_sign_request request;
	sign_texts texts;
	int result = -2;

	if (!doc || !core_document_kind(doc))
		return -1;
	if (convert_sign_texts(&texts, &request, method, signer, password, rect, field_name, seal_image_path) == 0)
	{
		request.page = page - 1;
		result = core_document_sign(doc, &request);
	}
	free_sign_texts(&texts);
	return result;
}

VELINM_EXPORT int dllVelinMCanSignBoxDoAcross(core_session *session, int page, int unused, velinm_rect rect)
{
	core_document *doc = session_document(session);

	(void)unused;
	if (!doc)
		return -1;
	return core_document_across_box(doc, page - 1, core_to_fz_rect(rect));
}

VELINM_EXPORT int dllVelinMSignAcrossDo(core_session *session, const char *method, const void *signer, const char *password,
	int first_page, int last_page, velinm_rect rect, const char *field_name, const char *seal_image_path)
{
	core_document *doc = session_document(session);
	core_sign_request request;
	sign_texts texts;
	int result;

	if (!doc || !core_document_kind(doc))
		return -1;
	/* A text that cannot be converted stays null: nothing is signed. */
	convert_sign_texts(&texts, &request, method, signer, password, rect, field_name, seal_image_path);
	result = core_document_sign_across(doc, &request, first_page - 1, last_page - 1);
	free_sign_texts(&texts);
	return result;
}

VELINM_EXPORT int dllVelinMSignList(core_session *session, sign_info *out)
{
	core_document *doc = session_document(session);

	if (!doc)
		return -1;
	return ansi_record_names(out ? out->name : NULL, sizeof *out, sizeof out->name,
		core_document_list_signatures(doc, out));
}

VELINM_EXPORT int dllVelinMSignGet(core_session *session, const char *name, sign_info *out)
{
	core_document *doc = session_document(session);
	verify_result before;
	char *utf8;
	int found;

	if (!doc || !out)
		return 0;
	before = out->verify;
	utf8 = utf8_argument(name);
	found = core_document_get_signature(doc, utf8, out);
	free(utf8);
	if (found == 1)
	{
		ansi_record_text(out->name, sizeof out->name);
		ansi_written_texts(&out->verify, &before);
	}
	return found;
}

VELINM_EXPORT int dllVelinMSignVerify(core_session *session, const char *method, const signer_params *params,
	const char *name, verify_result *out)
{
	core_document *doc = session_document(session);
	verify_result before;
	char *utf8;
	int result;

	if (!doc || !out)
		return -1;
	before = *out;
	utf8 = utf8_argument(name);
	result = core_document_verify_signature(doc, method, params, utf8, out);
	free(utf8);
	ansi_written_texts(out, &before);
	return result;
}

VELINM_EXPORT int dllVelinMSignClear(core_session *session, const char *name)
{
	core_document *doc = session_document(session);
	char *utf8;
	int result;

	if (!doc)
		return -1;
	utf8 = utf8_argument(name);
	result = core_document_clear_signature(doc, utf8);
	free(utf8);
	return result;
}

VELINM_EXPORT int dllVelinMGetSignatureData(core_session *session, const char *name, unsigned char *buffer, int *length)
{
	core_document *doc = session_document(session);
	char *utf8;
	int result;

	if (!doc || !length)
		return -1;
	utf8 = utf8_argument(name);
	result = core_document_signature_data(doc, utf8, buffer, length, NULL);
	free(utf8);
	return result;
}

VELINM_EXPORT int dllVelinMGetHashData(core_session *session, const char *name, const unsigned char *key, int key_length,
	unsigned char *digest, int *digest_length)
{
	core_document *doc = session_document(session);
	char *utf8;
	int result;

	if (!doc || !key || key_length <= 64 || key[0] != 0x04 || !digest || !digest_length)
		return -1;
	utf8 = utf8_argument(name);
	result = core_document_signed_digest(doc, utf8, key, 1, digest);
	free(utf8);
	if (result == 0)
		*digest_length = 32;
	return result;
}

VELINM_EXPORT int dllVelinMGetCertFromSignature(void *unused, const char *method, const unsigned char *signature, int length,
	pkcs7_cert_info *out)
{
	(void)unused;
	return core_cert_from_signature(method, signature, length, out);
}
