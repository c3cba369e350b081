/*
 * Builds, rewrites and inspects small test PDFs through MuPDF, handing each result back as a
 * malloc'd copy of its bytes. Every public function makes its own fz_context, does its work inside
 * fz_try, releases what it made in fz_always, and turns any MuPDF throw into a null or -1 result.
 * A new document flows from write_fixture_pdf_with_form through add_page and add_field into
 * write_bytes and copy_buffer. Incremental updates all go through append_changes, which saves the
 * input to a temporary file, runs a change callback (make_edit or put_field_first) on the opened
 * document, saves incrementally to a second file and reads that back. Encryption and linearization
 * rewrite the whole document instead.
 */
#include "pdf_fixture_writer.h"
#include "pdf_fixture_changes.h"
#include "png_fixture.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* The page's CJK lines as hexadecimal UTF-16 strings of a CJK font /F. */
static void append_cjk_lines(fz_context *ctx, fz_buffer *contents, const fixture_page *page)
{
	int i;

	for (i = 0; i < page->line_count; i++)
	{
		const char *p = page->lines[i];

		/* The y operand turns the distance from the top into PDF's bottom-up coordinate: on an A4
		   page (height 841.8898) with line_ys[i] = 100 the baseline lands at 741.8898. */
		fz_append_printf(ctx, contents, "BT /F 20 Tf 50 %g Td <", page->height - page->line_ys[i]);
		while (*p)
		{
			int rune;
			/* fz_chartorune decodes one UTF-8 sequence and returns its byte length, so p always
			   advances to the next character; U+4E2D, for example, is written as "4e2d". */
			p += fz_chartorune(&rune, p);
			fz_append_printf(ctx, contents, "%04x", rune);
		}
		fz_append_string(ctx, contents, "> Tj ET\n");
	}
}

static void add_cjk_font(fz_context *ctx, pdf_document *doc, pdf_obj *resources)
{
	/* The fz_font is needed only while the PDF font object is built; fz_always drops this
	   reference whether or not the put succeeds. */
	fz_font *font = fz_new_cjk_font(ctx, FZ_ADOBE_GB);

	fz_try(ctx)
		pdf_dict_putp_drop(ctx, resources, "Font/F", pdf_add_cjk_font(ctx, doc, font, FZ_ADOBE_GB, 0, 1));
	fz_always(ctx)
		fz_drop_font(ctx, font);
	fz_catch(ctx)
		fz_rethrow(ctx);
}

static void add_grey_picture(fz_context *ctx, pdf_document *doc, pdf_obj *resources)
{
	/* A 4 x 4 pixmap is enough because the content stream in add_page scales the image to 50 x 50
	   with its cm operator. */
	fz_pixmap *grey = fz_new_pixmap(ctx, fz_device_gray(ctx), 4, 4, NULL, 0);
	fz_image *image = NULL;

	fz_var(image);
	fz_try(ctx)
	{
		fz_clear_pixmap_with_value(ctx, grey, 128);
		image = fz_new_image_from_pixmap(ctx, grey, NULL);
		/* The name Im must match the "/Im Do" that add_page writes into the content stream. */
		pdf_dict_putp_drop(ctx, resources, "XObject/Im", pdf_add_image(ctx, doc, image));
	}
	fz_always(ctx)
	{
		fz_drop_image(ctx, image);
		fz_drop_pixmap(ctx, grey);
	}
	fz_catch(ctx)
		fz_rethrow(ctx);
}

static void add_annotations(fz_context *ctx, pdf_document *doc, pdf_obj *page_object, const fixture_page *page)
{
	/* The /Annots array replaces any existing one on the page; add_field runs later and pushes its
	   widgets into whatever array is present. */
	pdf_obj *annots = pdf_dict_put_array(ctx, page_object, PDF_NAME(Annots), page->annotation_count);
	int i;

	for (i = 0; i < page->annotation_count; i++)
	{
		/* Each annotation is a new indirect object; the array keeps its own reference, so the
		   local one is dropped in fz_always on every pass. */
		pdf_obj *annot = pdf_add_new_dict(ctx, doc, 4);

		fz_try(ctx)
		{
			pdf_dict_put(ctx, annot, PDF_NAME(Type), PDF_NAME(Annot));
			pdf_dict_put_drop(ctx, annot, PDF_NAME(Subtype), pdf_new_name(ctx, page->annotations[i].subtype));
			pdf_dict_put_rect(ctx, annot, PDF_NAME(Rect), fz_make_rect(10, 10, 60, 60));
			pdf_dict_put_text_string(ctx, annot, PDF_NAME(T), page->annotations[i].title);
			pdf_array_push(ctx, annots, annot);
		}
		fz_always(ctx)
			pdf_drop_obj(ctx, annot);
		fz_catch(ctx)
			fz_rethrow(ctx);
	}
}

