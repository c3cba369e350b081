/* The signature exports: sign, list, get, verify, clear, signature bytes,
 * signed digest and PKCS#7 certificates. Each dispatches on the kind of
 * the open document; names and paths arrive in ANSI. */
#include "dllVelinM.h"
#include "core_session.h"
#include "ofd_sign.h"
#include "ofd_verify.h"
#include "pdf_signatures.h"
#include "pkcs7_openssl.h"
#include "textconv.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>

static pdf_document *pdf_of(core_session *session)
{
	return pdf_specifics(session->context, session->document);
}

static ofd_document *ofd_of(core_session *session)
{
	return ofd_specifics(session->context, session->document);
}

/* A null name is the empty name. */
static char *utf8_of(const char *ansi)
{
	return ansi_to_utf8(ansi ? ansi : "");
}

static int is_pdf_or_ofd(core_document_kind kind)
{
	return kind == CORE_DOCUMENT_PDF || kind == CORE_DOCUMENT_OFD;
}

VELINM_EXPORT int dllVelinMCanDoSign(core_session *session)
{
	int result = 0;

	switch (core_session_document_kind(session))
	{
	case CORE_DOCUMENT_PDF:
		fz_var(result);
		fz_try(session->context)
			result = qel_pdf_signing_possible(session->context, pdf_of(session));
		fz_catch(session->context)
			result = 0;
		return result;
	case CORE_DOCUMENT_OFD:
		return 1;
	default:
		return 0;
	}
}

static int sign_pdf(core_session *session, const char *method, const void *signer, const char *password,
	int page, velinm_rect rect, const char *field_name, const char *seal_image_path)
{
	int sha1 = method && !strcmp(method, "SHA1");
	char *name = utf8_of(field_name);
	char *image = utf8_of(seal_image_path);
	char *pfx = sha1 && signer ? ansi_to_utf8(signer) : NULL;
	int result = -2;

	if (name && image && (!sha1 || pfx))
		result = qel_pdf_sign_field(session->context, pdf_of(session), &session->pending_signatures, method,
			sha1 ? pfx : signer, password, page - 1, fz_make_rect(rect.x0, rect.y0, rect.x1, rect.y1), name, image, NULL);
	free(pfx);
	free(image);
	free(name);
	return result;
}

/* The signer block is written to: its usage text receives the package path
 * of the new Signature.xml. */
static int sign_ofd(core_session *session, const char *method, const void *signer, int page, velinm_rect rect,
	const char *field_name, const char *seal_image_path)
{
	fz_context *ctx = session->context;
	char *name = utf8_of(field_name);
	char *image = utf8_of(seal_image_path);
	int result = OFD_SIGN_REFUSED;

	fz_var(result);
	if (name && image)
	{
		fz_try(ctx)
			result = ofd_sign(ctx, ofd_of(session), method, (signer_params *)signer, page - 1, name, image, NULL,
				fz_make_rect(rect.x0, rect.y0, rect.x1, rect.y1), time(NULL));
		fz_catch(ctx)
			result = OFD_SIGN_REFUSED;
	}
	free(image);
	free(name);
	return result;
}

VELINM_EXPORT int dllVelinMSignDo(core_session *session, const char *method, const void *signer, const char *password,
	int page, velinm_rect rect, const char *field_name, const char *seal_image_path)
{
	switch (core_session_document_kind(session))
	{
	case CORE_DOCUMENT_PDF:
		return sign_pdf(session, method, signer, password, page, rect, field_name, seal_image_path);
	case CORE_DOCUMENT_OFD:
		return sign_ofd(session, method, signer, page, rect, field_name, seal_image_path);
	default:
		return -1;
	}
}

VELINM_EXPORT int dllVelinMSignList(core_session *session, sign_info *out)
{
	int result = -1;

	switch (core_session_document_kind(session))
	{
	case CORE_DOCUMENT_PDF:
		fz_var(result);
		fz_try(session->context)
			result = qel_pdf_list_signatures(session->context, pdf_of(session), out);
		fz_catch(session->context)
			result = -1;
		return result;
	case CORE_DOCUMENT_OFD:
		return ofd_list_signatures(ofd_of(session), out);
	default:
		return -1;
	}
}

