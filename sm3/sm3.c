/* SM3 (GM/T 0004). The compression function is unrolled in full and reads
 * whole blocks straight from the caller's buffer. */
#include "sm3.h"

#include <string.h>

/* Every use in this file rotates by a constant between 7 and 23, so neither shift reaches 32. */
#define ROTL(x, n) (((x) << (n)) | ((x) >> (32 - (n))))
#define P0(x) ((x) ^ ROTL((x), 9) ^ ROTL((x), 17))
#define P1(x) ((x) ^ ROTL((x), 15) ^ ROTL((x), 23))
/* The 0 variants serve rounds 0 to 15 and the 1 variants serve rounds 16 to 63. FF1 is the bitwise
   majority of x, y and z. GG1 picks y where x is 1 and z where x is 0, and does it with fewer
   operations. */
#define FF0(x, y, z) ((x) ^ (y) ^ (z))
#define FF1(x, y, z) (((x) & (y)) | (((x) | (y)) & (z)))
#define GG0(x, y, z) ((x) ^ (y) ^ (z))
#define GG1(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))

/* clang-format off */
static const uint32_t sm3_initial_state[8] = {
	0x7380166f, 0x4914b2b9, 0x172442d7, 0xda8a0600,
	0xa96f30bc, 0x163138aa, 0xe38dee4d, 0xb0fb0e4e,
};
/* clang-format on */

static inline uint32_t load_be32(const unsigned char *p)
{
	/* memcpy lets the load read from any alignment, which matters because sm3_compress reads whole
	   blocks straight from the caller's buffer. */
	uint32_t v;
	memcpy(&v, p, 4);
	return __builtin_bswap32(v);
}

static inline void store_be32(unsigned char *p, uint32_t v)
{
	v = __builtin_bswap32(v);
	memcpy(p, &v, 4);
}

/* One round; the caller renames the registers instead of moving them.
 * k is T(j) rotated left by j mod 32; wj and wj' are W(j) and W(j) ^ W(j+4). */
#define ROUND(FF, GG, A, B, C, D, E, F, G, H, k, wj, wj_prime)                                                         \
	do                                                                                                                 \
	{                                                                                                                  \
		uint32_t a12 = ROTL(A, 12);                                                                                    \
		uint32_t ss1 = ROTL(a12 + (E + (k)), 7);                                                                       \
		uint32_t tt1 = (FF(A, B, C) + (D + (wj_prime))) + (ss1 ^ a12);                                                 \
		uint32_t tt2 = (GG(E, F, G) + (H + (wj))) + ss1;                                                               \
		B = ROTL(B, 9);                                                                                                \
		F = ROTL(F, 19);                                                                                               \
		D = tt1;                                                                                                       \
		H = P0(tt2);                                                                                                   \
	} while (0)
/* Each ROUND writes the new A into the D slot and the new E into the H slot, and rotates B and F
   in place. The next call therefore passes the registers shifted by one (d, a, b, c, h, e, f, g).
   After four calls the names line up again, and since 64 rounds is a multiple of four, a to h end
   in their own slots. */
#define ROUND0(A, B, C, D, E, F, G, H, k, wj, wj_prime) ROUND(FF0, GG0, A, B, C, D, E, F, G, H, k, wj, wj_prime)
#define ROUND1(A, B, C, D, E, F, G, H, k, wj, wj_prime) ROUND(FF1, GG1, A, B, C, D, E, F, G, H, k, wj, wj_prime)

/* W(i) from W(i-16), W(i-9), W(i-3), W(i-13) and W(i-6); the message words
 * live in sixteen variables, each overwritten once it is no longer needed. */
#define EXPAND(w16, w9, w3, w13, w6) (P1((w16) ^ (w9) ^ ROTL((w3), 15)) ^ ROTL((w13), 7) ^ (w6))

