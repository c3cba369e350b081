/*
 * Builds altered copies of a PDF as an incremental update and gives tests a way to pick targets
 * and compare rendered pages. append_mutations wraps a pdf_mutation array for append_changes,
 * which calls apply on the opened document. apply runs the mutations in array order, so later ones
 * see earlier changes. They change an object in place, reference an object from a second place in
 * the catalog or forms, add a /DSS, or add a signature field. mutation_targets lists the object
 * numbers in use for m->target, and draw_page_grey renders a page to one byte per pixel.
 */
#include "revision_mutations.h"

#include "tests/support/pdf_fixture_changes.h"

#include <stdlib.h>
#include <string.h>

enum
{
	/* The size of the zero-filled /Contents placeholder in a late signature value, in bytes. */
	VALUE_ROOM = 4096,
};

typedef struct
{
	const pdf_mutation *mutations;
	int count;
} mutation_list;

/* Returns a new indirect reference to a stream holding a copy of text, and the caller must drop
   it. The buffer is dropped on both success and failure. */
static pdf_obj *new_stream(fz_context *ctx, pdf_document *doc, const char *text, pdf_obj *dict)
{
	fz_buffer *bytes = fz_new_buffer_from_copied_data(ctx, (const unsigned char *)text, strlen(text));
	pdf_obj *stream = NULL;

	fz_try(ctx)
		stream = pdf_add_stream(ctx, doc, bytes, dict, 0);
	fz_always(ctx)
		fz_drop_buffer(ctx, bytes);
	fz_catch(ctx)
		fz_rethrow(ctx);
	return stream;
}

static void rewrite_stream(fz_context *ctx, pdf_document *doc, pdf_obj *ref, int variant)
{
	static const char *const paints[] = {
		"1 0 0 rg 0 0 595 842 re f",
		"q 1 0 0 rg 40 700 300 60 re f Q",
		"",
	};
	/* variant % 3 picks the content: 0 paints the whole page red, 1 paints a red bar, and 2
	   empties the stream. */
	const char *paint = paints[variant % 3];
	fz_buffer *bytes = fz_new_buffer_from_copied_data(ctx, (const unsigned char *)paint, strlen(paint));

	fz_try(ctx)
		pdf_update_stream(ctx, doc, ref, bytes, 0);
	fz_always(ctx)
		fz_drop_buffer(ctx, bytes);
	fz_catch(ctx)
		fz_rethrow(ctx);
}

static void rewrite_dict(fz_context *ctx, pdf_document *doc, pdf_obj *dict, int variant)
{
	/* variant % 9 picks one change, and each case touches a key that a page, an annotation, a font
	   or a signature could hold. For example, 11 % 9 = 2 replaces /Encoding with a /Differences
	   array. */
	switch (variant % 9)
	{
	case 0: pdf_dict_put_rect(ctx, dict, PDF_NAME(Rect), fz_make_rect(0, 0, 595, 842)); break;
	case 1: pdf_dict_put_rect(ctx, dict, PDF_NAME(MediaBox), fz_make_rect(0, 0, 200, 200)); break;
	case 2: {
		pdf_obj *encoding = pdf_dict_put_dict(ctx, dict, PDF_NAME(Encoding), 2);
		pdf_obj *differences = pdf_dict_put_array(ctx, encoding, PDF_NAME(Differences), 2);
		pdf_array_push_int(ctx, differences, 49);
		pdf_array_push_name(ctx, differences, "nine");
		break;
	}
	case 3: pdf_dict_put_string(ctx, dict, PDF_NAME(M), "D:20991231000000Z", 17); break;
	case 4: pdf_dict_put_text_string(ctx, dict, PDF_NAME(Title), "Forged"); break;
	case 5: pdf_dict_put_name(ctx, dict, PDF_NAME(AS), "Off"); break;
	case 6:
		/* new_stream's reference is handed over to the dictionary by the _drop variant. */
		pdf_dict_put_drop(ctx, dict, PDF_NAME(Contents), new_stream(ctx, doc, "1 0 0 rg 0 0 595 842 re f", NULL));
		break;
	case 7: pdf_dict_put_int(ctx, dict, PDF_NAME(F), 2); break;
	default:
		/* Case 8 deletes whichever key comes first, and an empty dictionary is left as it is. */
		if (pdf_dict_len(ctx, dict))
			pdf_dict_del(ctx, dict, pdf_dict_get_key(ctx, dict, 0));
		break;
	}
}

