/* Reading the signatures of a PDF: listing, lookup, verification, removal,
 * the signature bytes and the digest of the signed byte ranges. */
#include "pdf_signatures.h"

#include "core/document/core_digest.h"
#include "seal/der/der_header.h"
#include "core/images/page_geometry.h"
#include "pkcs7_openssl.h"
#include "revision_verdicts.h"
#include "signature_appearance.h"
#include "signature_ranges.h"
#include "signature_fields.h"
#include "core/document/signer_calls.h"
#include "sm2sm3_signer.h"
#include "platform/textconv/textconv.h"

#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* NOT_SIGNED matches the documented -1. BAD_RANGES and BUFFER_TOO_SMALL share -5 because each is
   returned by a different function, and the header gives -5 a different meaning for each.
   SIGNER_TEXT_MAX sizes the signer buffer and caps the subject text that is accepted. 128 is the
   annotation Locked flag bit. */
enum
{
	NOT_SIGNED = -1,
	BAD_RANGES = -5,
	BUFFER_TOO_SMALL = -5,
	SIGNER_TEXT_MAX = 500,
	ANNOT_FLAG_LOCKED = 128,
};

/* A null text gives an empty field. fz_strlcpy cuts the text to size-1 bytes and always
   terminates, so size must be at least 1. */
static void copy_text(char *field, size_t size, const char *text)
{
	fz_strlcpy(field, text ? text : "", size);
}

/* A PDF text string in UTF-8 (UTF-16 by its mark, other bytes as they are). */
static void copy_text_string(char *field, size_t size, fz_context *ctx, pdf_obj *string)
{
	/* The converted text is heap memory released with free. A null result is copied as an empty
	   field, because copy_text turns null into "". */
	char *utf8 = text_string_to_utf8((const unsigned char *)pdf_to_str_buf(ctx, string), pdf_to_str_len(ctx, string));
	copy_text(field, size, utf8);
	free(utf8);
}

/* Copies the string's bytes unconverted and terminates them. For example, a 40-byte string into a
   32-byte field keeps 31 bytes plus the terminator. /M and /Location are read this way, so they
   are not re-encoded like /Reason. */
static void copy_bytes(char *field, size_t size, fz_context *ctx, pdf_obj *string)
{
	size_t length = pdf_to_str_len(ctx, string);
	if (length > size - 1)
		length = size - 1;
	memcpy(field, pdf_to_str_buf(ctx, string), length);
	field[length] = 0;
}

/* Declared ahead because fill_field needs it and its definition sits with the other verification
   helpers. */
static int field_changed(fz_context *ctx, pdf_document *doc, qel_pdf_revisions *revisions, pdf_obj *widget);

/* The record's name, page, rectangle and changed test; the pixel rectangle is the caller's. */
static void fill_field(fz_context *ctx, pdf_document *doc, qel_pdf_revisions *revisions, pdf_obj *widget,
	sign_info *out)
{
	/* The page comes from widget_page_index and may be negative when the widget's page is not
	   found. Callers only compute a pixel rectangle for a page that is 0 or more. */
	fz_rect rect = pdf_dict_get_rect(ctx, widget, PDF_NAME(Rect));

	copy_text_string(out->name, sizeof out->name, ctx, pdf_dict_get(ctx, widget, PDF_NAME(T)));
	out->page = widget_page_index(ctx, doc, widget);
	out->rect = core_to_velinm_rect(rect);
	out->verify.changed = field_changed(ctx, doc, revisions, widget);
}

static void fill_value_texts(fz_context *ctx, pdf_obj *widget, verify_result *out)
{
	/* /V is looked up with inheritance, so a widget that is a kid of the field still finds its
	   parent's signature dictionary. Missing keys leave the texts empty. */
	pdf_obj *value = pdf_dict_get_inheritable(ctx, widget, PDF_NAME(V));

	copy_bytes(out->m, sizeof out->m, ctx, pdf_dict_get(ctx, value, PDF_NAME(M)));
	copy_text_string(out->reason, sizeof out->reason, ctx, pdf_dict_get(ctx, value, PDF_NAME(Reason)));
	copy_bytes(out->location, sizeof out->location, ctx, pdf_dict_get(ctx, value, PDF_NAME(Location)));
}

