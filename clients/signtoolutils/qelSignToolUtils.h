/* qelSignToolUtils: one HTTP or HTTPS request per call, and SM3 digests with
 * or without the SM2 Z value of a public key. */
#ifndef QEL_SIGN_TOOL_UTILS_H
#define QEL_SIGN_TOOL_UTILS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(QEL_BUILDING_SIGN_TOOL_UTILS)
#define QEL_UTILS_API __attribute__((visibility("default")))
#else
#define QEL_UTILS_API
#endif

struct sm3_ctx;

/* url: "http://" or "https://", an optional "user:password@", host, optional
 * ":port", path and query. A non-empty body is POSTed, an empty or null one
 * makes a GET. The client certificate and key (PEM files) are presented only
 * when both are given. Waits at most 5000 ms. Returns the reply body of any
 * status up to its first zero byte, malloc'd for the caller to free, or null
 * when no complete reply with a body arrived. The server's certificate is
 * checked against the system's trust roots and those of QEL_HTTP_CA_FILE. */
QEL_UTILS_API char *qelHttpPost(const char *url, const char *body, const char *certPath, const char *keyPath);
QEL_UTILS_API char *qelHttpGet(const char *url, const char *certPath, const char *keyPath);

/* With a key, its length and an identifier: SM3 after the Z value of that
 * identifier and the 65-byte key (0x04 || X || Y); null for another length.
 * Without any of the three: plain SM3. */
QEL_UTILS_API struct sm3_ctx *qelSM3HashInit(const unsigned char *key, int keyLength, const char *userId);
QEL_UTILS_API int qelSM3HashUpdate(struct sm3_ctx *ctx, const unsigned char *data, size_t length);
/* *length: the room at out in, 32 out. Returns 0 and frees the context, or
 * -1 leaving the context as it was when length is null or below 32. */
QEL_UTILS_API int qelSM3HashFinal(struct sm3_ctx *ctx, unsigned char *out, int *length);

#ifdef __cplusplus
}
#endif

#endif
