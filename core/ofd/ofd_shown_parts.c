/*
 * Walks the parts an OFD document needs for showing, body by body, and hands each package path to
 * a caller's ofd_part_fn with a flag saying whether the document shows as declared without it.
 * Annotation and attachment lists are reported themselves and then loaded, so that the files their
 * items name can be reported too. Annotation items count only when their PageID matches a page of
 * the current body; those IDs are collected as decimal text in an ofd_name_set.
 * ofd_shown_part_missing runs the same walk with a callback that records whether any required part
 * cannot be digested by ofd_part_sm3.
 */
#include "ofd_shown_parts.h"
#include "ofd_name_set.h"
#include "ofd_part_digest.h"

static void id_text(char text[16], int id)
{
	/* 16 bytes hold any int in decimal with its sign and NUL (at most 12 bytes), so the text is
	   never cut. */
	fz_snprintf(text, 16, "%d", id);
}

/* Collects, as text, the IDs of the pages whose body is body, so that annotation items can be
   matched by a set lookup; a page with ID 3 goes in as "3". */
static void note_page_ids(fz_context *ctx, const ofd_document *doc, const ofd_doc_body *body, ofd_name_set *ids)
{
	char text[16];
	int i;

	for (i = 0; i < doc->page_count; i++)
		if (doc->pages[i].body == body)
		{
			id_text(text, doc->pages[i].id);
			ofd_name_set_add(ctx, ids, text);
		}
}

static int names_a_page(const ofd_name_set *page_ids, ofd_xml *item)
{
	char text[16];

	/* The attribute is passed through ofd_atoi and printed again, so it is compared in the form
	   note_page_ids stored rather than as written. */
	id_text(text, ofd_atoi(ofd_xml_att(item, "PageID")));
	return ofd_name_set_has(page_ids, text);
}

/* Each item of a list names its file in ofd:FileLoc, relative to the
 * list's folder: ofd:Page items of an annotation list (only those of the
 * body's pages, page_ids, are shown), ofd:Attachment items of an
 * attachment list. */
static void for_each_listed_file(fz_context *ctx, ofd_document *doc, const ofd_name_set *page_ids, const char *list,
	ofd_part_fn *fn, void *user)
{
	char folder[OFD_DIRNAME_SIZE];
	ofd_xml *root = ofd_load_xml_part_if_any(ctx, doc, list);
	int annotations = ofd_xml_is(root, "ofd:Annotations");
	char *path = NULL;

	/* path changes inside fz_try, so fz_var keeps its value reliable for the free in fz_always if
	   fn throws partway through the loop. */
	fz_var(path);
	if (!root)
		return;
	ofd_dirname(folder, list);
	fz_try(ctx)
	{
		ofd_xml *item;

		/* A root element of any other kind gives no items, so the list names no files. */
		for (item = annotations || ofd_xml_is(root, "ofd:Attachments") ? ofd_xml_down(root) : NULL; item;
			 item = ofd_xml_next(item))
		{
			const char *location = ofd_xml_text(ofd_xml_find_down(item, "ofd:FileLoc"));
			/* Items with no FileLoc, items of the other kind, and annotation pages of other bodies
			   are skipped. */
			if (!location || !ofd_xml_is(item, annotations ? "ofd:Page" : "ofd:Attachment") ||
				(annotations && !names_a_page(page_ids, item)))
				continue;
			path = ofd_resolve_location(ctx, folder, location);
			/* required is 1 for annotation files and 0 for attachment files. */
			fn(ctx, user, path, annotations);
			fz_free(ctx, path);
			/* Resetting path stops fz_always from freeing it a second time. */
			path = NULL;
		}
	}
	fz_always(ctx)
	{
		fz_free(ctx, path);
		ofd_drop_xml(root);
	}
	fz_catch(ctx)
		fz_rethrow(ctx);
}

static void for_each_list(fz_context *ctx, ofd_document *doc, const ofd_doc_body *body, const ofd_path_list *lists,
	ofd_part_fn *fn, void *user)
{
	ofd_name_set page_ids = { 0 };

	if (!lists)
		return;
	fz_try(ctx)
	{
		const ofd_path_list *list;

		/* Computed once per call, before any list, and shared by every list passed in. */
		note_page_ids(ctx, doc, body, &page_ids);
		for (list = lists; list; list = list->next)
		{
			/* The list file is reported as required before its items, even when it later turns out
			   to be unreadable. */
			fn(ctx, user, list->path, 1);
			for_each_listed_file(ctx, doc, &page_ids, list->path, fn, user);
		}
	}
	fz_always(ctx)
		ofd_name_set_clear(ctx, &page_ids);
	fz_catch(ctx)
		fz_rethrow(ctx);
}

void ofd_for_each_shown_part(fz_context *ctx, ofd_document *doc, ofd_part_fn *fn, void *user)
{
	const ofd_doc_body *body;
	int i;

	for (body = doc->bodies; body; body = body->next)
	{
		const ofd_path_list *resource;
		const ofd_template_page *template_page;
		const ofd_font *font;
		const ofd_media *media;

		if (body->doc_root)
			fn(ctx, user, body->doc_root, 1);
		for (resource = body->resources; resource; resource = resource->next)
			fn(ctx, user, resource->path, 0);
		for (i = 0; i < doc->page_count; i++)
			if (doc->pages[i].body == body)
				fn(ctx, user, doc->pages[i].path, 1);
		for (template_page = body->templates; template_page; template_page = template_page->next)
			fn(ctx, user, template_page->path, 1);
		for (font = body->fonts; font; font = font->next)
			if (font->path)
				fn(ctx, user, font->path, 1);
		for (media = body->media; media; media = media->next)
			fn(ctx, user, media->path, 1);
		for_each_list(ctx, doc, body, body->annotation_lists, fn, user);
		for_each_list(ctx, doc, body, body->attachment_lists, fn, user);
	}
}

typedef struct missing_search
{
	ofd_document *doc;
	int missing;
} missing_search;

static void note_missing(fz_context *ctx, void *user, const char *path, int required)
{
	missing_search *search = user;
	unsigned char digest[32];

	if (required && !search->missing && !ofd_part_sm3(ctx, search->doc, path, digest))
		search->missing = 1;
}

int ofd_shown_part_missing(fz_context *ctx, ofd_document *doc)
{
	missing_search search = { doc, 0 };

	ofd_for_each_shown_part(ctx, doc, note_missing, &search);
	return search.missing;
}
