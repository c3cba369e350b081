/*
 * Builds a new OFD signature in memory. It checks that signing is allowed, picks an unused
 * signature ID and file paths, copies OFD.xml, writes a Signature.xml whose References give the
 * SM3 check value of the package parts, and has the caller's signer sign the plain SM3 of that
 * XML. ofd_sign runs the steps in order: refusal checks, seal read, key check, list path,
 * new_signature, build_signature_xml, then signer_sign. Only when a signed value comes back is the
 * record appended to the body's signature list; on any earlier failure the record is dropped
 * without touching the body.
 */
#include "ofd_sign.h"
#include "ofd_name_set.h"
#include "ofd_part_digest.h"
#include "ofd_shown_parts.h"
#include "ofd_zip_archive.h"
#include "core/document/signer_calls.h"
#include "sm3/sm3.h"

#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

const char ofd_sign_method[] = "SM2SM3-QEL";

static const char signature_method_oid[] = "1.2.156.10197.1.501"; /* SM2 with SM3 */

char *ofd_serialize_xml(fz_context *ctx, mxml_node_t *node, size_t *length)
{
	char *text, *copy;

	/* A wrap margin of 0 stops Mini-XML from adding line breaks inside the text that is later
	   hashed. */
	mxmlSetWrapMargin(0);
	text = mxmlSaveAllocString(node, MXML_NO_CALLBACK);
	if (!text)
		fz_throw(ctx, FZ_ERROR_MEMORY, "cannot serialise XML");
	*length = strlen(text);
	/* Mini-XML allocates with malloc, so the text is copied into an fz_malloc block that the
	   caller frees with fz_free; the original is freed on both paths. */
	copy = fz_malloc_no_throw(ctx, *length + 1);
	if (!copy)
	{
		free(text);
		fz_throw(ctx, FZ_ERROR_MEMORY, "cannot copy serialised XML");
	}
	memcpy(copy, text, *length + 1);
	free(text);
	return copy;
}

mxml_node_t *ofd_new_element(fz_context *ctx, mxml_node_t *parent, const char *name)
{
	mxml_node_t *node = mxmlNewElement(parent, name);

	if (!node)
		fz_throw(ctx, FZ_ERROR_MEMORY, "cannot allocate XML element");
	return node;
}

void ofd_new_text(fz_context *ctx, mxml_node_t *parent, const char *text)
{
	if (!mxmlNewOpaque(parent, text))
		fz_throw(ctx, FZ_ERROR_MEMORY, "cannot allocate XML text");
}

static int body_index(ofd_document *doc, const ofd_doc_body *body)
{
	const ofd_doc_body *b;
	int index = 0;

	for (b = doc->bodies; b && b != body; b = b->next)
		index++;
	/* Counts from 0; a body that is not in the list also gives 0, the same as the first body. */
	return b ? index : 0;
}

/* Whether an entry of the package, or a file of another signature (one
 * made since opening or cleared included, all in taken), lies at path. */
static int path_in_use(ofd_document *doc, const ofd_name_set *taken, const char *path)
{
	return ofd_zip_archive_entry_of(doc->archive, path) >= 0 || ofd_name_set_has(taken, path);
}

/* One more than every ID in use: each list's MaxSignId and the IDs it
 * names, read or not, and those of signatures made since opening. IDs are
 * found across the lists of every body. 0 when none is left. */
static int next_signature_id(ofd_document *doc)
{
	const ofd_doc_body *body;
	const ofd_signature *sig;
	int id = 0;

	for (body = doc->bodies; body; body = body->next)
	{
		id = fz_maxi(id, body->max_sign_id);
		for (sig = body->signatures; sig; sig = sig->next)
			id = fz_maxi(id, sig->id);
	}
	/* Wrapping to 0 at INT_MAX is how callers learn that no ID is left; for example, highest IDs
	   of 4 and 7 give 8. */
	return id < INT_MAX ? id + 1 : 0;
}

/* The new signature's ID and the paths of its three files in the folder
 * of the body's Signatures.xml, none of them an entry of the package or a
 * file of another signature. */
