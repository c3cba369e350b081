/* What one saved revision of a PDF changes, against the state before it,
 * in the kinds of change a signature may permit. Every object the revision
 * defines anew is looked at, whatever its type or what else refers to it,
 * and judged by every place it holds before or after the revision: a change
 * no rule below names, for each of its places, is forbidden for every
 * earlier signature. An allowance covers only what nothing else shows.
 *
 * The rules, each naming what it allows:
 * - a new signature field listed in /Fields (and its widget in a page's
 *   /Annots) whose /V is a new signature dictionary signed exactly up to
 *   the end of this revision by a value that verifies over its ranges
 *   (REVISION_SIGNS; a document time stamp is REVISION_VALIDATION), and the
 *   same for a blank signature field signed now, whose appearance may change
 *   with it; in a revision that signs so: /SigFlags, fields marked read-only
 *   (/Ff), fonts added to /AcroForm /DR where nothing but the form refers to
 *   /DR and its font dictionary;
 * - an open field (not read-only, not a signed signature field, no
 *   annotation of another kind) given a new /V, its widgets' /AP and /AS
 *   with it, and objects only that field refers to, before and after,
 *   rewritten in place (REVISION_FILLS, the fields named);
 * - annotations other than widgets added to a page's /Annots
 *   (REVISION_ANNOTATES);
 * - the catalog's /DSS added or changed, and objects of it rewritten, where
 *   it stays validation data alone: a dictionary of /Certs, /OCSPs and
 *   /CRLs arrays of streams and /VRI entries of the same, nothing else
 *   referring to any of its objects; with it /Extensions
 *   (REVISION_VALIDATION);
 * - new objects nothing at the state before referred to, objects
 *   written again unchanged, and the trailer's /ID, /Size, /Prev and
 *   cross-reference stream keys. */
#ifndef QEL_REVISION_FACTS_H
#define QEL_REVISION_FACTS_H

#include "revision_index.h"

enum
{
	REVISION_FORBIDDEN = 1,
	REVISION_SIGNS = 2,
	REVISION_FILLS = 4,
	REVISION_ANNOTATES = 8,
	REVISION_VALIDATION = 16,
};

typedef struct
{
	int kinds; /* REVISION_* bits; 0 for a revision that changes nothing */
	int filled_count;
	char **filled; /* fully qualified names (UTF-8) of the fields filled */
} revision_facts;

/* The facts of saved section v (v + 1 < the section count) against the
 * state after section v + 1. Needs the index's references. A revision that
 * cannot be read is forbidden. Never throws. */
void revision_facts_read(fz_context *ctx, pdf_document *doc, const revision_index *index, int v, revision_facts *out);

void revision_facts_clear(fz_context *ctx, revision_facts *facts);

#endif
