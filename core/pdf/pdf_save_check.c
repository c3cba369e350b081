/*
 * Checks a PDF file a save has just written and opened again, before it may replace its target.
 * The save first records each signature it makes in a made list (object number and kept signer),
 * then the opened-seals list records the signatures the document held when it was opened. The
 * check confirms three things: each made signature's byte ranges fit the file and its value is the
 * one its signer made; the saved file lists each made signature and each opened one, the latter
 * with an unchanged digest; and a signature made after another verifies by its own value.
 */
#include "pdf_save_check.h"

#include "pdf_signatures.h"
#include "signature_fields.h"
#include "signature_ranges.h"
#include "signature_value.h"
#include "core/document/core_context.h"
#include "core/include/qel_save.h"
#include "sm2sm3_signer.h"

#include <zlib.h>

/* One node per signature made, newest first; each holds its own reference to the signer, released
   by qel_pdf_drop_made_signatures. */
struct qel_pdf_made_signature
{
	int num;
	pdf_pkcs7_signer *signer;
	qel_pdf_made_signature *next;
};

void qel_pdf_note_signature(fz_context *ctx, qel_pdf_made_signature **made, pdf_obj *field, pdf_pkcs7_signer *signer)
{
	qel_pdf_made_signature *entry;

	/* Only the object number is kept, and the reopened file is searched by it, so a direct field
	   has nothing to find it by. */
	if (!pdf_is_indirect(ctx, field))
		fz_throw(ctx, FZ_ERROR_GENERIC, "signature field is not an object of its own");
	entry = fz_malloc_struct(ctx, qel_pdf_made_signature);
	entry->num = pdf_to_num(ctx, field);
	entry->signer = signer->keep(ctx, signer);
	entry->next = *made;
	*made = entry;
}

void qel_pdf_drop_made_signatures(fz_context *ctx, qel_pdf_made_signature *made)
{
	while (made)
	{
		qel_pdf_made_signature *next = made->next;
		pdf_drop_signer(ctx, made->signer);
		fz_free(ctx, made);
		made = next;
	}
}

static int byte_at(fz_context *ctx, fz_stream *file, int64_t offset)
{
	fz_seek(ctx, file, offset, SEEK_SET);
	return fz_read_byte(ctx, file);
}

static int ranges_fit(fz_context *ctx, fz_stream *file, const int64_t ranges[4])
{
	int64_t length;

	fz_seek(ctx, file, 0, SEEK_END);
	length = fz_tell(ctx, file);
	/* ranges is [0 a b c]: the gap a..b must hold at least "<>", and the second range must end
	   within the file; e.g. [0 1000 9194 500] fits a file of 9694 bytes but not one of 9693. */
	return ranges[1] > 0 && ranges[2] - ranges[1] >= 2 && ranges[3] <= length - ranges[2] &&
		byte_at(ctx, file, ranges[1]) == '<' && byte_at(ctx, file, ranges[2] - 1) == '>';
}

/* Signers other than ours hash the ranges themselves: the file is checked
 * as any reader checks it. */
static int verifies(fz_context *ctx, pdf_document *saved, pdf_obj *field)
{
	qel_pdf_revisions *revisions = qel_pdf_revisions_new(ctx);
	verify_result result = { 0 };
	int status = -1;

	fz_var(status);
	fz_try(ctx)
		status = qel_pdf_verify_signature(ctx, saved, revisions, "SHA1", NULL,
			pdf_dict_get_text_string(ctx, field, PDF_NAME(T)), &result);
	fz_always(ctx)
		qel_pdf_revisions_drop(ctx, revisions);
	fz_catch(ctx)
		fz_rethrow(ctx);
	/* Both the call and the digest must succeed; a throw other than from the call itself still
	   propagates. */
	return status == 0 && result.digest_result == PDF_SIGNATURE_ERROR_OKAY;
}

static void seal_check_failed(fz_context *ctx, const char *what)
{
	core_note_failure(ctx, QEL_SAVE_SEAL_CHECK, 0);
	fz_throw(ctx, FZ_ERROR_GENERIC, "%s", what);
}

static void check_signature(fz_context *ctx, pdf_document *saved, const qel_pdf_made_signature *made)
{
	pdf_obj *field = pdf_load_object(ctx, saved, made->num);

	fz_try(ctx)
	{
		pdf_obj *contents = pdf_dict_getl(ctx, field, PDF_NAME(V), PDF_NAME(Contents), NULL);
		int64_t ranges[4];
		int ours;

		/* Failing ranges are reported before the signer is asked. */
		if (!sm2sm3_field_ranges(ctx, field, ranges) || !ranges_fit(ctx, saved->file, ranges))
			seal_check_failed(ctx, "saved signature's byte ranges do not fit the file");
		/* A result of 0 means the value is not what our signer made, and a negative one means the
		   signer is not ours, so the file is verified as any reader would. */
		ours = sm2sm3_signer_made(made->signer, ranges, (const unsigned char *)pdf_to_str_buf(ctx, contents),
			pdf_to_str_len(ctx, contents));
		if (ours == 0 || (ours < 0 && !verifies(ctx, saved, field)))
			seal_check_failed(ctx, "saved file does not hold the signature made");
	}
	fz_always(ctx)
		pdf_drop_obj(ctx, field);
	fz_catch(ctx)
		fz_rethrow(ctx);
}