VELINM_EXPORT int dllVelinMSignGet(core_session *session, const char *name, sign_info *out)
{
	core_document_kind kind = core_session_document_kind(session);
	char *utf8;
	int result = 0;

	if (!out || !is_pdf_or_ofd(kind) || !(utf8 = utf8_of(name)))
		return 0;
	fz_var(result);
	if (kind == CORE_DOCUMENT_OFD)
		result = ofd_get_signature(ofd_of(session), utf8, out);
	else
	{
		fz_try(session->context)
			result = qel_pdf_get_signature(session->context, pdf_of(session), utf8, out);
		fz_catch(session->context)
			result = 0;
	}
	free(utf8);
	return result;
}

VELINM_EXPORT int dllVelinMSignVerify(core_session *session, const char *method, const signer_params *params,
	const char *name, verify_result *out)
{
	core_document_kind kind = core_session_document_kind(session);
	char *utf8;
	int result = -1;

	if (!out || !is_pdf_or_ofd(kind))
		return -1;
	utf8 = utf8_of(name);
	if (!utf8)
		return kind == CORE_DOCUMENT_PDF ? -4 : -1;
	fz_var(result);
	fz_try(session->context)
	{
		if (kind == CORE_DOCUMENT_PDF)
			result = qel_pdf_verify_signature(session->context, pdf_of(session), method, params, utf8, out);
		else
			result = ofd_verify_signature(session->context, ofd_of(session), params, utf8, out);
	}
	fz_catch(session->context)
		result = -1;
	free(utf8);
	return result;
}

VELINM_EXPORT int dllVelinMSignClear(core_session *session, const char *name)
{
	core_document_kind kind = core_session_document_kind(session);
	char *utf8;
	int result = 0;

	if (!is_pdf_or_ofd(kind))
		return -1;
	utf8 = utf8_of(name);
	if (!utf8)
		return 0;
	fz_var(result);
	if (kind == CORE_DOCUMENT_OFD)
		ofd_clear_signature(ofd_of(session), utf8);
	else
	{
		fz_try(session->context)
			result = qel_pdf_cancel_pending_signature(session->context, &session->pending_signatures, utf8)
				? 0 : qel_pdf_clear_signature_field(session->context, pdf_of(session), utf8);
		fz_catch(session->context)
			result = -1;
	}
	free(utf8);
	return result;
}

/* The OFD value is copied only into a buffer of at least its length. */
static int ofd_signature_data(core_session *session, const char *name, unsigned char *buffer, int *length)
{
	char *utf8 = utf8_of(name);
	int capacity = *length;
	int n;

	if (!utf8)
		return -4;
	n = ofd_get_signature_data(ofd_of(session), utf8, buffer, length, NULL);
	free(utf8);
	if (n == 0)
		return -1;
	return buffer && capacity < n ? -5 : 0;
}

VELINM_EXPORT int dllVelinMGetSignatureData(core_session *session, const char *name, unsigned char *buffer, int *length)
{
	char *utf8;
	int result = -1;

	if (!length)
		return -1;
	switch (core_session_document_kind(session))
	{
	case CORE_DOCUMENT_PDF:
		utf8 = utf8_of(name);
		if (!utf8)
			return -4;
		fz_var(result);
		fz_try(session->context)
			result = qel_pdf_signature_value(session->context, pdf_of(session), utf8, buffer, length);
		fz_catch(session->context)
			result = -1;
		free(utf8);
		return result;
	case CORE_DOCUMENT_OFD:
		return ofd_signature_data(session, name, buffer, length);
	default:
		return -1;
	}
}

VELINM_EXPORT int dllVelinMGetHashData(core_session *session, const char *name, const unsigned char *key, int key_length,
	unsigned char *digest, int *digest_length)
{
	char *utf8;
	int result = -1;

	if (!key || key_length <= 64 || key[0] != 0x04 || !digest || !digest_length)
		return -1;
	switch (core_session_document_kind(session))
	{
	case CORE_DOCUMENT_PDF:
		utf8 = utf8_of(name);
		if (!utf8)
			return -4;
		fz_var(result);
		fz_try(session->context)
			result = qel_pdf_signed_digest(session->context, pdf_of(session), utf8, key, digest);
		fz_catch(session->context)
			result = -5;
		free(utf8);
		if (result == 0)
			*digest_length = 32;
		return result;
	case CORE_DOCUMENT_OFD:
		return 0;
	default:
		return -1;
	}
}

VELINM_EXPORT int dllVelinMGetCertFromSignature(void *unused, const char *method, const unsigned char *signature, int length,
	pkcs7_cert_info *out)
{
	(void)unused;
	if (!method || strcmp(method, "SHA1"))
		return 0;
	if (out)
		pkcs7_get_cert_info(signature, length, out);
	return 7;
}
