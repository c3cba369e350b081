/*
 * Implements MuPDF's pdf_pkcs7_signer over a copy of signer_params, signing an SM3 digest taken
 * with the SM2 Z value of the signer's key. MuPDF calls max_digest_size before create_digest, and
 * the first call caches both the reserved size and the key. During a save, sm2sm3_signer_hash_with
 * lends a running digest and the field, so create_digest can finish that digest instead of hashing
 * the stream. Each signature made is kept with its ranges, so that sm2sm3_signer_made can compare
 * it with the saved /Contents.
 */
#include "sm2sm3_signer.h"

#include "core/document/core_context.h"
#include "core/document/core_digest.h"
#include "core/include/qel_save.h"
#include "core/document/signer_calls.h"
#include "sm3/sm3.h"

#include <openssl/crypto.h>

#include <limits.h>
#include <stdlib.h>
#include <string.h>

enum
{
	/* Reserved room is rounded up to a multiple of this; the mask in sm2sm3_max_digest_size needs
	   it to be a power of two. */
	RESERVE_ALIGN = 128
};

typedef struct sm2sm3_signer
{
	/* First member, so the pdf_pkcs7_signer pointer MuPDF passes back can be cast to this struct. */
	pdf_pkcs7_signer base;
	int refs; /* the context has no locks: one thread per handle */
	/* The dry run's answer: MuPDF asks at the sign call and again at the save. */
	size_t reserved;
	/* Slot 6's key at the dry run, which a save may start hashing with. */
	unsigned char key[SM2_PUBLIC_KEY_LENGTH];
	/* Set only by sm2sm3_max_digest_size; until then sm2sm3_signer_key answers 0. */
	int has_key;
	/* While a save writes: the digest of what it writes, and the field
	 * whose /V /ByteRange MuPDF fills in before it asks for the digest. */
	core_running_digest *running;
	pdf_obj *field;
	/* The last signature made, and the byte ranges it was made over (all
	 * -1 when they were not known), for the check of the saved file. */
	unsigned char *made;
	int made_length;
	int64_t made_ranges[4];
	signer_params params;
} sm2sm3_signer;

static pdf_pkcs7_signer *sm2sm3_keep(fz_context *ctx, pdf_pkcs7_signer *signer)
{
	sm2sm3_signer *self = (sm2sm3_signer *)signer;
	(void)ctx;
	self->refs++;
	return signer;
}

static void sm2sm3_drop(fz_context *ctx, pdf_pkcs7_signer *signer)
{
	sm2sm3_signer *self = (sm2sm3_signer *)signer;
	/* Frees only on the last reference, and the kept signature goes with the signer. */
	if (--self->refs == 0)
	{
		/* The caller's block may carry the key's PIN. */
		OPENSSL_cleanse(self->params.pin, sizeof self->params.pin);
		fz_free(ctx, self->made);
		fz_free(ctx, self);
	}
}

/* Values end at the next comma; keys are matched without regard to case. */
static char *subject_part(fz_context *ctx, const char *subject, const char *key)
{
	size_t key_length = strlen(key);
	const char *part = subject;

	/* For "CN=Signer, O=Org" and key "o", the part " O=Org" loses its leading space and yields
	   "Org". Key "c" skips "CN=Signer" because the byte after "C" is 'N', not '='. Null comes back
	   when no part matches, and the caller owns the copy. */
	while (part && *part)
	{
		const char *end = strchr(part, ',');
		size_t length = end ? (size_t)(end - part) : strlen(part);

		while (length && *part == ' ')
			part++, length--;
		if (length > key_length && !fz_strncasecmp(part, key, key_length) && part[key_length] == '=')
		{
			size_t value_length = length - key_length - 1;
			char *value = fz_malloc(ctx, value_length + 1);
			memcpy(value, part + key_length + 1, value_length);
			value[value_length] = 0;
			return value;
		}
		part = end ? end + 1 : NULL;
	}
	return NULL;
}

/* Each part its own allocation, so that MuPDF's
 * pdf_signature_drop_distinguished_name can free it. */
