/* Pages: the page list of the document and MuPDF's page object. */
#include "ofd_structure.h"
#include "ofd_render.h"

/* Page files give sizes in millimetres, while MuPDF bounds pages in points at 72 to every 25.4 mm.
   A page 210 mm wide therefore bounds at about 595.3 points. */
static const float points_per_mm = 72.0f / 25.4f;

/* Returns null for a missing document or for an index outside 0..page_count-1. Otherwise it
   returns a pointer into doc->pages, which a loaded page keeps as its entry. */
ofd_page_entry *ofd_page_entry_at(ofd_document *doc, int index)
{
	if (!doc || index < 0 || index >= doc->page_count)
		return NULL;
	return &doc->pages[index];
}

/* Gives the physical box in the page area's own units as x, y, x+w, y+h, without converting to
   points. An index out of range gives an all-zero rect. */
fz_rect ofd_page_box(ofd_document *doc, int index)
{
	ofd_page_entry *entry = ofd_page_entry_at(doc, index);
	const ofd_box *box;

	if (!entry)
		return fz_make_rect(0, 0, 0, 0);
	box = &entry->area.physical;
	return fz_make_rect((float)box->x, (float)box->y, (float)(box->x + box->w), (float)(box->y + box->h));
}

static fz_rect ofd_bound_page(fz_context *ctx, fz_page *page)
{
	const ofd_box *box = &((ofd_page *)page)->entry->area.physical;

	(void)ctx;
	/* Only the width and height are scaled to points; the physical box's x and y offset is not
	   applied to the bounds. */
	return fz_make_rect(0, 0, (float)box->w * points_per_mm, (float)box->h * points_per_mm);
}

static void ofd_drop_page(fz_context *ctx, fz_page *page)
{
	(void)ctx;
	ofd_drop_xml(((ofd_page *)page)->xml);
}

static fz_link *ofd_load_links(fz_context *ctx, fz_page *page)
{
	(void)ctx;
	(void)page;
	return NULL;
}

/* A page file's own ofd:Area replaces the default area of its entry. */
fz_page *ofd_load_page(fz_context *ctx, fz_document *document, int chapter, int number)
{
	ofd_document *doc = (ofd_document *)document;
	ofd_page_entry *entry = ofd_page_entry_at(doc, number);
	ofd_xml *xml, *item;
	ofd_page *page;

	(void)chapter;
	if (!entry)
		fz_throw(ctx, FZ_ERROR_GENERIC, "cannot find page %d", number + 1);
	ofd_xml_budget_restart(&doc->xml_budget);
	xml = ofd_load_xml_part(ctx, doc, entry->path);
	/* Each ofd:Area child overwrites the entry's area, so the last one wins. The change persists
	   in doc->pages, which later ofd_page_box calls also read. */
	if (ofd_xml_is(xml, "ofd:Page"))
		for (item = ofd_xml_down(xml); item; item = ofd_xml_next(item))
			if (ofd_xml_is(item, "ofd:Area"))
			{
				ofd_page_area area = { 0 };
				ofd_parse_page_area(item, &area);
				entry->area = area;
			}
	fz_var(page);
	/* If allocating the page throws, the parsed XML is dropped here because no page owns it yet.
	   After this the page owns it, and ofd_drop_page frees it. */
	fz_try(ctx)
		page = fz_new_derived_page(ctx, ofd_page, document);
	fz_catch(ctx)
	{
		ofd_drop_xml(xml);
		fz_rethrow(ctx);
	}
	page->super.drop_page = ofd_drop_page;
	page->super.bound_page = ofd_bound_page;
	page->super.run_page_contents = ofd_run_page;
	page->super.load_links = ofd_load_links;
	page->xml = xml;
	page->entry = entry;
	return &page->super;
}
