/* The SM2 Z value (GM/T 0003.2 signature preprocessing) and digests that start with it. */
#include "sm3.h"

#include <string.h>

/* clang-format off */
const unsigned char sm2_curve_parameters[4 * SM2_COORDINATE_LENGTH] = {
	0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
	0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFC,
	0x28, 0xE9, 0xFA, 0x9E, 0x9D, 0x9F, 0x5E, 0x34, 0x4D, 0x5A, 0x9E, 0x4B, 0xCF, 0x65, 0x09, 0xA7,
	0xF3, 0x97, 0x89, 0xF5, 0x15, 0xAB, 0x8F, 0x92, 0xDD, 0xBC, 0xBD, 0x41, 0x4D, 0x94, 0x0E, 0x93,
	0x32, 0xC4, 0xAE, 0x2C, 0x1F, 0x19, 0x81, 0x19, 0x5F, 0x99, 0x04, 0x46, 0x6A, 0x39, 0xC9, 0x94,
	0x8F, 0xE3, 0x0B, 0xBF, 0xF2, 0x66, 0x0B, 0xE1, 0x71, 0x5A, 0x45, 0x89, 0x33, 0x4C, 0x74, 0xC7,
	0xBC, 0x37, 0x36, 0xA2, 0xF4, 0xF6, 0x77, 0x9C, 0x59, 0xBD, 0xCE, 0xE3, 0x6B, 0x69, 0x21, 0x53,
	0xD0, 0xA9, 0x87, 0x7C, 0xC6, 0x2A, 0x47, 0x40, 0x02, 0xDF, 0x32, 0xE5, 0x21, 0x39, 0xF0, 0xA0,
};
/* clang-format on */

/* The default identifier's Z input is 210 bytes; its first 128 (ENTL, ID, a,
 * b, xG and 14 bytes of yG) never change, and neither does the SM3 state
 * after them. */
enum
{
	/* 128 is exactly two 64-byte SM3 blocks, so the saved state needs no buffered bytes. The
	   remaining 82 of the 210 input bytes are 18 bytes of yG, 32 of xA and 32 of yA. The prefix is
	   2 (ENTL) + 16 (ID) + 96 (a, b, xG) + 14 = 128. */
	DEFAULT_Z_PREFIX = 128,
	YG_TAIL = 18
};
/* clang-format off */
static const uint32_t default_z_state[8] = {
	0xADADEDB5, 0x0446043F, 0x08A87ACE, 0xE86D2243,
	0x8E232383, 0xBFC81FE2, 0xCF9117C8, 0x4707011D,
};
/* clang-format on */

static void default_identifier_z(unsigned char z[SM3_DIGEST_LENGTH], const unsigned char *xa, const unsigned char *ya)
{
	sm3_ctx ctx;

	/* The context is built by hand instead of with sm3_init, as if the 128-byte prefix had just
	   been compressed. */
	memcpy(ctx.state, default_z_state, sizeof ctx.state);
	/* The block count must say 2 so that sm3_final encodes the full 210-byte length (1680 bits),
	   not just the 82 bytes fed here. */
	ctx.blocks[0] = DEFAULT_Z_PREFIX / SM3_BLOCK_LENGTH;
	ctx.blocks[1] = 0;
	ctx.buffered = 0;
	/* The table ends with yG, so its last 18 bytes are the part of yG that the prefix did not
	   cover. */
	sm3_update(&ctx, sm2_curve_parameters + sizeof sm2_curve_parameters - YG_TAIL, YG_TAIL);
	sm3_update(&ctx, xa, SM2_COORDINATE_LENGTH);
	sm3_update(&ctx, ya, SM2_COORDINATE_LENGTH);
	sm3_final(&ctx, z);
}

int sm2_compute_z(unsigned char z[SM3_DIGEST_LENGTH], const char *identifier, const unsigned char *xa,
	const unsigned char *ya)
{
	sm3_ctx ctx;
	size_t length;
	unsigned char entl[2];

	if (!xa || !ya)
		return 0;
	/* A null identifier and the exact default string both take the precomputed path and skip
	   hashing the fixed 128 bytes again. */
	if (!identifier || strcmp(identifier, SM2_DEFAULT_IDENTIFIER) == 0)
	{
		default_identifier_z(z, xa, ya);
		return 1;
	}
	/* An empty identifier is accepted here: ENTL becomes 0 and no ID bytes are hashed. */
	length = strlen(identifier);
	if (length > SM2_MAX_IDENTIFIER_LENGTH)
		return 0;
	/* ENTL is the identifier's bit length in 16 big-endian bits. For example, 16 bytes gives 128
	   bits, so entl = 0x00, 0x80. The limit of 8191 gives 65528 bits, which still fits. */
	entl[0] = (unsigned char)((length * 8) >> 8);
	entl[1] = (unsigned char)(length * 8);

	sm3_init(&ctx);
	sm3_update(&ctx, entl, sizeof entl);
	sm3_update(&ctx, identifier, length);
	sm3_update(&ctx, sm2_curve_parameters, sizeof sm2_curve_parameters);
	sm3_update(&ctx, xa, SM2_COORDINATE_LENGTH);
	sm3_update(&ctx, ya, SM2_COORDINATE_LENGTH);
	sm3_final(&ctx, z);
	return 1;
}

int sm3_init_z(sm3_ctx *ctx, const char *identifier, const unsigned char *xa, const unsigned char *ya)
{
	unsigned char z[SM3_DIGEST_LENGTH];

	/* No identifier and no key at all means plain SM3 with no Z prefix. */
	if (!identifier && !xa && !ya)
	{
		sm3_init(ctx);
		return 1;
	}
	/* An identifier without a key, or only one coordinate, fails before ctx is written. */
	if (!xa || !ya)
		return 0;
	if (!sm2_compute_z(z, identifier, xa, ya))
		return 0;
	sm3_init(ctx);
	/* The 32-byte Z stays buffered until later updates fill the first block. */
	sm3_update(ctx, z, sizeof z);
	return 1;
}
