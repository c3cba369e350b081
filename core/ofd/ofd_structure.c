/* The document structure read at open: OFD.xml, each body's Document.xml
 * with its resources, templates and page list, and its signatures. */
#include "ofd_structure.h"
#include "ofd_fonts.h"
#include "ofd_name_set.h"
#include "ofd_signatures.h"

#include <limits.h>
#include <string.h>

static int add_id(fz_context *ctx, ofd_name_set *set, int id)
{
	/* The longest 32-bit int text, -2147483648, takes 11 bytes plus the terminator. Callers treat
	   a zero result as an ID already in the set. */
	char text[16];

	fz_snprintf(text, sizeof text, "%d", id);
	return ofd_name_set_add(ctx, set, text);
}

static void add_font(fz_context *ctx, ofd_doc_body *body, int id, const char *path, fz_font *font)
{
	ofd_font *node = NULL;

	fz_var(node);
	/* add_font takes ownership of font: if allocation throws, the font is dropped together with
	   the node, so callers never drop it themselves. path is copied, so the caller keeps its own. */
	fz_try(ctx)
	{
		node = fz_malloc_struct(ctx, ofd_font);
		node->id = id;
		node->path = path ? fz_strdup(ctx, path) : NULL;
		node->font = font;
	}
	fz_catch(ctx)
	{
		fz_free(ctx, node);
		fz_drop_font(ctx, font);
		fz_rethrow(ctx);
	}
	/* Appending at the tail keeps the fonts in document order. */
	if (body->fonts_tail)
		body->fonts_tail->next = node;
	else
		body->fonts = node;
	body->fonts_tail = node;
}

static fz_font *load_embedded_font(fz_context *ctx, ofd_document *doc, const char *path, const char *font_name)
{
	/* Returns null for a missing part, or with a warning for a font that cannot be made; only
	   memory errors propagate. The part is dropped on every path. */
	ofd_part *part = ofd_read_part(ctx, doc, path);
	fz_font *font = NULL;

	if (!part)
		return NULL;
	fz_var(font);
	fz_try(ctx)
	{
		font = fz_new_font_from_buffer(ctx, font_name ? font_name : "", part->buffer, 0, 0);
		ofd_select_best_cmap(ctx, font);
	}
	fz_always(ctx)
		ofd_drop_part(ctx, part);
	fz_catch(ctx)
	{
		fz_rethrow_if(ctx, FZ_ERROR_MEMORY);
		fz_drop_font(ctx, font);
		fz_warn(ctx, "cannot load font resource '%s'", path);
		font = NULL;
	}
	return font;
}

static void parse_fonts(fz_context *ctx, ofd_document *doc, ofd_doc_body *body, ofd_xml *fonts, const char *folder)
{
	ofd_xml *item;

	for (item = ofd_xml_down(fonts); item; item = ofd_xml_next(item))
	{
		/* Only the first child is examined: an ofd:FontFile with text means an embedded font, and
		   anything else a substitute chosen by FontName. */
		ofd_xml *first = ofd_xml_down(item);
		const char *font_name = ofd_xml_att(item, "FontName");
		int id = ofd_atoi(ofd_xml_att(item, "ID"));

		if (ofd_xml_is(first, "ofd:FontFile") && ofd_xml_text(first))
		{
			/* path is freed in fz_always because add_font stores its own copy. */
			char *path = ofd_resolve_location(ctx, folder, ofd_xml_text(first));
			/* Kept without a font when the file is missing or broken:
			 * signing and verification still know the file. */
			fz_try(ctx)
				add_font(ctx, body, id, path, load_embedded_font(ctx, doc, path, font_name));
			fz_always(ctx)
				fz_free(ctx, path);
			fz_catch(ctx)
				fz_rethrow(ctx);
		}
		else
		{
			/* A substitute that cannot be found adds no entry, unlike an embedded font whose file
			   fails to load. */
			fz_font *font = ofd_load_substitute_font(ctx, doc, font_name);
			if (font)
				add_font(ctx, body, id, NULL, font);
		}
	}
}

static void parse_media(fz_context *ctx, ofd_doc_body *body, ofd_xml *media, const char *folder)
{
	ofd_xml *item;

	for (item = ofd_xml_down(media); item; item = ofd_xml_next(item))
	{
		ofd_xml *first = ofd_xml_down(item);
		ofd_media *node;

		if (!ofd_xml_is(first, "ofd:MediaFile") || !ofd_xml_text(first))
			continue;
		/* The node is linked before Type and the path are copied, so if a copy throws,
		   drop_doc_body still frees it along with whatever was set. */
		node = fz_malloc_struct(ctx, ofd_media);
		if (body->media_tail)
			body->media_tail->next = node;
		else
			body->media = node;
		body->media_tail = node;
		node->id = ofd_atoi(ofd_xml_att(item, "ID"));
		node->type = ofd_xml_att(item, "Type") ? fz_strdup(ctx, ofd_xml_att(item, "Type")) : NULL;
		node->path = ofd_resolve_location(ctx, folder, ofd_xml_text(first));
	}
}