/* The low bit of variant chooses between deleting from and adding to an array, and variant / 2
   picks the stream or dictionary change. For example, variant 7 on a dictionary gives 7 / 2 = 3
   and sets /M, while on an array 7 is odd and its last element is removed. */
static void rewrite(fz_context *ctx, pdf_document *doc, int num, int variant)
{
	pdf_obj *ref = pdf_new_indirect(ctx, doc, num, 0);

	fz_try(ctx)
	{
		pdf_obj *obj = pdf_resolve_indirect(ctx, ref);
		/* Stream-ness is tested on the indirect reference because streams exist only as indirect
		   objects, and it is checked before the dictionary test because a stream's object is also
		   a dictionary. */
		if (pdf_is_stream(ctx, ref))
			rewrite_stream(ctx, doc, ref, variant / 2);
		else if (pdf_is_dict(ctx, obj))
			rewrite_dict(ctx, doc, obj, variant / 2);
		else if (pdf_is_array(ctx, obj))
		{
			if (variant % 2 && pdf_array_len(ctx, obj))
				pdf_array_delete(ctx, obj, pdf_array_len(ctx, obj) - 1);
			else
				pdf_array_push_int(ctx, obj, 0);
		}
		else
			pdf_update_object(ctx, doc, num, pdf_new_int(ctx, 7));
	}
	fz_always(ctx)
		pdf_drop_obj(ctx, ref);
	fz_catch(ctx)
		fz_rethrow(ctx);
}

/* Creates /AcroForm and its /Fields array when they are missing. The returned dictionary is
   borrowed and must not be dropped. */
static pdf_obj *form_of(fz_context *ctx, pdf_document *doc)
{
	pdf_obj *root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
	pdf_obj *form = pdf_dict_get(ctx, root, PDF_NAME(AcroForm));

	if (!form)
		form = pdf_dict_put_dict(ctx, root, PDF_NAME(AcroForm), 2);
	if (!pdf_dict_get(ctx, form, PDF_NAME(Fields)))
		pdf_dict_put_array(ctx, form, PDF_NAME(Fields), 1);
	return form;
}

/* A new widget of the given field type on page 0, listed in /Fields and the
 * page's /Annots; the caller drops it. */
static pdf_obj *new_widget(fz_context *ctx, pdf_document *doc, const char *type, const char *name, fz_rect rect)
{
	pdf_obj *page = pdf_lookup_page_obj(ctx, doc, 0);
	pdf_obj *widget = pdf_add_new_dict(ctx, doc, 8);
	pdf_obj *annots;

	fz_try(ctx)
	{
		pdf_dict_put(ctx, widget, PDF_NAME(Type), PDF_NAME(Annot));
		pdf_dict_put(ctx, widget, PDF_NAME(Subtype), PDF_NAME(Widget));
		pdf_dict_put_name(ctx, widget, PDF_NAME(FT), type);
		pdf_dict_put_text_string(ctx, widget, PDF_NAME(T), name);
		/* Flag 4 is the annotation Print bit. */
		pdf_dict_put_int(ctx, widget, PDF_NAME(F), 4);
		pdf_dict_put_rect(ctx, widget, PDF_NAME(Rect), rect);
		pdf_dict_put(ctx, widget, PDF_NAME(P), page);
		pdf_array_push(ctx, pdf_dict_get(ctx, form_of(ctx, doc), PDF_NAME(Fields)), widget);
		annots = pdf_dict_get(ctx, page, PDF_NAME(Annots));
		if (!annots)
			annots = pdf_dict_put_array(ctx, page, PDF_NAME(Annots), 1);
		pdf_array_push(ctx, annots, widget);
	}
	fz_catch(ctx)
	{
		pdf_drop_obj(ctx, widget);
		fz_rethrow(ctx);
	}
	return widget;
}

/* Leaves the object unchanged but makes the catalog, trailer, form or a new widget refer to it as
   well. The role is taken modulo ROLE_COUNT, so any integer selects a case. */
