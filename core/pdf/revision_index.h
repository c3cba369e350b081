/* What a PDF's saved revisions are made of, read once per opened document:
 * each cross-reference section with its place in the file, which sections
 * define each object, and (on demand) which definitions refer to each
 * object. Sections are counted among the saved ones from the newest (0),
 * whatever in-memory sections MuPDF holds before them, so that the index
 * stays right while the document is edited. A repaired document has lost
 * its sections: nothing here may be used once pdf_was_repaired says so. */
#ifndef QEL_REVISION_INDEX_H
#define QEL_REVISION_INDEX_H

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

typedef struct
{
	int64_t offset; /* of the section's cross-reference table or stream */
	/* Where the revision that the section closes ends: just after its
	 * "%%EOF" (end_min) and after the line end that may follow (end_max);
	 * both -1 when no "startxref <offset> %%EOF" follows the section. */
	int64_t end_min, end_max;
} revision_section;

typedef struct
{
	int referrer; /* object number, 0 for the section's trailer */
	int section;  /* the section whose definition of referrer refers */
} revision_ref;

typedef struct revision_index
{
	int section_count;
	revision_section *sections;
	/* 1 when the sections follow one another in the file as a chain of
	 * updates should, from the newest back to section k (k excluded):
	 * each newer one after the end of the one before, the newest ending the
	 * file (but for white space). */
	unsigned char *tiled_above;
	int object_count;
	/* Per object number num, defs[def_start[num] .. def_start[num + 1])
	 * are the sections that define it, newest first; def_type says how
	 * ('n', 'o', 'f', or 'x' for a definition that cannot be read). */
	int *def_start;
	int *defs;
	char *def_type;
	/* Built by revision_index_read_references. */
	int references_read;
	/* The newest section whose definition of an object is the object's
	 * newest and cannot be read (readers repair the file), or -1. */
	int repair_section;
	int *ref_start;
	revision_ref *refs;
} revision_index;

/* The sections and definitions of the document's saved revisions. Throws. */
revision_index *revision_index_new(fz_context *ctx, pdf_document *doc);
void revision_index_drop(fz_context *ctx, revision_index *index);

/* Loads every definition once: notes what each refers to, and whether a
 * reader of the newest revision would have to repair the file. Throws
 * only for want of memory. */
void revision_index_read_references(fz_context *ctx, pdf_document *doc, revision_index *index);

/* The section whose definition of num stands at the state after section
 * state (the newest at or before it in time: the first index >= state), or
 * -1; *type gets its kind ('f' free, 'x' unreadable). */
int revision_definition(const revision_index *index, int num, int state, char *type);

/* The section that brought num into use for the last time: the oldest of
 * its definitions since it was last free; -1 when not in use now. */
int revision_introduced(const revision_index *index, int num);

/* 1 when num is an object in use at that state. */
int revision_in_use(const revision_index *index, int num, int state);

/* Object num as it stood at that state; null when not in use. Throws. */
pdf_obj *revision_load(fz_context *ctx, pdf_document *doc, const revision_index *index, int num, int state);

/* A reference resolved as the document stood at that state. Throws. */
pdf_obj *revision_resolve(fz_context *ctx, pdf_document *doc, const revision_index *index, pdf_obj *obj, int state);

/* The raw stream bytes of num at that state, or null when num is no stream
 * there. Throws. */
fz_buffer *revision_raw_stream(fz_context *ctx, pdf_document *doc, const revision_index *index, int num, int state);

/* The trailer of a section (borrowed). */
pdf_obj *revision_trailer(pdf_document *doc, int section);

/* The objects that refer to num at a state: the trailer (0) and each object
 * whose definition standing at that state holds a reference to num. Needs
 * the references read. */
typedef struct
{
	const revision_index *index;
	int num, state, at;
} revision_referrers;

revision_referrers revision_referrers_of(const revision_index *index, int num, int state);

/* The next referrer, or -1 when there are no more. */
int revision_next_referrer(revision_referrers *it);

/* The saved section whose revision ends at end (end_min <= end <= end_max),
 * or -1. */
int revision_ending_at(const revision_index *index, int64_t end);

#endif
