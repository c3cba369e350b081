#include "ofd_package_writer.h"
#include "core/document/core_file_output.h"
#include "ofd_name_set.h"
#include "ofd_sign.h"
#include "ofd_zip_index.h"

#include <stdlib.h>
#include <string.h>

static const char *entry_name(const char *path)
{
	return path + (path[0] == '/');
}

/* Writes an entry once: a name already written (two bodies naming one
 * Signatures.xml) is not written again. */
static void write_entry(fz_context *ctx, ofd_zip_writer *zip, ofd_name_set *written, const char *path,
	const unsigned char *data, size_t length)
{
	if (ofd_name_set_has(written, path))
		return;
	ofd_zip_write_entry(ctx, zip, entry_name(path), data, length);
	ofd_name_set_add(ctx, written, path);
}

/* OFD.xml. */

/* The entry named OFD.xml in any letter case. */
static const char *find_entry_file(fz_context *ctx, fz_archive *archive)
{
	int i, n = fz_count_archive_entries(ctx, archive);

	for (i = 0; i < n; i++)
	{
		const char *name = fz_list_archive_entry(ctx, archive, i);
		if (name && !fz_strcasecmp(entry_name(name), "OFD.xml"))
			return name;
	}
	return NULL;
}

static mxml_node_t *next_element(mxml_node_t *node)
{
	for (; node; node = mxmlGetNextSibling(node))
		if (mxmlGetType(node) == MXML_ELEMENT && !strchr("?!", mxmlGetElement(node)[0]))
			return node;
	return NULL;
}

/* The namespace the prefix of length bytes ("" for the default) is bound to
 * where node stands, or null. */
static const char *binding_at(mxml_node_t *node, const char *prefix, size_t length)
{
	char attribute[64] = "xmlns";

	if (length + sizeof "xmlns:" > sizeof attribute)
		return NULL;
	if (length)
	{
		attribute[5] = ':';
		memcpy(attribute + 6, prefix, length);
		attribute[6 + length] = 0;
	}
	for (; node; node = mxmlGetParent(node))
	{
		const char *uri = mxmlGetType(node) == MXML_ELEMENT ? mxmlElementGetAttr(node, attribute) : NULL;
		if (uri)
			return uri;
	}
	return NULL;
}

static size_t prefix_length(const char *name)
{
	const char *colon = strchr(name, ':');

	return colon ? (size_t)(colon - name) : 0;
}

/* name is "ofd:" and a local name: the element is that one of the OFD
 * namespace, whatever its prefix, as the reader matches names (ofd_xml.h). */
static int element_is(mxml_node_t *node, const char *name)
{
	const char *element = mxmlGetElement(node);
	size_t length = prefix_length(element);

	return !strcmp(element + length + (length > 0), name + 4) &&
		ofd_prefix_is_ofd(element, length, binding_at(node, element, length));
}

/* A new OFD element under parent, named with the prefix the parent is
 * written with, so that the part stays written one way. */
static mxml_node_t *new_element_like(fz_context *ctx, mxml_node_t *parent, mxml_node_t *where, const char *local)
{
	const char *written = mxmlGetElement(parent);
	size_t length = prefix_length(written), kept = length ? length + 1 : 0;
	char *name = fz_malloc(ctx, kept + strlen(local) + 1);
	mxml_node_t *node;

	memcpy(name, written, kept);
	strcpy(name + kept, local);
	node = mxmlNewElement(where, name);
	fz_free(ctx, name);
	if (!node)
		fz_throw(ctx, FZ_ERROR_MEMORY, "cannot allocate XML element");
	return node;
}

static int is_blank(const char *text)
{
	return !text[strspn(text, " \t\r\n")];
}

/* The element's text as the reader sees it: its first run of text and CDATA
 * sections (Mini-XML gives a CDATA section as an element named "![CDATA["
 * and its content) that is not only whitespace, before any child element;
 * null when there is none. */