/* Builds one page's resources and content stream, creates the page object and appends it to the
   page tree; font is the single Helvetica object that every page shares as /F1. */
static void add_page(fz_context *ctx, pdf_document *doc, pdf_obj *font, const fixture_page *page)
{
	pdf_obj *resources = NULL;
	fz_buffer *contents = NULL;
	pdf_obj *page_object = NULL;

	fz_var(resources);
	fz_var(contents);
	fz_var(page_object);
	fz_try(ctx)
	{
		resources = pdf_new_dict(ctx, doc, 2);
		/* The path form creates the nested /Font dictionary on first use. */
		pdf_dict_putp(ctx, resources, "Font/F1", font);
		contents = fz_new_buffer(ctx, 128);
		if (page->picture)
		{
			add_grey_picture(ctx, doc, resources);
			fz_append_string(ctx, contents, "q 50 0 0 50 400 700 cm /Im Do Q\n");
		}
		if (page->text)
			fz_append_printf(ctx, contents, "BT /F1 24 Tf 72 %g Td (%s) Tj ET\n", page->height - 96, page->text);
		if (page->line_count > 0)
		{
			/* The CJK font is embedded only on pages that have CJK lines. */
			add_cjk_font(ctx, doc, resources);
			append_cjk_lines(ctx, contents, page);
		}
		page_object =
			pdf_add_page(ctx, doc, fz_make_rect(0, 0, page->width, page->height), page->rotate, resources, contents);
		/* The crop box is put on the page object after pdf_add_page, which is given only the full
		   media rectangle. */
		if (page->cropped)
			pdf_dict_put_rect(ctx, page_object, PDF_NAME(CropBox), fz_make_rect(100, 100, 500, 700));
		if (page->annotation_count > 0)
			add_annotations(ctx, doc, page_object, page);
		/* Index -1 appends, so pages appear in the order of the caller's array. */
		pdf_insert_page(ctx, doc, -1, page_object);
	}
	fz_always(ctx)
	{
		/* The page tree holds its own reference once the page is inserted, so these drops are also
		   correct after a successful insert. */
		pdf_drop_obj(ctx, page_object);
		fz_drop_buffer(ctx, contents);
		pdf_drop_obj(ctx, resources);
	}
	fz_catch(ctx)
		fz_rethrow(ctx);
}

/* A signature value of the field that certifies the document with /DocMDP
 * permissions p, listed in the catalog's /Perms; its contents are zeros. */
static void certify(fz_context *ctx, pdf_document *doc, pdf_obj *widget, int p)
{
	/* The signature value is one indirect object, shared by the widget's /V and the catalog's
	   /Perms /DocMDP. */
	pdf_obj *value = pdf_add_new_dict(ctx, doc, 6);

	fz_try(ctx)
	{
		pdf_obj *reference, *params;
		static const char zeros[16];

		pdf_dict_put(ctx, value, PDF_NAME(Type), PDF_NAME(Sig));
		pdf_dict_put(ctx, value, PDF_NAME(Filter), PDF_NAME(Adobe_PPKLite));
		/* Sixteen zero bytes stand in for the signature; nothing here computes a real one. */
		pdf_dict_put_string(ctx, value, PDF_NAME(Contents), zeros, sizeof zeros);
		reference = pdf_array_push_dict(ctx, pdf_dict_put_array(ctx, value, PDF_NAME(Reference), 1), 3);
		pdf_dict_put(ctx, reference, PDF_NAME(Type), PDF_NAME(SigRef));
		pdf_dict_put(ctx, reference, PDF_NAME(TransformMethod), PDF_NAME(DocMDP));
		params = pdf_dict_put_dict(ctx, reference, PDF_NAME(TransformParams), 2);
		pdf_dict_put_int(ctx, params, PDF_NAME(P), p);
		pdf_dict_put(ctx, widget, PDF_NAME(V), value);
		/* pdf_dict_put_dict puts a new /Perms each time, so when several fields certify, only the
		   last one's value stays in /Perms. */
		pdf_dict_put(ctx,
			pdf_dict_put_dict(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root)), PDF_NAME(Perms), 1),
			PDF_NAME(DocMDP), value);
	}
	fz_always(ctx)
		pdf_drop_obj(ctx, value);
	fz_catch(ctx)
		fz_rethrow(ctx);
}

