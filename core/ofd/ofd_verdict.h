/* Whether an OFD document still shows what a signature signed: the one
 * verdict that verification, the signature list and the content state
 * report. The signature value is not looked at here (ofd_verify.h). */
#ifndef QEL_OFD_VERDICT_H
#define QEL_OFD_VERDICT_H

#include "ofd_signatures.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum ofd_verdict
{
	OFD_UNCHANGED = 0,
	OFD_CHANGED = 1,
	/* Not saved yet, or its references use a digest we do not make. */
	OFD_UNCHECKABLE = 2,
} ofd_verdict;

/* The verdict on sig of body. Unchanged only when every rule holds:
 * - the package reads one way: another ZIP reading of the file finds the
 *   same entries (ofd_zip_index.h), and each entry reads as its directory
 *   record states;
 * - every part of the structure reads alike by prefix and by namespace
 *   (ofd_xml_read_two_ways);
 * - no two resources of a body share an ID;
 * - each reference names one entry (no other answers to its name) whose
 *   SM3 in Base64 is its CheckValue, and there is at least one;
 * - the signature has its value, and a seal signature's value signed the
 *   Signature.xml stored (the digest it names is that file's);
 * - OFD.xml is one entry and sig's body is its first DocBody, the one
 *   other readers show;
 * - every part shown (ofd_shown_parts.h) of every body, which our reader
 *   draws, is referenced, unless the package has no such entry;
 * - no referenced part is a signature that the package no longer lists;
 * - every other signature listed whose Signature.xml sig does not
 *   reference stands: its references match, and a seal signature's value
 *   signed its Signature.xml and verifies under the certificate it holds;
 * - for a signature that keeps a copy of OFD.xml (ours), OFD.xml reads as
 *   the copy but for ofd:Signatures of its bodies, no two entries share a
 *   name, and every entry is referenced but OFD.xml, the signature lists
 *   and the files of the signatures listed that stand: their references
 *   match and their values signed their stored Signature.xml.
 * Anything else a later save changed is a change. Throws only when memory
 * runs out; a part that cannot be read is a change. */
ofd_verdict ofd_signature_verdict(fz_context *ctx, ofd_document *doc, const ofd_doc_body *body,
	const ofd_signature *sig);

/* ofd_list_signatures with each record's changed flag set from the
 * verdict (1 unless unchanged). Throws when memory runs out. */
int ofd_list_signatures_judged(fz_context *ctx, ofd_document *doc, sign_info *infos);

/* ofd_get_signature with the record's changed flag set from the verdict. */
int ofd_get_signature_judged(fz_context *ctx, ofd_document *doc, const char *text, sign_info *info);

/* 1 unless the signature the text finds (ofd_lookup_signature) is
 * unchanged. */
int ofd_signature_changed(fz_context *ctx, ofd_document *doc, const char *text);

#ifdef __cplusplus
}
#endif

#endif
