/* The text extraction exports over a text page of one page. */
#include "core/include/dllVelinM.h"
#include "core_session.h"
#include "core/text/text_page.h"
#include "platform/textconv/textconv.h"

#include <stdlib.h>
#include <string.h>

/* Needs an open document and a text page; whether the page came from this handle is not checked. */
static int usable(core_session *session, velinm_text_page *text)
{
	return session_document(session) && text;
}

/* page is 1-based; null without a document or when the snapshot cannot be allocated. */
VELINM_EXPORT velinm_text_page *dllVelinMTextPageCreate(core_session *session, int page, int dpi, int rotation)
{
	core_document *doc = session_document(session);

	return doc ? core_document_text_page(doc, page - 1, dpi, rotation) : NULL;
}

VELINM_EXPORT int dllVelinMTextPageRelease(core_session *session, velinm_text_page *text_page)
{
	if (!usable(session, text_page))
		return -1;
	/* Released with the handle's context, so the handle must still be alive. */
	text_page_drop(session->doc.ctx, text_page);
	return 0;
}

VELINM_EXPORT int dllVelinMGetTextBlockCount(core_session *session, velinm_text_page *text_page)
{
	/* 0 when the handle or text page cannot be used. */
	return usable(session, text_page) ? text_page_block_count(text_page) : 0;
}

VELINM_EXPORT int dllVelinMGetTextBlockLineCount(core_session *session, velinm_text_page *text_page, int block)
{
	/* Blocks are numbered from 1; a bad handle, a null text page or a number below 1 answers -1. */
	if (!usable(session, text_page) || block < 1)
		return -1;
	return text_page_line_count(text_page, block);
}

VELINM_EXPORT int dllVelinMGetTextBlockLine(core_session *session, velinm_text_page *text_page, int block, int line,
	velinm_rect *rect, char *buffer, int size)
{
	fz_rect box = fz_empty_rect;
	int written;

	if (!usable(session, text_page) || !rect || !buffer || size <= 0 || block < 1 || line < 1)
		return -1;
	/* Answers the bytes written; when they fill size exactly no NUL follows, and rect is set only
	   when at least one byte was written. */
	written = text_page_line(text_page, block, line, &box, buffer, size);
	if (written > 0)
		*rect = core_to_velinm_rect(box);
	return written;
}

/* The selection comes in UTF-8 and leaves in ANSI. */
VELINM_EXPORT int dllVelinMGetText(core_session *session, velinm_text_page *text_page, velinm_rect rect, char *buffer)
{
	char *utf8, *ansi;
	int length;

	if (!usable(session, text_page))
		return -1;
	/* rect is in pixels of the page image at the text page's dpi and rotation. */
	utf8 = text_page_select(text_page, core_to_fz_rect(rect));
	if (!utf8)
		return -2;
	/* An empty selection answers 0 and copies nothing; a failed ANSI conversion answers -2. */
	ansi = *utf8 ? utf8_to_ansi(utf8) : NULL;
	length = *utf8 ? (ansi ? (int)strlen(ansi) : -2) : 0;
	free(utf8);
	/* length + 1 bytes are copied, the terminating NUL included. */
	if (length > 0 && buffer)
		memcpy(buffer, ansi, (size_t)length + 1);
	free(ansi);
	return length;
}