/* The signature widgets among the fields, or the fields' status. Reading
 * them can make MuPDF repair a broken document, whose fields may then be
 * others: they are counted again until two counts agree. */
static int count_signature_widgets(fz_context *ctx, pdf_document *doc)
{
	/* previous and count start at different values, so the first round always runs. The loop ends
	   when two rounds in a row agree, or after three rounds. Counts of 3 then 3 return 3 after two
	   rounds; 3, 4, 5 return 5. A nonzero field status (-2 or -3) is returned at once. */
	int previous = -2, count = -1, round;

	for (round = 0; round < 3 && count != previous; round++)
	{
		pdf_obj *fields;
		int status = signature_fields(ctx, doc, &fields);
		int i, n;

		if (status)
			return status;
		previous = count;
		n = pdf_array_len(ctx, fields);
		for (count = 0, i = 0; i < n; i++)
			count += signature_widget(ctx, pdf_array_get(ctx, fields, i)) != NULL;
	}
	return count;
}

int qel_pdf_list_signatures(fz_context *ctx, pdf_document *doc, qel_pdf_revisions *revisions, sign_info *out)
{
	pdf_obj *fields;
	pdf_obj **widgets = NULL;
	/* status is either a count or a negative status. Without out, the count alone is the answer,
	   so a caller can ask first and size out from it. */
	int status = count_signature_widgets(ctx, doc);
	int i, n, count = 0;

	if (status < 0 || !out)
		return status;
	signature_fields(ctx, doc, &fields);
	n = pdf_array_len(ctx, fields);
	/* Every widget is taken before any is read further: reading a page can
	 * still change a broken document, while out has room for the count the
	 * caller was given. */
	fz_var(widgets);
	fz_var(count);
	fz_var(status);
	fz_try(ctx)
	{
		/* At least one slot is allocated, so a count of zero never asks for an empty array.
		   Widgets beyond status are skipped, so out is never written past the count the caller
		   sized it for. */
		widgets = fz_malloc_array(ctx, status > 0 ? status : 1, pdf_obj *);
		for (i = 0; i < n; i++)
		{
			pdf_obj *widget = signature_widget(ctx, pdf_array_get(ctx, fields, i));
			if (widget && count < status)
				widgets[count++] = pdf_keep_obj(ctx, widget);
		}
		/* Every record is filled before any pixel rectangle is computed. Page work therefore
		   starts only after all widgets are held. */
		for (i = 0; i < count; i++)
			fill_field(ctx, doc, revisions, widgets[i], &out[i]);
		for (i = 0; i < count; i++)
			if (out[i].page >= 0)
				out[i].pixel_rect = core_to_velinm_rect(page_rect_to_pixels(ctx, (fz_document *)doc, out[i].page,
					core_to_fz_rect(out[i].rect), 72));
	}
	fz_always(ctx)
	{
		/* Only the first count entries were kept, so only those are dropped. This also holds when
		   a throw stops the loops part-way. */
		for (i = 0; widgets && i < count; i++)
			pdf_drop_obj(ctx, widgets[i]);
		fz_free(ctx, widgets);
	}
	fz_catch(ctx)
		fz_rethrow(ctx);
	/* This can be less than the first count if the fields changed between the two passes. */
	return count;
}

int qel_pdf_signature_boxes(fz_context *ctx, pdf_document *doc, int page, void (*fn)(void *user, const sign_info *box),
	void *user)
{
	pdf_obj *fields, *page_obj;
	int status = signature_fields(ctx, doc, &fields);
	int i, n, count = 0;
	sign_info box;

	if (status)
		return status;
	/* A page index out of range leaves page_obj null, so no field is visited and 0 is returned. */
	page_obj = page >= 0 && page < pdf_count_pages(ctx, doc) ? pdf_lookup_page_obj(ctx, doc, page) : NULL;
	n = page_obj ? pdf_array_len(ctx, fields) : 0;
	for (i = 0; i < n; i++)
	{
		pdf_obj *widget = signature_widget(ctx, pdf_array_get(ctx, fields, i));
		pdf_obj *widget_page = pdf_dict_get(ctx, widget, PDF_NAME(P));
		fz_rect rect;

		/* Page objects are indirect: the widget is on the page its /P names. */
		if (!widget || !pdf_is_indirect(ctx, widget_page) || pdf_to_num(ctx, widget_page) != pdf_to_num(ctx, page_obj))
			continue;
		rect = pdf_dict_get_rect(ctx, widget, PDF_NAME(Rect));
		copy_text_string(box.name, sizeof box.name, ctx, pdf_dict_get(ctx, widget, PDF_NAME(T)));
		box.page = page;
		/* The /Rect is copied as it stands in page space; the record's other members stay unset. */
		box.rect = (velinm_rect){ rect.x0, rect.y0, rect.x1, rect.y1 };
		fn(user, &box);
		count++;
	}
	return count;
}