static char *element_text(fz_context *ctx, mxml_node_t *node)
{
	static const char cdata[] = "![CDATA[";
	fz_buffer *run = fz_new_buffer(ctx, 64);
	char *text = NULL;
	mxml_node_t *child;

	fz_try(ctx)
	{
		for (child = mxmlGetFirstChild(node); child; child = mxmlGetNextSibling(child))
		{
			const char *name = mxmlGetType(child) == MXML_ELEMENT ? mxmlGetElement(child) : NULL;

			if (mxmlGetType(child) == MXML_OPAQUE)
				fz_append_string(ctx, run, mxmlGetOpaque(child));
			else if (name && !strncmp(name, cdata, sizeof cdata - 1))
				fz_append_string(ctx, run, name + sizeof cdata - 1);
			else if (!is_blank(fz_string_from_buffer(ctx, run)) || (name && !strchr("?!", name[0])))
				break;
			else
				fz_clear_buffer(ctx, run);
		}
		if (!is_blank(fz_string_from_buffer(ctx, run)))
			text = fz_strdup(ctx, fz_string_from_buffer(ctx, run));
	}
	fz_always(ctx)
		fz_drop_buffer(ctx, run);
	fz_catch(ctx)
		fz_rethrow(ctx);
	return text;
}

/* Whether a DocBody element is the one the body record was read from: the
 * reader skips a DocBody whose DocRoot repeats an earlier one, so records
 * and elements pair up in order once those are passed over. */
static int reads_as(fz_context *ctx, mxml_node_t *doc_body, const ofd_doc_body *body)
{
	char *doc_root = NULL;
	mxml_node_t *child;
	int same;

	for (child = next_element(mxmlGetFirstChild(doc_body)); child; child = next_element(mxmlGetNextSibling(child)))
		if (element_is(child, "ofd:DocRoot"))
		{
			fz_free(ctx, doc_root);
			doc_root = element_text(ctx, child);
		}
	if (!doc_root || !body->doc_root)
		same = !doc_root && !body->doc_root;
	else
		same = !strcmp(body->doc_root + 1, entry_name(doc_root));
	fz_free(ctx, doc_root);
	return same;
}

static void name_signature_list(fz_context *ctx, mxml_node_t *doc_body, const ofd_doc_body *body, int index)
{
	char *path = ofd_signature_list_path(ctx, body, index);

	fz_try(ctx)
		ofd_new_text(ctx, new_element_like(ctx, doc_body, doc_body, "Signatures"), path);
	fz_always(ctx)
		fz_free(ctx, path);
	fz_catch(ctx)
		fz_rethrow(ctx);
}

/* A body with live signatures names its Signatures.xml; one without names
 * none. 1 when the tree changed. */
static int update_doc_bodies(fz_context *ctx, ofd_document *doc, mxml_node_t *root)
{
	ofd_doc_body *body = doc->bodies;
	mxml_node_t *item, *child, *next;
	int index = 0, changed = 0;

	for (item = next_element(mxmlGetFirstChild(root)); item && body; item = next_element(mxmlGetNextSibling(item)))
	{
		int is_signed, named = 0;

		if (!element_is(item, "ofd:DocBody") || !reads_as(ctx, item, body))
			continue;
		is_signed = ofd_count_live_signatures(body) > 0;
		for (child = next_element(mxmlGetFirstChild(item)); child; child = next)
		{
			next = next_element(mxmlGetNextSibling(child));
			if (!element_is(child, "ofd:Signatures"))
				continue;
			named = 1;
			if (!is_signed)
			{
				mxmlDelete(child);
				changed = 1;
			}
		}
		if (is_signed && !named)
		{
			name_signature_list(ctx, item, body, index);
			changed = 1;
		}
		body = body->next;
		index++;
	}
	return changed;
}

/* Mini-XML would print its complaints about a part to stderr. */
static void drop_xml_error(const char *message)
{
	(void)message;
}

/* The stored XML under a nameless top node, the declaration and the root
 * side by side; null when Mini-XML cannot parse it. */
static mxml_node_t *load_tree(fz_context *ctx, fz_buffer *stored)
{
	const char *text = fz_string_from_buffer(ctx, stored);
	mxml_node_t *top = mxmlNewElement(MXML_NO_PARENT, "");

	if (!top)
		fz_throw(ctx, FZ_ERROR_MEMORY, "cannot allocate XML tree");
	mxmlSetErrorCallback(drop_xml_error);
	if (!mxmlLoadString(top, text, MXML_OPAQUE_CALLBACK))
	{
		mxmlDelete(top);
		return NULL;
	}
	return top;
}

static mxml_node_t *tree_root(mxml_node_t *top)
{
	return next_element(mxmlGetFirstChild(top));
}

