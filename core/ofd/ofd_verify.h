/* Verifying an OFD signature: the verdict on what the document shows,
 * then its value over the plain SM3 of the stored Signature.xml through
 * the caller's signer_params (slots 4 and 3). */
#ifndef QEL_OFD_VERIFY_H
#define QEL_OFD_VERIFY_H

#include "ofd_signatures.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The signature whose ID the text gives (ofd_signature_with_id), or null;
 * names are not accepted. */
ofd_signature *ofd_find_signature(ofd_document *doc, const char *id_text);

/* 0 when the check was carried out, the outcome in out: changed 0 when
 * the verdict (ofd_verdict.h) finds the document unchanged, digest_result
 * 0 once slot 3 accepts the value (checked only when changed is 0 and slot
 * 4 gave a key of 65 bytes starting with 0x04). -1 when it could not be:
 * unknown ID, a signature made since opening, no stored value, references
 * made with a digest other than SM3, or slot 4 missing or answering 0.
 * Throws when memory runs out. */
int ofd_verify_signature(fz_context *ctx, ofd_document *doc, const signer_params *params, const char *id_text,
	verify_result *out);

#ifdef __cplusplus
}
#endif

#endif
