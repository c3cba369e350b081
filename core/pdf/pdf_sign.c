/* Signing a PDF signature field: the field and its widget, the seal
 * appearance and the signature dictionary whose /Contents MuPDF fills at
 * the next incremental save through the signer. */
#include "pdf_signatures.h"

#include "core/document/core_document.h"
#include "field_locks.h"
#include "pdf_encryption.h"
#include "pkcs7_openssl.h"
#include "signature_appearance.h"
#include "signature_fields.h"
#include "sm2sm3_signer.h"

#include <string.h>
#include <time.h>

enum
{
	SIGN_FIELD_REFUSED = -2,
	SIGN_SIGNER_FAILED = -3,
	SIGN_IMAGE_FAILED = -4,
	ANNOT_FLAG_PRINT = 4,
	SIGNATURES_EXIST = 1, /* AcroForm /SigFlags */
	APPEND_ONLY = 2,
};

/* Bytes before "%PDF-" (a mail gateway's or a download's) stay in front
 * of every incremental save, where readers find offsets they do not agree
 * on. */
static int header_at_start(fz_context *ctx, pdf_document *doc)
{
	unsigned char header[5];

	if (!doc->file)
		return 1;
	fz_seek(ctx, doc->file, 0, SEEK_SET);
	return fz_read(ctx, doc->file, header, sizeof header) == sizeof header && !memcmp(header, "%PDF-", sizeof header);
}

static int page_found(fz_context *ctx, pdf_document *doc, int index)
{
	pdf_obj *page = NULL;

	fz_var(page);
	fz_try(ctx)
		page = pdf_lookup_page_obj(ctx, doc, index);
	fz_catch(ctx)
	{
		fz_rethrow_if(ctx, FZ_ERROR_MEMORY);
		return 0;
	}
	return page != NULL;
}

/* Whether every page the page tree counts is found, as readers and the
 * save find pages: a tree that loops or breaks off counts pages none
 * shows, and a save that meets one fails. */
static int all_pages_found(fz_context *ctx, pdf_document *doc)
{
	int i, n = pdf_count_pages(ctx, doc);

	for (i = 0; i < n; i++)
		if (!page_found(ctx, doc, i))
			return 0;
	return 1;
}

int qel_pdf_signing_possible(fz_context *ctx, pdf_document *doc)
{
	if (certified_against_changes(ctx, doc))
		return SIGNING_FORBIDDEN;
	if (!all_pages_found(ctx, doc))
		return SIGNING_INCOMPLETE;
	return !doc->has_xref_streams && !pdf_was_repaired(ctx, doc) && header_at_start(ctx, doc);
}

/* A widget of a new signature field on the page, its /Rect from the
 * page-space rectangle; created raw so that MuPDF draws no appearance. */
static pdf_obj *create_signature_field(fz_context *ctx, pdf_page *page, pdf_obj *fields, const char *name, fz_rect rect)
{
	pdf_annot *annot = pdf_create_annot_raw(ctx, page, PDF_ANNOT_WIDGET);
	pdf_obj *widget = pdf_keep_obj(ctx, pdf_annot_obj(ctx, annot));
	fz_matrix page_ctm;

	pdf_drop_annot(ctx, annot);
	fz_try(ctx)
	{
		pdf_page_transform(ctx, page, NULL, &page_ctm);
		pdf_dict_put(ctx, widget, PDF_NAME(P), page->obj);
		pdf_dict_put_int(ctx, widget, PDF_NAME(F), ANNOT_FLAG_PRINT);
		pdf_dict_put(ctx, widget, PDF_NAME(FT), PDF_NAME(Sig));
		pdf_dict_put_rect(ctx, widget, PDF_NAME(Rect), fz_transform_rect(rect, fz_invert_matrix(page_ctm)));
		pdf_dict_put_string(ctx, widget, PDF_NAME(T), name, strlen(name));
		pdf_array_push(ctx, fields, widget);
	}
	fz_catch(ctx)
	{
		pdf_drop_obj(ctx, widget);
		fz_rethrow(ctx);
	}
	return widget;
}