/* The block must hold 64 readable bytes; it may have any alignment. */
static void sm3_compress(uint32_t state[8], const unsigned char *block)
{
	uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
	uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
	uint32_t w0 = load_be32(block), w1 = load_be32(block + 4), w2 = load_be32(block + 8), w3 = load_be32(block + 12);
	uint32_t w4 = load_be32(block + 16), w5 = load_be32(block + 20), w6 = load_be32(block + 24),
			 w7 = load_be32(block + 28);
	uint32_t w8 = load_be32(block + 32), w9 = load_be32(block + 36), w10 = load_be32(block + 40),
			 w11 = load_be32(block + 44);
	uint32_t w12 = load_be32(block + 48), w13 = load_be32(block + 52), w14 = load_be32(block + 56),
			 w15 = load_be32(block + 60);

	/* Rounds 0 to 11 only need W0 to W15, because W(j + 4) is at most W15 there. From round 12 on,
	   W(j + 4) has to be expanded first. */
	ROUND0(a, b, c, d, e, f, g, h, 0x79cc4519, w0, w0 ^ w4);
	ROUND0(d, a, b, c, h, e, f, g, 0xf3988a32, w1, w1 ^ w5);
	ROUND0(c, d, a, b, g, h, e, f, 0xe7311465, w2, w2 ^ w6);
	ROUND0(b, c, d, a, f, g, h, e, 0xce6228cb, w3, w3 ^ w7);
	ROUND0(a, b, c, d, e, f, g, h, 0x9cc45197, w4, w4 ^ w8);
	ROUND0(d, a, b, c, h, e, f, g, 0x3988a32f, w5, w5 ^ w9);
	ROUND0(c, d, a, b, g, h, e, f, 0x7311465e, w6, w6 ^ w10);
	ROUND0(b, c, d, a, f, g, h, e, 0xe6228cbc, w7, w7 ^ w11);
	ROUND0(a, b, c, d, e, f, g, h, 0xcc451979, w8, w8 ^ w12);
	ROUND0(d, a, b, c, h, e, f, g, 0x988a32f3, w9, w9 ^ w13);
	ROUND0(c, d, a, b, g, h, e, f, 0x311465e7, w10, w10 ^ w14);
	ROUND0(b, c, d, a, f, g, h, e, 0x6228cbce, w11, w11 ^ w15);
	/* At i = 16 the inputs are W0, W7, W13, W3 and W10, and W0 is no longer read after round 0.
	   From here on, slot wk holds W(k + 16m). */
	w0 = EXPAND(w0, w7, w13, w3, w10);
	ROUND0(a, b, c, d, e, f, g, h, 0xc451979c, w12, w12 ^ w0);
	w1 = EXPAND(w1, w8, w14, w4, w11);
	ROUND0(d, a, b, c, h, e, f, g, 0x88a32f39, w13, w13 ^ w1);
	w2 = EXPAND(w2, w9, w15, w5, w12);
	ROUND0(c, d, a, b, g, h, e, f, 0x11465e73, w14, w14 ^ w2);
	w3 = EXPAND(w3, w10, w0, w6, w13);
	ROUND0(b, c, d, a, f, g, h, e, 0x228cbce6, w15, w15 ^ w3);
	w4 = EXPAND(w4, w11, w1, w7, w14);
	/* Round 16 is the first ROUND1. It uses w0 (now W16) and w4, which was just overwritten with
	   W20. */
	ROUND1(a, b, c, d, e, f, g, h, 0x9d8a7a87, w0, w0 ^ w4);
	w5 = EXPAND(w5, w12, w2, w8, w15);
	ROUND1(d, a, b, c, h, e, f, g, 0x3b14f50f, w1, w1 ^ w5);
	w6 = EXPAND(w6, w13, w3, w9, w0);
	ROUND1(c, d, a, b, g, h, e, f, 0x7629ea1e, w2, w2 ^ w6);
	w7 = EXPAND(w7, w14, w4, w10, w1);
	ROUND1(b, c, d, a, f, g, h, e, 0xec53d43c, w3, w3 ^ w7);
	w8 = EXPAND(w8, w15, w5, w11, w2);
	ROUND1(a, b, c, d, e, f, g, h, 0xd8a7a879, w4, w4 ^ w8);
	w9 = EXPAND(w9, w0, w6, w12, w3);
	ROUND1(d, a, b, c, h, e, f, g, 0xb14f50f3, w5, w5 ^ w9);
	w10 = EXPAND(w10, w1, w7, w13, w4);
	ROUND1(c, d, a, b, g, h, e, f, 0x629ea1e7, w6, w6 ^ w10);
	w11 = EXPAND(w11, w2, w8, w14, w5);
	ROUND1(b, c, d, a, f, g, h, e, 0xc53d43ce, w7, w7 ^ w11);
	w12 = EXPAND(w12, w3, w9, w15, w6);
	ROUND1(a, b, c, d, e, f, g, h, 0x8a7a879d, w8, w8 ^ w12);
	w13 = EXPAND(w13, w4, w10, w0, w7);
	ROUND1(d, a, b, c, h, e, f, g, 0x14f50f3b, w9, w9 ^ w13);
	w14 = EXPAND(w14, w5, w11, w1, w8);
	ROUND1(c, d, a, b, g, h, e, f, 0x29ea1e76, w10, w10 ^ w14);
	w15 = EXPAND(w15, w6, w12, w2, w9);
	ROUND1(b, c, d, a, f, g, h, e, 0x53d43cec, w11, w11 ^ w15);
	w0 = EXPAND(w0, w7, w13, w3, w10);
	ROUND1(a, b, c, d, e, f, g, h, 0xa7a879d8, w12, w12 ^ w0);
	w1 = EXPAND(w1, w8, w14, w4, w11);
	ROUND1(d, a, b, c, h, e, f, g, 0x4f50f3b1, w13, w13 ^ w1);
	w2 = EXPAND(w2, w9, w15, w5, w12);
	ROUND1(c, d, a, b, g, h, e, f, 0x9ea1e762, w14, w14 ^ w2);
	w3 = EXPAND(w3, w10, w0, w6, w13);
	ROUND1(b, c, d, a, f, g, h, e, 0x3d43cec5, w15, w15 ^ w3);
	w4 = EXPAND(w4, w11, w1, w7, w14);
	ROUND1(a, b, c, d, e, f, g, h, 0x7a879d8a, w0, w0 ^ w4);
	w5 = EXPAND(w5, w12, w2, w8, w15);
	ROUND1(d, a, b, c, h, e, f, g, 0xf50f3b14, w1, w1 ^ w5);
	w6 = EXPAND(w6, w13, w3, w9, w0);
	ROUND1(c, d, a, b, g, h, e, f, 0xea1e7629, w2, w2 ^ w6);
	w7 = EXPAND(w7, w14, w4, w10, w1);
	ROUND1(b, c, d, a, f, g, h, e, 0xd43cec53, w3, w3 ^ w7);
	w8 = EXPAND(w8, w15, w5, w11, w2);
	ROUND1(a, b, c, d, e, f, g, h, 0xa879d8a7, w4, w4 ^ w8);
	w9 = EXPAND(w9, w0, w6, w12, w3);
	ROUND1(d, a, b, c, h, e, f, g, 0x50f3b14f, w5, w5 ^ w9);
	w10 = EXPAND(w10, w1, w7, w13, w4);
	ROUND1(c, d, a, b, g, h, e, f, 0xa1e7629e, w6, w6 ^ w10);
	w11 = EXPAND(w11, w2, w8, w14, w5);
	ROUND1(b, c, d, a, f, g, h, e, 0x43cec53d, w7, w7 ^ w11);
	w12 = EXPAND(w12, w3, w9, w15, w6);
	ROUND1(a, b, c, d, e, f, g, h, 0x879d8a7a, w8, w8 ^ w12);
	w13 = EXPAND(w13, w4, w10, w0, w7);
	ROUND1(d, a, b, c, h, e, f, g, 0x0f3b14f5, w9, w9 ^ w13);
	w14 = EXPAND(w14, w5, w11, w1, w8);
	ROUND1(c, d, a, b, g, h, e, f, 0x1e7629ea, w10, w10 ^ w14);
	w15 = EXPAND(w15, w6, w12, w2, w9);
	ROUND1(b, c, d, a, f, g, h, e, 0x3cec53d4, w11, w11 ^ w15);
	w0 = EXPAND(w0, w7, w13, w3, w10);
	ROUND1(a, b, c, d, e, f, g, h, 0x79d8a7a8, w12, w12 ^ w0);
	w1 = EXPAND(w1, w8, w14, w4, w11);
	ROUND1(d, a, b, c, h, e, f, g, 0xf3b14f50, w13, w13 ^ w1);
	w2 = EXPAND(w2, w9, w15, w5, w12);
	ROUND1(c, d, a, b, g, h, e, f, 0xe7629ea1, w14, w14 ^ w2);
	w3 = EXPAND(w3, w10, w0, w6, w13);
	ROUND1(b, c, d, a, f, g, h, e, 0xcec53d43, w15, w15 ^ w3);
	w4 = EXPAND(w4, w11, w1, w7, w14);
	/* This constant repeats round 16's, because T(j) is rotated by j mod 32 and 48 mod 32 = 16. */
	ROUND1(a, b, c, d, e, f, g, h, 0x9d8a7a87, w0, w0 ^ w4);
	w5 = EXPAND(w5, w12, w2, w8, w15);
	ROUND1(d, a, b, c, h, e, f, g, 0x3b14f50f, w1, w1 ^ w5);
	w6 = EXPAND(w6, w13, w3, w9, w0);
	ROUND1(c, d, a, b, g, h, e, f, 0x7629ea1e, w2, w2 ^ w6);
	w7 = EXPAND(w7, w14, w4, w10, w1);
	ROUND1(b, c, d, a, f, g, h, e, 0xec53d43c, w3, w3 ^ w7);
	w8 = EXPAND(w8, w15, w5, w11, w2);
	ROUND1(a, b, c, d, e, f, g, h, 0xd8a7a879, w4, w4 ^ w8);
	w9 = EXPAND(w9, w0, w6, w12, w3);
	ROUND1(d, a, b, c, h, e, f, g, 0xb14f50f3, w5, w5 ^ w9);
	w10 = EXPAND(w10, w1, w7, w13, w4);
	ROUND1(c, d, a, b, g, h, e, f, 0x629ea1e7, w6, w6 ^ w10);
	w11 = EXPAND(w11, w2, w8, w14, w5);
	ROUND1(b, c, d, a, f, g, h, e, 0xc53d43ce, w7, w7 ^ w11);
	w12 = EXPAND(w12, w3, w9, w15, w6);
	ROUND1(a, b, c, d, e, f, g, h, 0x8a7a879d, w8, w8 ^ w12);
	w13 = EXPAND(w13, w4, w10, w0, w7);
	ROUND1(d, a, b, c, h, e, f, g, 0x14f50f3b, w9, w9 ^ w13);
	w14 = EXPAND(w14, w5, w11, w1, w8);
	ROUND1(c, d, a, b, g, h, e, f, 0x29ea1e76, w10, w10 ^ w14);
	w15 = EXPAND(w15, w6, w12, w2, w9);
	ROUND1(b, c, d, a, f, g, h, e, 0x53d43cec, w11, w11 ^ w15);
	/* The last four expansions produce W64 to W67. These are only needed as W(j + 4) for rounds 60
	   to 63; for example, round 63 uses W63 ^ W67. */
	w0 = EXPAND(w0, w7, w13, w3, w10);
	ROUND1(a, b, c, d, e, f, g, h, 0xa7a879d8, w12, w12 ^ w0);
	w1 = EXPAND(w1, w8, w14, w4, w11);
	ROUND1(d, a, b, c, h, e, f, g, 0x4f50f3b1, w13, w13 ^ w1);
	w2 = EXPAND(w2, w9, w15, w5, w12);
	ROUND1(c, d, a, b, g, h, e, f, 0x9ea1e762, w14, w14 ^ w2);
	w3 = EXPAND(w3, w10, w0, w6, w13);
	ROUND1(b, c, d, a, f, g, h, e, 0x3d43cec5, w15, w15 ^ w3);

	/* SM3 feeds forward with XOR, not with addition. */
	state[0] ^= a;
	state[1] ^= b;
	state[2] ^= c;
	state[3] ^= d;
	state[4] ^= e;
	state[5] ^= f;
	state[6] ^= g;
	state[7] ^= h;
}