int qel_pdf_get_signature(fz_context *ctx, pdf_document *doc, qel_pdf_revisions *revisions, const char *name,
	sign_info *out)
{
	pdf_obj *fields, *widget;

	/* Any field status, and a name not found, both give 0: nothing filled. */
	if (signature_fields(ctx, doc, &fields))
		return 0;
	widget = find_signature_field(ctx, fields, name, 1);
	if (!widget)
		return 0;
	fill_field(ctx, doc, revisions, widget, out);
	fill_value_texts(ctx, widget, &out->verify);
	return 1;
}

/* The named field and its signature dictionary: 0, or -1..-4 as documented. */
static int find_signed_field(fz_context *ctx, pdf_document *doc, const char *name, pdf_obj **widget, pdf_obj **value)
{
	pdf_obj *fields;
	int status = signature_fields(ctx, doc, &fields);

	if (status)
		return status;
	*widget = find_field_for_verification(ctx, fields, name, 0);
	if (!*widget)
		return -4;
	if (!signature_field_is_signed(ctx, *widget))
		return NOT_SIGNED;
	*value = pdf_dict_get_inheritable(ctx, *widget, PDF_NAME(V));
	return 0;
}

/* The changed test of verification, for a field that may not be signed:
 * 1 when it is not, its byte ranges are not one well-formed gap, or its
 * signature dictionary is not its own. */
static int field_changed(fz_context *ctx, pdf_document *doc, qel_pdf_revisions *revisions, pdf_obj *widget)
{
	fz_range ranges[2];
	int64_t end;

	/* An unsigned field, or ranges that are not one well-formed gap, count as changed without any
	   revision check. */
	if (!signature_field_is_signed(ctx, widget) ||
		!signature_byte_ranges(ctx, doc, pdf_dict_get_inheritable(ctx, widget, PDF_NAME(V)), ranges))
		return 1;
	/* The end of the signed ranges is the point in the file that both the own-signature test and
	   the later-change test measure from. */
	end = signature_ranges_end(ranges);
	return !qel_pdf_signature_is_own(ctx, doc, revisions, widget, end) ||
		qel_pdf_changed_after_signing(ctx, doc, revisions, widget, end);
}

/* The signature without the zero padding of the reserved room: the length
 * of its outer DER element when that fits, else all of it. */
static int signature_length(const unsigned char *bytes, size_t length)
{
	der_header header;

	/* 0x30 is the DER SEQUENCE tag. When the bytes do not start with it, or the header cannot be
	   read, the whole string is used. For example, 8192 reserved bytes holding a 1500-byte element
	   give 1500, dropping the zero padding. */
	if (length < 2 || bytes[0] != 0x30 || !der_read_header(bytes, length, &header, NULL))
		return (int)length;
	return (int)header.total_length;
}

/* The part after "CN=" (any case) up to the next comma, else the whole text. */
static void copy_common_name(char *field, size_t size, const char *text)
{
	const char *cn;

	/* The scan stops at the first "CN=" in any case. "O=Example, CN=Signer One, C=CN" gives
	   "Signer One"; a text without "CN=" is copied whole, cut to the field. */
	for (cn = text; *cn && fz_strncasecmp(cn, "CN=", 3); cn++)
		;
	if (*cn)
	{
		const char *end = strchr(cn + 3, ',');
		size_t length = end ? (size_t)(end - cn - 3) : strlen(cn + 3);
		if (length > size - 1)
			length = size - 1;
		memcpy(field, cn + 3, length);
		field[length] = 0;
	}
	else
		copy_text(field, size, text);
}

