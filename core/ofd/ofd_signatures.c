/*
 * Reads the signatures of each document body at open and answers queries on them.
 * ofd_parse_signatures walks a Signatures.xml and raises body->max_sign_id for every listed ID.
 * Through add_signature and parse_signature it loads each named Signature.xml into an
 * ofd_signature appended to body->signatures. parse_signed_info fills in its references, stamps
 * and seal path, and read_signed_value loads the value and passes it to the seal-image callback.
 * The query calls walk doc->bodies and then each body's list in order, so the first match in that
 * order wins; cleared signatures keep their place and are only flagged deleted.
 */
#include "ofd_signatures.h"
#include "core/document/core_context.h"

#include <stdlib.h>
#include <string.h>

const char ofd_entry_copy_name[] = "SignedOFD.xml";

void ofd_add_signature_files(fz_context *ctx, const ofd_signature *sig, ofd_name_set *set)
{
	/* Null paths are skipped, so a signature adds only the files it has; entry_copy_path is set
	   only when a reference names the copy. */
	const char *files[] = { sig->xml_path, sig->signed_value_path, sig->seal_file_path, sig->entry_copy_path };
	size_t i;

	for (i = 0; i < nelem(files); i++)
		if (files[i])
			ofd_name_set_add(ctx, set, files[i]);
}

void ofd_drop_signature(fz_context *ctx, ofd_signature *sig)
{
	/* A null signature is a no-op, so a half-built one can be dropped on any error path. */
	if (!sig)
		return;
	while (sig->stamps)
	{
		ofd_stamp_annot *next = sig->stamps->next;
		fz_free(ctx, sig->stamps);
		sig->stamps = next;
	}
	while (sig->references)
	{
		ofd_reference *next = sig->references->next;
		fz_free(ctx, sig->references->file_ref);
		fz_free(ctx, sig->references->check_value);
		fz_free(ctx, sig->references);
		sig->references = next;
	}
	fz_free(ctx, sig->id_text);
	fz_free(ctx, sig->xml_path);
	fz_free(ctx, sig->signed_value_path);
	fz_free(ctx, sig->seal_file_path);
	fz_free(ctx, sig->entry_copy_path);
	ofd_drop_part(ctx, sig->entry_copy);
	fz_free(ctx, sig->xml_text);
	ofd_drop_part(ctx, sig->signed_value);
	/* The seal bytes come from the seal-image callback and are released with free, not fz_free. */
	free(sig->seal);
	fz_free(ctx, sig);
}

static void add_reference(fz_context *ctx, ofd_signature *sig, const char *file_ref, const char *check_value)
{
	/* The node is linked before its strings are copied, so if fz_strdup throws, ofd_drop_signature
	   on the failing signature still frees the node and whatever was copied. */
	ofd_reference *node = fz_malloc_struct(ctx, ofd_reference);

	if (sig->references_tail)
		sig->references_tail->next = node;
	else
		sig->references = node;
	sig->references_tail = node;
	node->file_ref = fz_strdup(ctx, file_ref);
	node->check_value = fz_strdup(ctx, check_value);
}

static void add_stamp(fz_context *ctx, ofd_signature *sig, ofd_xml *item)
{
	ofd_stamp_annot *stamp = fz_malloc_struct(ctx, ofd_stamp_annot);

	stamp->id = ofd_atoi(ofd_xml_att(item, "ID"));
	stamp->page_ref = ofd_atoi(ofd_xml_att(item, "PageRef"));
	ofd_parse_box(ofd_xml_att(item, "Boundary"), &stamp->boundary);
	/* has_clip stays 0 without a Clip attribute, and the clip box then stays zeroed from
	   fz_malloc_struct. */
	if (ofd_xml_att(item, "Clip"))
	{
		stamp->has_clip = 1;
		ofd_parse_box(ofd_xml_att(item, "Clip"), &stamp->clip);
	}
	/* Appending at the tail keeps document order; fill_sign_info reports only the first stamp. */
	if (sig->stamps_tail)
		sig->stamps_tail->next = stamp;
	else
		sig->stamps = stamp;
	sig->stamps_tail = stamp;
}