/* Every resource of every kind (fonts, colour spaces, drawing parameters,
 * media, composite units) goes by its ID; readers differ on which of two
 * resources with one ID they take. */
static void note_resource_ids(fz_context *ctx, ofd_doc_body *body, ofd_xml *root, ofd_name_set *ids)
{
	ofd_xml *kind, *item;

	/* The scan covers two levels, kinds and then items. The set is shared by every resource file
	   of one Document.xml, so an ID repeated in another file also raises the flag, which is never
	   cleared. */
	for (kind = ofd_xml_down(root); kind; kind = ofd_xml_next(kind))
		for (item = ofd_xml_down(kind); item; item = ofd_xml_next(item))
			if (ofd_xml_att(item, "ID") && !add_id(ctx, ids, ofd_atoi(ofd_xml_att(item, "ID"))))
				body->resource_id_repeated = 1;
}

/* Font and media files lie in the folder of Document.xml, then the BaseLoc of
 * the resource file's root; a BaseLoc or file location that begins with "/"
 * starts from the package root instead. */
static void parse_resources(fz_context *ctx, ofd_document *doc, ofd_doc_body *body, const char *path,
	const char *doc_folder, ofd_name_set *ids)
{
	ofd_xml *root = ofd_load_structure_part(ctx, doc, path);
	char *folder = NULL;

	if (!root)
		return;
	fz_var(folder);
	fz_try(ctx)
	{
		/* A root other than ofd:Res is ignored entirely, its IDs included. */
		if (ofd_xml_is(root, "ofd:Res"))
		{
			const char *base = ofd_xml_att(root, "BaseLoc");
			ofd_xml *item;

			/* Example: with doc_folder "/Doc_0/", BaseLoc "Res" gives "/Doc_0/Res/" and "/Res"
			   gives "/Res/"; a missing or empty BaseLoc keeps doc_folder. */
			folder = base && *base ? fz_asprintf(ctx, "%s%s/", base[0] == '/' ? "" : doc_folder, base)
								   : fz_strdup(ctx, doc_folder);
			note_resource_ids(ctx, body, root, ids);
			for (item = ofd_xml_down(root); item; item = ofd_xml_next(item))
			{
				if (ofd_xml_is(item, "ofd:Fonts"))
					parse_fonts(ctx, doc, body, item, folder);
				else if (ofd_xml_is(item, "ofd:MultiMedias"))
					parse_media(ctx, body, item, folder);
			}
		}
	}
	fz_always(ctx)
	{
		fz_free(ctx, folder);
		ofd_drop_xml(root);
	}
	fz_catch(ctx)
		fz_rethrow(ctx);
}

/* Takes ownership of text; a later CustomTags element replaces an earlier one. */
static void replace_text(fz_context *ctx, char **field, char *text)
{
	fz_free(ctx, *field);
	*field = text;
}

/* A list of files a body declares, as it is read: each file once, in the
 * order declared. */
typedef struct declared_files
{
	/* Points at a body list head or at the last node's next, so add_declared appends straight into
	   the body. */
	ofd_path_list **tail; /* where the next file goes */
	ofd_name_set seen;
} declared_files;

/* The node of the file at location when it is new to files, else null: a
 * file declared twice is one file. */
static ofd_path_list *add_declared(fz_context *ctx, declared_files *files, const char *location, const char *folder)
{
	char *path = ofd_resolve_location(ctx, folder, location);
	ofd_path_list *node = NULL;

	fz_var(node);
	/* When the file is new, the node takes over path, and setting path to null keeps fz_always
	   from freeing it. For a repeated file, the resolved path is freed and null is returned. */
	fz_try(ctx)
		if (ofd_name_set_add(ctx, &files->seen, path))
		{
			node = fz_malloc_struct(ctx, ofd_path_list);
			node->path = path;
			path = NULL;
			*files->tail = node;
			files->tail = &node->next;
		}
	fz_always(ctx)
		fz_free(ctx, path);
	fz_catch(ctx)
		fz_rethrow(ctx);
	return node;
}

static void free_declared(fz_context *ctx, ofd_path_list *list)
{
	while (list)
	{
		ofd_path_list *next = list->next;
		fz_free(ctx, list->path);
		fz_free(ctx, list);
		list = next;
	}
}