static int assign_paths(fz_context *ctx, ofd_document *doc, const char *list_path, ofd_signature *sig)
{
	char folder[OFD_DIRNAME_SIZE];
	ofd_name_set taken = { 0 };
	const ofd_doc_body *owner;
	const ofd_signature *other;
	int id, found = 0;

	ofd_dirname(folder, list_path);
	fz_var(found);
	fz_try(ctx)
	{
		for (owner = doc->bodies; owner; owner = owner->next)
			for (other = owner->signatures; other; other = other->next)
				ofd_add_signature_files(ctx, other, &taken);
		/* Tries IDs upward from the first free one until none of the three paths is in use. The
		   folder is numbered id - 1, so ID 8 goes in Sign_7. After INT_MAX has been tried the loop
		   ends with found still 0. */
		for (id = next_signature_id(doc); id > 0 && !found; id = id < INT_MAX ? id + 1 : 0)
		{
			/* When the folder is empty, the paths start at "/". */
			const char *base = *folder ? folder : "/";
			sig->xml_path = fz_asprintf(ctx, "%sSign_%d/Signature.xml", base, id - 1);
			sig->signed_value_path = fz_asprintf(ctx, "%sSign_%d/SignedValue.dat", base, id - 1);
			sig->entry_copy_path = fz_asprintf(ctx, "%sSign_%d/%s", base, id - 1, ofd_entry_copy_name);
			found = !path_in_use(doc, &taken, sig->xml_path) && !path_in_use(doc, &taken, sig->signed_value_path) &&
				!path_in_use(doc, &taken, sig->entry_copy_path);
			if (found)
			{
				sig->id = id;
				sig->id_text = fz_asprintf(ctx, "%d", id);
				break;
			}
			fz_free(ctx, sig->xml_path);
			fz_free(ctx, sig->signed_value_path);
			fz_free(ctx, sig->entry_copy_path);
			/* Candidates that fail are freed and cleared, so that a later drop of sig does not
			   free them again. */
			sig->xml_path = sig->signed_value_path = sig->entry_copy_path = NULL;
		}
	}
	fz_always(ctx)
		ofd_name_set_clear(ctx, &taken);
	fz_catch(ctx)
		fz_rethrow(ctx);
	return found;
}

static ofd_box box_of(fz_rect r)
{
	/* Width and height are computed in double, so the subtraction of the float corners is not
	   rounded back to float. */
	ofd_box box = { r.x0, r.y0, (double)r.x1 - r.x0, (double)r.y1 - r.y0 };
	return box;
}

static int rect_is_finite(fz_rect r)
{
	return isfinite(r.x0) && isfinite(r.y0) && isfinite(r.x1) && isfinite(r.y1);
}

/* "%f %f %f %f" in every locale. */
static void format_box(char *out, size_t size, const ofd_box *box)
{
	const double v[4] = { box->x, box->y, box->w, box->h };
	size_t used = 0;
	int i;

	out[0] = 0;
	for (i = 0; i < 4 && used < size; i++)
	{
		/* The number is printed from integer millionths instead of with %f, so the decimal point
		   does not depend on the locale: 12.5 becomes 12500000 and prints "12.500000", and -0.25
		   prints "-0.250000". */
		long long micro = llround(v[i] * 1e6);
		/* Negating through unsigned keeps the most negative value from overflowing. */
		unsigned long long magnitude = micro < 0 ? 0ull - (unsigned long long)micro : (unsigned long long)micro;
		int n = snprintf(out + used, size - used, "%s%s%llu.%06llu", i ? " " : "", micro < 0 ? "-" : "",
			magnitude / 1000000, magnitude % 1000000);
		/* A negative snprintf result adds nothing; a truncated one pushes used to size or beyond,
		   which ends the loop. */
		used += n > 0 ? (size_t)n : 0;
	}
}

static void sm3_of(const void *data, size_t length, unsigned char digest[32])
{
	sm3_ctx sm3;

	sm3_init(&sm3);
	sm3_update(&sm3, data, length);
	sm3_final(&sm3, digest);
}