/* The text of every node under top, in order. */
static fz_buffer *serialize_tree(fz_context *ctx, mxml_node_t *top, size_t size_hint)
{
	fz_buffer *text = fz_new_buffer(ctx, size_hint);
	char *part = NULL;

	fz_var(part);
	fz_try(ctx)
	{
		mxml_node_t *node;
		size_t length;

		for (node = mxmlGetFirstChild(top); node; node = mxmlGetNextSibling(node))
		{
			part = ofd_serialize_xml(ctx, node, &length);
			fz_append_data(ctx, text, part, length);
			fz_free(ctx, part);
			part = NULL;
		}
	}
	fz_always(ctx)
		fz_free(ctx, part);
	fz_catch(ctx)
	{
		fz_drop_buffer(ctx, text);
		fz_rethrow(ctx);
	}
	return text;
}

/* The updated OFD.xml, or null when it stays as stored (also when it
 * cannot be parsed). */
static fz_buffer *updated_entry_file(fz_context *ctx, ofd_document *doc, fz_buffer *stored)
{
	mxml_node_t *top = load_tree(ctx, stored);
	fz_buffer *updated = NULL;

	if (!top)
		return NULL;
	fz_try(ctx)
	{
		mxml_node_t *root = tree_root(top);

		if (root && element_is(root, "ofd:OFD") && update_doc_bodies(ctx, doc, root))
			updated = serialize_tree(ctx, top, stored->len + 256);
	}
	fz_always(ctx)
		mxmlDelete(top);
	fz_catch(ctx)
		fz_rethrow(ctx);
	return updated;
}

static void write_entry_file(fz_context *ctx, ofd_document *doc, ofd_zip_writer *zip, ofd_name_set *written,
	const char *name)
{
	ofd_part *part = ofd_read_part(ctx, doc, name);
	fz_buffer *updated = NULL;

	if (!part)
		return;
	fz_var(updated);
	fz_try(ctx)
	{
		fz_buffer *bytes = part->buffer;
		if (doc->modified)
			updated = updated_entry_file(ctx, doc, part->buffer);
		if (updated)
			bytes = updated;
		write_entry(ctx, zip, written, name, bytes->data, bytes->len);
	}
	fz_always(ctx)
	{
		fz_drop_buffer(ctx, updated);
		ofd_drop_part(ctx, part);
	}
	fz_catch(ctx)
		fz_rethrow(ctx);
}

/* Signature files. */

static void write_new_signature(fz_context *ctx, ofd_zip_writer *zip, ofd_name_set *written, const ofd_signature *sig)
{
	write_entry(ctx, zip, written, sig->xml_path, (const unsigned char *)sig->xml_text, sig->xml_length);
	write_entry(ctx, zip, written, sig->signed_value_path, sig->signed_value->buffer->data,
		sig->signed_value->buffer->len);
	if (sig->entry_copy)
		write_entry(ctx, zip, written, sig->entry_copy_path, sig->entry_copy->buffer->data,
			sig->entry_copy->buffer->len);
}

/* A list without signatures, for a body that has none stored. */
static mxml_node_t *new_signature_list(fz_context *ctx)
{
	mxml_node_t *top = mxmlNewElement(MXML_NO_PARENT, "");

	if (!top)
		fz_throw(ctx, FZ_ERROR_MEMORY, "cannot allocate XML tree");
	fz_try(ctx)
	{
		ofd_new_element(ctx, top, "?xml version=\"1.0\" encoding=\"utf-8\"?");
		mxmlElementSetAttr(ofd_new_element(ctx, top, "ofd:Signatures"), "xmlns:ofd", ofd_namespace);
	}
	fz_catch(ctx)
	{
		mxmlDelete(top);
		fz_rethrow(ctx);
	}
	return top;
}

static void set_max_sign_id(fz_context *ctx, mxml_node_t *root, int value)
{
	mxml_node_t *item, *child;
	char number[16];

	for (item = next_element(mxmlGetFirstChild(root)); item; item = next_element(mxmlGetNextSibling(item)))
		if (element_is(item, "ofd:MaxSignId"))
			break;
	if (!item)
	{
		item = new_element_like(ctx, root, MXML_NO_PARENT, "MaxSignId");
		mxmlAdd(root, MXML_ADD_BEFORE, MXML_ADD_TO_PARENT, item);
	}
	while ((child = mxmlGetFirstChild(item)) != NULL)
		mxmlDelete(child);
	fz_snprintf(number, sizeof number, "%d", value);
	ofd_new_text(ctx, item, number);
}