/* The entry file's copy, when a reference names it beside Signature.xml. */
static void find_entry_copy(fz_context *ctx, ofd_signature *sig, const char *folder)
{
	const ofd_reference *reference;
	/* The joined path stays owned here until a matching reference hands it to
	   sig->entry_copy_path; otherwise it is freed. */
	char *copy = ofd_join(ctx, folder, ofd_entry_copy_name);

	for (reference = sig->references; reference; reference = reference->next)
		if (ofd_same_package_path(reference->file_ref, copy))
		{
			sig->entry_copy_path = copy;
			return;
		}
	fz_free(ctx, copy);
}

static void parse_signed_info(fz_context *ctx, ofd_signature *sig, ofd_xml *info, const char *folder)
{
	ofd_xml *item, *ref;

	/* A repeated SignatureMethod or SignatureDateTime overwrites the earlier one, and texts longer
	   than a field are cut by fz_strlcpy. */
	for (item = ofd_xml_down(info); item; item = ofd_xml_next(item))
	{
		const char *text = ofd_xml_text(item);

		if (ofd_xml_is(item, "ofd:SignatureMethod") && text)
			fz_strlcpy(sig->method, text, sizeof sig->method);
		else if (ofd_xml_is(item, "ofd:SignatureDateTime") && text)
			fz_strlcpy(sig->date_time, text, sizeof sig->date_time);
		else if (ofd_xml_is(item, "ofd:References"))
		{
			const char *check_method = ofd_xml_att(item, "CheckMethod");
			if (check_method)
				fz_strlcpy(sig->check_method, check_method, sizeof sig->check_method);
			for (ref = ofd_xml_down(item); ref; ref = ofd_xml_next(ref))
			{
				/* A reference is kept only when it has a FileRef and its first child is an
				   ofd:CheckValue with text; other shapes are skipped silently. */
				ofd_xml *value = ofd_xml_down(ref);
				if (ofd_xml_att(ref, "FileRef") && ofd_xml_is(value, "ofd:CheckValue") && ofd_xml_text(value))
					add_reference(ctx, sig, ofd_xml_att(ref, "FileRef"), ofd_xml_text(value));
			}
		}
		else if (ofd_xml_is(item, "ofd:StampAnnot"))
			add_stamp(ctx, sig, item);
		else if (ofd_xml_is(item, "ofd:Seal") && !sig->seal_file_path)
		{
			/* Only the first Seal whose BaseLoc has text sets seal_file_path; a Seal without one
			   leaves room for a later Seal. */
			const char *seal_file = ofd_xml_text(ofd_xml_find_down(item, "ofd:BaseLoc"));
			if (seal_file)
				sig->seal_file_path = ofd_resolve_location(ctx, folder, seal_file);
		}
	}
	/* The check runs after all children, because the reference naming the copy may come anywhere.
	   The guard keeps a second SignedInfo from replacing the path. */
	if (!sig->entry_copy_path)
		find_entry_copy(ctx, sig, folder);
}

static void ask_for_seal(fz_context *ctx, ofd_signature *sig)
{
	/* Nothing is asked without a registered callback or with an empty value. A returned buffer is
	   kept only when its length is positive and is freed otherwise, so sig->seal is either null or
	   owns seal_length bytes. */
	ofd_seal_image_fn hook = core_ofd_seal_image(ctx);
	unsigned char *seal = NULL;
	int type = 0, length = 0;
	size_t size = sig->signed_value->buffer->len;

	if (!hook || size == 0)
		return;
	hook(ctx, sig->signed_value->buffer->data, (int)size, &type, &seal, &length);
	if (seal && length > 0)
	{
		sig->seal_type = type;
		sig->seal = seal;
		sig->seal_length = length;
	}
	else
		free(seal);
}

/* A SignedValue text without "/" lies beside its Signature.xml; one with a
 * "/" is a path from the package root. */
static void read_signed_value(fz_context *ctx, ofd_document *doc, ofd_signature *sig, const char *text)
{
	char folder[OFD_DIRNAME_SIZE];

	ofd_dirname(folder, sig->xml_path);
	sig->signed_value_path = strchr(text, '/') ? fz_strdup(ctx, text) : ofd_join(ctx, folder, text);
	/* The path is kept even when the part cannot be read, so ofd_add_signature_files still lists
	   it, while ofd_get_signature_data returns 0 for the null value. */
	sig->signed_value = ofd_read_part(ctx, doc, sig->signed_value_path);
	if (sig->signed_value)
		ask_for_seal(ctx, sig);
}