/* The ID and the resolved BaseLoc path of an item whose ID and path are both
 * new within the body; null, keeping nothing, for an item without them or
 * a repeated one. Throws. */
static char *new_id_and_path(fz_context *ctx, ofd_name_set *ids, ofd_name_set *paths, ofd_xml *item, const char *folder,
	int *id)
{
	const char *id_text = ofd_xml_att(item, "ID");
	const char *base = ofd_xml_att(item, "BaseLoc");
	char *path;
	int is_new = 0;

	if (!id_text || !base)
		return NULL;
	*id = ofd_atoi(id_text);
	path = ofd_resolve_location(ctx, folder, base);
	fz_var(is_new);
	fz_try(ctx)
	{
		/* Both sets are updated before the results are combined, so a repeated ID still records
		   its new path. Example: (ID 1, P1) then (ID 1, P2) keeps only the first, yet a later (ID
		   3, P2) is dropped as a repeated path. */
		int new_id = add_id(ctx, ids, *id);
		int new_path = ofd_name_set_add(ctx, paths, path);
		is_new = new_id && new_path;
	}
	fz_catch(ctx)
	{
		fz_free(ctx, path);
		fz_rethrow(ctx);
	}
	if (!is_new)
	{
		fz_free(ctx, path);
		return NULL;
	}
	return path;
}

/* Allocates a node for a path just taken; on failure the path is freed. */
static void *new_node_for(fz_context *ctx, size_t size, char *path)
{
	void *node = NULL;

	fz_var(node);
	/* fz_calloc zeroes the node, so its next pointer starts null. */
	fz_try(ctx)
		node = fz_calloc(ctx, 1, size);
	fz_catch(ctx)
	{
		fz_free(ctx, path);
		fz_rethrow(ctx);
	}
	return node;
}

static void add_template(fz_context *ctx, ofd_doc_body *body, ofd_name_set *ids, ofd_name_set *paths, ofd_xml *item,
	const char *folder)
{
	ofd_template_page *node;
	int id;
	char *path = new_id_and_path(ctx, ids, paths, item, folder, &id);

	if (!path)
		return;
	/* If allocation throws, new_node_for frees path; after it returns, the node owns path. */
	node = new_node_for(ctx, sizeof *node, path);
	node->id = id;
	node->path = path;
	if (body->templates_tail)
		body->templates_tail->next = node;
	else
		body->templates = node;
	body->templates_tail = node;
}

static void add_page(fz_context *ctx, ofd_document *doc, ofd_doc_body *body, ofd_name_set *ids, ofd_name_set *paths,
	ofd_xml *item, const char *folder)
{
	ofd_page_entry *entry;
	char *path;
	int id;

	/* The page count is an int, so pages past INT_MAX are ignored. */
	if (doc->page_count == INT_MAX)
		return;
	path = new_id_and_path(ctx, ids, paths, item, folder, &id);
	if (!path)
		return;
	if (doc->page_count == doc->page_capacity)
	{
		/* Capacity goes 16, 32, 64 and so on; once doubling would pass INT_MAX it becomes INT_MAX.
		   If the realloc throws, the path is freed and doc->pages is left unchanged. */
		int capacity = doc->page_capacity < INT_MAX / 2 ? (doc->page_capacity ? doc->page_capacity * 2 : 16) : INT_MAX;
		fz_try(ctx)
			doc->pages = fz_realloc_array(ctx, doc->pages, capacity, ofd_page_entry);
		fz_catch(ctx)
		{
			fz_free(ctx, path);
			fz_rethrow(ctx);
		}
		doc->page_capacity = capacity;
	}
	entry = &doc->pages[doc->page_count++];
	entry->body = body;
	entry->id = id;
	entry->path = path;
	/* The page takes the PageArea read so far, so only a CommonData before ofd:Pages sets it. */
	entry->area = body->page_area;
}

/* What one Document.xml has declared so far, so that nothing is taken
 * twice. */
typedef struct declared
{
	/* These sets last for one parse_document call and are cleared in its fz_always. */
	ofd_name_set template_ids, template_paths;
	ofd_name_set page_ids, page_paths;
	declared_files resources, annotation_lists, attachment_lists;
	ofd_name_set resource_ids;
} declared;

/* Each resource file declared is shown: fonts and media come from all. */
static void add_resource_file(fz_context *ctx, ofd_document *doc, ofd_doc_body *body, const char *location,
	const char *folder, declared *seen)
{
	/* A resource file is parsed only the first time its resolved path is declared. */
	ofd_path_list *file = add_declared(ctx, &seen->resources, location, folder);

	if (file)
		parse_resources(ctx, doc, body, file->path, folder, &seen->resource_ids);
}