/* The field and its widget are one merged dictionary: /FT and /T sit on the same object that the
   page's /Annots lists. */
static void add_field(fz_context *ctx, pdf_document *doc, pdf_obj *fields, const fixture_field *field)
{
	pdf_obj *page = pdf_lookup_page_obj(ctx, doc, field->page);
	pdf_obj *annots = pdf_dict_get(ctx, page, PDF_NAME(Annots));
	pdf_obj *widget = pdf_add_new_dict(ctx, doc, 6);

	fz_try(ctx)
	{
		pdf_dict_put(ctx, widget, PDF_NAME(Type), PDF_NAME(Annot));
		pdf_dict_put(ctx, widget, PDF_NAME(Subtype), PDF_NAME(Widget));
		pdf_dict_put(ctx, widget, PDF_NAME(FT), field->text ? PDF_NAME(Tx) : PDF_NAME(Sig));
		/* The length comes from strlen, so the name cannot contain a NUL byte. */
		pdf_dict_put_string(ctx, widget, PDF_NAME(T), field->name, strlen(field->name));
		pdf_dict_put_rect(ctx, widget, PDF_NAME(Rect), fz_make_rect(field->x0, field->y0, field->x1, field->y1));
		/* The /P back-reference is what fill_text_field later uses to find the field's page. */
		pdf_dict_put(ctx, widget, PDF_NAME(P), page);
		if (field->kids_cycle)
			pdf_array_push(ctx, pdf_dict_put_array(ctx, widget, PDF_NAME(Kids), 1), widget);
		if (field->lock_action)
		{
			pdf_obj *lock = pdf_dict_put_dict(ctx, widget, PDF_NAME(Lock), 2);
			pdf_dict_put_drop(ctx, lock, PDF_NAME(Action), pdf_new_name(ctx, field->lock_action));
			/* /Fields is written only inside a /Lock, so lock_field is ignored when lock_action is
			   null. */
			if (field->lock_field)
				pdf_array_push_text_string(ctx, pdf_dict_put_array(ctx, lock, PDF_NAME(Fields), 1), field->lock_field);
		}
		if (field->certify > 0)
			certify(ctx, doc, widget, field->certify);
		/* A page without annotations gets its /Annots created here; a page from add_annotations
		   keeps its array and gains the widget after them. */
		if (!annots)
			annots = pdf_dict_put_array(ctx, page, PDF_NAME(Annots), 1);
		/* The same object goes into both the page's /Annots and the form's /Fields. */
		pdf_array_push(ctx, annots, widget);
		pdf_array_push(ctx, fields, widget);
	}
	fz_always(ctx)
		pdf_drop_obj(ctx, widget);
	fz_catch(ctx)
		fz_rethrow(ctx);
}

/* Copies with malloc so callers outside MuPDF can release the bytes with free; *length is set even
   when the allocation fails and null is returned. */
static unsigned char *copy_buffer(fz_context *ctx, fz_buffer *buffer, size_t *length)
{
	unsigned char *data;
	unsigned char *bytes;

	*length = fz_buffer_storage(ctx, buffer, &data);
	bytes = malloc(*length);
	if (bytes)
		memcpy(bytes, data, *length);
	return bytes;
}

/* The document written with the options (null: the defaults) into a
 * malloc'd copy, or null when the copy cannot be allocated. Throws. */
