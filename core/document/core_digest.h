/* SM3 of a MuPDF stream, plain or after the SM2 Z value of a key: the
 * digest every PDF and OFD signature of the core signs or checks. */
#ifndef QEL_CORE_DIGEST_H
#define QEL_CORE_DIGEST_H

#include <mupdf/fitz.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Hashes everything the stream gives, after Z of key (0x04 || X || Y, with
 * the default user identifier) when key is given. The number of bytes
 * hashed. Throws as the stream does. */
size_t core_sm3_stream(fz_context *ctx, fz_stream *in, const unsigned char *key, unsigned char digest[32]);

#ifdef __cplusplus
}
#endif

#endif