static pdf_pkcs7_distinguished_name *sm2sm3_signing_name(fz_context *ctx, pdf_pkcs7_signer *signer)
{
	sm2sm3_signer *self = (sm2sm3_signer *)signer;
	pdf_pkcs7_distinguished_name *name;
	char *subject = signer_subject(&self->params);

	if (!subject)
		fz_throw(ctx, FZ_ERROR_GENERIC, "signer has no subject");
	name = fz_malloc_struct(ctx, pdf_pkcs7_distinguished_name);
	/* A part that is absent stays null; on a throw the parts already made are freed with the name. */
	fz_try(ctx)
	{
		name->cn = subject_part(ctx, subject, "cn");
		name->o = subject_part(ctx, subject, "o");
		name->c = subject_part(ctx, subject, "c");
	}
	fz_always(ctx)
		free(subject);
	fz_catch(ctx)
	{
		pdf_signature_drop_distinguished_name(ctx, name);
		fz_rethrow(ctx);
	}
	return name;
}

static size_t sm2sm3_max_digest_size(fz_context *ctx, pdf_pkcs7_signer *signer)
{
	sm2sm3_signer *self = (sm2sm3_signer *)signer;
	unsigned char key[SM2_PUBLIC_KEY_LENGTH];
	int length;

	(void)ctx;
	/* The second call, at the save, returns the first answer without asking for the key again, so
	   the room stays the same for both calls. */
	if (self->reserved)
		return self->reserved;
	if (!signer_public_key(&self->params, key))
		return 0;
	memcpy(self->key, key, sizeof key);
	self->has_key = 1;
	length = signer_signature_length(&self->params);
	/* Keeps the rounding below from overflowing int. */
	if (length <= 0 || length > INT_MAX - RESERVE_ALIGN)
		return 0;
	/* Rounds up to a multiple of 128: a length of 72 gives 128, and 129 gives 256. */
	self->reserved = ((size_t)length + RESERVE_ALIGN - 1) & ~(size_t)(RESERVE_ALIGN - 1);
	return self->reserved;
}

int sm2sm3_field_ranges(fz_context *ctx, pdf_obj *field, int64_t ranges[4])
{
	pdf_obj *array = pdf_dict_getl(ctx, field, PDF_NAME(V), PDF_NAME(ByteRange), NULL);
	int i;

	if (pdf_array_len(ctx, array) != 4)
		return 0;
	for (i = 0; i < 4; i++)
	{
		pdf_obj *value = pdf_array_get(ctx, array, i);
		if (!pdf_is_int(ctx, value) || (ranges[i] = pdf_to_int64(ctx, value)) < 0)
			return 0;
	}
	/* The first entry must be 0 and the gap's end not before its start. When 0 is returned, ranges
	   may already be partly filled. */
	return ranges[0] == 0 && ranges[2] >= ranges[1];
}

static void forget_made(fz_context *ctx, sm2sm3_signer *self)
{
	fz_free(ctx, self->made);
	self->made = NULL;
	self->made_length = 0;
}

static void keep_made(fz_context *ctx, sm2sm3_signer *self, const unsigned char *signature, int length,
	const int64_t ranges[4])
{
	/* If the allocation throws, no kept signature remains, rather than a stale one. */
	forget_made(ctx, self);
	self->made = fz_malloc(ctx, (size_t)length);
	memcpy(self->made, signature, (size_t)length);
	self->made_length = length;
	memcpy(self->made_ranges, ranges, sizeof self->made_ranges);
}