static unsigned char *write_bytes(fz_context *ctx, pdf_document *doc, pdf_write_options *options, size_t *length)
{
	fz_buffer *buffer = fz_new_buffer(ctx, 4096);
	fz_output *out = NULL;
	unsigned char *bytes = NULL;

	fz_var(out);
	fz_var(bytes);
	fz_try(ctx)
	{
		out = fz_new_output_with_buffer(ctx, buffer);
		pdf_write_document(ctx, doc, out, options);
		/* Closing flushes the output into the buffer; reading the storage before this could miss
		   the last bytes written. */
		fz_close_output(ctx, out);
		bytes = copy_buffer(ctx, buffer, length);
	}
	fz_always(ctx)
	{
		fz_drop_output(ctx, out);
		fz_drop_buffer(ctx, buffer);
	}
	fz_catch(ctx)
		fz_rethrow(ctx);
	return bytes;
}

unsigned char *write_fixture_pdf(const fixture_page *pages, int count, size_t *length)
{
	return write_fixture_pdf_with_form(pages, count, NULL, 0, length);
}

unsigned char *write_fixture_pdf_with_form(const fixture_page *pages, int count, const fixture_field *fields,
	int field_count, size_t *length)
{
	/* A private context per call means no MuPDF state is shared between fixture calls. */
	fz_context *ctx = fz_new_context(NULL, NULL, FZ_STORE_DEFAULT);
	pdf_document *doc = NULL;
	fz_font *helvetica = NULL;
	pdf_obj *font = NULL;
	unsigned char *bytes = NULL;
	int i;

	if (!ctx)
		return NULL;
	fz_var(doc);
	fz_var(helvetica);
	fz_var(font);
	fz_var(bytes);
	fz_try(ctx)
	{
		doc = pdf_create_document(ctx);
		helvetica = fz_new_base14_font(ctx, "Helvetica");
		/* One Helvetica font object is added for the whole document and referenced from every page
		   as /F1. */
		font = pdf_add_simple_font(ctx, doc, helvetica, PDF_SIMPLE_ENCODING_LATIN);
		for (i = 0; i < count; i++)
			add_page(ctx, doc, font, &pages[i]);
		if (field_count > 0)
		{
			/* /AcroForm is created only when fields are given, so documents without fields have no
			   form dictionary. */
			pdf_obj *form =
				pdf_dict_put_dict(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root)), PDF_NAME(AcroForm), 1);
			pdf_obj *form_fields = pdf_dict_put_array(ctx, form, PDF_NAME(Fields), field_count);
			for (i = 0; i < field_count; i++)
				add_field(ctx, doc, form_fields, &fields[i]);
		}
		bytes = write_bytes(ctx, doc, NULL, length);
	}
	fz_always(ctx)
	{
		pdf_drop_obj(ctx, font);
		fz_drop_font(ctx, helvetica);
		pdf_drop_document(ctx, doc);
	}
	/* Any throw, from building the document or writing it, makes the result null. */
	fz_catch(ctx)
		bytes = NULL;
	/* The context is dropped last, after fz_always has released every object made with it. */
	fz_drop_context(ctx);
	return bytes;
}

pdf_document *open_fixture(fz_context *ctx, const unsigned char *pdf, size_t length)
{
	/* The input is copied, so the caller's bytes need not outlive the document; the opened
	   document holds its own reference to the stream, which lets both locals be dropped here. */
	fz_buffer *buffer = fz_new_buffer_from_copied_data(ctx, pdf, length);
	fz_stream *stream = NULL;
	pdf_document *doc = NULL;

	fz_try(ctx)
	{
		stream = fz_open_buffer(ctx, buffer);
		doc = pdf_open_document_with_stream(ctx, stream);
	}
	fz_always(ctx)
	{
		fz_drop_stream(ctx, stream);
		fz_drop_buffer(ctx, buffer);
	}
	fz_catch(ctx)
		fz_rethrow(ctx);
	return doc;
}

/* The PDF written again whole with the options, or null. */
static unsigned char *rewrite_fixture(const unsigned char *pdf, size_t length, pdf_write_options *options,
	size_t *out_length)
{
	/* Opens the bytes and writes them again in full with the given options; a failure at any step
	   yields null. */
	fz_context *ctx = fz_new_context(NULL, NULL, FZ_STORE_DEFAULT);
	pdf_document *doc = NULL;
	unsigned char *bytes = NULL;

	if (!ctx)
		return NULL;
	fz_var(doc);
	fz_var(bytes);
	fz_try(ctx)
	{
		doc = open_fixture(ctx, pdf, length);
		bytes = write_bytes(ctx, doc, options, out_length);
	}
	fz_always(ctx)
		pdf_drop_document(ctx, doc);
	fz_catch(ctx)
		bytes = NULL;
	fz_drop_context(ctx);
	return bytes;
}