/* The signature dictionary, its keys in the order the save looks for
 * them: /ByteRange before /Contents before /Filter. Registered last: MuPDF
 * puts every later change into a further section. */
static void set_signature_value(fz_context *ctx, pdf_document *doc, pdf_obj *widget, pdf_pkcs7_signer *signer,
	size_t reserved)
{
	int num = pdf_create_object(ctx, doc);
	pdf_obj *value = NULL;
	char *zeros = NULL;

	fz_var(value);
	fz_var(zeros);
	fz_try(ctx)
	{
		pdf_dict_put_drop(ctx, widget, PDF_NAME(V), pdf_new_indirect(ctx, doc, num, 0));
		value = pdf_new_dict(ctx, doc, 9);
		zeros = fz_calloc(ctx, reserved, 1);
		pdf_dict_put_array(ctx, value, PDF_NAME(ByteRange), 4);
		pdf_dict_put_string(ctx, value, PDF_NAME(Contents), zeros, reserved);
		pdf_dict_put_drop(ctx, value, PDF_NAME(Filter), pdf_new_name(ctx, "GM.PKLite"));
		pdf_dict_put_drop(ctx, value, PDF_NAME(SubFilter), pdf_new_name(ctx, "GM.sm2seal"));
		pdf_dict_put(ctx, value, PDF_NAME(Type), PDF_NAME(Sig));
		pdf_dict_put_date(ctx, value, PDF_NAME(M), time(NULL));
		pdf_dict_put_string(ctx, value, PDF_NAME(Location), "N/A", 3);
		pdf_dict_put_string(ctx, value, PDF_NAME(ContactInfo), "N/A", 3);
		pdf_dict_put_string(ctx, value, PDF_NAME(Reason), "N/A", 3);
		pdf_update_object(ctx, doc, num, value);
		pdf_xref_store_unsaved_signature(ctx, doc, widget, signer);
	}
	fz_always(ctx)
	{
		fz_free(ctx, zeros);
		pdf_drop_obj(ctx, value);
	}
	fz_catch(ctx)
		fz_rethrow(ctx);
}

/* A signed document has signatures and may only be appended to. */
static void set_signature_flags(fz_context *ctx, pdf_document *doc)
{
	pdf_obj *form = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm");
	int flags = pdf_dict_get_int(ctx, form, PDF_NAME(SigFlags));

	if (form && (flags & (SIGNATURES_EXIST | APPEND_ONLY)) != (SIGNATURES_EXIST | APPEND_ONLY))
		pdf_dict_put_int(ctx, form, PDF_NAME(SigFlags), flags | SIGNATURES_EXIST | APPEND_ONLY);
}

static pdf_pkcs7_signer *new_signer(fz_context *ctx, const char *method, const void *signer, const char *password)
{
	if (method && !strcmp(method, "SM2SM3-QEL") && signer)
		return sm2sm3_new_signer(ctx, signer);
	if (method && !strcmp(method, "SHA1") && signer)
		return pkcs7_read_pfx(ctx, signer, password ? password : "");
	fz_throw(ctx, FZ_ERROR_GENERIC, "unknown signing method");
}

/* Asks for the signer's name (a visible seal needs a cn) and for the room
 * its signature takes, before anything is changed. */
static size_t check_signer(fz_context *ctx, pdf_pkcs7_signer *signer, fz_rect rect)
{
	size_t reserved;

	if (!fz_is_empty_rect(rect))
	{
		pdf_pkcs7_distinguished_name *name = signer->get_signing_name(ctx, signer);
		int has_cn = name && name->cn && name->cn[0];
		pdf_signature_drop_distinguished_name(ctx, name);
		if (!has_cn)
			fz_throw(ctx, FZ_ERROR_GENERIC, "Certificate has no common name");
	}
	reserved = signer->max_digest_size(ctx, signer);
	if (reserved == 0)
		fz_throw(ctx, FZ_ERROR_GENERIC, "signer gives no signature length");
	return reserved;
}