static void give_second_role(fz_context *ctx, pdf_document *doc, int num, int role)
{
	pdf_obj *trailer = pdf_trailer(ctx, doc);
	pdf_obj *root = pdf_dict_get(ctx, trailer, PDF_NAME(Root));
	pdf_obj *target = pdf_new_indirect(ctx, doc, num, 0);
	pdf_obj *made = NULL;

	/* made changes inside fz_try, so fz_var keeps its value reliable in fz_always, where it is
	   dropped. It is dropped even when it is still NULL. */
	fz_var(made);
	fz_try(ctx)
	{
		switch (role % ROLE_COUNT)
		{
		case ROLE_DSS: pdf_dict_puts(ctx, root, "DSS", target); break;
		case ROLE_DSS_CERTIFICATE: {
			pdf_obj *certificates = pdf_new_array(ctx, doc, 1);
			made = pdf_add_new_dict(ctx, doc, 1);
			pdf_dict_puts_drop(ctx, made, "Certs", certificates);
			pdf_array_push(ctx, certificates, target);
			pdf_dict_puts(ctx, root, "DSS", made);
			break;
		}
		case ROLE_DEFAULT_FONT: {
			pdf_obj *form = form_of(ctx, doc);
			pdf_obj *resources = pdf_dict_get(ctx, form, PDF_NAME(DR));
			pdf_obj *fonts;
			if (!resources)
				resources = pdf_dict_put_dict(ctx, form, PDF_NAME(DR), 1);
			fonts = pdf_dict_get(ctx, resources, PDF_NAME(Font));
			if (!fonts)
				fonts = pdf_dict_put_dict(ctx, resources, PDF_NAME(Font), 1);
			pdf_dict_puts(ctx, fonts, "F9", target);
			break;
		}
		case ROLE_FORM_FIELD:
			pdf_array_push(ctx, pdf_dict_get(ctx, form_of(ctx, doc), PDF_NAME(Fields)), target);
			break;
		case ROLE_NAMES: pdf_dict_put(ctx, root, PDF_NAME(Names), target); break;
		case ROLE_INFORMATION: pdf_dict_put(ctx, trailer, PDF_NAME(Info), target); break;
		case ROLE_METADATA: pdf_dict_put(ctx, root, PDF_NAME(Metadata), target); break;
		case ROLE_OPTIONAL_CONTENT: {
			/* A fresh /OCProperties replaces any existing one. The target is listed both as a
			   group and in the default configuration's /OFF array. */
			pdf_obj *properties = pdf_dict_put_dict(ctx, root, PDF_NAME(OCProperties), 2);
			pdf_array_push(ctx, pdf_dict_put_array(ctx, properties, PDF_NAME(OCGs), 1), target);
			pdf_array_push(ctx,
				pdf_dict_put_array(ctx, pdf_dict_put_dict(ctx, properties, PDF_NAME(D), 1), PDF_NAME(OFF), 1), target);
			break;
		}
		case ROLE_NEW_FIELD_VALUE:
			made = new_widget(ctx, doc, "Tx", "Filled", fz_make_rect(50, 50, 250, 100));
			pdf_dict_put(ctx, made, PDF_NAME(V), target);
			break;
		default:
			made = new_widget(ctx, doc, "Tx", "Drawn", fz_make_rect(50, 50, 250, 100));
			pdf_dict_put(ctx, pdf_dict_put_dict(ctx, made, PDF_NAME(AP), 1), PDF_NAME(N), target);
			break;
		}
	}
	fz_always(ctx)
	{
		pdf_drop_obj(ctx, target);
		pdf_drop_obj(ctx, made);
	}
	fz_catch(ctx)
		fz_rethrow(ctx);
}

