/* The bytes a PDF signature dictionary signs, as its /ByteRange gives them. */
#ifndef QEL_SIGNATURE_RANGES_H
#define QEL_SIGNATURE_RANGES_H

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

/* The signed ranges when the /ByteRange is exactly [0 a b c], the gap a..b
 * holds exactly this dictionary's /Contents and b + c ends a revision
 * ("%%EOF" and at most one line end); 0 for anything else, which would let
 * signed bytes be moved around the signature. Throws when the file cannot
 * be read. */
int signature_byte_ranges(fz_context *ctx, pdf_document *doc, pdf_obj *value, fz_range ranges[2]);

/* Where the signed bytes end: b + c of the ranges. */
static inline int64_t signature_ranges_end(const fz_range ranges[2])
{
	return ranges[1].offset + ranges[1].length;
}

#endif