static void parse_signature(fz_context *ctx, ofd_document *doc, ofd_signature *sig)
{
	ofd_xml *root = ofd_load_structure_part(ctx, doc, sig->xml_path);
	char folder[OFD_DIRNAME_SIZE];

	/* A missing part leaves the signature with only its ID and path, and add_signature still
	   appends it. */
	if (!root)
		return;
	ofd_dirname(folder, sig->xml_path);
	fz_try(ctx)
	{
		ofd_xml *item;

		/* Only a root named ofd:Signature is read, and only the first SignedValue with text is
		   used. */
		for (item = ofd_xml_is(root, "ofd:Signature") ? ofd_xml_down(root) : NULL; item; item = ofd_xml_next(item))
		{
			if (ofd_xml_is(item, "ofd:SignedInfo"))
				parse_signed_info(ctx, sig, item, folder);
			else if (ofd_xml_is(item, "ofd:SignedValue") && ofd_xml_text(item) && !sig->signed_value_path)
				read_signed_value(ctx, doc, sig, ofd_xml_text(item));
		}
	}
	fz_always(ctx)
		ofd_drop_xml(root);
	fz_catch(ctx)
		fz_rethrow(ctx);
}

/* A signature whose files do not read is left out, and those after it are
 * read; its ID stays taken (body->max_sign_id). */
static void add_signature(fz_context *ctx, ofd_document *doc, ofd_doc_body *body, ofd_xml *item, const char *folder,
	int list_index)
{
	const char *id = ofd_xml_att(item, "ID");
	const char *base = ofd_xml_att(item, "BaseLoc");
	ofd_signature *sig;

	/* Nothing is kept here, though the caller has already counted the ID in max_sign_id and
	   advanced list_index. */
	if (!id || !base)
		return;
	sig = fz_malloc_struct(ctx, ofd_signature);
	fz_try(ctx)
	{
		sig->id = ofd_atoi(id);
		sig->id_text = fz_strdup(ctx, id);
		sig->list_index = list_index;
		sig->xml_path = ofd_resolve_location(ctx, folder, base);
		parse_signature(ctx, doc, sig);
	}
	/* Memory errors still end the whole read. Other errors drop this signature only; for example,
	   malformed XML in one Signature.xml is warned about and the next one is read. */
	fz_catch(ctx)
	{
		ofd_drop_signature(ctx, sig);
		fz_rethrow_if(ctx, FZ_ERROR_MEMORY);
		fz_warn(ctx, "signature %s left out: %s", id, fz_caught_message(ctx));
		return;
	}
	if (body->signatures_tail)
		body->signatures_tail->next = sig;
	else
		body->signatures = sig;
	body->signatures_tail = sig;
}

void ofd_parse_signatures(fz_context *ctx, ofd_document *doc, const char *path, ofd_doc_body *body)
{
	char folder[OFD_DIRNAME_SIZE];
	ofd_xml *root = ofd_load_structure_part(ctx, doc, path);

	if (!root)
		return;
	ofd_dirname(folder, path);
	fz_try(ctx)
	{
		ofd_xml *item;
		int list_index = 0;

		/* Only a root named ofd:Signatures sets signatures_read; any other root leaves the body
		   without signatures. */
		if (ofd_xml_is(root, "ofd:Signatures"))
			body->signatures_read = 1;
		/* Every ID listed is taken, also that of a signature that does not
		 * read or names no file. */
		for (item = body->signatures_read ? ofd_xml_down(root) : NULL; item; item = ofd_xml_next(item))
		{
			/* Example: MaxSignId 3 with Signature IDs 2 and 5 leaves max_sign_id at 5; with
			   MaxSignId 7 it stays 7. */
			if (ofd_xml_is(item, "ofd:MaxSignId") && ofd_xml_text(item))
				body->max_sign_id = fz_maxi(body->max_sign_id, ofd_atoi(ofd_xml_text(item)));
			else if (ofd_xml_is(item, "ofd:Signature"))
			{
				body->max_sign_id = fz_maxi(body->max_sign_id, ofd_atoi(ofd_xml_att(item, "ID")));
				/* list_index advances for every ofd:Signature element, including those left out,
				   so it remains the element's position in the file. */
				add_signature(ctx, doc, body, item, folder, list_index++);
			}
		}
	}
	fz_always(ctx)
		ofd_drop_xml(root);
	fz_catch(ctx)
		fz_rethrow(ctx);
}