/* The 64-bit count of compressed blocks is kept as two 32-bit words: the low word wraps to 0 and
   carries into the high word. */
static void count_block(sm3_ctx *ctx)
{
	if (++ctx->blocks[0] == 0)
		ctx->blocks[1]++;
}

void sm3_init(sm3_ctx *ctx)
{
	memcpy(ctx->state, sm3_initial_state, sizeof ctx->state);
	ctx->blocks[0] = ctx->blocks[1] = 0;
	ctx->buffered = 0;
}

/* Bytes first top up a partly filled buffer. Whole blocks are then compressed straight from data,
   and the rest is buffered. Example: with 60 bytes buffered and 10 bytes arriving, 4 complete a
   block and 6 stay buffered. After each call, buffered is between 0 and 63. */
void sm3_update(sm3_ctx *ctx, const void *data, size_t length)
{
	const unsigned char *p = data;

	if (ctx->buffered > 0)
	{
		size_t room = SM3_BLOCK_LENGTH - (size_t)ctx->buffered;
		size_t take = length < room ? length : room;
		memcpy(ctx->buffer + ctx->buffered, p, take);
		ctx->buffered += (int)take;
		p += take;
		length -= take;
		/* Reaching here means all the input fit in the buffer, so length is now 0. */
		if (ctx->buffered < SM3_BLOCK_LENGTH)
			return;
		sm3_compress(ctx->state, ctx->buffer);
		count_block(ctx);
		ctx->buffered = 0;
	}
	while (length >= SM3_BLOCK_LENGTH)
	{
		sm3_compress(ctx->state, p);
		count_block(ctx);
		p += SM3_BLOCK_LENGTH;
		length -= SM3_BLOCK_LENGTH;
	}
	if (length > 0)
	{
		memcpy(ctx->buffer, p, length);
		ctx->buffered = (int)length;
	}
}