static void add_check_value(fz_context *ctx, mxml_node_t *references, const char *file_ref,
	const unsigned char digest[32])
{
	char value[OFD_CHECK_VALUE_SIZE];
	mxml_node_t *reference;

	/* Appends an ofd:Reference with the FileRef attribute and an ofd:CheckValue holding the text
	   that ofd_check_value makes from the digest. */
	ofd_check_value(ctx, digest, value);
	reference = ofd_new_element(ctx, references, "ofd:Reference");
	mxmlElementSetAttr(reference, "FileRef", file_ref);
	ofd_new_text(ctx, ofd_new_element(ctx, reference, "ofd:CheckValue"), value);
}

/* State that add_reference shares between the shown-parts walk and the archive pass, so a part
   reported by both is referenced once. */
typedef struct reference_list
{
	ofd_document *doc;
	mxml_node_t *references;
	ofd_name_set done; /* referenced, or never to be: the entry file, lists, files of cleared signatures */
} reference_list;

/* A reference names the entry as the package stores it, so that readers
 * that match names exactly find it. Empty entries are not written by a
 * save and get none. */
static void add_reference(fz_context *ctx, void *user, const char *path, int required)
{
	reference_list *list = user;
	const char *name = ofd_entry_name(ctx, list->doc, path);
	unsigned char digest[32];
	char *file_ref;

	(void)required;
	/* Parts with no stored entry, parts already done, and parts that ofd_part_sm3 cannot digest
	   are skipped. required is ignored because ofd_sign has already refused documents with a
	   missing required part. */
	if (!name || ofd_name_set_has(&list->done, name) || !ofd_part_sm3(ctx, list->doc, name, digest))
		return;
	/* Marked before the reference is built, so a repeat from the later archive pass is skipped. */
	ofd_name_set_add(ctx, &list->done, name);
	file_ref = fz_asprintf(ctx, "/%s", name);
	fz_try(ctx)
		add_check_value(ctx, list->references, file_ref, digest);
	fz_always(ctx)
		fz_free(ctx, file_ref);
	fz_catch(ctx)
		fz_rethrow(ctx);
}

/* Every part of the package but the entry file and the signature lists,
 * which later signatures rewrite, and the files of cleared signatures,
 * which the save leaves out: what is shown first, then the rest in
 * package order. The signature's own files do not exist yet; its copy of
 * the entry file is referenced last. */
static void add_references(fz_context *ctx, ofd_document *doc, const ofd_signature *sig, mxml_node_t *references)
{
	reference_list list = { doc, references, { 0 } };
	const ofd_doc_body *body;
	const ofd_signature *other;
	int i, count = fz_count_archive_entries(ctx, doc->archive);

	fz_try(ctx)
	{
		unsigned char digest[32];

		/* OFD.xml itself is left out; the signature references its own copy instead. */
		ofd_name_set_add(ctx, &list.done, "OFD.xml");
		ofd_add_signature_lists(ctx, doc, &list.done);
		for (body = doc->bodies; body; body = body->next)
			for (other = body->signatures; other; other = other->next)
				if (other->deleted)
					ofd_add_signature_files(ctx, other, &list.done);
		/* Shown parts come first, in walk order, then every remaining entry in archive order; done
		   keeps each part to a single reference. */
		ofd_for_each_shown_part(ctx, doc, add_reference, &list);
		for (i = 0; i < count; i++)
			add_reference(ctx, &list, fz_list_archive_entry(ctx, doc->archive, i), 0);
		/* The copy is hashed from memory because its entry does not exist until the save; its
		   FileRef is the path that assign_paths chose. */
		sm3_of(sig->entry_copy->buffer->data, sig->entry_copy->buffer->len, digest);
		add_check_value(ctx, references, sig->entry_copy_path, digest);
	}
	fz_always(ctx)
		ofd_name_set_clear(ctx, &list.done);
	fz_catch(ctx)
		fz_rethrow(ctx);
}

