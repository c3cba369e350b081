/* SM3 (GM/T 0004) with an optional SM2 Z-value prefix (GM/T 0003.2).
 * Incremental: sm3_init or sm3_init_z, sm3_update any number of times, sm3_final. */
#ifndef QEL_SM3_H
#define QEL_SM3_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum
{
	SM3_DIGEST_LENGTH = 32,
	SM3_BLOCK_LENGTH = 64,
	SM2_COORDINATE_LENGTH = 32
};

/* Longest identifier whose bit length still fits ENTL's 16 bits. */
enum
{
	SM2_MAX_IDENTIFIER_LENGTH = 8191
};

/* The SM2 user identifier every signature of this system uses unless told otherwise. */
#define SM2_DEFAULT_IDENTIFIER "1234567812345678"
#define SM2_DEFAULT_IDENTIFIER_LENGTH (sizeof SM2_DEFAULT_IDENTIFIER - 1)

/* a, b, xG and yG of the SM2 recommended curve, 32 bytes each, big-endian,
 * in the order they enter Z. */
extern const unsigned char sm2_curve_parameters[4 * SM2_COORDINATE_LENGTH];

typedef struct sm3_ctx
{
	uint32_t state[8];
	uint32_t blocks[2]; /* compressed 64-byte blocks, low word first */
	unsigned char buffer[SM3_BLOCK_LENGTH];
	int buffered;
} sm3_ctx;

void sm3_init(sm3_ctx *ctx);

/* Starts a digest preceded by Z(identifier, key). A null identifier with a
 * key means the default identifier; no identifier and no key is plain SM3.
 * Returns 0, touching nothing, for the combinations that name no Z. */
int sm3_init_z(sm3_ctx *ctx, const char *identifier, const unsigned char *xa, const unsigned char *ya);

void sm3_update(sm3_ctx *ctx, const void *data, size_t length);
void sm3_final(sm3_ctx *ctx, unsigned char digest[SM3_DIGEST_LENGTH]);

/* Z = SM3(ENTL || ID || a || b || xG || yG || xA || yA); null identifier = default.
 * Returns 0, writing nothing, for an identifier longer than the maximum. */
int sm2_compute_z(unsigned char z[SM3_DIGEST_LENGTH], const char *identifier, const unsigned char *xa,
	const unsigned char *ya);

#ifdef __cplusplus
}
#endif

#endif
