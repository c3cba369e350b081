#include "pdf_encryption.h"

#include <string.h>

/* The password padding of the standard security handler. */
/* clang-format off */
static const unsigned char padding[32] = {
	0x28, 0xbf, 0x4e, 0x5e, 0x4e, 0x75, 0x8a, 0x41, 0x64, 0x00, 0x4e, 0x56, 0xff, 0xfa, 0x01, 0x08,
	0x2e, 0x2e, 0x00, 0xb6, 0xd0, 0x68, 0x3e, 0x80, 0x2f, 0x0c, 0xa9, 0xfe, 0x64, 0x53, 0x69, 0x7a,
};
/* clang-format on */

/* /U of revision 2: the padding encrypted with the key. */
static int opens_revision_2(const unsigned char *key, size_t n, const unsigned char *u)
{
	unsigned char out[32];
	fz_arc4 arc4;

	fz_arc4_init(&arc4, key, n);
	fz_arc4_encrypt(&arc4, out, padding, sizeof out);
	return !memcmp(out, u, sizeof out);
}

/* The first 16 bytes of /U of revisions 3 and 4: MD5 of the padding and
 * the first /ID string, encrypted with the key and then 19 times with the
 * key XOR 1 to 19. */
static int opens_revision_3(fz_context *ctx, pdf_document *doc, const unsigned char *key, size_t n,
	const unsigned char *u)
{
	pdf_obj *id = pdf_array_get(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(ID)), 0);
	unsigned char out[16], round_key[16];
	fz_arc4 arc4;
	fz_md5 md5;
	size_t i;
	int x;

	fz_md5_init(&md5);
	fz_md5_update(&md5, padding, sizeof padding);
	fz_md5_update(&md5, (const unsigned char *)pdf_to_str_buf(ctx, id), pdf_to_str_len(ctx, id));
	fz_md5_final(&md5, out);
	fz_arc4_init(&arc4, key, n);
	fz_arc4_encrypt(&arc4, out, out, sizeof out);
	for (x = 1; x <= 19; x++)
	{
		for (i = 0; i < n; i++)
			round_key[i] = key[i] ^ (unsigned char)x;
		fz_arc4_init(&arc4, round_key, n);
		fz_arc4_encrypt(&arc4, out, out, sizeof out);
	}
	return !memcmp(out, u, sizeof out);
}

/* /Perms decrypted with the key (AES-256, one block) holds "adb" at 9. */
static int opens_revision_6(const unsigned char *key, const unsigned char *perms)
{
	unsigned char iv[16] = { 0 }, out[16];
	fz_aes aes;

	if (fz_aes_setkey_dec(&aes, key, 256) != 0)
		return 0;
	fz_aes_crypt_cbc(&aes, FZ_AES_DECRYPT, sizeof out, iv, perms, out);
	return !memcmp(out + 9, "adb", 3);
}

/* The /Perms string, which MuPDF does not keep, when it has its 16 bytes. */
static const unsigned char *perms_string(fz_context *ctx, pdf_document *doc)
{
	pdf_obj *perms = pdf_dict_get(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Encrypt)), PDF_NAME(Perms));

	return pdf_is_string(ctx, perms) && pdf_to_str_len(ctx, perms) >= 16
		? (const unsigned char *)pdf_to_str_buf(ctx, perms)
		: NULL;
}

int qel_pdf_holds_key(fz_context *ctx, pdf_document *doc)
{
	pdf_crypt *crypt = doc->crypt;
	const unsigned char *key, *perms;
	size_t n;

	if (!crypt)
		return 1;
	key = pdf_crypt_key(ctx, crypt);
	n = (size_t)fz_clampi(pdf_crypt_length(ctx, crypt) / 8, 5, 16);
	switch (pdf_crypt_revision(ctx, crypt))
	{
	case 2: return opens_revision_2(key, n, pdf_crypt_user_password(ctx, crypt));
	case 3:
	case 4: return opens_revision_3(ctx, doc, key, n, pdf_crypt_user_password(ctx, crypt));
	case 5:
	case 6: perms = perms_string(ctx, doc); return perms && opens_revision_6(key, perms);
	default: return 0;
	}
}

/* The byte counts are those of MuPDF's own copies. */
int qel_pdf_same_encryption(fz_context *ctx, pdf_document *a, pdf_document *b)
{
	pdf_crypt *ca = a->crypt, *cb = b->crypt;

	if (!ca || !cb)
		return !ca && !cb;
	return pdf_crypt_revision(ctx, ca) == pdf_crypt_revision(ctx, cb) &&
		pdf_crypt_version(ctx, ca) == pdf_crypt_version(ctx, cb) &&
		pdf_crypt_length(ctx, ca) == pdf_crypt_length(ctx, cb) &&
		!strcmp(pdf_crypt_method(ctx, ca), pdf_crypt_method(ctx, cb)) &&
		pdf_crypt_encrypt_metadata(ctx, ca) == pdf_crypt_encrypt_metadata(ctx, cb) &&
		pdf_crypt_permissions(ctx, ca) == pdf_crypt_permissions(ctx, cb) &&
		!memcmp(pdf_crypt_owner_password(ctx, ca), pdf_crypt_owner_password(ctx, cb), 48) &&
		!memcmp(pdf_crypt_user_password(ctx, ca), pdf_crypt_user_password(ctx, cb), 48) &&
		!memcmp(pdf_crypt_owner_encryption(ctx, ca), pdf_crypt_owner_encryption(ctx, cb), 32) &&
		!memcmp(pdf_crypt_user_encryption(ctx, ca), pdf_crypt_user_encryption(ctx, cb), 32) &&
		!pdf_objcmp_resolve(ctx, pdf_array_get(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, a), PDF_NAME(ID)), 0),
			pdf_array_get(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, b), PDF_NAME(ID)), 0));
}

/* MuPDF keeps the file key in a buffer of 32 bytes and computes each
 * object's key from it as it reads the object. */
void qel_pdf_hand_key(fz_context *ctx, pdf_document *doc, pdf_document *saved)
{
	if (!doc->crypt || !saved->crypt || pdf_was_repaired(ctx, saved))
		return;
	if (!qel_pdf_same_encryption(ctx, doc, saved) || !qel_pdf_holds_key(ctx, doc))
		return;
	memcpy(pdf_crypt_key(ctx, saved->crypt), pdf_crypt_key(ctx, doc->crypt), 32);
}
