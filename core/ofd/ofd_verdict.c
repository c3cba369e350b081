#include "ofd_verdict.h"
#include "ofd_part_digest.h"
#include "ofd_shown_parts.h"
#include "ofd_zip_archive.h"
#include "core/document/seal_value.h"

#include <string.h>

typedef struct judge
{
	ofd_document *doc;
	const ofd_signature *sig;
	ofd_name_set referenced;
	ofd_name_set shown;
	ofd_name_set listed; /* files of the signatures listed that stand (signature_stands), cleared ones included */
	ofd_name_set live;   /* files of the signatures listed and not cleared */
	int covered;
} judge;

/* The digest the references are made with: SM3, named or not named. */
static int references_use_sm3(const ofd_signature *sig)
{
	return !sig->check_method[0] || !fz_strcasecmp(sig->check_method, ofd_sm3_oid) ||
		!fz_strcasecmp(sig->check_method, "SM3");
}

static int reference_matches(fz_context *ctx, ofd_document *doc, const ofd_reference *reference)
{
	unsigned char digest[32];
	char value[OFD_CHECK_VALUE_SIZE];

	if (!ofd_part_sm3(ctx, doc, reference->file_ref, digest))
		return 0;
	ofd_check_value(ctx, digest, value);
	return !strcmp(value, reference->check_value);
}

/* Each reference names one entry with its CheckValue, and there is one;
 * referenced (may be null) receives their paths. */
static int references_match(fz_context *ctx, ofd_document *doc, const ofd_signature *sig, ofd_name_set *referenced)
{
	const ofd_reference *reference;

	for (reference = sig->references; reference; reference = reference->next)
	{
		if (!reference_matches(ctx, doc, reference))
			return 0;
		if (referenced)
			ofd_name_set_add(ctx, referenced, reference->file_ref);
	}
	return sig->references != NULL;
}

/* A seal signature says which digest it signed: that of the Signature.xml
 * the package stores, or the file was edited after signing. Values in
 * other forms say nothing the core can read; their check is the caller's. */
static int value_signed_stored_xml(fz_context *ctx, ofd_document *doc, const ofd_signature *sig)
{
	unsigned char said[32], stored[32];
	const fz_buffer *value = sig->signed_value ? sig->signed_value->buffer : NULL;

	if (!value || !seal_value_digest(value->data, value->len, said))
		return 1;
	return ofd_part_sm3(ctx, doc, sig->xml_path, stored) && !memcmp(said, stored, sizeof said);
}

/* What the core can check of a signature without the caller's keys holds:
 * its references match, and a seal signature's value signed its stored
 * Signature.xml and verifies under the certificate it holds (values in
 * other forms hold no seal picture and no certificate to check them by).
 * Only such a signature takes its own files out of what another must
 * cover, and a stamp drawn for one that does not is a change. */
static int signature_stands(fz_context *ctx, ofd_document *doc, ofd_signature *sig)
{
	const fz_buffer *value = sig->signed_value ? sig->signed_value->buffer : NULL;
	unsigned char said[32];

	/* The package does not change while it is open: judged once. */
	if (!sig->standing)
		sig->standing = value && references_match(ctx, doc, sig, NULL) && value_signed_stored_xml(ctx, doc, sig) &&
				(!seal_value_digest(value->data, value->len, said) || seal_value_verifies(value->data, value->len))
			? 1
			: 2;
	return sig->standing == 1;
}

/* Every entry of the package reads as its directory record states and no
 * other reading of the file finds other entries (ofd_zip_index.h). Such a
 * package is refused at open; this holds whatever way one came here. */
static int package_reads_one_way(fz_context *ctx, ofd_document *doc)
{
	unsigned char digest[32];
	int i, count = fz_count_archive_entries(ctx, doc->archive);

	if (ofd_zip_archive_fault(doc->archive))
		return 0;
	/* A part that cannot be read throws, which is a change. */
	for (i = 0; i < count; i++)
		ofd_entry_sm3(ctx, doc, i, digest);
	return 1;
}

static int resource_ids_repeated(const ofd_document *doc)
{
	const ofd_doc_body *body;

	for (body = doc->bodies; body; body = body->next)
		if (body->resource_id_repeated)
			return 1;
	return 0;
}

/* A part that the package lacks, or that is empty, shows nothing and needs
 * no reference. */
static void note_shown(fz_context *ctx, void *user, const char *path, int required)
{
	judge *j = user;
	unsigned char digest[32];

	(void)required;
	ofd_name_set_add(ctx, &j->shown, path);
	if (j->covered && !ofd_name_set_has(&j->referenced, path) && ofd_part_sm3(ctx, j->doc, path, digest))
		j->covered = 0;
}