void sm3_final(sm3_ctx *ctx, unsigned char digest[SM3_DIGEST_LENGTH])
{
	uint64_t blocks = ((uint64_t)ctx->blocks[1] << 32) | ctx->blocks[0];
	/* The length is taken before padding, and the padding compressions below are not counted. */
	uint64_t bits = (blocks * SM3_BLOCK_LENGTH + (uint64_t)ctx->buffered) * 8;
	int n = ctx->buffered;
	int i;

	ctx->buffer[n++] = 0x80;
	/* The 0x80 byte plus the 8-byte length must fit in one block. For example, 55 buffered bytes
	   give n = 56, which fits. With 56 buffered bytes, n = 57 exceeds 56, so a block of zeros
	   follows. */
	if (n > SM3_BLOCK_LENGTH - 8)
	{
		memset(ctx->buffer + n, 0, (size_t)(SM3_BLOCK_LENGTH - n));
		sm3_compress(ctx->state, ctx->buffer);
		n = 0;
	}
	memset(ctx->buffer + n, 0, (size_t)(SM3_BLOCK_LENGTH - 8 - n));
	store_be32(ctx->buffer + 56, (uint32_t)(bits >> 32));
	store_be32(ctx->buffer + 60, (uint32_t)bits);
	sm3_compress(ctx->state, ctx->buffer);

	for (i = 0; i < 8; i++)
		store_be32(digest + 4 * i, ctx->state[i]);
	/* The context is wiped, so it must go through sm3_init or sm3_init_z again before reuse. */
	memset(ctx, 0, sizeof *ctx);
}