static void add_stamp(fz_context *ctx, mxml_node_t *info, const ofd_stamp_annot *stamp)
{
	mxml_node_t *node = ofd_new_element(ctx, info, "ofd:StampAnnot");
	char box[160];

	mxmlElementSetAttrf(node, "ID", "%d", stamp->id);
	mxmlElementSetAttrf(node, "PageRef", "%d", stamp->page_ref);
	format_box(box, sizeof box, &stamp->boundary);
	mxmlElementSetAttr(node, "Boundary", box);
	/* Clip is written only when a clip rectangle was given to ofd_sign. */
	if (stamp->has_clip)
	{
		format_box(box, sizeof box, &stamp->clip);
		mxmlElementSetAttr(node, "Clip", box);
	}
}

/* Builds the signature's Signature.xml text and its plain SM3. */
static void build_signature_xml(fz_context *ctx, ofd_document *doc, ofd_signature *sig, unsigned char digest[32])
{
	mxml_node_t *xml = mxmlNewXML("1.0");

	if (!xml)
		fz_throw(ctx, FZ_ERROR_MEMORY, "cannot allocate XML tree");
	fz_try(ctx)
	{
		mxml_node_t *root = ofd_new_element(ctx, xml, "ofd:Signature");
		mxml_node_t *info, *provider, *references;
		const ofd_stamp_annot *stamp;

		mxmlElementSetAttr(root, "xmlns:ofd", ofd_namespace);
		info = ofd_new_element(ctx, root, "ofd:SignedInfo");
		provider = ofd_new_element(ctx, info, "ofd:Provider");
		mxmlElementSetAttr(provider, "ProviderName", "qel");
		mxmlElementSetAttr(provider, "Company", "qel");
		mxmlElementSetAttr(provider, "Version", "4.0");
		ofd_new_text(ctx, ofd_new_element(ctx, info, "ofd:SignatureMethod"), sig->method);
		ofd_new_text(ctx, ofd_new_element(ctx, info, "ofd:SignatureDateTime"), sig->date_time);
		references = ofd_new_element(ctx, info, "ofd:References");
		mxmlElementSetAttr(references, "CheckMethod", sig->check_method);
		/* References are added before the stamps, so they come before ofd:StampAnnot inside
		   SignedInfo. */
		add_references(ctx, doc, sig, references);
		for (stamp = sig->stamps; stamp; stamp = stamp->next)
			add_stamp(ctx, info, stamp);
		/* SignedValue holds the path of the value file, not the value itself, which exists only
		   after the signer returns. */
		ofd_new_text(ctx, ofd_new_element(ctx, root, "ofd:SignedValue"), sig->signed_value_path);
		sig->xml_text = ofd_serialize_xml(ctx, xml, &sig->xml_length);
	}
	fz_always(ctx)
		mxmlDelete(xml);
	fz_catch(ctx)
		fz_rethrow(ctx);
	/* The digest covers the serialised text kept in sig->xml_text, which is what ofd_sign passes
	   to the signer. */
	sm3_of(sig->xml_text, sig->xml_length, digest);
}

/* The record of a new signature with its stamp, ID and paths; null when no
 * ID is left. */
