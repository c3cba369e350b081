#include "ofd_verify.h"
#include "ofd_sign.h"
#include "signer_calls.h"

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
	ofd_base64_encode(digest, sizeof digest, value);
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

int ofd_verify_signature(fz_context *ctx, ofd_document *doc, const signer_params *params, const char *id_text,
	verify_result *out)
{
	ofd_signature *sig = ofd_find_signature(doc, id_text);
	unsigned char key[SM2_PUBLIC_KEY_LENGTH];
	unsigned char digest[32];
	const fz_buffer *value;

	out->digest_result = 7;
	out->changed = 1;
	/* A new signature has no stored files to check until the save. */
	if (!sig || sig->is_new || !sig->signed_value || sig->signed_value->buffer->len == 0)
		return -1;
	value = sig->signed_value->buffer;
	if (!signer_key_from_signature(params, value->data, (int)value->len, key))
		return -1;
	if (!ofd_check_references(ctx, doc, sig))
		return 0;
	out->changed = 0;
	if (key[0] == 0x04 && ofd_part_sm3(ctx, doc, sig->xml_path, digest)
		&& signer_verify(params, digest, value->data, (int)value->len))
		out->digest_result = 0;
	return 0;
}