typedef struct
{
	int num;
	/* CRC-32 over the raw bounds and the value, so any change to either changes it with near
	   certainty. */
	uint32_t digest;
	/* For /ByteRange [0 1000 9194 500] the pairs end at 1000 and 9694, so end is 9694. */
	int64_t end; /* where its signed bytes end */
} opened_seal;

struct qel_pdf_opened_seals
{
	int count;
	int capacity;
	opened_seal *seals;
	/* Set by read_seals; 0 when the list stopped early at something that would need a repair. */
	int read_whole; /* every field and value loaded without a repair */
};

/* A digest of the widget's signature: its byte ranges and its value, and
 * where the ranges end; 0 when it holds none. */
static int seal_digest(fz_context *ctx, pdf_obj *widget, uint32_t *digest, int64_t *end)
{
	pdf_obj *value = pdf_dict_get_inheritable(ctx, widget, PDF_NAME(V));
	pdf_obj *ranges = pdf_dict_get(ctx, value, PDF_NAME(ByteRange));
	pdf_obj *contents = pdf_dict_get(ctx, value, PDF_NAME(Contents));
	uLong crc = crc32(0, Z_NULL, 0);
	int i, n = pdf_array_len(ctx, ranges);

	if (n == 0 || !pdf_is_string(ctx, contents))
		return 0;
	*end = 0;
	for (i = 0; i < n; i++)
	{
		int64_t bound = pdf_array_get_int(ctx, ranges, i);
		/* The bounds are hashed as host int64 bytes, so digests compare only within one process,
		   between the opened and saved lists. */
		crc = crc32(crc, (const Bytef *)&bound, sizeof bound);
		if (i % 2)
			*end = fz_maxi64(*end, pdf_array_get_int(ctx, ranges, i - 1) + bound);
	}
	*digest = (uint32_t)crc32(crc, (const Bytef *)pdf_to_str_buf(ctx, contents), (uInt)pdf_to_str_len(ctx, contents));
	return 1;
}

static void add_seal(fz_context *ctx, qel_pdf_opened_seals *seals, int num, uint32_t digest, int64_t end)
{
	if (seals->count == seals->capacity)
	{
		/* Capacity doubles from 8. */
		seals->capacity = seals->capacity ? seals->capacity * 2 : 8;
		seals->seals = fz_realloc_array(ctx, seals->seals, seals->capacity, opened_seal);
	}
	seals->seals[seals->count++] = (opened_seal){ num, digest, end };
}

static void note_seals(fz_context *ctx, pdf_document *doc, qel_pdf_opened_seals *seals)
{
	pdf_obj *fields;
	int i, n;

	/* A nonzero result means no field list was read, and the list stays empty. */
	if (signature_fields(ctx, doc, &fields) != 0)
		return;
	for (i = 0, n = pdf_array_len(ctx, fields); i < n; i++)
	{
		pdf_obj *widget = signature_widget(ctx, pdf_array_get(ctx, fields, i));
		uint32_t digest;
		int64_t end;

		/* Direct widgets have no number to match in the saved file and are not listed. */
		if (pdf_is_indirect(ctx, widget) && seal_digest(ctx, widget, &digest, &end))
			add_seal(ctx, seals, pdf_to_num(ctx, widget), digest, end);
	}
}

/* The signed fields of doc as a reader lists them; 1 when every field and
 * value loaded as the file stands: what needs a repair to load ends the list
 * instead of repairing doc. Throws only for want of memory. */
static int read_seals(fz_context *ctx, pdf_document *doc, qel_pdf_opened_seals *seals)
{
	int repair_attempted = doc->repair_attempted;
	int whole = 0;

	fz_var(whole);
	/* With repair_attempted set, a load that would repair throws instead, so doc keeps its changes
	   and waiting signatures; the saved flag is restored in every case. */
	doc->repair_attempted = 1;
	fz_try(ctx)
	{
		note_seals(ctx, doc, seals);
		whole = 1;
	}
	fz_always(ctx)
		doc->repair_attempted = repair_attempted;
	fz_catch(ctx)
		fz_rethrow_if(ctx, FZ_ERROR_MEMORY);
	return whole;
}

