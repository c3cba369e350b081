/* Signing an OFD document: a new signature's Signature.xml lists the check
 * values (Base64 of SM3) of the package parts and is signed over its plain
 * SM3 through the caller's signer_params. Nothing is written until the
 * package is saved. */
#ifndef QEL_OFD_SIGN_H
#define QEL_OFD_SIGN_H

#include "ofd_signatures.h"
#include "ofd_name_set.h"

#include <mxml.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

extern const char ofd_sign_method[]; /* "SM2SM3-QEL" */

/* Results of ofd_sign, those of the exported sign call. */
enum
{
	OFD_SIGN_DONE = 0,
	OFD_SIGN_REFUSED = -2,       /* name or ID in use, no such page, no ID left, or a signature forbids it */
	OFD_SIGN_SIGNER_FAILED = -3, /* other method, no key, no signature value */
	OFD_SIGN_BAD_SEAL = -4,      /* seal picture missing or not a PNG */
};

/* Why the document cannot be sealed, or 0: SIGNING_FORBIDDEN when a
 * signature of the package (not cleared) lists a body's Signatures.xml
 * among its references (the save of any new seal rewrites that file, which
 * would break the signature); SIGNING_INCOMPLETE when a part the document
 * declares for showing is missing (a file added later would show what was
 * never sealed, and validators that check only the references would not
 * see it). */
int ofd_signing_refused(fz_context *ctx, ofd_document *doc);

/* Signs the page at page_index with the seal picture at seal_path (PNG) in
 * rect (mm, x0 y0 x1 y1), clipped to clip (same form) when given, stamped
 * with the time now. The signature references every part of the package
 * but OFD.xml, the signature lists and the files of cleared signatures,
 * each by the name the package stores it under, and a copy of OFD.xml
 * that the save puts beside its Signature.xml. Calls slot 6, then slot 2 with the package path of the
 * new Signature.xml, which also replaces params->usage. A failed call
 * leaves the document as it was. Throws when memory runs out or a package
 * part cannot be read. */
int ofd_sign(fz_context *ctx, ofd_document *doc, const char *method, signer_params *params, int page_index,
	const char *name, const char *seal_path, const fz_rect *clip, fz_rect rect, time_t now);

/* The text Mini-XML writes for node (and what it holds), without wrapping,
 * in a new fz_malloc'd block; *length excludes the terminating NUL. */
char *ofd_serialize_xml(fz_context *ctx, mxml_node_t *node, size_t *length);

/* Mini-XML nodes that throw instead of returning null. */
mxml_node_t *ofd_new_element(fz_context *ctx, mxml_node_t *parent, const char *name);
void ofd_new_text(fz_context *ctx, mxml_node_t *parent, const char *text);

#ifdef __cplusplus
}
#endif

#endif