static int check_digest(fz_context *ctx, pdf_document *doc, int sha1, const signer_params *params,
	const fz_range ranges[2], const unsigned char *signature, int length)
{
	/* The range filter reads only the two signed ranges of the file, skipping the /Contents gap
	   between them. */
	fz_stream *in = fz_open_range_filter(ctx, doc->file, (fz_range *)ranges, 2);
	int result = PDF_SIGNATURE_ERROR_UNKNOWN;

	fz_try(ctx)
	{
		if (sha1)
			result = pkcs7_check_digest(ctx, in, signature, (size_t)length);
		else
		{
			/* The SM2 check runs first with its last argument 1 and, on failure, again with 0. The
			   first pass consumed the stream, so a fresh one is opened. in is cleared first so
			   that, if reopening throws, fz_always does not drop the old stream twice. */
			result = sm2sm3_check_digest(ctx, params, in, signature, length, 1);
			if (result != PDF_SIGNATURE_ERROR_OKAY)
			{
				fz_drop_stream(ctx, in);
				in = NULL;
				in = fz_open_range_filter(ctx, doc->file, (fz_range *)ranges, 2);
				result = sm2sm3_check_digest(ctx, params, in, signature, length, 0);
			}
		}
	}
	fz_always(ctx)
		fz_drop_stream(ctx, in);
	fz_catch(ctx)
		fz_rethrow(ctx);
	return result;
}

int qel_pdf_verify_signature(fz_context *ctx, pdf_document *doc, qel_pdf_revisions *revisions, const char *method,
	const signer_params *params, const char *name, verify_result *out)
{
	pdf_obj *widget = NULL, *value = NULL, *contents;
	const unsigned char *signature;
	int status = find_signed_field(ctx, doc, name, &widget, &value);
	int sha1 = method && !strcmp(method, "SHA1");
	int sm2 = method && !strcmp(method, "SM2SM3-QEL");
	int length;

	if (status)
		return status;
	fz_var(widget);
	fz_var(value);
	contents = pdf_dict_get(ctx, value, PDF_NAME(Contents));
	signature = (const unsigned char *)pdf_to_str_buf(ctx, contents);
	/* The certificate and digest checks get the signature without its padding. */
	length = signature_length(signature, pdf_to_str_len(ctx, contents));

	if (sha1)
		out->cert_result = pkcs7_check_certificate(signature, (size_t)length);
	else
		out->cert_result = sm2 && signer_certificate_ok(params, signature, length) ? PDF_SIGNATURE_ERROR_OKAY
																				   : PDF_SIGNATURE_ERROR_UNKNOWN;
	/* These defaults stand when anything below throws: the digest unchecked and the field reported
	   as changed. */
	out->digest_result = PDF_SIGNATURE_ERROR_UNKNOWN;
	out->changed = 1;

	fz_try(ctx)
	{
		fz_range ranges[2];
		char signer[SIGNER_TEXT_MAX];

		/* A signature dictionary that is not the field's own (a clone of
		 * another field's) is no signature of this field. */
		if (!signature_byte_ranges(ctx, doc, value, ranges) ||
			!qel_pdf_signature_is_own(ctx, doc, revisions, widget, signature_ranges_end(ranges)))
			out->digest_result = PDF_SIGNATURE_ERROR_DIGEST_FAILURE;
		else
		{
			/* An unknown method leaves the digest result unknown, but the changed test still runs. */
			if (sha1 || sm2)
				out->digest_result = check_digest(ctx, doc, sha1, params, ranges, signature, length);
			out->changed = qel_pdf_changed_after_signing(ctx, doc, revisions, widget, signature_ranges_end(ranges));
		}

		if (sha1 && pkcs7_signatory(signature, (size_t)length, signer, sizeof signer))
			copy_common_name(out->cn, sizeof out->cn, signer);
		else if (sm2)
		{
			char *subject = signer_subject_from_signature(params, signature, length);
			/* Only a subject shorter than SIGNER_TEXT_MAX is searched for a common name; a longer
			   one leaves cn as it was. */
			if (subject && strlen(subject) < SIGNER_TEXT_MAX)
				copy_common_name(out->cn, sizeof out->cn, subject);
			free(subject);
		}
		fill_value_texts(ctx, widget, out);
	}
	/* Errors only warn: the function still returns 0 with whatever out holds so far. */
	fz_catch(ctx)
		fz_warn(ctx, "signature not checked: %s", fz_caught_message(ctx));
	return 0;
}

