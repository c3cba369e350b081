/* Avouch: asks the online seal registry whether a seal is on record and
 * valid, and lists and verifies the signatures of a PDF file from its raw
 * bytes. */
#ifndef QEL_AVOUCH_H
#define QEL_AVOUCH_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(QEL_BUILDING_AVOUCH)
#define AVOUCH_API __attribute__((visibility("default")))
#else
#define AVOUCH_API
#endif

/* "AVO_20210416" */
AVOUCH_API const char *AVO_Ver(void);

/* Asks the registry about the seal of an organisation. Returns -1 when no
 * token was obtained (*status -101 when the token request got no reply, left
 * as it was otherwise), else 0 with *status 200 for an answer, -102 when the
 * query got no reply and -404 when its answer was not usable. *found and
 * *valid are 1 when the registry knows the seal and holds it valid. A "msg"
 * of the answer is copied into msg in the ANSI charset, cut to msgSize - 1
 * bytes and terminated. */
AVOUCH_API int AVO_Do(const char *orgCode, const char *sealName, int *status, int *found, int *valid, char *msg,
                      int msgSize);

/* Lists the signature fields of a PDF as JSON {"list": [{"sealSN",
 * "sealName", "uscc", "verify", "signTime"}, ...]} and returns the number of
 * fields. The listing is copied, terminated, only when it fits in outSize
 * bytes; otherwise out stays as it was. */
AVOUCH_API int AVO_DoX(const char *pdf, int length, char *out, int outSize);

/* AVO_DoX over the file at a UTF-8 path; 0 when it is empty or unreadable. */
AVOUCH_API int AVO_DoFile(const char *path, char *out, int outSize);

#ifdef __cplusplus
}
#endif

#endif
