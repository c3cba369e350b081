#include "ofd_shown_parts.h"
#include "ofd_part_digest.h"

static void call_if_set(fz_context *ctx, ofd_part_fn *fn, void *user, const char *path)
{
	if (path)
		fn(ctx, user, path);
}

/* Each ofd:Page of the annotation list names its page's annotation file in
 * ofd:FileLoc, relative to the list's folder. */
static void for_each_annotation_file(fz_context *ctx, ofd_document *doc, const char *list, ofd_part_fn *fn, void *user)
{
	char folder[OFD_DIRNAME_SIZE];
	ofd_xml *root = ofd_load_xml_part_if_any(ctx, doc, list);
	char *path = NULL;

	fz_var(path);
	if (!root)
		return;
	ofd_dirname(folder, list);
	fz_try(ctx)
	{
		ofd_xml *page;

		for (page = ofd_xml_is(root, "ofd:Annotations") ? ofd_xml_down(root) : NULL; page; page = ofd_xml_next(page))
		{
			const char *location = ofd_xml_text(ofd_xml_find_down(page, "ofd:FileLoc"));
			if (!ofd_xml_is(page, "ofd:Page") || !location)
				continue;
			path = ofd_resolve_location(ctx, folder, location);
			fn(ctx, user, path);
			fz_free(ctx, path);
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

void ofd_for_each_shown_part(fz_context *ctx, ofd_document *doc, ofd_part_fn *fn, void *user)
{
	const ofd_doc_body *body;
	int i;

	for (body = doc->bodies; body; body = body->next)
	{
		const ofd_template_page *template_page;
		const ofd_font *font;
		const ofd_media *media;

		call_if_set(ctx, fn, user, body->doc_root);
		call_if_set(ctx, fn, user, body->public_res);
		call_if_set(ctx, fn, user, body->document_res);
		for (i = 0; i < doc->page_count; i++)
			if (doc->pages[i].body == body)
				fn(ctx, user, doc->pages[i].path);
		for (template_page = body->templates; template_page; template_page = template_page->next)
			fn(ctx, user, template_page->path);
		for (font = body->fonts; font; font = font->next)
			call_if_set(ctx, fn, user, font->path);
		for (media = body->media; media; media = media->next)
			fn(ctx, user, media->path);
		if (body->annotations)
		{
			fn(ctx, user, body->annotations);
			for_each_annotation_file(ctx, doc, body->annotations, fn, user);
		}
		call_if_set(ctx, fn, user, body->attachments);
	}
}

typedef struct missing_search
{
	ofd_document *doc;
	int missing;
} missing_search;

static void note_missing(fz_context *ctx, void *user, const char *path)
{
	missing_search *search = user;
	unsigned char digest[32];

	if (!search->missing && !ofd_part_sm3(ctx, search->doc, path, digest))
		search->missing = 1;
}

int ofd_shown_part_missing(fz_context *ctx, ofd_document *doc)
{
	missing_search search = { doc, 0 };

	ofd_for_each_shown_part(ctx, doc, note_missing, &search);
	return search.missing;
}