/* Gives a value only for a nonempty text of the digits 0-9: "12" gives 12, while "12a", "-3", "
   12" and "" give 0. A 0 makes callers match by text instead of by number. */
static int id_of_text(const char *text)
{
	const char *p;

	if (!text || !*text)
		return 0;
	for (p = text; *p; p++)
		if (*p < '0' || *p > '9')
			return 0;
	return ofd_atoi(text);
}

ofd_signature *ofd_signature_with_id(ofd_document *doc, const char *text, ofd_doc_body **owner)
{
	int id = id_of_text(text);
	ofd_doc_body *body;
	ofd_signature *sig;

	if (!doc || !text || !*text)
		return NULL;
	for (body = doc->bodies; body; body = body->next)
		for (sig = body->signatures; sig; sig = sig->next)
			if (id ? sig->id == id : sig->id_text && !strcmp(sig->id_text, text))
			{
				if (owner)
					*owner = body;
				return sig;
			}
	return NULL;
}

ofd_signature *ofd_lookup_signature(ofd_document *doc, const char *text, ofd_doc_body **owner)
{
	ofd_signature *sig = ofd_signature_with_id(doc, text, owner);
	ofd_doc_body *body;

	/* Signatures read from a package have empty names: an empty text
	 * names none of them. */
	if (sig || !text || !*text || id_of_text(text))
		return sig;
	/* Reached only for a nonnumeric text not found as an ID. Cleared signatures are skipped here,
	   although ofd_signature_with_id above may return one. */
	for (body = doc->bodies; body; body = body->next)
		for (sig = body->signatures; sig; sig = sig->next)
			if (!sig->deleted && !strcmp(sig->name, text))
			{
				if (owner)
					*owner = body;
				return sig;
			}
	return NULL;
}

/* 0-based position in the page list of the body's page with that ID. */
static int page_index(ofd_document *doc, const ofd_doc_body *body, int page_id)
{
	int index;

	/* Page IDs are checked for repeats only within one body, so the body must match as well as the
	   ID. */
	for (index = 0; index < doc->page_count; index++)
		if (doc->pages[index].body == body && doc->pages[index].id == page_id)
			return index;
	return -1;
}

static void fill_sign_info(ofd_document *doc, const ofd_doc_body *body, const ofd_signature *sig, sign_info *info)
{
	/* Without stamps only the name is written, and page and rect keep whatever the caller left in
	   info. */
	const ofd_stamp_annot *stamp = sig->stamps;
	ofd_box box;

	fz_strlcpy(info->name, sig->id_text ? sig->id_text : "", sizeof info->name);
	if (!stamp)
		return;
	box = stamp->boundary;
	/* Example: Boundary 10 20 40 40 with Clip 5 5 30 30 gives the rectangle from (15, 25) to (45,
	   55). */
	if (stamp->has_clip)
	{
		box.x += stamp->clip.x;
		box.y += stamp->clip.y;
		box.w = stamp->clip.w;
		box.h = stamp->clip.h;
	}
	info->page = page_index(doc, body, stamp->page_ref);
	info->rect.x0 = (float)box.x;
	info->rect.y0 = (float)box.y;
	info->rect.x1 = (float)(box.x + box.w);
	info->rect.y1 = (float)(box.y + box.h);
}

int ofd_list_signatures(ofd_document *doc, sign_info *infos)
{
	ofd_doc_body *body;
	ofd_signature *sig;
	int count = 0;

	if (!doc)
		return 0;
	for (body = doc->bodies; body; body = body->next)
		for (sig = body->signatures; sig; sig = sig->next)
		{
			/* infos needs room for every signature, so a first call with null infos gives the
			   size. Deleted ones count too. */
			if (infos)
				fill_sign_info(doc, body, sig, &infos[count]);
			count++;
		}
	return count;
}

