/* Verifying an OFD signature: the check values of the parts its
 * Signature.xml lists, then its value over the plain SM3 of the stored
 * Signature.xml through the caller's signer_params (slots 4 and 3). */
#ifndef QEL_OFD_VERIFY_H
#define QEL_OFD_VERIFY_H

#include "ofd_signatures.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The signature whose ID the text gives (ofd_signature_with_id), or null;
 * names are not accepted. */
ofd_signature *ofd_find_signature(ofd_document *doc, const char *id_text);

/* 1 when every reference (none included) names an entry whose SM3 in
 * Base64 equals its CheckValue; 0 at the first that does not. */
int ofd_check_references(fz_context *ctx, ofd_document *doc, const ofd_signature *sig);

/* 0 when the check was carried out, the outcome in out: changed 0 once the
 * references cover the document and every one matches, digest_result 0
 * once slot 3 accepts the value (checked only when changed is 0 and slot 4
 * gave a key of 65 bytes starting with 0x04). -1 when it could not be:
 * unknown ID, a signature made since opening, no stored value, or slot 4
 * missing or answering 0. Throws when memory runs out. */
int ofd_verify_signature(fz_context *ctx, ofd_document *doc, const signer_params *params, const char *id_text,
	verify_result *out);

#ifdef __cplusplus
}
#endif

#endif