static void add_signature_field(fz_context *ctx, pdf_document *doc, const pdf_mutation *m)
{
	char name[32];
	fz_rect rect = fz_make_rect(m->rect[0], m->rect[1], m->rect[2], m->rect[3]);
	pdf_obj *widget, *appearance = NULL, *value = NULL, *dict = NULL;
	unsigned char *zeros = NULL;

	/* The field is named after the mutation's serial, for example serial 3 gives "Late3", so
	   several late fields stay distinct. */
	fz_snprintf(name, sizeof name, "Late%d", m->serial);
	widget = new_widget(ctx, doc, "Sig", name, rect);
	fz_var(appearance);
	fz_var(value);
	fz_var(dict);
	fz_var(zeros);
	fz_try(ctx)
	{
		char paint[128];
		/* The appearance is sized to the widget. A rectangle of 100,100,200,150 gives a 100×50
		   BBox, filled white, with a 20×20 red square near its corner. */
		fz_snprintf(paint, sizeof paint, "1 1 1 rg 0 0 %g %g re f 1 0 0 rg 5 5 20 20 re f", rect.x1 - rect.x0,
			rect.y1 - rect.y0);
		dict = pdf_new_dict(ctx, doc, 3);
		pdf_dict_put(ctx, dict, PDF_NAME(Type), PDF_NAME(XObject));
		pdf_dict_put(ctx, dict, PDF_NAME(Subtype), PDF_NAME(Form));
		pdf_dict_put_rect(ctx, dict, PDF_NAME(BBox), fz_make_rect(0, 0, rect.x1 - rect.x0, rect.y1 - rect.y0));
		appearance = new_stream(ctx, doc, paint, dict);
		pdf_dict_put(ctx, pdf_dict_put_dict(ctx, widget, PDF_NAME(AP), 1), PDF_NAME(N), appearance);
		/* /SigFlags 3 sets both the signatures-exist bit and the append-only bit. */
		pdf_dict_put_int(ctx, form_of(ctx, doc), PDF_NAME(SigFlags), 3);
		/* SIGNATURE_VALUE_NONE leaves the field unsigned. Otherwise it gets either a document time
		   stamp or an ordinary detached signature dictionary. */
		if (m->value != SIGNATURE_VALUE_NONE)
		{
			pdf_obj *range;
			int i;

			value = pdf_add_new_dict(ctx, doc, 6);
			if (m->value == SIGNATURE_VALUE_TIME_STAMP)
			{
				pdf_dict_put_name(ctx, value, PDF_NAME(Type), "DocTimeStamp");
				pdf_dict_put_name(ctx, value, PDF_NAME(SubFilter), "ETSI.RFC3161");
			}
			else
			{
				pdf_dict_put(ctx, value, PDF_NAME(Type), PDF_NAME(Sig));
				pdf_dict_put_name(ctx, value, PDF_NAME(SubFilter), "adbe.pkcs7.detached");
			}
			pdf_dict_put_name(ctx, value, PDF_NAME(Filter), "Adobe.PPKLite");
			range = pdf_dict_put_array(ctx, value, PDF_NAME(ByteRange), 4);
			pdf_array_push_int(ctx, range, 0);
			for (i = 0; i < 3; i++)
				pdf_array_push_int(ctx, range, 9999999999LL);
			zeros = fz_calloc(ctx, VALUE_ROOM, 1);
			pdf_dict_put_string(ctx, value, PDF_NAME(Contents), (const char *)zeros, VALUE_ROOM);
			pdf_dict_put(ctx, widget, PDF_NAME(V), value);
		}
	}
	/* Every object made here is dropped, since the widget, form and dictionary entries hold their
	   own references. */
	fz_always(ctx)
	{
		fz_free(ctx, zeros);
		pdf_drop_obj(ctx, dict);
		pdf_drop_obj(ctx, appearance);
		pdf_drop_obj(ctx, value);
		pdf_drop_obj(ctx, widget);
	}
	fz_catch(ctx)
		fz_rethrow(ctx);
}

static void add_validation_data(fz_context *ctx, pdf_document *doc)
{
	pdf_obj *root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
	/* One stream is referenced both from /DSS /Certs and from the /VRI entry's /Cert, so the two
	   lists share a single object. */
	pdf_obj *certificate = new_stream(ctx, doc, "certificate", NULL);
	pdf_obj *dss = NULL;

	fz_var(dss);
	fz_try(ctx)
	{
		pdf_obj *entry;

		dss = pdf_add_new_dict(ctx, doc, 2);
		pdf_dict_puts_drop(ctx, dss, "Certs", pdf_new_array(ctx, doc, 1));
		pdf_array_push(ctx, pdf_dict_gets(ctx, dss, "Certs"), certificate);
		entry = pdf_dict_puts_dict(ctx, pdf_dict_puts_dict(ctx, dss, "VRI", 1), "ABCDEF", 1);
		pdf_dict_puts_drop(ctx, entry, "Cert", pdf_new_array(ctx, doc, 1));
		pdf_array_push(ctx, pdf_dict_gets(ctx, entry, "Cert"), certificate);
		pdf_dict_puts(ctx, root, "DSS", dss);
	}
	fz_always(ctx)
	{
		pdf_drop_obj(ctx, dss);
		pdf_drop_obj(ctx, certificate);
	}
	fz_catch(ctx)
		fz_rethrow(ctx);
}