unsigned char *encrypt_fixture_pdf(const unsigned char *pdf, size_t length, fixture_cipher cipher,
	const char *user_password, const char *owner_password, size_t *out_length)
{
	/* Indexed by fixture_cipher, so this table's order must match the enum's: RC4 40, RC4 128, AES
	   128, AES 256. */
	static const int methods[] = { PDF_ENCRYPT_RC4_40, PDF_ENCRYPT_RC4_128, PDF_ENCRYPT_AES_128, PDF_ENCRYPT_AES_256 };
	pdf_write_options options = pdf_default_write_options;

	options.do_encrypt = methods[cipher];
	/* -1 sets every permission bit, granting all permissions. */
	options.permissions = -1;
	/* fz_strlcpy cuts a password longer than the option field to fit it. */
	fz_strlcpy(options.upwd_utf8, user_password, sizeof options.upwd_utf8);
	fz_strlcpy(options.opwd_utf8, owner_password, sizeof options.opwd_utf8);
	return rewrite_fixture(pdf, length, &options, out_length);
}

/* MuPDF linearizes only into a file, whose start it writes last. */
unsigned char *linearize_fixture_pdf(const unsigned char *pdf, size_t length, size_t *out_length)
{
	/* mkstemp replaces the XXXXXX in place, and the resulting name is then the path MuPDF saves
	   to. */
	char path[] = "/tmp/qel-linearized-XXXXXX";
	int fd = mkstemp(path);
	fz_context *ctx = fd >= 0 ? fz_new_context(NULL, NULL, FZ_STORE_DEFAULT) : NULL;
	pdf_document *doc = NULL;
	fz_buffer *written = NULL;
	unsigned char *bytes = NULL;

	/* Only the name is needed, since MuPDF opens the file by path itself. */
	if (fd >= 0)
		close(fd);
	if (!ctx)
	{
		if (fd >= 0)
			unlink(path);
		return NULL;
	}
	fz_var(doc);
	fz_var(written);
	fz_var(bytes);
	fz_try(ctx)
	{
		pdf_write_options options = pdf_default_write_options;

		options.do_linear = 1;
		doc = open_fixture(ctx, pdf, length);
		pdf_save_document(ctx, doc, path, &options);
		written = fz_read_file(ctx, path);
		bytes = copy_buffer(ctx, written, out_length);
	}
	fz_always(ctx)
	{
		fz_drop_buffer(ctx, written);
		pdf_drop_document(ctx, doc);
	}
	fz_catch(ctx)
		bytes = NULL;
	fz_drop_context(ctx);
	/* The temporary file is removed after success and failure alike. */
	unlink(path);
	return bytes;
}

/* MuPDF writes increments only to files, copying the original from its
 * own file: the update goes to a second file. */
unsigned char *append_changes(const unsigned char *pdf, size_t length, fixture_change_fn *change, const void *arg,
	size_t *out_length)
{
	fz_context *ctx = fz_new_context(NULL, NULL, FZ_STORE_DEFAULT);
	char path[] = "/tmp/qel-fixture-XXXXXX";
	/* Room for the name plus ".new"; sizeof path already counts the terminating NUL. */
	char updated[sizeof path + 4];
	pdf_document *doc = NULL;
	fz_buffer *buffer = NULL;
	unsigned char *bytes = NULL;
	int fd;

	if (!ctx)
		return NULL;
	fd = mkstemp(path);
	/* A short write counts as failure, because an incremental save needs the whole original in the
	   file. */
	if (fd < 0 || write(fd, pdf, length) != (ssize_t)length)
	{
		if (fd >= 0)
			close(fd);
		unlink(path);
		fz_drop_context(ctx);
		return NULL;
	}
	close(fd);
	fz_var(doc);
	fz_var(buffer);
	fz_var(bytes);
	fz_try(ctx)
	{
		pdf_write_options options = pdf_default_write_options;

		/* Opening from the path, not from memory, lets the incremental save copy the original
		   bytes from that file. */
		doc = pdf_open_document(ctx, path);
		change(ctx, doc, arg);
		/* With do_incremental the saved file is the original followed by one update holding only
		   the objects the change touched. */
		options.do_incremental = 1;
		fz_snprintf(updated, sizeof updated, "%s.new", path);
		pdf_save_document(ctx, doc, updated, &options);
		buffer = fz_read_file(ctx, updated);
		bytes = copy_buffer(ctx, buffer, out_length);
	}
	fz_always(ctx)
	{
		fz_drop_buffer(ctx, buffer);
		pdf_drop_document(ctx, doc);
	}
	fz_catch(ctx)
		bytes = NULL;
	unlink(updated);
	/* Both temporary files are removed whatever the outcome. */
	unlink(path);
	fz_drop_context(ctx);
	return bytes;
}