int ofd_signature_boxes(ofd_document *doc, int page, void (*fn)(void *user, const sign_info *box), void *user)
{
	ofd_doc_body *body;
	ofd_signature *sig;
	sign_info box;
	int count = 0;

	for (body = doc ? doc->bodies : NULL; body; body = body->next)
		for (sig = body->signatures; sig; sig = sig->next)
		{
			/* A stamp page missing from the list gives -1, which never equals a page index of 0 or
			   more. fn must not be null, and box is reused for each call. */
			if (sig->deleted || !sig->stamps || page_index(doc, body, sig->stamps->page_ref) != page)
				continue;
			fill_sign_info(doc, body, sig, &box);
			fn(user, &box);
			count++;
		}
	return count;
}

int ofd_get_signature(ofd_document *doc, const char *text, sign_info *info)
{
	ofd_doc_body *body = NULL;
	ofd_signature *sig = ofd_lookup_signature(doc, text, &body);

	if (!sig)
		return 0;
	if (info)
		fill_sign_info(doc, body, sig, info);
	return 1;
}

static ofd_signature *find_by_id(ofd_document *doc, int id)
{
	ofd_doc_body *body;
	ofd_signature *sig;

	for (body = doc ? doc->bodies : NULL; body; body = body->next)
		for (sig = body->signatures; sig; sig = sig->next)
			if (sig->id == id)
				return sig;
	return NULL;
}

int ofd_get_signature_data(ofd_document *doc, const char *id_text, unsigned char *buffer, int *length, char *time_text)
{
	ofd_signature *sig = ofd_signature_with_id(doc, id_text, NULL);
	int n;

	/* Non-numbers give 0, which would name every signature whose ID is
	 * not a number. */
	if (!sig && ofd_atoi(id_text) != 0)
		sig = find_by_id(doc, ofd_atoi(id_text));
	if (!sig)
		return 0;
	/* The time is copied even when there is no value, so a caller can get it while the result is
	   0. */
	if (time_text)
		fz_strlcpy(time_text, sig->date_time, OFD_SIGNATURE_TIME_SIZE);
	if (!sig->signed_value)
		return 0;
	n = (int)sig->signed_value->buffer->len;
	/* A buffer that is too small receives nothing, but *length still becomes n. For example,
	   *length 100 with a 300-byte value returns 300 and copies nothing. */
	if (buffer && length && *length >= n)
		memcpy(buffer, sig->signed_value->buffer->data, (size_t)n);
	if (length)
		*length = n;
	return n;
}

int ofd_clear_signature(ofd_document *doc, const char *text)
{
	ofd_signature *sig = ofd_lookup_signature(doc, text, NULL);

	if (!sig)
		return 0;
	/* The signature keeps its list place and ID; seal drawing, ofd_signature_boxes and the name
	   lookup skip it. */
	sig->deleted = 1;
	doc->modified = 1;
	return 1;
}

int ofd_count_live_signatures(const ofd_doc_body *body)
{
	const ofd_signature *sig;
	int count = 0;

	for (sig = body ? body->signatures : NULL; sig; sig = sig->next)
		count += !sig->deleted;
	return count;
}

char *ofd_signature_list_path(fz_context *ctx, const ofd_doc_body *body, int index)
{
	if (body->signatures_path)
		return fz_strdup(ctx, body->signatures_path);
	/* Example: with no Signatures element in OFD.xml, body index 2 gives
	   "/Doc_2/Signs/Signatures.xml". Either result is fz_malloc'd and must be freed by the caller. */
	return fz_asprintf(ctx, "/Doc_%d/Signs/Signatures.xml", index);
}

static void add_signature_list(fz_context *ctx, ofd_name_set *set, const ofd_doc_body *body, int index)
{
	char *path = ofd_signature_list_path(ctx, body, index);

	fz_try(ctx)
		ofd_name_set_add(ctx, set, path);
	fz_always(ctx)
		fz_free(ctx, path);
	fz_catch(ctx)
		fz_rethrow(ctx);
}

void ofd_add_signature_lists(fz_context *ctx, ofd_document *doc, ofd_name_set *set)
{
	const ofd_doc_body *body;
	int index = 0;

	/* index counts bodies from 0 in list order, matching the number in the default path. */
	for (body = doc->bodies; body; body = body->next, index++)
		add_signature_list(ctx, set, body, index);
}
