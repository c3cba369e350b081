/*
 * Finds, creates and removes signature fields in the document's /AcroForm /Fields, and reads their
 * signing state and their /DocMDP and /Lock permissions. Each /Fields entry is reduced to a widget
 * by following first kids while the field type is /Sig. Lookups by name compare that widget's own
 * /T. Removal deletes every /Fields entry leading to the widget and its entry in its page's
 * /Annots.
 */
#include "signature_fields.h"

#include "platform/textconv/textconv.h"

#include <stdlib.h>
#include <string.h>

enum
{
	/* Deeper chains of first kids than any real form has: also ends /Kids cycles. */
	MAX_KIDS_DEPTH = 64,
	/* /DocMDP /P: no changes; form filling and signing; also annotations. */
	DOCMDP_NO_CHANGES = 1,
	DOCMDP_FORMS = 2,
	DOCMDP_ANNOTATIONS = 3,
};

int signature_fields(fz_context *ctx, pdf_document *doc, pdf_obj **fields)
{
	pdf_obj *root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
	pdf_obj *form = pdf_dict_get(ctx, root, PDF_NAME(AcroForm));

	*fields = NULL;
	if (!pdf_is_dict(ctx, form))
		return -2;
	*fields = pdf_dict_get(ctx, form, PDF_NAME(Fields));
	/* -2 when there is no form dictionary, with fields null; -3 when /Fields is missing or not an
	   array, with fields set to whatever is there. */
	return pdf_is_array(ctx, *fields) ? 0 : -3;
}

pdf_obj *signature_fields_create(fz_context *ctx, pdf_document *doc)
{
	pdf_obj *root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
	pdf_obj *form = pdf_dict_get(ctx, root, PDF_NAME(AcroForm));
	pdf_obj *fields;

	/* A missing /AcroForm or /Fields, or one of the wrong type, is replaced by an empty one; an
	   existing array is returned as it is. */
	if (!pdf_is_dict(ctx, root))
		fz_throw(ctx, FZ_ERROR_GENERIC, "document has no /Root");
	if (!pdf_is_dict(ctx, form))
		form = pdf_dict_put_dict(ctx, root, PDF_NAME(AcroForm), 1);
	fields = pdf_dict_get(ctx, form, PDF_NAME(Fields));
	if (!pdf_is_array(ctx, fields))
		fields = pdf_dict_put_array(ctx, form, PDF_NAME(Fields), 1);
	return fields;
}

static int is_signature_type(fz_context *ctx, pdf_obj *field)
{
	return pdf_name_eq(ctx, pdf_dict_get_inheritable(ctx, field, PDF_NAME(FT)), PDF_NAME(Sig));
}

pdf_obj *signature_widget(fz_context *ctx, pdf_obj *entry)
{
	int depth;

	/* Only the first kid is followed at each level, and each level must have /FT /Sig, inherited
	   or its own; the first node without /Kids is the widget. A non-dictionary, an empty /Kids or
	   64 levels give null. */
	for (depth = 0; depth < MAX_KIDS_DEPTH && pdf_is_dict(ctx, entry); depth++)
	{
		pdf_obj *kids = pdf_dict_get(ctx, entry, PDF_NAME(Kids));

		if (!is_signature_type(ctx, entry))
			return NULL;
		if (!kids)
			return entry;
		entry = pdf_array_get(ctx, kids, 0);
	}
	return NULL;
}

/* A UTF-16 /T is compared after conversion to UTF-8, any other /T byte for
 * byte. */
static int field_name_is(fz_context *ctx, pdf_obj *widget, const char *name)
{
	pdf_obj *title = pdf_dict_get(ctx, widget, PDF_NAME(T));
	const unsigned char *bytes = (const unsigned char *)pdf_to_str_buf(ctx, title);
	size_t length = pdf_to_str_len(ctx, title);
	int same;

	if (!pdf_is_string(ctx, title))
		return 0;
	/* A byte order mark in either order marks UTF-16, and the converted text is compared whole. */
	if (length >= 2 && ((bytes[0] == 0xFE && bytes[1] == 0xFF) || (bytes[0] == 0xFF && bytes[1] == 0xFE)))
	{
		char *utf8 = utf16_to_utf8(bytes, length);
		same = utf8 && !strcmp(utf8, name);
		free(utf8);
		return same;
	}
	/* Otherwise the raw bytes must match name exactly, in length and content. */
	return length == strlen(name) && !memcmp(bytes, name, length);
}

int signature_field_is_signed(fz_context *ctx, pdf_obj *widget)
{
	pdf_obj *value = pdf_dict_get_inheritable(ctx, widget, PDF_NAME(V));
	/* Only /Type /Sig counts here; unlike revision_state_signed, a /DocTimeStamp value does not. */
	return pdf_name_eq(ctx, pdf_dict_get(ctx, value, PDF_NAME(Type)), PDF_NAME(Sig));
}