struct qel_pdf_pending_signature
{
	pdf_pkcs7_signer *signer;
	size_t reserved;
	fz_image *seal;
	int page;
	fz_rect rect;
	char *field_name;
	qel_pdf_pending_signature *next;
};

static int is_pending(const qel_pdf_pending_signature *pending, const char *name)
{
	for (; pending; pending = pending->next)
		if (!strcmp(pending->field_name, name))
			return 1;
	return 0;
}

/* The named field's widget on the page (null when there is no such field);
 * throws when the page does not exist or the field is signed, waits for
 * the save or lies on another page. */
static pdf_obj *signable_widget(fz_context *ctx, pdf_document *doc, const qel_pdf_pending_signature *pending,
	int page_index, const char *name, pdf_page **page)
{
	pdf_obj *fields = NULL, *widget = NULL;

	if (page_index < 0 || page_index >= pdf_count_pages(ctx, doc) || is_pending(pending, name))
		fz_throw(ctx, FZ_ERROR_GENERIC, "field cannot be signed now");
	*page = pdf_load_page(ctx, doc, page_index);
	if (signature_fields(ctx, doc, &fields) == 0)
		widget = find_signature_field(ctx, fields, name, 0);
	if (widget &&
		(signature_field_is_signed(ctx, widget) ||
			pdf_array_find(ctx, pdf_dict_get(ctx, (*page)->obj, PDF_NAME(Annots)), widget) < 0))
		fz_throw(ctx, FZ_ERROR_GENERIC, "field is signed or on another page");
	return pdf_keep_obj(ctx, widget);
}

/* Signs the widget, or a new field on the page when there is none; a new
 * field is removed again when signing fails. */
static void sign_widget(fz_context *ctx, pdf_document *doc, pdf_page *page, pdf_obj *widget, const char *name,
	fz_rect rect, pdf_pkcs7_signer *signer, size_t reserved, fz_image *seal)
{
	pdf_obj *fields = NULL, *created = NULL;

	fz_var(fields);
	fz_var(created);
	fz_try(ctx)
	{
		pdf_obj *field = widget;

		if (!field)
		{
			fields = signature_fields_create(ctx, doc);
			field = created = create_signature_field(ctx, page, fields, name, rect);
		}
		lock_fields_for_signature(ctx, doc, field);
		signature_appearance(ctx, doc, field, name, seal);
		set_signature_flags(ctx, doc);
		set_signature_value(ctx, doc, field, signer, reserved);
	}
	fz_catch(ctx)
	{
		if (created)
		{
			fz_try(ctx)
				remove_signature_field(ctx, doc, fields, created);
			fz_catch(ctx)
				fz_warn(ctx, "new signature field not removed");
			pdf_drop_obj(ctx, created);
		}
		fz_rethrow(ctx);
	}
	pdf_drop_obj(ctx, created);
}

static void queue_signature(fz_context *ctx, qel_pdf_pending_signature **pending, pdf_pkcs7_signer *signer,
	size_t reserved, fz_image *seal, int page, fz_rect rect, const char *name)
{
	qel_pdf_pending_signature *entry = fz_malloc_struct(ctx, qel_pdf_pending_signature);

	fz_var(pending);
	fz_try(ctx)
		entry->field_name = fz_strdup(ctx, name);
	fz_catch(ctx)
	{
		fz_free(ctx, entry);
		fz_rethrow(ctx);
	}
	entry->signer = signer->keep(ctx, signer);
	entry->reserved = reserved;
	entry->seal = fz_keep_image(ctx, seal);
	entry->page = page;
	entry->rect = rect;
	while (*pending)
		pending = &(*pending)->next;
	*pending = entry;
}

