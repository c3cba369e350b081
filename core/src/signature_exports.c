/* The signature exports: sign, list, get, verify, clear, signature bytes,
 * signed digest and PKCS#7 certificates, over the core's boundary. Names
 * and paths arrive in ANSI, pages count from 1; record texts leave in ANSI. */
#include "core/include/dllVelinM.h"
#include "core/document/core_ansi.h"
#include "core_session.h"

/* 0 without an open document, as for a document that cannot be signed. */
VELINM_EXPORT int dllVelinMCanDoSign(core_session *session)
{
	core_document *doc = session_document(session);

	return doc ? core_document_can_sign(doc) : 0;
}

/* Signs one page: the 1-based page is converted to an index, and -1 means no open document. */
VELINM_EXPORT int dllVelinMSignDo(core_session *session, const char *method, const void *signer, const char *password,
	int page, velinm_rect rect, const char *field_name, const char *seal_image_path)
{
	core_document *doc = session_document(session);

	return doc ? ansi_sign(doc, method, signer, password, page - 1, rect, field_name, seal_image_path) : -1;
}

/* The third argument is ignored; the answer is the core's check of rect on the 0-based page. */
VELINM_EXPORT int dllVelinMCanSignBoxDoAcross(core_session *session, int page, int unused, velinm_rect rect)
{
	core_document *doc = session_document(session);

	(void)unused;
	if (!doc)
		return -1;
	return core_document_across_box(doc, page - 1, core_to_fz_rect(rect));
}

/* Both page bounds arrive 1-based and are converted before the core signs across them. */
VELINM_EXPORT int dllVelinMSignAcrossDo(core_session *session, const char *method, const void *signer,
	const char *password, int first_page, int last_page, velinm_rect rect, const char *field_name,
	const char *seal_image_path)
{
	core_document *doc = session_document(session);

	if (!doc)
		return -1;
	return ansi_sign_across(doc, method, signer, password, first_page - 1, last_page - 1, rect, field_name,
		seal_image_path);
}

/* Called with a null out to count, then with an array of that count, as CoreDocument does. */
VELINM_EXPORT int dllVelinMSignList(core_session *session, sign_info *out)
{
	core_document *doc = session_document(session);

	return doc ? ansi_list_signatures(doc, out) : -1;
}

/* Unlike its neighbours this answers 0 without a document; CoreDocument takes only 1 as found. */
VELINM_EXPORT int dllVelinMSignGet(core_session *session, const char *name, sign_info *out)
{
	core_document *doc = session_document(session);

	return doc ? ansi_get_signature(doc, name, out) : 0;
}

VELINM_EXPORT int dllVelinMSignVerify(core_session *session, const char *method, const signer_params *params,
	const char *name, verify_result *out)
{
	core_document *doc = session_document(session);

	return doc ? ansi_verify_signature(doc, method, params, name, out) : -1;
}

VELINM_EXPORT int dllVelinMSignClear(core_session *session, const char *name)
{
	core_document *doc = session_document(session);

	return doc ? ansi_clear_signature(doc, name) : -1;
}

/* Follows the size-probe protocol that CoreDocument drives through probed_bytes; -1 means no open
   document. */
VELINM_EXPORT int dllVelinMGetSignatureData(core_session *session, const char *name, unsigned char *buffer, int *length)
{
	core_document *doc = session_document(session);

	return doc ? ansi_signature_data(doc, name, buffer, length, NULL) : -1;
}

/* Needs a key longer than 64 bytes whose first byte is 0x04, the uncompressed public-point prefix,
   and an output for the digest. OFD documents answer 0 without writing any digest; for the others
   *digest_length is set to 32 only when the core answers 0. */
VELINM_EXPORT int dllVelinMGetHashData(core_session *session, const char *name, const unsigned char *key,
	int key_length, unsigned char *digest, int *digest_length)
{
	core_document *doc = session_document(session);
	int result;

	if (!doc || !key || key_length <= 64 || key[0] != 0x04 || !digest || !digest_length)
		return -1;
	if (core_document_kind(doc) == &core_ofd_kind)
		return 0;
	result = ansi_signed_digest(doc, name, key, 1, digest);
	if (result == 0)
		*digest_length = 32;
	return result;
}

/* No handle is needed: the first argument is ignored and the certificate is read from the
   signature bytes alone. */
VELINM_EXPORT int dllVelinMGetCertFromSignature(void *unused, const char *method, const unsigned char *signature,
	int length, pkcs7_cert_info *out)
{
	(void)unused;
	return core_cert_from_signature(method, signature, length, out);
}
