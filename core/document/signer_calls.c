/*
 * Wraps each optional callback slot of a caller's signer_params so the rest of the code gets plain
 * results: every wrapper first checks that params and the slot exist, then calls the slot with
 * user_data and, for slots about the signer's own key, key_serial and pin. Buffers the slots
 * return are owned from then on: take_key copies exactly 65 bytes out and frees the buffer, and
 * take_text returns a bounded NUL-terminated copy and frees the original. Digests passed to the
 * sign and verify slots are always DIGEST_LENGTH bytes.
 */
#include "signer_calls.h"

#include <stdlib.h>
#include <string.h>

enum
{
	DIGEST_LENGTH = 32
};

/* Takes ownership of a slot's buffer: a NUL-terminated copy of at most
 * length bytes, stopping at the first NUL, bounded by SIGNER_SUBJECT_MAX.
 * A text that ends in a NUL by contract (slot 7) may report no length:
 * then the NUL alone ends it. */
static char *take_text(char *text, int length, int terminated)
{
	size_t limit;
	size_t n;
	char *copy;

	if (!text || (length <= 0 && !terminated))
	{
		free(text);
		return NULL;
	}
	/* With length 10 the copy holds at most 10 bytes, fewer if a NUL comes first; a length of 0
	   with terminated set, or one at or above SIGNER_SUBJECT_MAX, caps the copy at
	   SIGNER_SUBJECT_MAX - 1 bytes, so the result is always shorter than SIGNER_SUBJECT_MAX. */
	limit = length > 0 && length < SIGNER_SUBJECT_MAX ? (size_t)length : SIGNER_SUBJECT_MAX - 1;
	n = strnlen(text, limit);
	copy = malloc(n + 1);
	if (copy)
	{
		memcpy(copy, text, n);
		copy[n] = 0;
	}
	free(text);
	return copy;
}

static int take_key(unsigned char *returned, int length, unsigned char key[SM2_PUBLIC_KEY_LENGTH])
{
	/* The caller's key array is written only on success; bytes past the first 65 are dropped, and
	   the buffer is freed either way. */
	int ok = returned && length >= SM2_PUBLIC_KEY_LENGTH;

	if (ok)
		memcpy(key, returned, SM2_PUBLIC_KEY_LENGTH);
	free(returned);
	return ok;
}

int signer_certificate_ok(const signer_params *params, const unsigned char *signature, int length)
{
	if (!params || !params->check_certificate)
		return 0;
	return params->check_certificate(params->user_data, signature, length) != 0;
}

int signer_signature_length(const signer_params *params)
{
	int length = -1;

	if (!params || !params->sign_digest)
		return -1;
	/* A null digest and a null output pointer ask only for the length, and the usage text is
	   passed where signer_sign passes its own text; any length of 0 or less becomes -1. */
	params->sign_digest(params->user_data, params->key_serial, params->pin, NULL, DIGEST_LENGTH, params->usage, NULL,
		&length);
	return length > 0 ? length : -1;
}

unsigned char *signer_sign(const signer_params *params, const unsigned char *digest, const char *text, int *length)
{
	unsigned char *signature = NULL;
	int returned = 0;

	*length = 0;
	if (!params || !params->sign_digest || !digest)
		return NULL;
	params->sign_digest(params->user_data, params->key_serial, params->pin, digest, DIGEST_LENGTH, text, &signature,
		&returned);
	/* A non-null buffer with a length of 0 or less is freed here, so the caller either owns a
	   non-empty signature or gets null with *length 0. */
	if (!signature || returned <= 0)
	{
		free(signature);
		return NULL;
	}
	*length = returned;
	return signature;
}

int signer_verify(const signer_params *params, const unsigned char *digest, const unsigned char *signature, int length)
{
	if (!params || !params->verify_digest)
		return 0;
	return params->verify_digest(params->user_data, params->key_serial, digest, DIGEST_LENGTH, signature, length) != 0;
}

int signer_key_from_signature(const signer_params *params, const unsigned char *signature, int length,
	unsigned char key[SM2_PUBLIC_KEY_LENGTH])
{
	unsigned char *returned = NULL;
	int returned_length = 0;

	if (!params || !params->key_from_signature)
		return 0;
	/* The slot's own return value is ignored; only the key it hands back counts, unlike
	   signer_answers_key_from_signature. */
	params->key_from_signature(params->user_data, signature, length, &returned, &returned_length);
	return take_key(returned, returned_length, key);
}

int signer_answers_key_from_signature(const signer_params *params, const unsigned char *signature, int length,
	unsigned char key[SM2_PUBLIC_KEY_LENGTH], int *usable)
{
	unsigned char *returned = NULL;
	int returned_length = 0;

	*usable = 0;
	if (!params || !params->key_from_signature)
		return 0;
	/* A slot answering 0 is told apart from one answering with no usable key: the first returns 0,
	   the second returns 1 with *usable left 0. */
	if (!params->key_from_signature(params->user_data, signature, length, &returned, &returned_length))
	{
		free(returned);
		return 0;
	}
	*usable = take_key(returned, returned_length, key);
	return 1;
}

int signer_public_key(const signer_params *params, unsigned char key[SM2_PUBLIC_KEY_LENGTH])
{
	unsigned char *returned = NULL;
	int returned_length = 0;

	if (!params || !params->signer_key)
		return 0;
	params->signer_key(params->user_data, params->key_serial, &returned, &returned_length);
	return take_key(returned, returned_length, key);
}

char *signer_subject_from_signature(const signer_params *params, const unsigned char *signature, int length)
{
	char *text = NULL;
	int text_length = 0;

	if (!params || !params->subject_from_signature)
		return NULL;
	params->subject_from_signature(params->user_data, signature, length, &text, &text_length);
	return take_text(text, text_length, 0);
}

char *signer_subject(const signer_params *params)
{
	char *text = NULL;
	int text_length = 0;

	if (!params || !params->signer_subject)
		return NULL;
	params->signer_subject(params->user_data, params->key_serial, &text, &text_length);
	/* The slot for the signer's own subject is treated as NUL-terminated, so a returned length of
	   0 still yields the text. */
	return take_text(text, text_length, 1);
}