static void parse_common_data(fz_context *ctx, ofd_document *doc, ofd_doc_body *body, ofd_xml *common,
	const char *folder, declared *seen)
{
	ofd_xml *item;

	for (item = ofd_xml_down(common); item; item = ofd_xml_next(item))
	{
		/* PublicRes and DocumentRes are handled alike, and a later PageArea overwrites an earlier
		   one. */
		if (ofd_xml_is(item, "ofd:PageArea"))
			ofd_parse_page_area(item, &body->page_area);
		else if ((ofd_xml_is(item, "ofd:PublicRes") || ofd_xml_is(item, "ofd:DocumentRes")) && ofd_xml_text(item))
			add_resource_file(ctx, doc, body, ofd_xml_text(item), folder, seen);
		else if (ofd_xml_is(item, "ofd:TemplatePage"))
			add_template(ctx, body, &seen->template_ids, &seen->template_paths, item, folder);
	}
}

static void parse_document(fz_context *ctx, ofd_document *doc, ofd_doc_body *body)
{
	declared seen = { 0 };
	char folder[OFD_DIRNAME_SIZE];
	ofd_xml *root = ofd_load_structure_part(ctx, doc, body->doc_root);

	if (!root)
		return;
	ofd_dirname(folder, body->doc_root);
	/* The tails start at the body's list heads, so declared files are appended to the body in
	   document order. */
	seen.resources.tail = &body->resources;
	seen.annotation_lists.tail = &body->annotation_lists;
	seen.attachment_lists.tail = &body->attachment_lists;
	fz_try(ctx)
	{
		ofd_xml *item, *page;

		/* Only a root named ofd:Document is read; a missing Document.xml leaves the body with no
		   pages. */
		for (item = ofd_xml_is(root, "ofd:Document") ? ofd_xml_down(root) : NULL; item; item = ofd_xml_next(item))
		{
			const char *text = ofd_xml_text(item);

			if (ofd_xml_is(item, "ofd:CommonData"))
				parse_common_data(ctx, doc, body, item, folder, &seen);
			else if (ofd_xml_is(item, "ofd:Pages"))
			{
				for (page = ofd_xml_down(item); page; page = ofd_xml_next(page))
					if (ofd_xml_is(page, "ofd:Page"))
						add_page(ctx, doc, body, &seen.page_ids, &seen.page_paths, page, folder);
			}
			else if (ofd_xml_is(item, "ofd:Annotations") && text)
				add_declared(ctx, &seen.annotation_lists, text, folder);
			else if (ofd_xml_is(item, "ofd:CustomTags") && text)
				replace_text(ctx, &body->custom_tags, ofd_resolve_location(ctx, folder, text));
			else if (ofd_xml_is(item, "ofd:Attachments") && text)
				add_declared(ctx, &seen.attachment_lists, text, folder);
		}
	}
	fz_always(ctx)
	{
		/* Every set is cleared on both paths, while the body's lists keep whatever was added
		   before an error. */
		ofd_name_set_clear(ctx, &seen.template_ids);
		ofd_name_set_clear(ctx, &seen.template_paths);
		ofd_name_set_clear(ctx, &seen.page_ids);
		ofd_name_set_clear(ctx, &seen.page_paths);
		ofd_name_set_clear(ctx, &seen.resource_ids);
		ofd_name_set_clear(ctx, &seen.resources.seen);
		ofd_name_set_clear(ctx, &seen.annotation_lists.seen);
		ofd_name_set_clear(ctx, &seen.attachment_lists.seen);
		ofd_drop_xml(root);
	}
	fz_catch(ctx)
		fz_rethrow(ctx);
}

static char *rooted_path(fz_context *ctx, const char *text)
{
	/* Locations in OFD.xml resolve from the package root, and a missing element gives null. */
	if (!text)
		return NULL;
	return ofd_resolve_location(ctx, "/", text);
}