qel_pdf_opened_seals *qel_pdf_note_opened_seals(fz_context *ctx, pdf_document *doc)
{
	qel_pdf_opened_seals *seals = fz_malloc_struct(ctx, qel_pdf_opened_seals);

	fz_try(ctx)
		seals->read_whole = read_seals(ctx, doc, seals);
	fz_catch(ctx)
	{
		qel_pdf_drop_opened_seals(ctx, seals);
		fz_rethrow(ctx);
	}
	return seals;
}

void qel_pdf_drop_opened_seals(fz_context *ctx, qel_pdf_opened_seals *seals)
{
	if (!seals)
		return;
	fz_free(ctx, seals->seals);
	fz_free(ctx, seals);
}

void qel_pdf_forget_opened_seal(qel_pdf_opened_seals *seals, int num)
{
	int i;

	/* The last entry moves into the removed slot and i steps back, so the moved entry is checked
	   too and every duplicate goes. */
	for (i = 0; seals && i < seals->count; i++)
		if (seals->seals[i].num == num)
			seals->seals[i--] = seals->seals[--seals->count];
}

int qel_pdf_opened_signed(const qel_pdf_opened_seals *seals)
{
	return seals && seals->count > 0;
}

static const opened_seal *listed(const qel_pdf_opened_seals *seals, int num)
{
	int i;

	for (i = 0; i < seals->count; i++)
		if (seals->seals[i].num == num)
			return &seals->seals[i];
	return NULL;
}

static void check_listed(fz_context *ctx, const qel_pdf_opened_seals *now, const qel_pdf_made_signature *made,
	int waiting, const qel_pdf_opened_seals *opened)
{
	int i;

	/* Each made signature uses up one waiting one, so waiting ends at 0 only when as many were
	   made as waited. */
	for (; made; made = made->next, waiting--)
		if (!listed(now, made->num))
			seal_check_failed(ctx, "a signature made is not listed in the saved file");
	if (waiting != 0)
		seal_check_failed(ctx, "saved file does not hold every signature that waited for the save");
	for (i = 0; opened && i < opened->count; i++)
	{
		const opened_seal *kept = listed(now, opened->seals[i].num);
		if (!kept || kept->digest != opened->seals[i].digest)
			seal_check_failed(ctx, "saved file does not hold a signature the document had");
	}
}

/* A signature made after another must verify by its own value: the verdict
 * grants a later revision the allowances of signing only then, so one that
 * does not (a bare SM2 value, which carries no certificate) would make every
 * seal before it read changed. */
static void check_stands(fz_context *ctx, pdf_document *saved, const qel_pdf_made_signature *made,
	const qel_pdf_opened_seals *now)
{
	const opened_seal *self = listed(now, made->num);
	pdf_obj *field;
	int i, after_another = 0;

	/* A signature ending before this one's end marks it as a later revision. */
	for (i = 0; i < now->count; i++)
		after_another |= now->seals[i].end < self->end;
	if (!after_another)
		return;
	field = pdf_load_object(ctx, saved, made->num);
	fz_try(ctx)
	{
		pdf_obj *value = pdf_dict_get(ctx, field, PDF_NAME(V));
		fz_range ranges[2];

		if (!signature_byte_ranges(ctx, saved, value, ranges) || !signature_value_verifies(ctx, saved, value, ranges))
			seal_check_failed(ctx, "a signature made after another does not verify by its own value");
	}
	fz_always(ctx)
		pdf_drop_obj(ctx, field);
	fz_catch(ctx)
		fz_rethrow(ctx);
}

void qel_pdf_check_saved_signatures(fz_context *ctx, pdf_document *saved, const qel_pdf_made_signature *made,
	int waiting, const qel_pdf_opened_seals *opened)
{
	const qel_pdf_made_signature *each;
	qel_pdf_opened_seals now = { 0 };

	/* The byte checks read saved->file directly. */
	if (!saved->file)
		fz_throw(ctx, FZ_ERROR_GENERIC, "saved file not opened");
	/* Runs before the seal list is read, so a byte-range or value failure is reported first. */
	for (each = made; each; each = each->next)
		check_signature(ctx, saved, each);
	fz_try(ctx)
	{
		/* A partial read fails unless the opened document was also read only in part; with no
		   opened list it always fails. */
		if (!read_seals(ctx, saved, &now) && (!opened || opened->read_whole))
		{
			core_note_failure(ctx, QEL_SAVE_DAMAGED, 0);
			fz_throw(ctx, FZ_ERROR_GENERIC, "saved file's signatures read only after a repair");
		}
		/* check_stands relies on this having confirmed that each made signature is listed in now. */
		check_listed(ctx, &now, made, waiting, opened);
		for (each = made; each; each = each->next)
			check_stands(ctx, saved, each, &now);
	}
	fz_always(ctx)
		fz_free(ctx, now.seals);
	fz_catch(ctx)
		fz_rethrow(ctx);
}
