/* What a stored GM/T 0031 seal signature says it signed, read without keys:
 * the digest in its TBS_Sign (dataHash, after the version, the seal and the
 * time), in both the 2012 and the 2014 form. */
#ifndef QEL_SEAL_VALUE_H
#define QEL_SEAL_VALUE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 with the 32-byte digest the seal signature in value signed; 0 when the
 * value is no seal signature (another format, or not DER). */
int seal_value_digest(const unsigned char *value, size_t length, unsigned char digest[32]);

#ifdef __cplusplus
}
#endif

#endif
