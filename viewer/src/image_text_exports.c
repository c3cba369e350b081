/* Images and text on the viewer's handle, through the document core:
 * GenAlphaPNG, ImageAdd, ImageDelete, ImageList, Text2Image and the text
 * page. Pages count from 1 here; a stamp added or deleted shows at once. */
#include "viewer/include/VelinDLL.h"
#include "viewer_session.h"
#include "core/document/core_ansi.h"
#include "core/text/text_page.h"

static core_document *document_of(viewer_session *session)
{
	/* This is null unless there is a session and it has an open document, and each export below
	   then returns its failure value. */
	return session && session->state.core.doc ? &session->state.core : NULL;
}

VELINDLL_EXPORT int VelinDllGenAlphaPNG(const unsigned char *png, int length, int colour_key, const char *path)
{
	return ansi_alpha_png(png, length, colour_key, path);
}

VELINDLL_EXPORT int VelinDllImageAdd(viewer_session *session, int page, int x, int y, const char *name,
	const char *path, int resolution)
{
	core_document *doc = document_of(session);
	int result;

	if (!doc)
		return -1;
	/* Pages arrive 1-based and the core takes 0-based indexes, so page 1 becomes index 0. */
	result = ansi_add_image_file(doc, page - 1, x, y, resolution, name, path);
	/* The page is reloaded whatever the add reported, so an added stamp shows at once. */
	viewer_reload_page(&session->state);
	return result;
}

VELINDLL_EXPORT int VelinDllImageDelete(viewer_session *session, int page, const char *name)
{
	core_document *doc = document_of(session);
	int result;

	if (!doc)
		return -1;
	result = ansi_delete_image(doc, page - 1, name);
	viewer_reload_page(&session->state);
	return result;
}

VELINDLL_EXPORT int VelinDllImageList(viewer_session *session, image_info *out)
{
	core_document *doc = document_of(session);

	return doc ? ansi_list_images(doc, out) : -1;
}

VELINDLL_EXPORT int VelinDllText2Image(viewer_session *session, const char *text, int size, int colour, int x,
	int line_height, int width, int height, int resolution, unsigned char **png, int *length)
{
	/* Only the session is checked, and whatever ansi_text_image does, this returns 0. */
	if (!session)
		return -1;
	ansi_text_image(text, size, colour, x, line_height, width, height, resolution, png, length);
	return 0;
}

VELINDLL_EXPORT velinm_text_page *VelinDllTextPageCreate(viewer_session *session, int page, int dpi, int rotation)
{
	core_document *doc = document_of(session);

	return doc ? core_document_text_page(doc, page - 1, dpi, rotation) : NULL;
}

VELINDLL_EXPORT int VelinDllTextPageRelease(viewer_session *session, velinm_text_page *text_page)
{
	/* Release needs an open document as well as the text page, and it drops the page with the
	   session's context. */
	if (!document_of(session) || !text_page)
		return -1;
	text_page_drop(session->ctx, text_page);
	return 0;
}

VELINDLL_EXPORT int VelinDllGetTextBlockCount(viewer_session *session, velinm_text_page *text_page)
{
	/* Unlike the other text-page calls, a missing document or text page gives 0 here, not -1. */
	return document_of(session) && text_page ? text_page_block_count(text_page) : 0;
}

VELINDLL_EXPORT int VelinDllGetTextBlockLineCount(viewer_session *session, velinm_text_page *text_page, int block)
{
	/* Blocks count from 1, so block 0 gives -1. */
	if (!document_of(session) || !text_page || block < 1)
		return -1;
	return text_page_line_count(text_page, block);
}

VELINDLL_EXPORT int VelinDllGetTextBlockLine(viewer_session *session, velinm_text_page *text_page, int block, int line,
	velinm_rect *rect, char *buffer, int length)
{
	fz_rect box = fz_empty_rect;
	int written;

	if (!document_of(session) || !text_page || !rect || !buffer || length <= 0 || block < 1 || line < 1)
		return -1;
	written = text_page_line(text_page, block, line, &box, buffer, length);
	/* The rectangle is written only when some text was written, and the count is returned either
	   way. */
	if (written > 0)
		*rect = core_to_velinm_rect(box);
	return written;
}