int signature_docmdp(fz_context *ctx, pdf_obj *value)
{
	pdf_obj *references = pdf_dict_get(ctx, value, PDF_NAME(Reference));
	int i, n;

	for (i = 0, n = pdf_array_len(ctx, references); i < n; i++)
	{
		pdf_obj *reference = pdf_array_get(ctx, references, i);
		int p;

		/* The first /DocMDP reference decides; references with other transforms are skipped. */
		if (!pdf_name_eq(ctx, pdf_dict_get(ctx, reference, PDF_NAME(TransformMethod)), PDF_NAME(DocMDP)))
			continue;
		p = pdf_dict_get_int(ctx, pdf_dict_get(ctx, reference, PDF_NAME(TransformParams)), PDF_NAME(P));
		/* A missing or out-of-range /P reads as 2. Example: /P 5 gives 2, and /P 3 gives 3. */
		return p >= DOCMDP_NO_CHANGES && p <= DOCMDP_ANNOTATIONS ? p : DOCMDP_FORMS;
	}
	return 0;
}

/* A signature that forbids any change after it: a certification with
 * /DocMDP /P 1, or a field whose /Lock says /P 1. */
static int locks_every_change(fz_context *ctx, pdf_obj *widget)
{
	pdf_obj *lock_p = pdf_dict_get(ctx, pdf_dict_get_inheritable(ctx, widget, PDF_NAME(Lock)), PDF_NAME(P));

	return signature_docmdp(ctx, pdf_dict_get_inheritable(ctx, widget, PDF_NAME(V))) == DOCMDP_NO_CHANGES ||
		(pdf_is_int(ctx, lock_p) && pdf_to_int(ctx, lock_p) == DOCMDP_NO_CHANGES);
}

int certified_against_changes(fz_context *ctx, pdf_document *doc)
{
	pdf_obj *fields;
	int i, n;

	/* A document-level /Perms /DocMDP with /P 1 settles it before any field is examined. */
	if (signature_docmdp(ctx, pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Perms/DocMDP")) == DOCMDP_NO_CHANGES)
		return 1;
	if (signature_fields(ctx, doc, &fields))
		return 0;
	for (i = 0, n = pdf_array_len(ctx, fields); i < n; i++)
	{
		/* Only top-level /Fields entries are examined, each through its first-kid widget, and a
		   field counts only once it is signed. */
		pdf_obj *widget = signature_widget(ctx, pdf_array_get(ctx, fields, i));
		if (widget && signature_field_is_signed(ctx, widget) && locks_every_change(ctx, widget))
			return 1;
	}
	return 0;
}

static pdf_obj *find_field(fz_context *ctx, pdf_obj *fields, const char *name, int last, int signed_only)
{
	pdf_obj *found = NULL;
	/* A null name leaves the loop empty, so nothing is found. */
	int i, n = name ? pdf_array_len(ctx, fields) : 0;

	for (i = 0; i < n; i++)
	{
		pdf_obj *widget = signature_widget(ctx, pdf_array_get(ctx, fields, i));

		if (widget && field_name_is(ctx, widget, name) && (!signed_only || signature_field_is_signed(ctx, widget)))
		{
			found = widget;
			/* With last set, later matches replace earlier ones, giving the last match in /Fields
			   order. */
			if (!last)
				break;
		}
	}
	return found;
}

pdf_obj *find_signature_field(fz_context *ctx, pdf_obj *fields, const char *name, int last)
{
	return find_field(ctx, fields, name, last, 0);
}

pdf_obj *find_field_for_verification(fz_context *ctx, pdf_obj *fields, const char *name, int last)
{
	pdf_obj *widget = find_field(ctx, fields, name, last, 1);
	/* A signed field of that name is preferred; an unsigned one is returned only when none is
	   signed. */
	return widget ? widget : find_field(ctx, fields, name, last, 0);
}

int widget_page_index(fz_context *ctx, pdf_document *doc, pdf_obj *widget)
{
	pdf_obj *page = pdf_dict_get(ctx, widget, PDF_NAME(P));
	int index = page ? pdf_lookup_page_number(ctx, doc, page) : -1;
	/* -2 covers both a missing /P and a page that is not in the page tree. */
	return index >= 0 ? index : -2;
}

static void remove_from_array(fz_context *ctx, pdf_obj *array, pdf_obj *obj)
{
	int index = pdf_array_find(ctx, array, obj);
	if (index >= 0)
		pdf_array_delete(ctx, array, index);
}

void remove_signature_field(fz_context *ctx, pdf_document *doc, pdf_obj *fields, pdf_obj *widget)
{
	int page = widget_page_index(ctx, doc, widget);
	/* Walking from the end keeps the indexes still to be visited valid after each delete, so every
	   matching entry is removed. */
	int i, n = pdf_array_len(ctx, fields);

	/* The /Fields entry may be the widget or an ancestor through first kids. */
	for (i = n - 1; i >= 0; i--)
		if (pdf_objcmp(ctx, signature_widget(ctx, pdf_array_get(ctx, fields, i)), widget) == 0)
			pdf_array_delete(ctx, fields, i);
	/* Only the widget's first occurrence in the page's /Annots is removed. */
	if (page >= 0)
		remove_from_array(ctx, pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc, page), PDF_NAME(Annots)), widget);
}