/* Notes the files of the signatures listed; 0 when another signature that
 * the judged one does not cover (its Signature.xml unreferenced), not
 * cleared and not made since opening, does not stand: one listed after
 * signing. */
static int note_listed(fz_context *ctx, judge *j)
{
	const ofd_doc_body *body;
	ofd_signature *sig;
	int others_stand = 1;

	for (body = j->doc->bodies; body; body = body->next)
		for (sig = body->signatures; sig; sig = sig->next)
		{
			int stands = !sig->is_new && signature_stands(ctx, j->doc, sig);
			if (stands)
				ofd_add_signature_files(ctx, sig, &j->listed);
			if (!sig->deleted)
				ofd_add_signature_files(ctx, sig, &j->live);
			if (sig != j->sig && !sig->deleted && !sig->is_new && !stands &&
				!(sig->xml_path && ofd_name_set_has(&j->referenced, sig->xml_path)))
				others_stand = 0;
		}
	return others_stand;
}

static int ends_with_xml(const char *path)
{
	size_t n = strlen(path);

	return n >= 4 && !fz_strcasecmp(path + n - 4, ".xml");
}

/* A signature covers the Signature.xml of every signature made before it;
 * one the lists no longer name (or that is cleared) was taken away. */
static int references_dropped_signature(fz_context *ctx, judge *j)
{
	const ofd_reference *reference;
	int dropped = 0;

	for (reference = j->sig->references; reference && !dropped; reference = reference->next)
	{
		const char *path = reference->file_ref;
		ofd_xml *root;

		if (ofd_name_set_has(&j->live, path) || ofd_name_set_has(&j->shown, path) || !ends_with_xml(path))
			continue;
		root = ofd_load_xml_part_if_any(ctx, j->doc, path);
		dropped = ofd_xml_is(root, "ofd:Signature");
		ofd_drop_xml(root);
	}
	return dropped;
}

static int is_namespace_declaration(const char *name)
{
	return !strcmp(name, "xmlns") || !strncmp(name, "xmlns:", 6);
}

static int attribute_count(ofd_xml *item)
{
	const char *name;
	int i, count = 0;

	for (i = 0; ofd_xml_att_at(item, i, &name); i++)
		count += !is_namespace_declaration(name);
	return count;
}

static int same_attributes(ofd_xml *a, ofd_xml *b)
{
	const char *name, *value;
	int i;

	for (i = 0; (value = ofd_xml_att_at(a, i, &name)) != NULL; i++)
	{
		const char *other = ofd_xml_att(b, name);
		if (!is_namespace_declaration(name) && (!other || strcmp(value, other)))
			return 0;
	}
	return attribute_count(a) == attribute_count(b);
}

/* The next child of an element of the entry file that a signature keeps
 * as it was: a DocBody's ofd:Signatures comes and goes with signing. */
static ofd_xml *next_kept(ofd_xml *parent, ofd_xml *item)
{
	while (item && ofd_xml_is(parent, "ofd:DocBody") && ofd_xml_is(item, "ofd:Signatures"))
		item = ofd_xml_next(item);
	return item;
}

/* Names compare as written: readers that match the prefix would read a
 * renamed copy otherwise. */
static int same_tree(ofd_xml *a, ofd_xml *b)
{
	const char *ta = ofd_xml_text(a), *tb = ofd_xml_text(b);
	ofd_xml *ca, *cb;

	if (strcmp(ofd_xml_name(a), ofd_xml_name(b)) || (ta || tb ? !ta || !tb || strcmp(ta, tb) : 0) ||
		!same_attributes(a, b))
		return 0;
	for (ca = next_kept(a, ofd_xml_down(a)), cb = next_kept(b, ofd_xml_down(b)); ca && cb;
		 ca = next_kept(a, ofd_xml_next(ca)), cb = next_kept(b, ofd_xml_next(cb)))
		if (!same_tree(ca, cb))
			return 0;
	return !ca && !cb;
}

/* OFD.xml as the signature's copy has it, but for the signature lists
 * named: what it says of the document (its information, its bodies and
 * where they lie) was signed. */
static int entry_file_as_signed(fz_context *ctx, judge *j)
{
	ofd_xml *now = NULL, *then = NULL;
	int same = 0;

	fz_var(now);
	fz_var(then);
	fz_var(same);
	fz_try(ctx)
	{
		now = ofd_load_xml_part_if_any(ctx, j->doc, "OFD.xml");
		then = ofd_load_xml_part_if_any(ctx, j->doc, j->sig->entry_copy_path);
		same = now && then && same_tree(now, then);
	}
	fz_always(ctx)
	{
		ofd_drop_xml(now);
		ofd_drop_xml(then);
	}
	fz_catch(ctx)
		fz_rethrow(ctx);
	return same;
}

