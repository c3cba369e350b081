#include "signature_fields.h"

#include "textconv.h"

#include <stdlib.h>
#include <string.h>

/* Deeper chains of first kids than any real form has: also ends /Kids cycles. */
enum { MAX_KIDS_DEPTH = 64 };

int signature_fields(fz_context *ctx, pdf_document *doc, pdf_obj **fields)
{
	pdf_obj *root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
	pdf_obj *form = pdf_dict_get(ctx, root, PDF_NAME(AcroForm));

	*fields = NULL;
	if (!pdf_is_dict(ctx, form))
		return -2;
	*fields = pdf_dict_get(ctx, form, PDF_NAME(Fields));
	return pdf_is_array(ctx, *fields) ? 0 : -3;
}

pdf_obj *signature_fields_create(fz_context *ctx, pdf_document *doc)
{
	pdf_obj *root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
	pdf_obj *form = pdf_dict_get(ctx, root, PDF_NAME(AcroForm));
	pdf_obj *fields;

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
	if (length >= 2 && ((bytes[0] == 0xFE && bytes[1] == 0xFF) || (bytes[0] == 0xFF && bytes[1] == 0xFE)))
	{
		char *utf8 = utf16_to_utf8(bytes, length);
		same = utf8 && !strcmp(utf8, name);
		free(utf8);
		return same;
	}
	return length == strlen(name) && !memcmp(bytes, name, length);
}

int signature_field_is_signed(fz_context *ctx, pdf_obj *widget)
{
	pdf_obj *value = pdf_dict_get_inheritable(ctx, widget, PDF_NAME(V));
	return pdf_name_eq(ctx, pdf_dict_get(ctx, value, PDF_NAME(Type)), PDF_NAME(Sig));
}

static pdf_obj *find_field(fz_context *ctx, pdf_obj *fields, const char *name, int last, int signed_only)
{
	pdf_obj *found = NULL;
	int i, n = name ? pdf_array_len(ctx, fields) : 0;

	for (i = 0; i < n; i++)
	{
		pdf_obj *widget = signature_widget(ctx, pdf_array_get(ctx, fields, i));

		if (widget && field_name_is(ctx, widget, name) && (!signed_only || signature_field_is_signed(ctx, widget)))
		{
			found = widget;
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
	return widget ? widget : find_field(ctx, fields, name, last, 0);
}

int widget_page_index(fz_context *ctx, pdf_document *doc, pdf_obj *widget)
{
	pdf_obj *page = pdf_dict_get(ctx, widget, PDF_NAME(P));
	int index = page ? pdf_lookup_page_number(ctx, doc, page) : -1;
	return index >= 0 ? index : -2;
}

int widget_page_changed(fz_context *ctx, pdf_document *doc, int page, pdf_obj *signed_obj)
{
	pdf_obj *contents;
	int contents_num;

	if (page < 0)
		return 1;
	contents = pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc, page), PDF_NAME(Contents));
	if (!contents)
		contents_num = -1;
	else if (pdf_is_indirect(ctx, contents))
		contents_num = pdf_to_num(ctx, contents);
	else
		contents_num = 0;
	return contents_num >= pdf_to_num(ctx, signed_obj);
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
	int i, n = pdf_array_len(ctx, fields);

	/* The /Fields entry may be the widget or an ancestor through first kids. */
	for (i = n - 1; i >= 0; i--)
		if (pdf_objcmp(ctx, signature_widget(ctx, pdf_array_get(ctx, fields, i)), widget) == 0)
			pdf_array_delete(ctx, fields, i);
	if (page >= 0)
		remove_from_array(ctx, pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc, page), PDF_NAME(Annots)), widget);
}