static ofd_signature *new_signature(fz_context *ctx, ofd_document *doc, const ofd_page_entry *page,
	const char *list_path, const char *name, const fz_buffer *seal, const fz_rect *clip, fz_rect rect, time_t now)
{
	ofd_signature *sig = fz_malloc_struct(ctx, ofd_signature);
	struct tm utc;

	fz_try(ctx)
	{
		/* When no ID is free, assign_paths returns 0, sig stays zeroed, and it is dropped below so
		   the function returns NULL. */
		if (assign_paths(ctx, doc, list_path, sig))
		{
			sig->is_new = 1;
			sig->entry_copy = ofd_read_part(ctx, doc, "OFD.xml");
			if (!sig->entry_copy)
				fz_throw(ctx, FZ_ERROR_GENERIC, "package has no OFD.xml");
			fz_free(ctx, sig->entry_copy->name);
			/* The copy takes the new path without its first character, the leading "/", matching
			   the form of package entry names. */
			sig->entry_copy->name = fz_strdup(ctx, sig->entry_copy_path + 1);
			fz_strlcpy(sig->name, name, sizeof sig->name);
			fz_strlcpy(sig->method, signature_method_oid, sizeof sig->method);
			fz_strlcpy(sig->check_method, ofd_sm3_oid, sizeof sig->check_method);
			memset(&utc, 0, sizeof utc);
			gmtime_r(&now, &utc);
			/* The time is UTC in the form YYYYMMDDHHMMSSZ; a now of 0 gives "19700101000000Z". */
			strftime(sig->date_time, sizeof sig->date_time, "%Y%m%d%H%M%SZ", &utc);
			sig->stamps = sig->stamps_tail = fz_malloc_struct(ctx, ofd_stamp_annot);
			/* The stamp takes the ID after the signature's unless that would pass INT_MAX;
			   signature 8 gets stamp 9. */
			sig->stamps->id = sig->id < INT_MAX ? sig->id + 1 : sig->id;
			sig->stamps->page_ref = page->id;
			sig->stamps->boundary = box_of(rect);
			if (clip)
			{
				sig->stamps->has_clip = 1;
				sig->stamps->clip = box_of(*clip);
			}
			sig->seal_type = 1;
			sig->seal = malloc(seal->len);
			if (!sig->seal)
				fz_throw(ctx, FZ_ERROR_MEMORY, "malloc of %zu bytes failed", seal->len);
			memcpy(sig->seal, seal->data, seal->len);
			/* The cast cannot lose bits because read_seal refuses files longer than INT_MAX. */
			sig->seal_length = (int)seal->len;
		}
	}
	fz_catch(ctx)
	{
		ofd_drop_signature(ctx, sig);
		fz_rethrow(ctx);
	}
	/* Reached without a throw, id is still 0 only when assign_paths found no free path. */
	if (!sig->id)
	{
		ofd_drop_signature(ctx, sig);
		return NULL;
	}
	return sig;
}

static fz_buffer *read_seal(fz_context *ctx, const char *path)
{
	fz_buffer *seal = NULL;

	fz_var(seal);
	if (!path)
		return NULL;
	fz_try(ctx)
		seal = fz_read_file(ctx, path);
	fz_catch(ctx)
	{
		/* A file that cannot be read counts as no seal; only running out of memory escapes. */
		fz_rethrow_if(ctx, FZ_ERROR_MEMORY);
		seal = NULL;
	}
	/* Requires at least 8 bytes, at most INT_MAX so the length fits seal_length, and the PNG
	   signature in the first four bytes. */
	if (seal && (seal->len < 8 || seal->len > INT_MAX || memcmp(seal->data, "\x89PNG", 4)))
	{
		fz_drop_buffer(ctx, seal);
		seal = NULL;
	}
	return seal;
}

static ofd_part *new_value_part(fz_context *ctx, const char *path, const unsigned char *value, int length)
{
	ofd_part *part = fz_malloc_struct(ctx, ofd_part);

	fz_try(ctx)
	{
		/* Entry names carry no leading slash, so "/a/b" is stored as "a/b". */
		part->name = fz_strdup(ctx, path + (path[0] == '/'));
		part->buffer = fz_new_buffer_from_copied_data(ctx, value, (size_t)length);
	}
	fz_catch(ctx)
	{
		ofd_drop_part(ctx, part);
		fz_rethrow(ctx);
	}
	return part;
}

int ofd_signing_refused(fz_context *ctx, ofd_document *doc)
{
	ofd_name_set lists = { 0 };
	ofd_doc_body *body;
	int locked = 0;

	fz_var(locked);
	fz_try(ctx)
	{
		/* Collects the path of every body's signature list, to match against the references of
		   existing signatures. */
		ofd_add_signature_lists(ctx, doc, &lists);
		for (body = doc->bodies; body && !locked; body = body->next)
		{
			const ofd_signature *sig;
			for (sig = body->signatures; sig && !locked; sig = sig->next)
			{
				const ofd_reference *reference;
				if (sig->deleted)
					continue;
				/* Any signature not cleared whose references include a list file locks the
				   document; cleared signatures are skipped. */
				for (reference = sig->references; reference && !locked; reference = reference->next)
					locked = ofd_name_set_has(&lists, reference->file_ref);
			}
		}
	}
	fz_always(ctx)
		ofd_name_set_clear(ctx, &lists);
	fz_catch(ctx)
		fz_rethrow(ctx);
	if (locked)
		return SIGNING_FORBIDDEN;
	/* The missing-part check runs only when no lock was found, because it digests every required
	   part. */
	return ofd_shown_part_missing(ctx, doc) ? SIGNING_INCOMPLETE : 0;
}