int qel_pdf_sign_field(fz_context *ctx, pdf_document *doc, qel_pdf_pending_signature **pending, const char *method,
	const void *signer_arg, const char *password, int page_index, fz_rect rect, const char *field_name,
	const char *seal_image_path, fz_image *seal_image)
{
	pdf_pkcs7_signer *signer = NULL;
	pdf_page *page = NULL;
	fz_image *seal = NULL;
	pdf_obj *widget = NULL;
	int failure = SIGN_FIELD_REFUSED;
	int result = 0;

	if (!field_name || !field_name[0])
		return SIGN_FIELD_REFUSED;

	fz_var(signer);
	fz_var(page);
	fz_var(seal);
	fz_var(widget);
	fz_var(failure);
	fz_try(ctx)
	{
		size_t reserved;

		if (!qel_pdf_holds_key(ctx, doc))
			fz_throw(ctx, FZ_ERROR_GENERIC, "document opened without its password");
		if (certified_against_changes(ctx, doc))
			fz_throw(ctx, FZ_ERROR_GENERIC, "document certified against further signatures");
		if (!all_pages_found(ctx, doc))
			fz_throw(ctx, FZ_ERROR_GENERIC, "a page of the document cannot be read");
		widget = signable_widget(ctx, doc, *pending, page_index, field_name, &page);

		failure = SIGN_SIGNER_FAILED;
		signer = new_signer(ctx, method, signer_arg, password);
		reserved = check_signer(ctx, signer, widget ? pdf_dict_get_rect(ctx, widget, PDF_NAME(Rect)) : rect);

		failure = SIGN_IMAGE_FAILED;
		if (seal_image)
			seal = fz_keep_image(ctx, seal_image);
		else if (seal_image_path && seal_image_path[0])
			seal = fz_new_image_from_file(ctx, seal_image_path);

		failure = SIGN_FIELD_REFUSED;
		/* MuPDF would give two signatures of one save a single /ByteRange
		 * with two gaps, which no verifier accepts: the save signs every
		 * further one in a revision of its own. */
		if (pdf_has_unsaved_sigs(ctx, doc) || *pending)
			queue_signature(ctx, pending, signer, reserved, seal, page_index, rect, field_name);
		else
			sign_widget(ctx, doc, page, widget, field_name, rect, signer, reserved, seal);
	}
	fz_always(ctx)
	{
		pdf_drop_obj(ctx, widget);
		fz_drop_image(ctx, seal);
		pdf_drop_signer(ctx, signer);
		fz_drop_page(ctx, (fz_page *)page);
	}
	fz_catch(ctx)
		result = failure;
	return result;
}

void qel_pdf_sign_pending(fz_context *ctx, const qel_pdf_pending_signature *entry, pdf_document *doc)
{
	pdf_page *page = NULL;
	pdf_obj *widget = NULL;

	fz_var(page);
	fz_var(widget);
	fz_try(ctx)
	{
		widget = signable_widget(ctx, doc, NULL, entry->page, entry->field_name, &page);
		sign_widget(ctx, doc, page, widget, entry->field_name, entry->rect, entry->signer, entry->reserved,
			entry->seal);
	}
	fz_always(ctx)
	{
		pdf_drop_obj(ctx, widget);
		fz_drop_page(ctx, (fz_page *)page);
	}
	fz_catch(ctx)
		fz_rethrow(ctx);
}

const qel_pdf_pending_signature *qel_pdf_next_pending(const qel_pdf_pending_signature *entry)
{
	return entry->next;
}

static void drop_entry(fz_context *ctx, qel_pdf_pending_signature *entry)
{
	pdf_drop_signer(ctx, entry->signer);
	fz_drop_image(ctx, entry->seal);
	fz_free(ctx, entry->field_name);
	fz_free(ctx, entry);
}

int qel_pdf_cancel_pending_signature(fz_context *ctx, qel_pdf_pending_signature **pending, const char *name)
{
	for (; *pending; pending = &(*pending)->next)
	{
		qel_pdf_pending_signature *entry = *pending;
		if (strcmp(entry->field_name, name))
			continue;
		*pending = entry->next;
		drop_entry(ctx, entry);
		return 1;
	}
	return 0;
}

void qel_pdf_drop_pending_signatures(fz_context *ctx, qel_pdf_pending_signature *pending)
{
	while (pending)
	{
		qel_pdf_pending_signature *next = pending->next;
		drop_entry(ctx, pending);
		pending = next;
	}
}
