/*
 * Looks up a signature by ID and verifies it. The verdict on whether the document still shows what
 * was signed sets changed, and only an unchanged document has its value checked against the SM3 of
 * the stored Signature.xml.
 */
#include "ofd_verify.h"
#include "ofd_part_digest.h"
#include "ofd_verdict.h"
#include "core/document/signer_calls.h"

ofd_signature *ofd_find_signature(ofd_document *doc, const char *id_text)
{
	return ofd_signature_with_id(doc, id_text, NULL);
}

int ofd_verify_signature(fz_context *ctx, ofd_document *doc, const signer_params *params, const char *id_text,
	verify_result *out)
{
	ofd_doc_body *body = NULL;
	ofd_signature *sig = ofd_signature_with_id(doc, id_text, &body);
	unsigned char key[SM2_PUBLIC_KEY_LENGTH];
	unsigned char digest[32];
	const fz_buffer *value;
	ofd_verdict verdict;
	int usable_key;

	/* Failure values first, so every early return leaves digest_result nonzero and changed at 1. */
	out->digest_result = 7;
	out->changed = 1;
	/* A new signature has no stored files to check until the save. */
	if (!sig || sig->is_new || !sig->signed_value || sig->signed_value->buffer->len == 0)
		return -1;
	verdict = ofd_signature_verdict(ctx, doc, body, sig);
	if (verdict == OFD_UNCHECKABLE)
		return -1;
	value = sig->signed_value->buffer;
	/* The key is asked for before the changed case returns, so a failing key answer gives -1 even
	   for a changed document. */
	if (!signer_answers_key_from_signature(params, value->data, (int)value->len, key, &usable_key))
		return -1;
	if (verdict == OFD_CHANGED)
		return 0;
	out->changed = 0;
	/* A key too short to be one leaves the value unchecked. */
	if (usable_key && key[0] == 0x04 && ofd_part_sm3(ctx, doc, sig->xml_path, digest) &&
		signer_verify(params, digest, value->data, (int)value->len))
		out->digest_result = 0;
	return 0;
}
