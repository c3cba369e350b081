/* Handle life cycle: Init, Exit, Open, OpenOn, Close, PageCount. */
#include "core/include/dllVelinM.h"
#include "core_session.h"
#include "platform/textconv/textconv.h"

#include <mupdf/pdf.h>

#include <stdio.h>
#include <stdlib.h>

/* A handle with no open document counts as none, so the exports treat "not opened" like a null
   handle. */
core_document *session_document(core_session *session)
{
	return session && session->doc.doc ? &session->doc : NULL;
}

VELINM_EXPORT core_session *dllVelinMInit(void)
{
	/* calloc zeroes the document, so doc.doc stays null until an open succeeds. */
	core_session *session = calloc(1, sizeof *session);
	fz_context *ctx;

	if (!session)
		return NULL;
	ctx = core_new_context();
	if (!ctx)
	{
		free(session);
		return NULL;
	}
	/* The context belongs to the handle and lives until Exit drops it. */
	core_document_init(&session->doc, ctx);
	return session;
}

/* Takes the handle's address so it can clear the caller's copy; the document is closed before the
   context it uses is dropped. */
VELINM_EXPORT int dllVelinMExit(core_session **address)
{
	core_session *session;

	if (!address || !*address)
		return -1;
	session = *address;
	core_document_close(&session->doc);
	core_drop_context(session->doc.ctx);
	free(session);
	*address = NULL;
	return 0;
}

/* Always answers 0; whether the open worked shows only through PageCount or the kind. */
VELINM_EXPORT int dllVelinMOpen(core_session *session, const char *path)
{
	char *utf8;

	if (!session || !path)
		return 0;
	utf8 = ansi_to_utf8(path);
	core_document_open(&session->doc, utf8, NULL);
	free(utf8);
	return 0;
}

/* Parses the bytes as a PDF only. Adoption happens even when parsing failed, with a null document,
   and the failure cause is then set to QEL_OPEN_FAILED. Answers -1 only without a handle. */
VELINM_EXPORT int dllVelinMOpenOn(core_session *session, const unsigned char *bytes, int length)
{
	fz_context *ctx;
	fz_buffer *buffer = NULL;
	fz_stream *stream = NULL;
	fz_document *opened = NULL;
	char label[64];

	if (!session)
		return -1;
	ctx = session->doc.ctx;
	/* The handle's address makes the label differ between handles. */
	snprintf(label, sizeof label, "$tmp_%p.pdf", (void *)session);
	fz_var(buffer);
	fz_var(stream);
	fz_var(opened);
	if (bytes && length > 0)
	{
		fz_try(ctx)
		{
			buffer = fz_new_buffer_from_copied_data(ctx, bytes, (size_t)length);
			stream = fz_open_buffer(ctx, buffer);
			opened = (fz_document *)pdf_open_document_with_stream(ctx, stream);
		}
		fz_always(ctx)
		{
			/* The local references are dropped on every path; an opened document keeps its own
			   reference to the stream. */
			fz_drop_stream(ctx, stream);
			fz_drop_buffer(ctx, buffer);
		}
		fz_catch(ctx)
			opened = NULL;
	}
	core_document_adopt(&session->doc, opened, label);
	if (!opened)
		session->doc.failure.cause = QEL_OPEN_FAILED;
	return 0;
}

/* Answers 1 when a document was closed and 0 when none was open. */
VELINM_EXPORT int dllVelinMClose(core_session *session)
{
	core_document *doc = session_document(session);

	if (!doc)
		return 0;
	core_document_close(doc);
	return 1;
}

VELINM_EXPORT int dllVelinMPageCount(core_session *session)
{
	core_document *doc = session_document(session);

	/* -1 means no handle or no open document. */
	return doc ? core_document_page_count(doc) : -1;
}