static void add_doc_body(fz_context *ctx, ofd_document *doc, ofd_name_set *roots, ofd_xml *item)
{
	ofd_doc_body *body = fz_malloc_struct(ctx, ofd_doc_body);

	fz_var(body);
	fz_try(ctx)
	{
		const char *doc_root = NULL, *signatures = NULL;
		ofd_xml *child;

		/* When a DocBody repeats DocRoot or Signatures, the last one wins. */
		for (child = ofd_xml_down(item); child; child = ofd_xml_next(child))
		{
			if (ofd_xml_is(child, "ofd:DocRoot"))
				doc_root = ofd_xml_text(child);
			else if (ofd_xml_is(child, "ofd:Signatures"))
				signatures = ofd_xml_text(child);
		}
		body->doc_root = rooted_path(ctx, doc_root);
		body->signatures_path = rooted_path(ctx, signatures);
		/* A body whose DocRoot an earlier body already took is discarded. A body without a DocRoot
		   is kept and not recorded in roots. */
		if (body->doc_root && !ofd_name_set_add(ctx, roots, body->doc_root))
		{
			fz_free(ctx, body->doc_root);
			fz_free(ctx, body->signatures_path);
			fz_free(ctx, body);
			body = NULL;
		}
	}
	fz_catch(ctx)
	{
		fz_free(ctx, body->doc_root);
		fz_free(ctx, body->signatures_path);
		fz_free(ctx, body);
		fz_rethrow(ctx);
	}
	if (!body)
		return;
	if (doc->bodies_tail)
		doc->bodies_tail->next = body;
	else
		doc->bodies = body;
	doc->bodies_tail = body;
}

static void load_entry_file(fz_context *ctx, ofd_document *doc)
{
	ofd_name_set roots = { 0 };
	ofd_xml *root = ofd_load_structure_part(ctx, doc, "OFD.xml");

	if (!root)
		return;
	fz_try(ctx)
	{
		ofd_xml *item;

		/* A missing OFD.xml or a root other than ofd:OFD leaves the document with no bodies. */
		if (ofd_xml_is(root, "ofd:OFD"))
			for (item = ofd_xml_down(root); item; item = ofd_xml_next(item))
				if (ofd_xml_is(item, "ofd:DocBody"))
					add_doc_body(ctx, doc, &roots, item);
	}
	fz_always(ctx)
	{
		ofd_name_set_clear(ctx, &roots);
		ofd_drop_xml(root);
	}
	fz_catch(ctx)
		fz_rethrow(ctx);
}

void ofd_load_structure(fz_context *ctx, ofd_document *doc)
{
	ofd_doc_body *body;

	load_entry_file(ctx, doc);
	for (body = doc->bodies; body; body = body->next)
	{
		/* Each body has its own try, so a failing body is warned about and the next one is still
		   read, and what it added before the error stays. Its signatures are read only after
		   parse_document returns. */
		fz_try(ctx)
		{
			parse_document(ctx, doc, body);
			ofd_parse_signatures(ctx, doc, body->signatures_path, body);
		}
		fz_catch(ctx)
			fz_warn(ctx, "cannot read document body '%s': %s", body->doc_root ? body->doc_root : "",
				fz_caught_message(ctx));
	}
}

static void drop_doc_body(fz_context *ctx, ofd_doc_body *body)
{
	while (body->templates)
	{
		ofd_template_page *next = body->templates->next;
		fz_free(ctx, body->templates->path);
		fz_free(ctx, body->templates);
		body->templates = next;
	}
	while (body->media)
	{
		ofd_media *next = body->media->next;
		fz_free(ctx, body->media->type);
		fz_free(ctx, body->media->path);
		fz_free(ctx, body->media);
		body->media = next;
	}
	while (body->fonts)
	{
		ofd_font *next = body->fonts->next;
		fz_drop_font(ctx, body->fonts->font);
		fz_free(ctx, body->fonts->path);
		fz_free(ctx, body->fonts);
		body->fonts = next;
	}
	/* ofd_drop_signature frees each signature's own stamp and reference lists. */
	while (body->signatures)
	{
		struct ofd_signature *next = body->signatures->next;
		ofd_drop_signature(ctx, body->signatures);
		body->signatures = next;
	}
	free_declared(ctx, body->resources);
	free_declared(ctx, body->annotation_lists);
	free_declared(ctx, body->attachment_lists);
	fz_free(ctx, body->doc_root);
	fz_free(ctx, body->custom_tags);
	fz_free(ctx, body->signatures_path);
	fz_free(ctx, body);
}

void ofd_drop_structure(fz_context *ctx, ofd_document *doc)
{
	int i;

	/* Page entries point at bodies, so the page array goes first. The counts are reset so the
	   document holds no stale pages. */
	for (i = 0; i < doc->page_count; i++)
		fz_free(ctx, doc->pages[i].path);
	fz_free(ctx, doc->pages);
	doc->pages = NULL;
	doc->page_count = doc->page_capacity = 0;
	while (doc->bodies)
	{
		ofd_doc_body *next = doc->bodies->next;
		drop_doc_body(ctx, doc->bodies);
		doc->bodies = next;
	}
}
