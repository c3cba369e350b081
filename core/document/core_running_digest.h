/* SM3 with the SM2 Z value of a key over the bytes a file output writes from
 * the start of its file, made on a thread of its own while they are written,
 * so that a signature over the file's ranges needs no second pass over what
 * was written. Bytes written again later (the save fills in what it left
 * blank) or cut off are taken back: the digest goes on from the last state
 * before them, reading the rest from the file. */
#ifndef QEL_CORE_RUNNING_DIGEST_H
#define QEL_CORE_RUNNING_DIGEST_H

#include "core/include/signer_params.h"
#include "sm3/sm3.h"

#include <mupdf/fitz.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct core_running_digest core_running_digest;

/* For the key 0x04 || X || Y with the default user identifier. Throws. */
core_running_digest *core_running_digest_new(fz_context *ctx, const unsigned char key[SM2_PUBLIC_KEY_LENGTH]);

/* The key it was made for. */
const unsigned char *core_running_digest_key(const core_running_digest *digest);

/* n bytes written to the file at offset; bytes that do not continue the
 * hashed ones are left to be read from the file at the end. */
void core_running_digest_wrote(core_running_digest *digest, int64_t offset, const void *data, size_t n);

/* The file was cut at length. */
void core_running_digest_cut(core_running_digest *digest, int64_t length);

/* The file written, which the digest reads what it did not hash from. */
void core_running_digest_read_from(core_running_digest *digest, int fd);

/* The digest of the file over [0, first_length) and [second, second +
 * second_length), second >= first_length; hashes what it did not hash while
 * the bytes were written. Ends the hashing. Throws. */
void core_running_digest_finish(fz_context *ctx, core_running_digest *digest, int64_t first_length, int64_t second,
	int64_t second_length, unsigned char out[SM3_DIGEST_LENGTH]);

void core_running_digest_drop(fz_context *ctx, core_running_digest *digest);

#ifdef __cplusplus
}
#endif

#endif
