/*
 * SM3 of a stream read in 16 KiB chunks. With a key, Z is absorbed first from X at key+1 and Y
 * after it, skipping the leading byte.
 */
#include "core_digest.h"

#include "sm3/sm3.h"

enum
{
	READ_CHUNK = 16384
};

size_t core_sm3_stream(fz_context *ctx, fz_stream *in, const unsigned char *key, unsigned char digest[32])
{
	unsigned char chunk[READ_CHUNK];
	size_t total = 0, n;
	sm3_ctx sm3;

	if (key)
		sm3_init_z(&sm3, NULL, key + 1, key + 1 + SM2_COORDINATE_LENGTH);
	else
		sm3_init(&sm3);
	while ((n = fz_read(ctx, in, chunk, sizeof chunk)) > 0)
	{
		sm3_update(&sm3, chunk, n);
		total += n;
	}
	sm3_final(&sm3, digest);
	return total;
}