/* Finds the field by its fully qualified name, loads its page from /P, and looks for the widget
   annotation whose object is the field, since setting a value needs a pdf_annot. */
static void fill_text_field(fz_context *ctx, pdf_document *doc, const char *name, const char *value)
{
	pdf_obj *field = pdf_lookup_field(ctx, pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm/Fields"), name);
	pdf_page *page = NULL;
	pdf_annot *widget;

	if (!field)
		fz_throw(ctx, FZ_ERROR_GENERIC, "no field %s", name);
	fz_var(page);
	fz_try(ctx)
	{
		page = pdf_load_page(ctx, doc, pdf_lookup_page_number(ctx, doc, pdf_dict_get(ctx, field, PDF_NAME(P))));
		for (widget = pdf_first_widget(ctx, page); widget; widget = pdf_next_widget(ctx, widget))
			if (pdf_objcmp(ctx, pdf_annot_obj(ctx, widget), field) == 0)
				break;
		/* Throws when no widget on that page matches the field or MuPDF refuses the value, which
		   makes append_changes return null. */
		if (!widget || !pdf_set_text_field_value(ctx, widget, value))
			fz_throw(ctx, FZ_ERROR_GENERIC, "field %s not filled", name);
		/* Regenerates the widget's appearance stream so the new value is drawn. */
		pdf_update_annot(ctx, widget);
	}
	fz_always(ctx)
		fz_drop_page(ctx, (fz_page *)page);
	fz_catch(ctx)
		fz_rethrow(ctx);
}

/* Each requested change runs independently, and all of them land in one incremental update; with
   nothing requested the update is still written. */
static void make_edit(fz_context *ctx, pdf_document *doc, const void *arg)
{
	const fixture_edit *edit = arg;

	if (edit->language)
		pdf_dict_put_text_string(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root)), PDF_NAME(Lang), "en");
	if (edit->contents_page >= 0)
	{
		/* "q Q" only saves and restores the graphics state, so the page draws nothing new. */
		fz_buffer *contents = fz_new_buffer_from_copied_data(ctx, (const unsigned char *)"q Q", 3);
		fz_try(ctx)
			pdf_dict_put_drop(ctx, pdf_lookup_page_obj(ctx, doc, edit->contents_page), PDF_NAME(Contents),
				pdf_add_stream(ctx, doc, contents, NULL, 0));
		fz_always(ctx)
			fz_drop_buffer(ctx, contents);
		fz_catch(ctx)
			fz_rethrow(ctx);
	}
	if (edit->info_title)
	{
		pdf_obj *info = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Info));
		/* Made first: the update's trailer is the one made with its first object. */
		if (!info)
		{
			pdf_obj *made = pdf_add_new_dict(ctx, doc, 1);
			/* The Info dictionary is looked up again because put_drop releases the local reference
			   to made. */
			pdf_dict_put_drop(ctx, pdf_trailer(ctx, doc), PDF_NAME(Info), made);
			info = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Info));
		}
		pdf_dict_put_text_string(ctx, info, PDF_NAME(Title), edit->info_title);
	}
	if (edit->field)
		fill_text_field(ctx, doc, edit->field, edit->value);
	if (edit->dangling_contents > 0)
	{
		pdf_obj *page = pdf_lookup_page_obj(ctx, doc, 0);
		pdf_obj *contents = pdf_new_array(ctx, doc, 2);
		fz_try(ctx)
		{
			pdf_array_push(ctx, contents, pdf_dict_get(ctx, page, PDF_NAME(Contents)));
			/* The reference names an object number with no object, giving the dangling entry the
			   edit asks for. */
			pdf_array_push_drop(ctx, contents, pdf_new_indirect(ctx, doc, edit->dangling_contents, 0));
			pdf_dict_put(ctx, page, PDF_NAME(Contents), contents);
		}
		fz_always(ctx)
			pdf_drop_obj(ctx, contents);
		fz_catch(ctx)
			fz_rethrow(ctx);
	}
	if (edit->stray_widget)
	{
		pdf_obj *page = pdf_lookup_page_obj(ctx, doc, 0);
		pdf_obj *widget = pdf_add_new_dict(ctx, doc, 6);
		fz_try(ctx)
		{
			pdf_dict_put(ctx, widget, PDF_NAME(Type), PDF_NAME(Annot));
			pdf_dict_put(ctx, widget, PDF_NAME(Subtype), PDF_NAME(Widget));
			pdf_dict_put(ctx, widget, PDF_NAME(FT), PDF_NAME(Sig));
			/* The /V dictionary has only /Type /Sig, so the widget looks signed although no
			   signature data exists. */
			pdf_dict_put(ctx, pdf_dict_put_dict(ctx, widget, PDF_NAME(V), 1), PDF_NAME(Type), PDF_NAME(Sig));
			pdf_dict_put_rect(ctx, widget, PDF_NAME(Rect), fz_make_rect(50, 50, 250, 150));
			pdf_dict_put(ctx, widget, PDF_NAME(P), page);
			if (!pdf_dict_get(ctx, page, PDF_NAME(Annots)))
				pdf_dict_put_array(ctx, page, PDF_NAME(Annots), 1);
			/* The widget is added only to page 0's /Annots, never to /AcroForm /Fields. */
			pdf_array_push(ctx, pdf_dict_get(ctx, page, PDF_NAME(Annots)), widget);
		}
		fz_always(ctx)
			pdf_drop_obj(ctx, widget);
		fz_catch(ctx)
			fz_rethrow(ctx);
	}
	if (edit->resave_page >= 0)
	{
		pdf_obj *page = pdf_lookup_page_obj(ctx, doc, edit->resave_page);
		/* Marks the page's object number as changed with its current dictionary, so the
		   incremental save writes it again unchanged. */
		pdf_update_object(ctx, doc, pdf_to_num(ctx, page), pdf_resolve_indirect(ctx, page));
	}
}