/* Every entry is referenced but OFD.xml, the signature lists and the files
 * of the signatures listed; empty entries are not kept by a save. */
static int references_cover_package(fz_context *ctx, judge *j)
{
	ofd_name_set excluded = { 0 };
	int i, count = fz_count_archive_entries(ctx, j->doc->archive);
	int covered = 1;

	fz_var(covered);
	fz_try(ctx)
	{
		unsigned char digest[32];

		ofd_name_set_add(ctx, &excluded, "OFD.xml");
		ofd_add_signature_lists(ctx, j->doc, &excluded);
		for (i = 0; covered && i < count; i++)
		{
			const char *name = fz_list_archive_entry(ctx, j->doc->archive, i);
			if (name && !ofd_name_set_has(&excluded, name) && !ofd_name_set_has(&j->listed, name) &&
				!ofd_name_set_has(&j->referenced, name) && ofd_part_sm3(ctx, j->doc, name, digest))
				covered = 0;
		}
	}
	fz_always(ctx)
		ofd_name_set_clear(ctx, &excluded);
	fz_catch(ctx)
		fz_rethrow(ctx);
	return covered;
}

static int is_unchanged(fz_context *ctx, judge *j, const ofd_doc_body *body)
{
	if (!package_reads_one_way(ctx, j->doc) || j->doc->structure_read_two_ways || resource_ids_repeated(j->doc))
		return 0;
	if (body != j->doc->bodies || !ofd_entry_name(ctx, j->doc, "OFD.xml"))
		return 0;
	if (!j->sig->signed_value || j->sig->signed_value->buffer->len == 0 ||
		!references_match(ctx, j->doc, j->sig, &j->referenced) || !value_signed_stored_xml(ctx, j->doc, j->sig))
		return 0;
	j->covered = 1;
	ofd_for_each_shown_part(ctx, j->doc, note_shown, j);
	if (!j->covered)
		return 0;
	if (!note_listed(ctx, j) || references_dropped_signature(ctx, j))
		return 0;
	return !j->sig->entry_copy_path || (entry_file_as_signed(ctx, j) && references_cover_package(ctx, j));
}

ofd_verdict ofd_signature_verdict(fz_context *ctx, ofd_document *doc, const ofd_doc_body *body,
	const ofd_signature *sig)
{
	judge j = { .doc = doc, .sig = sig };
	ofd_verdict verdict = OFD_CHANGED;

	if (sig->is_new || !references_use_sm3(sig))
		return OFD_UNCHECKABLE;
	ofd_xml_budget_restart(&doc->xml_budget);
	fz_var(verdict);
	fz_try(ctx)
		verdict = is_unchanged(ctx, &j, body) ? OFD_UNCHANGED : OFD_CHANGED;
	fz_always(ctx)
	{
		ofd_name_set_clear(ctx, &j.referenced);
		ofd_name_set_clear(ctx, &j.shown);
		ofd_name_set_clear(ctx, &j.listed);
		ofd_name_set_clear(ctx, &j.live);
	}
	fz_catch(ctx)
	{
		fz_rethrow_if(ctx, FZ_ERROR_MEMORY);
		verdict = OFD_CHANGED;
	}
	return verdict;
}

int ofd_list_signatures_judged(fz_context *ctx, ofd_document *doc, sign_info *infos)
{
	int count = ofd_list_signatures(doc, infos);
	const ofd_doc_body *body;
	const ofd_signature *sig;
	int i = 0;

	if (!infos)
		return count;
	for (body = doc->bodies; body; body = body->next)
		for (sig = body->signatures; sig; sig = sig->next)
			infos[i++].verify.changed = ofd_signature_verdict(ctx, doc, body, sig) != OFD_UNCHANGED;
	return count;
}

int ofd_get_signature_judged(fz_context *ctx, ofd_document *doc, const char *text, sign_info *info)
{
	ofd_doc_body *body = NULL;
	const ofd_signature *sig = ofd_lookup_signature(doc, text, &body);

	if (!ofd_get_signature(doc, text, info))
		return 0;
	if (info && sig)
		info->verify.changed = ofd_signature_verdict(ctx, doc, body, sig) != OFD_UNCHANGED;
	return 1;
}

int ofd_signature_changed(fz_context *ctx, ofd_document *doc, const char *text)
{
	ofd_doc_body *body = NULL;
	const ofd_signature *sig = ofd_lookup_signature(doc, text, &body);

	return !sig || ofd_signature_verdict(ctx, doc, body, sig) != OFD_UNCHANGED;
}