/* Removes the elements of cleared signatures and appends those of new ones,
 * whose BaseLoc is absolute from the package root as their references are;
 * every other element keeps its attributes and content as stored. A body
 * with new signatures, or a list made afresh, gets the body's MaxSignId. */
static void update_signature_list(fz_context *ctx, mxml_node_t *root, const ofd_doc_body *body, int fresh)
{
	const ofd_signature *sig = body->signatures;
	mxml_node_t *item, *next;
	int index = 0, has_new = 0;

	/* Signatures read from the list follow its ofd:Signature elements in
	 * order; new ones come after them. */
	for (item = next_element(mxmlGetFirstChild(root)); item; item = next)
	{
		next = next_element(mxmlGetNextSibling(item));
		if (!element_is(item, "ofd:Signature"))
			continue;
		while (sig && !sig->is_new && sig->list_index < index)
			sig = sig->next;
		if (sig && !sig->is_new && sig->list_index == index && sig->deleted)
			mxmlDelete(item);
		index++;
	}
	for (sig = body->signatures; sig; sig = sig->next)
	{
		if (!sig->is_new)
			continue;
		has_new = 1;
		if (!sig->deleted)
		{
			item = new_element_like(ctx, root, root, "Signature");
			mxmlElementSetAttr(item, "ID", sig->id_text);
			mxmlElementSetAttr(item, "BaseLoc", sig->xml_path);
		}
	}
	if (has_new || fresh)
		set_max_sign_id(ctx, root, body->max_sign_id);
}

/* The body's Signatures.xml, with the files of its new signatures before
 * it. Cleared signatures are left out, and their files with them. A list
 * read at open whose signatures stay as they were is copied as stored. */
static void write_signature_list(fz_context *ctx, ofd_document *doc, ofd_zip_writer *zip, ofd_name_set *written,
	ofd_name_set *left_out, ofd_doc_body *body, int index)
{
	char *list_path = ofd_signature_list_path(ctx, body, index);
	ofd_part *stored = NULL;
	mxml_node_t *top = NULL;
	fz_buffer *text = NULL;

	fz_var(stored);
	fz_var(top);
	fz_var(text);
	fz_try(ctx)
	{
		mxml_node_t *root;
		ofd_signature *sig;
		int changed = 0;

		for (sig = body->signatures; sig; sig = sig->next)
		{
			if (sig->deleted)
				ofd_add_signature_files(ctx, sig, left_out);
			else if (sig->is_new)
				write_new_signature(ctx, zip, written, sig);
			changed |= sig->deleted || sig->is_new;
		}
		if (body->signatures_read)
			stored = ofd_read_part(ctx, doc, list_path);
		if (stored && !changed)
			write_entry(ctx, zip, written, list_path, stored->buffer->data, stored->buffer->len);
		else
		{
			top = stored ? load_tree(ctx, stored->buffer) : new_signature_list(ctx);
			root = top ? tree_root(top) : NULL;
			if (!root || !element_is(root, "ofd:Signatures"))
				fz_throw(ctx, FZ_ERROR_GENERIC, "cannot rewrite '%s'", list_path);
			update_signature_list(ctx, root, body, !stored);
			text = serialize_tree(ctx, top, stored ? stored->buffer->len + 256 : 256);
			write_entry(ctx, zip, written, list_path, text->data, text->len);
		}
	}
	fz_always(ctx)
	{
		fz_drop_buffer(ctx, text);
		mxmlDelete(top);
		ofd_drop_part(ctx, stored);
		fz_free(ctx, list_path);
	}
	fz_catch(ctx)
		fz_rethrow(ctx);
}

/* Copying. */

/* A stored entry's bytes, deflated; at most a part's size. */
static void deflate_stored(fz_context *ctx, ofd_document *doc, ofd_zip_writer *zip, const char *name,
	const ofd_zip_raw_entry *entry, int64_t offset)
{
	fz_buffer *bytes = fz_new_buffer(ctx, entry->size);

	fz_try(ctx)
	{
		fz_seek(ctx, doc->archive->file, offset, SEEK_SET);
		bytes->len = fz_read(ctx, doc->archive->file, bytes->data, entry->size);
		if (bytes->len != entry->size)
			fz_throw(ctx, FZ_ERROR_GENERIC, "package entry '%s' ends early", name);
		ofd_zip_write_entry(ctx, zip, name, bytes->data, bytes->len);
	}
	fz_always(ctx)
		fz_drop_buffer(ctx, bytes);
	fz_catch(ctx)
		fz_rethrow(ctx);
}