unsigned char *append_fixture_edit(const unsigned char *pdf, size_t length, const fixture_edit *edit,
	size_t *out_length)
{
	return append_changes(pdf, length, make_edit, edit, out_length);
}

/* add_field appends the new field at the end of /Fields; it is then moved to index 0. */
static void put_field_first(fz_context *ctx, pdf_document *doc, const void *arg)
{
	const fixture_field *field = arg;
	pdf_obj *fields = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm/Fields");
	pdf_obj *widget;
	int last;

	/* Without a /Fields array the change throws, and append_changes returns null. */
	if (!pdf_is_array(ctx, fields))
		fz_throw(ctx, FZ_ERROR_GENERIC, "no /Fields");
	add_field(ctx, doc, fields, field);
	last = pdf_array_len(ctx, fields) - 1;
	/* The extra reference keeps the object alive between its deletion from the array and its
	   reinsertion. */
	widget = pdf_keep_obj(ctx, pdf_array_get(ctx, fields, last));
	fz_try(ctx)
	{
		pdf_array_delete(ctx, fields, last);
		pdf_array_insert(ctx, fields, widget, 0);
	}
	fz_always(ctx)
		pdf_drop_obj(ctx, widget);
	fz_catch(ctx)
		fz_rethrow(ctx);
}

unsigned char *append_fixture_field_first(const unsigned char *pdf, size_t length, const fixture_field *field,
	size_t *out_length)
{
	return append_changes(pdf, length, put_field_first, field, out_length);
}

/* Renders the page at the identity matrix (72 dpi) into RGB without alpha, so each pixel is three
   bytes. */