/* Runs the mutations in array order. A kind that none of the cases names adds a signature field. */
static void apply(fz_context *ctx, pdf_document *doc, const void *arg)
{
	const mutation_list *list = arg;
	int i;

	for (i = 0; i < list->count; i++)
	{
		const pdf_mutation *m = &list->mutations[i];
		switch (m->kind)
		{
		case MUTATION_REWRITE: rewrite(ctx, doc, m->target, m->variant); break;
		case MUTATION_SECOND_ROLE: give_second_role(ctx, doc, m->target, m->variant); break;
		case MUTATION_VALIDATION_DATA: add_validation_data(ctx, doc); break;
		default: add_signature_field(ctx, doc, m); break;
		}
	}
}

/* Returns append_changes' result unchanged. The list lives on this stack frame, which is fine
   because apply is only called during this call. */
unsigned char *append_mutations(const unsigned char *pdf, size_t length, const pdf_mutation *mutations, int count,
	size_t *out_length)
{
	mutation_list list = { mutations, count };
	return append_changes(pdf, length, apply, &list, out_length);
}

/* Object 0 is skipped. Only entries of type 'n' (in use) or 'o' (stored in an object stream)
   count, so free slots never become targets. The caller frees the array with free, and NULL means
   failure. */
int *mutation_targets(const unsigned char *pdf, size_t length, int *count)
{
	fz_context *ctx = fz_new_context(NULL, NULL, FZ_STORE_DEFAULT);
	pdf_document *doc = NULL;
	int *numbers = NULL;

	if (!ctx)
		return NULL;
	*count = 0;
	fz_var(doc);
	fz_try(ctx)
	{
		int num, n;

		doc = open_fixture(ctx, pdf, length);
		n = pdf_xref_len(ctx, doc);
		/* The array is sized to the xref length, which is at least as large as the number of
		   entries that can be stored, and it has at least one slot. */
		numbers = malloc(sizeof *numbers * (size_t)(n > 0 ? n : 1));
		for (num = 1; numbers && num < n; num++)
		{
			char type = pdf_get_xref_entry_no_null(ctx, doc, num)->type;
			if (type == 'n' || type == 'o')
				numbers[(*count)++] = num;
		}
	}
	fz_always(ctx)
		pdf_drop_document(ctx, doc);
	fz_catch(ctx)
	{
		free(numbers);
		numbers = NULL;
	}
	fz_drop_context(ctx);
	return numbers;
}

/* Renders the page in DeviceGray with no alpha, at dpi / 72 scale. For example, 144 dpi scales 2×,
   so a 595×842 page becomes 1190×1684. The caller frees the returned pixels with free. */
unsigned char *draw_page_grey(const unsigned char *pdf, size_t length, int page, int dpi, int *width, int *height)
{
	fz_context *ctx = fz_new_context(NULL, NULL, FZ_STORE_DEFAULT);
	pdf_document *doc = NULL;
	fz_pixmap *pixmap = NULL;
	unsigned char *grey = NULL;

	if (!ctx)
		return NULL;
	fz_var(doc);
	fz_var(pixmap);
	fz_try(ctx)
	{
		int y;

		doc = open_fixture(ctx, pdf, length);
		pixmap = fz_new_pixmap_from_page_number(ctx, (fz_document *)doc, page, fz_scale(dpi / 72.0f, dpi / 72.0f),
			fz_device_gray(ctx), 0);
		*width = pixmap->w;
		*height = pixmap->h;
		grey = malloc((size_t)pixmap->w * (size_t)pixmap->h);
		/* The pixmap's rows can be padded to stride bytes, so each row is copied on its own into a
		   tightly packed w-byte row. */
		for (y = 0; grey && y < pixmap->h; y++)
			memcpy(grey + (size_t)y * pixmap->w, pixmap->samples + (size_t)y * pixmap->stride, (size_t)pixmap->w);
	}
	fz_always(ctx)
	{
		fz_drop_pixmap(ctx, pixmap);
		pdf_drop_document(ctx, doc);
	}
	fz_catch(ctx)
	{
		free(grey);
		grey = NULL;
	}
	fz_drop_context(ctx);
	return grey;
}
