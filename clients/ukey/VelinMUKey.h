/* VelinMUKey: one WebSocket connection of a desktop program to the document
 * service, with synchronous and asynchronous requests and pushes. Requests
 * and replies are cJSON objects; the library and its callers link the same
 * cJSON shared library.
 *
 * A service on this host hears nothing, not even the handshake, unless the
 * kernel names its listener's owner as this user, root, or the account of the
 * setting (environment) QEL_DOCSERVICE_USER (default: our own service account
 * "qel-service"), for a service that runs as an account of its own.
 *
 * Settings (environment) for "wss" URLs: QEL_DOCSERVICE_CA_FILE, a PEM file
 * of the authorities that may certify the service (default: the system's);
 * QEL_DOCSERVICE_PINNED_CERT, a PEM certificate that the service must present
 * exactly (then the authorities are not asked). */
#ifndef QEL_VELINMUKEY_H
#define QEL_VELINMUKEY_H

#include <cjson/cJSON.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(QEL_BUILDING_VELINMUKEY)
#define VELINMUKEY_API __attribute__((visibility("default")))
#else
#define VELINMUKEY_API
#endif

typedef struct VelinMUKeyContext VelinMUKeyContext;

/* Gets every message that is not the reply of a synchronous request: pushes
 * (no "ctx"), error replies, and the replies of VelinMUKeyDoAsync with the
 * caller's "ctx" restored. Runs on the library's receive thread; the message
 * is freed when the callback returns. A synchronous request made from the
 * callback gets NULL at once (its reply could only come through this thread). */
typedef void (*VelinMUKeyCallback)(cJSON *message, void *user);

/* url: "ws://host:port/path" or "wss://...". NULL when the connection and the
 * WebSocket handshake did not succeed within 10 seconds. */
VELINMUKEY_API VelinMUKeyContext *VelinMUKeyConnect(const char *url, VelinMUKeyCallback callback, void *user);

/* Sends the request (it must have a string "req") and waits for its reply up
 * to timeout_ms. The request's "ctx" is replaced by the library's token and
 * keeps it; the reply comes back with the caller's "ctx" and belongs to the
 * caller (cJSON_Delete). NULL on time-out, closed connection or misuse. */
VELINMUKEY_API cJSON *VelinMUKeyDoSync(VelinMUKeyContext *handle, cJSON *request, int timeout_ms);

/* Sends the request; its reply reaches the callback. 1 sent, 0 not. */
VELINMUKEY_API int VelinMUKeyDoAsync(VelinMUKeyContext *handle, cJSON *request);

/* Closes the connection and frees the handle: 1; 0 for NULL, and from the
 * callback (the handle stays). */
VELINMUKEY_API int VelinMUKeyClose(VelinMUKeyContext *handle);

/* 1 while connected and not closed by either side. */
VELINMUKEY_API int IsVelinMUKeyOk(VelinMUKeyContext *handle);

#ifdef __cplusplus
}
#endif

#endif