/* 0 tells MuPDF that no signature was made; the save then fails. */
static int sm2sm3_create_digest(fz_context *ctx, pdf_pkcs7_signer *signer, fz_stream *in, unsigned char *out,
	size_t room)
{
	sm2sm3_signer *self = (sm2sm3_signer *)signer;
	unsigned char key[SM2_PUBLIC_KEY_LENGTH];
	unsigned char digest[SM3_DIGEST_LENGTH];
	unsigned char *signature;
	int64_t ranges[4] = { -1, -1, -1, -1 };
	int known = 0;
	int length;

	/* Cleared first, so every early return below leaves nothing for sm2sm3_signer_made to match. */
	forget_made(ctx, self);
	if (!in || !out)
		return 0;
	if (!signer_public_key(&self->params, key))
	{
		core_note_failure(ctx, QEL_SAVE_SIGNER, 0);
		return 0;
	}
	if (self->field)
		known = sm2sm3_field_ranges(ctx, self->field, ranges);
	/* The running digest is used only when it was started for the key signer_public_key gives now
	   and the /ByteRange could be read. Otherwise the stream MuPDF passes is hashed with that
	   key's Z value. */
	if (self->running && !memcmp(key, core_running_digest_key(self->running), sizeof key) && known)
		core_running_digest_finish(ctx, self->running, ranges[1], ranges[2], ranges[3], digest);
	else
		core_sm3_stream(ctx, in, key, digest);
	signature = signer_sign(&self->params, digest, self->params.usage, &length);
	/* A longer signature would not fit the /Contents room MuPDF reserved, so the save is failed
	   instead. */
	if (!signature || length <= 0 || (size_t)length > room)
	{
		core_note_failure(ctx, QEL_SAVE_SIGNER, 0);
		free(signature);
		return 0;
	}
	memcpy(out, signature, (size_t)length);
	/* When the ranges were not known they stay -1, and sm2sm3_signer_made then refuses this
	   signature. */
	fz_try(ctx)
		keep_made(ctx, self, signature, length, ranges);
	fz_always(ctx)
		free(signature);
	fz_catch(ctx)
		fz_rethrow(ctx);
	return length;
}

pdf_pkcs7_signer *sm2sm3_new_signer(fz_context *ctx, const signer_params *params)
{
	sm2sm3_signer *self = fz_malloc_struct(ctx, sm2sm3_signer);

	self->base.keep = sm2sm3_keep;
	self->base.drop = sm2sm3_drop;
	self->base.get_signing_name = sm2sm3_signing_name;
	self->base.max_digest_size = sm2sm3_max_digest_size;
	self->base.create_digest = sm2sm3_create_digest;
	self->refs = 1;
	self->params = *params;
	return &self->base;
}

int sm2sm3_signer_key(pdf_pkcs7_signer *signer, unsigned char key[SM2_PUBLIC_KEY_LENGTH])
{
	sm2sm3_signer *self = (sm2sm3_signer *)signer;

	/* Signers of this kind are recognised by their create_digest function, because another
	   implementation has a different struct behind base. */
	if (!signer || signer->create_digest != sm2sm3_create_digest || !self->has_key)
		return 0;
	memcpy(key, self->key, SM2_PUBLIC_KEY_LENGTH);
	return 1;
}

void sm2sm3_signer_hash_with(pdf_pkcs7_signer *signer, core_running_digest *running, pdf_obj *field)
{
	sm2sm3_signer *self = (sm2sm3_signer *)signer;

	if (signer->create_digest != sm2sm3_create_digest)
		return;
	self->running = running;
	self->field = field;
}

int sm2sm3_signer_made(pdf_pkcs7_signer *signer, const int64_t ranges[4], const unsigned char *contents, size_t length)
{
	sm2sm3_signer *self = (sm2sm3_signer *)signer;
	size_t i;

	if (!signer || signer->create_digest != sm2sm3_create_digest)
		return -1;
	/* Past the kept signature, /Contents must hold only zero padding: with made_length 70 and
	   length 128, bytes 70 to 127 must all be 0. */
	if (!self->made || self->made_ranges[0] < 0 || memcmp(ranges, self->made_ranges, sizeof self->made_ranges) ||
		length < (size_t)self->made_length || memcmp(contents, self->made, (size_t)self->made_length))
		return 0;
	for (i = (size_t)self->made_length; i < length; i++)
		if (contents[i])
			return 0;
	return 1;
}

int sm2sm3_check_digest(fz_context *ctx, const signer_params *params, fz_stream *in, const unsigned char *signature,
	int length, int use_z)
{
	unsigned char key[SM2_PUBLIC_KEY_LENGTH];
	unsigned char digest[SM3_DIGEST_LENGTH];

	if (!signer_key_from_signature(params, signature, length, key))
		return PDF_SIGNATURE_ERROR_UNKNOWN;
	/* With use_z the digest includes the Z value of the key taken from the signature; without it
	   the digest is plain SM3 of the stream. */
	core_sm3_stream(ctx, in, use_z ? key : NULL, digest);
	return signer_verify(params, digest, signature, length) ? PDF_SIGNATURE_ERROR_OKAY : PDF_SIGNATURE_ERROR_UNKNOWN;
}
