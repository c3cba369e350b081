/*
 * Sets the read-only flag on AcroForm fields as a signature widget's /Lock asks. The field tree
 * from the catalog is walked, and each terminal field is locked for /All, when its name is listed
 * for /Include, or when it is not listed for /Exclude.
 */
#include "field_locks.h"

#include <string.h>

enum
{
	MAX_FIELD_DEPTH = 64
};

typedef enum lock_action
{
	LOCK_ALL,
	LOCK_INCLUDE,
	LOCK_EXCLUDE
} lock_action;

/* Exact byte comparison of the field's full name against each text string in the list. */
static int lock_lists(fz_context *ctx, pdf_obj *names, const char *name)
{
	int i, n = pdf_array_len(ctx, names);

	for (i = 0; i < n; i++)
		if (!strcmp(pdf_array_get_text_string(ctx, names, i), name))
			return 1;
	return 0;
}

static void lock_field(fz_context *ctx, pdf_obj *field, lock_action action, pdf_obj *names)
{
	char *name = pdf_field_name(ctx, field);
	int listed = 0;

	fz_var(listed);
	fz_try(ctx)
		listed = lock_lists(ctx, names, name);
	fz_always(ctx)
		fz_free(ctx, name);
	fz_catch(ctx)
		fz_rethrow(ctx);
	/* (action == LOCK_INCLUDE) == listed locks listed fields for Include and unlisted ones for
	   Exclude; other flag bits are kept. */
	if (action == LOCK_ALL || (action == LOCK_INCLUDE) == listed)
		pdf_dict_put_int(ctx, field, PDF_NAME(Ff), pdf_field_flags(ctx, field) | PDF_FIELD_IS_READ_ONLY);
}

/* Terminal fields are those without kids; marks end /Kids cycles. */
static void lock_fields(fz_context *ctx, pdf_obj *fields, lock_action action, pdf_obj *names, int depth)
{
	int i, n = pdf_array_len(ctx, fields);

	/* Trees deeper than 64 levels are left unlocked below that depth. */
	if (depth >= MAX_FIELD_DEPTH)
		return;
	for (i = 0; i < n; i++)
	{
		pdf_obj *field = pdf_array_get(ctx, fields, i);
		pdf_obj *kids = pdf_dict_get(ctx, field, PDF_NAME(Kids));

		/* A marked field is already on the current path, so skipping it stops a /Kids loop; the
		   mark is always removed afterwards. */
		if (!pdf_is_dict(ctx, field) || pdf_mark_obj(ctx, field))
			continue;
		fz_try(ctx)
		{
			if (pdf_array_len(ctx, kids) > 0)
				lock_fields(ctx, kids, action, names, depth + 1);
			else
				lock_field(ctx, field, action, names);
		}
		fz_always(ctx)
			pdf_unmark_obj(ctx, field);
		fz_catch(ctx)
			fz_rethrow(ctx);
	}
}

void lock_fields_for_signature(fz_context *ctx, pdf_document *doc, pdf_obj *widget)
{
	pdf_obj *lock = pdf_dict_get(ctx, widget, PDF_NAME(Lock));
	pdf_obj *action_name = pdf_dict_get(ctx, lock, PDF_NAME(Action));
	lock_action action;

	/* A missing or unknown /Action locks nothing. */
	if (pdf_name_eq(ctx, action_name, PDF_NAME(All)))
		action = LOCK_ALL;
	else if (pdf_name_eq(ctx, action_name, PDF_NAME(Include)))
		action = LOCK_INCLUDE;
	else if (pdf_name_eq(ctx, action_name, PDF_NAME(Exclude)))
		action = LOCK_EXCLUDE;
	else
		return;
	lock_fields(ctx, pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm/Fields"), action,
		pdf_dict_get(ctx, lock, PDF_NAME(Fields)), 0);
}
