/* The SM3 of package entries and the CheckValue texts signatures keep of
 * them: what signing records and what the verdict compares. */
#ifndef QEL_OFD_PART_DIGEST_H
#define QEL_OFD_PART_DIGEST_H

#include "ofd_document.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The CheckMethod of references made with SM3. */
extern const char ofd_sm3_oid[];

enum
{
	OFD_CHECK_VALUE_SIZE = 45, /* Base64 of a 32-byte digest and a NUL */
};

/* The SM3 of the package entry at path, read as a stream, after the Z
 * value of key (0x04 || X || Y) when given: 1, or 0 when the package has no
 * such entry or it is empty. Throws on read errors. */
int ofd_part_digest(fz_context *ctx, ofd_document *doc, const char *path, const unsigned char *key,
	unsigned char digest[32]);

/* The plain SM3 of the package's entry at index i, taken once while the
 * document is open: 1, or 0 when the entry is empty. Throws when its bytes
 * cannot be read as its directory record states them. */
int ofd_entry_sm3(fz_context *ctx, ofd_document *doc, int i, unsigned char digest[32]);

/* The plain SM3 of the entry at path, as ofd_part_digest finds it, taken
 * once while the document is open. */
int ofd_part_sm3(fz_context *ctx, ofd_document *doc, const char *path, unsigned char digest[32]);

/* The CheckValue text of a part's 32-byte SM3 digest: its Base64. */
void ofd_check_value(fz_context *ctx, const unsigned char digest[32], char value[OFD_CHECK_VALUE_SIZE]);

#ifdef __cplusplus
}
#endif

#endif