int ofd_sign(fz_context *ctx, ofd_document *doc, const char *method, signer_params *params, int page_index,
	const char *name, const char *seal_path, const fz_rect *clip, fz_rect rect, time_t now)
{
	ofd_page_entry *page = ofd_page_entry_at(doc, page_index);
	unsigned char key[SM2_PUBLIC_KEY_LENGTH];
	unsigned char digest[32];
	ofd_signature *sig = NULL;
	fz_buffer *seal;
	char *list_path = NULL;
	unsigned char *value = NULL;
	int value_length = 0;
	ofd_doc_body *body;

	/* Checks that need no allocation come first, so a name already in use or a non-finite
	   rectangle is refused before the seal is read. */
	if (!page || !name || ofd_lookup_signature(doc, name, NULL) || !rect_is_finite(rect) ||
		(clip && !rect_is_finite(*clip)) || ofd_signing_refused(ctx, doc))
		return OFD_SIGN_REFUSED;
	body = page->body;
	seal = read_seal(ctx, seal_path);
	if (!seal)
		return OFD_SIGN_BAD_SEAL;
	/* Never sign without the signer's key: there would be no Signature.xml
	 * to sign. */
	if (!method || strcmp(method, ofd_sign_method) || !params || !params->sign_digest ||
		!signer_public_key(params, key))
	{
		fz_drop_buffer(ctx, seal);
		return OFD_SIGN_SIGNER_FAILED;
	}

	fz_var(sig);
	fz_var(list_path);
	fz_var(value);
	fz_try(ctx)
	{
		/* The list path is computed even when the body already has one; below, it is kept only if
		   the body had none. */
		list_path = ofd_signature_list_path(ctx, body, body_index(doc, body));
		sig = new_signature(ctx, doc, page, list_path, name, seal, clip, rect, now);
		if (sig)
		{
			build_signature_xml(ctx, doc, sig, digest);
			/* params->usage is overwritten with the new Signature.xml path, cut to fit the field. */
			fz_strlcpy(params->usage, sig->xml_path, sizeof params->usage);
			/* The value comes back in a malloc'd block; new_value_part copies it and fz_always
			   frees it with free. */
			value = signer_sign(params, digest, sig->xml_path, &value_length);
			if (value)
				sig->signed_value = new_value_part(ctx, sig->signed_value_path, value, value_length);
		}
	}
	fz_always(ctx)
	{
		fz_drop_buffer(ctx, seal);
		free(value);
	}
	fz_catch(ctx)
	{
		ofd_drop_signature(ctx, sig);
		fz_free(ctx, list_path);
		fz_rethrow(ctx);
	}
	/* A NULL sig means no ID was left, so signing is refused; a sig without signed_value means the
	   signer returned nothing. */
	if (!sig || !sig->signed_value)
	{
		ofd_drop_signature(ctx, sig);
		fz_free(ctx, list_path);
		return sig ? OFD_SIGN_SIGNER_FAILED : OFD_SIGN_REFUSED;
	}

	/* The new signature is appended at the tail so signatures keep their order, and max_sign_id is
	   raised so the next call starts above this ID. */
	if (body->signatures_tail)
		body->signatures_tail->next = sig;
	else
		body->signatures = sig;
	body->signatures_tail = sig;
	body->max_sign_id = sig->id;
	if (!body->signatures_path)
		body->signatures_path = list_path;
	else
		fz_free(ctx, list_path);
	/* Setting modified marks the document as changed; the new files are written only when the
	   package is saved. */
	doc->modified = 1;
	return OFD_SIGN_DONE;
}
