/* Where objects stand in one saved state of a PDF (the document as it was
 * after a given section): its catalog, page tree and form, and what owns an
 * object there. Found by walking from the object up through the
 * definitions that refer to it, so that nothing walks the whole document. */
#ifndef QEL_REVISION_STATE_H
#define QEL_REVISION_STATE_H

#include "revision_index.h"

enum
{
	/* Owners of an object, besides a field's object number. */
	OWNER_NONE = 0,
	OWNER_SHARED = -1,
};

typedef struct
{
	fz_context *ctx;
	pdf_document *doc;
	const revision_index *index;
	int state; /* the saved section the document is read after */
	/* Object numbers of its structure, 0 for none or a direct object. */
	int root, pages, form, fields_array, resources, fonts;
	pdf_obj *fields; /* the /Fields array (borrowed) */
} revision_state;

/* Reads where the state keeps its catalog, page tree, form, /Fields and
 * default resources. 0 when it has no catalog of its own. Needs the index's
 * references. Throws. */
int revision_state_read(revision_state *state, fz_context *ctx, pdf_document *doc, const revision_index *index, int at);

/* The document is read as it stood in that state: every accessor that
 * resolves a reference resolves it there. */
void revision_state_use(const revision_state *state);

pdf_obj *revision_state_load(const revision_state *state, int num);
pdf_obj *revision_state_resolve(const revision_state *state, pdf_obj *obj);

/* The root of /Pages, or a kid of one that is (through a /Kids array of its
 * own or shared). */
int revision_state_in_page_tree(const revision_state *state, int num);

/* The /Annots array of an object of the page tree. */
int revision_state_is_annots_array(const revision_state *state, int num);

/* A field or widget of the form: listed in /Fields, or a kid of one that is. */
int revision_state_in_field_tree(const revision_state *state, int num);

/* The field a widget or field object stands for: the first on its /Parent
 * chain with a name or a value. */
int revision_state_value_holder(const revision_state *state, int num);

/* A key of the field or its ancestors, or null. */
pdf_obj *revision_state_inherited(const revision_state *state, int num, pdf_obj *key);

/* A signature field whose value is a signature (or document time stamp). */
int revision_state_signed(const revision_state *state, int num);

/* The fully qualified name of a field, its /T texts joined by dots (UTF-8,
 * the caller frees it). */
char *revision_state_field_name(const revision_state *state, int num);

/* What owns an object: a field (its value holder), when every object that
 * refers to it is that field (one of its widgets or the field itself) or is
 * owned by it; OWNER_SHARED for anything else, OWNER_NONE when nothing
 * refers to it. */
int revision_state_owner(const revision_state *state, int num);

/* How many references to num the state holds: in the trailer and in every
 * definition standing there, each place counted. */
int revision_state_references(const revision_state *state, int num);

/* Names MuPDF's table does not hold (DSS, DocTimeStamp, Extensions). */
int revision_name_is(fz_context *ctx, pdf_obj *name, const char *text);

/* The object number of a reference, 0 for a direct object. */
int revision_indirect_num(fz_context *ctx, pdf_obj *obj);

/* 1 when the array holds a reference to num. */
int revision_holds_reference(fz_context *ctx, pdf_obj *array, int num);

/* The references to num in an object and the direct objects inside it. */
int revision_count_references(fz_context *ctx, pdf_obj *obj, int num);

#endif