/* An entry is taken straight from where the package's own directory puts
 * it: a deflated one is copied as it is stored, a stored one deflated. 0
 * when the index cannot place it (then the reader opens it): not indexed,
 * encrypted, another method, empty or larger than a part may be, or not
 * where the directory says. A name with a leading "/" is left to the reader, which
 * opens the entry without it. */
static int copy_indexed(fz_context *ctx, ofd_document *doc, ofd_zip_writer *zip, const ofd_zip_index *index,
	const char *name)
{
	const ofd_zip_raw_entry *entry = index && name[0] != '/' ? ofd_zip_index_find(index, name) : NULL;
	int deflated = entry && entry->method == 8;
	int64_t offset;

	if (!entry || (entry->flags & 1) || entry->size == 0 || entry->size > OFD_MAX_PART_SIZE)
		return 0;
	if (!deflated && (entry->method != 0 || entry->compressed_size != entry->size))
		return 0;
	offset = ofd_zip_data_offset(ctx, doc->archive->file, index, entry);
	if (offset < 0)
		return 0;
	if (deflated)
		ofd_zip_copy_entry(ctx, zip, name, entry->crc, entry->compressed_size, entry->size, doc->archive->file, offset);
	else
		deflate_stored(ctx, doc, zip, name, entry, offset);
	return 1;
}

/* Every entry not written and not left out. Entries of 0 bytes, folder
 * entries among them, are not copied. */
static void copy_entries(fz_context *ctx, ofd_document *doc, ofd_zip_writer *zip, ofd_name_set *written,
	const ofd_name_set *left_out)
{
	int i, count = fz_count_archive_entries(ctx, doc->archive);
	ofd_zip_index *index = ofd_zip_read_index(ctx, doc->archive->file);
	ofd_part *part = NULL;

	fz_var(part);
	fz_try(ctx)
		for (i = 0; i < count; i++)
		{
			const char *name = fz_list_archive_entry(ctx, doc->archive, i);

			if (!name || ofd_name_set_has(left_out, name) || !ofd_name_set_add(ctx, written, name))
				continue;
			if (copy_indexed(ctx, doc, zip, index, name))
				continue;
			part = ofd_read_part(ctx, doc, name);
			if (part && part->buffer->len > 0)
				ofd_zip_write_entry(ctx, zip, name, part->buffer->data, part->buffer->len);
			ofd_drop_part(ctx, part);
			part = NULL;
		}
	fz_always(ctx)
	{
		ofd_drop_part(ctx, part);
		ofd_zip_drop_index(ctx, index);
	}
	fz_catch(ctx)
		fz_rethrow(ctx);
}

void ofd_write_package(fz_context *ctx, ofd_document *doc, fz_output *out, ofd_clock clock)
{
	ofd_zip_writer *zip = ofd_zip_new_writer(ctx, out, clock);
	ofd_name_set written = { 0 }, left_out = { 0 };

	fz_try(ctx)
	{
		const char *entry_file = find_entry_file(ctx, doc->archive);

		if (entry_file)
		{
			ofd_doc_body *body;
			int index = 0;

			write_entry_file(ctx, doc, zip, &written, entry_file);
			for (body = doc->bodies; body; body = body->next, index++)
				write_signature_list(ctx, doc, zip, &written, &left_out, body, index);
		}
		copy_entries(ctx, doc, zip, &written, &left_out);
		ofd_zip_close_writer(ctx, zip);
	}
	fz_always(ctx)
	{
		ofd_zip_drop_writer(ctx, zip);
		ofd_name_set_clear(ctx, &written);
		ofd_name_set_clear(ctx, &left_out);
	}
	fz_catch(ctx)
		fz_rethrow(ctx);
}

void ofd_save_package(fz_context *ctx, ofd_document *doc, int fd, ofd_clock clock)
{
	ofd_write_package(ctx, doc, core_file_output(ctx, fd), clock);
}