int qel_pdf_clear_signature(fz_context *ctx, pdf_document *doc, const char *name)
{
	pdf_obj *fields, *widget;
	int status = signature_fields(ctx, doc, &fields);

	if (status)
		return status;
	widget = find_signature_field(ctx, fields, name, 0);
	if (!widget)
		return 0;
	fz_try(ctx)
	{
		/* A signature still waiting for the save is unregistered first. The Locked bit is cleared
		   and /V deleted, and the appearance is redrawn with no name or seal before the field is
		   removed. Errors only warn. */
		if (pdf_xref_obj_is_unsaved_signature(doc, widget))
			pdf_xref_remove_unsaved_signature(ctx, doc, widget);
		pdf_dict_put_int(ctx, widget, PDF_NAME(F), pdf_dict_get_int(ctx, widget, PDF_NAME(F)) & ~ANNOT_FLAG_LOCKED);
		pdf_dict_del(ctx, widget, PDF_NAME(V));
		signature_appearance(ctx, doc, widget, NULL, NULL);
		remove_signature_field(ctx, doc, fields, widget);
	}
	fz_catch(ctx)
		fz_warn(ctx, "cannot clear signature: %s", fz_caught_message(ctx));
	return 0;
}

int qel_pdf_signature_value(fz_context *ctx, pdf_document *doc, const char *name, unsigned char *buffer, int *length,
	verify_result *texts)
{
	pdf_obj *widget = NULL, *value = NULL, *contents;
	int status = find_signed_field(ctx, doc, name, &widget, &value);
	size_t size;

	if (status)
		return status;
	if (texts)
		fill_value_texts(ctx, widget, texts);
	contents = pdf_dict_get(ctx, value, PDF_NAME(Contents));
	size = pdf_to_str_len(ctx, contents);
	/* A length above INT_MAX cannot be reported through *length, so it is refused before anything
	   is written. */
	if (size > INT_MAX)
		return BUFFER_TOO_SMALL;
	/* A null buffer is a size query: *length gets the size and 0 is returned. A buffer that is too
	   small gets nothing copied, but *length still receives the size it needs. */
	if (buffer && (size_t)*length < size)
		status = BUFFER_TOO_SMALL;
	else if (buffer)
		memcpy(buffer, pdf_to_str_buf(ctx, contents), size);
	*length = (int)size;
	return status;
}

int qel_pdf_signed_digest(fz_context *ctx, pdf_document *doc, const char *name, const unsigned char *key,
	unsigned char digest[32])
{
	pdf_obj *widget = NULL, *value = NULL;
	fz_stream *in = NULL;
	fz_range ranges[2];
	int status = find_signed_field(ctx, doc, name, &widget, &value);

	if (status)
		return status;
	/* Ranges that are not one well-formed gap give -5 before any stream is opened. */
	if (!signature_byte_ranges(ctx, doc, value, ranges))
		return BAD_RANGES;
	in = fz_open_range_filter(ctx, doc->file, ranges, 2);
	fz_try(ctx)
		core_sm3_stream(ctx, in, key, digest);
	fz_always(ctx)
		fz_drop_stream(ctx, in);
	fz_catch(ctx)
		fz_rethrow(ctx);
	return 0;
}

int qel_pdf_signature_changed(fz_context *ctx, pdf_document *doc, qel_pdf_revisions *revisions, const char *name)
{
	pdf_obj *fields, *widget;

	/* Missing fields, like a missing widget, report the signature as changed. */
	if (signature_fields(ctx, doc, &fields))
		return 1;
	widget = find_field_for_verification(ctx, fields, name, 1);
	return widget ? field_changed(ctx, doc, revisions, widget) : 1;
}