int fixture_pixel(const unsigned char *pdf, size_t length, int page, int x, int y, unsigned char rgb[3])
{
	fz_context *ctx = fz_new_context(NULL, NULL, FZ_STORE_DEFAULT);
	pdf_document *doc = NULL;
	fz_pixmap *pixmap = NULL;
	int result = -1;

	if (!ctx)
		return -1;
	fz_var(doc);
	fz_var(pixmap);
	fz_try(ctx)
	{
		doc = open_fixture(ctx, pdf, length);
		pixmap = fz_new_pixmap_from_page_number(ctx, (fz_document *)doc, page, fz_identity, fz_device_rgb(ctx), 0);
		/* Coordinates outside the rendered page return -1 and leave rgb untouched. */
		if (x >= 0 && y >= 0 && x < pixmap->w && y < pixmap->h)
		{
			/* The pixel starts at y rows of stride bytes plus x pixels of n bytes: x 30, y 20
			   begins at 20 * stride + 90. */
			memcpy(rgb, pixmap->samples + (size_t)y * pixmap->stride + (size_t)x * pixmap->n, 3);
			result = 0;
		}
	}
	fz_always(ctx)
	{
		fz_drop_pixmap(ctx, pixmap);
		pdf_drop_document(ctx, doc);
	}
	fz_catch(ctx)
		result = -1;
	fz_drop_context(ctx);
	return result;
}

/* Returns the field's /Ff flags as pdf_field_flags reports them; a missing field or any throw
   gives -1. */
int fixture_field_flags(const unsigned char *pdf, size_t length, const char *name)
{
	fz_context *ctx = fz_new_context(NULL, NULL, FZ_STORE_DEFAULT);
	pdf_document *doc = NULL;
	int flags = -1;

	if (!ctx)
		return -1;
	fz_var(doc);
	fz_var(flags);
	fz_try(ctx)
	{
		pdf_obj *field;
		doc = open_fixture(ctx, pdf, length);
		field = pdf_lookup_field(ctx, pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm/Fields"), name);
		if (field)
			flags = pdf_field_flags(ctx, field);
	}
	fz_always(ctx)
		pdf_drop_document(ctx, doc);
	fz_catch(ctx)
		flags = -1;
	fz_drop_context(ctx);
	return flags;
}

/* The size is taken from fz_bound_page, which applies the crop box and /Rotate: an A4 page with
   /Rotate 90 reports a width of 841.8898 and a height of 595.2756. */
int fixture_page_size(const char *path, int page, int *count, float *w, float *h)
{
	fz_context *ctx = fz_new_context(NULL, NULL, FZ_STORE_DEFAULT);
	pdf_document *doc = NULL;
	fz_page *loaded = NULL;
	int result = 0;

	if (!ctx)
		return -1;
	fz_var(doc);
	fz_var(loaded);
	fz_try(ctx)
	{
		fz_rect bounds;

		doc = pdf_open_document(ctx, path);
		loaded = fz_load_page(ctx, &doc->super, page);
		bounds = fz_bound_page(ctx, loaded);
		*count = pdf_count_pages(ctx, doc);
		*w = bounds.x1 - bounds.x0;
		*h = bounds.y1 - bounds.y0;
	}
	fz_always(ctx)
	{
		fz_drop_page(ctx, loaded);
		pdf_drop_document(ctx, doc);
	}
	fz_catch(ctx)
		result = -1;
	fz_drop_context(ctx);
	return result;
}

int write_fixture_png(const char *path, int width, int height, const unsigned char rgb[3], int alpha)
{
	/* Four channels (RGBA) when alpha is below 255, otherwise three (RGB). */
	int n = alpha < 255 ? 4 : 3;
	unsigned char *pixels = malloc((size_t)width * height * n);
	int i, result;

	if (!pixels)
		return -1;
	/* Every pixel gets the same colour, plus the alpha byte when the fourth channel is present. */
	for (i = 0; i < width * height; i++)
	{
		memcpy(pixels + (size_t)i * n, rgb, 3);
		if (n == 4)
			pixels[(size_t)i * n + 3] = (unsigned char)alpha;
	}
	result = write_pixels_png(path, width, height, n, pixels, 96);
	free(pixels);
	return result;
}
