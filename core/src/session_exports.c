/* Handle life cycle: Init, Exit, Open, OpenOn, Close, PageCount. */
#include "dllVelinM.h"
#include "core_session.h"
#include "pdf_signatures.h"
#include "textconv.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { CORE_STORE_LIMIT = 256 << 20 };

VELINM_EXPORT core_session *dllVelinMInit(void)
{
	core_session *session = calloc(1, sizeof *session);
	fz_context *ctx;

	if (!session)
		return NULL;
	ctx = fz_new_context(NULL, NULL, CORE_STORE_LIMIT);
	if (!ctx)
	{
		free(session);
		return NULL;
	}
	fz_try(ctx)
		fz_set_user_context(ctx, fz_calloc(ctx, 1, sizeof(core_user_data)));
	fz_catch(ctx)
	{
		fz_drop_context(ctx);
		free(session);
		return NULL;
	}
	session->context = ctx;
	return session;
}

VELINM_EXPORT int dllVelinMExit(core_session **address)
{
	core_session *session;

	if (!address || !*address)
		return -1;
	session = *address;
	core_session_close(session);
	fz_free(session->context, fz_user_context(session->context));
	fz_drop_context(session->context);
	free(session);
	*address = NULL;
	return 0;
}

void core_session_close(core_session *session)
{
	fz_context *ctx = session->context;

	if (session->acroform_created)
		pdf_drop_obj(ctx, session->acroform);
	if (session->fields_created)
		pdf_drop_obj(ctx, session->fields);
	session->acroform = NULL;
	session->fields = NULL;
	session->acroform_created = 0;
	session->fields_created = 0;
	qel_pdf_drop_pending_signatures(ctx, session->pending_signatures);
	session->pending_signatures = NULL;
	fz_drop_document(ctx, session->document);
	session->document = NULL;
}

void core_session_open_utf8(core_session *session, const char *utf8_path)
{
	fz_context *ctx = session->context;

	core_session_close(session);
	session->path[0] = 0;
	if (strlen(utf8_path) >= sizeof session->path)
		return;
	strcpy(session->path, utf8_path);
	fz_try(ctx)
	{
		core_register_document_handlers(ctx);
		session->document = fz_open_document(ctx, session->path);
	}
	fz_catch(ctx)
		session->document = NULL;
}

VELINM_EXPORT int dllVelinMOpen(core_session *session, const char *path)
{
	char *utf8;

	if (!session || !path)
		return 0;
	utf8 = ansi_to_utf8(path);
	if (!utf8)
	{
		core_session_close(session);
		return 0;
	}
	core_session_open_utf8(session, utf8);
	free(utf8);
	return 0;
}

VELINM_EXPORT int dllVelinMOpenOn(core_session *session, const unsigned char *bytes, int length)
{
	fz_context *ctx;
	fz_buffer *buffer = NULL;
	fz_stream *stream = NULL;

	if (!session)
		return -1;
	ctx = session->context;
	core_session_close(session);
	snprintf(session->path, sizeof session->path, "$tmp_%p.pdf", (void *)session);
	if (!bytes || length <= 0)
		return 0;

	fz_var(buffer);
	fz_var(stream);
	fz_try(ctx)
	{
		buffer = fz_new_buffer_from_copied_data(ctx, bytes, (size_t)length);
		stream = fz_open_buffer(ctx, buffer);
		session->document = (fz_document *)pdf_open_document_with_stream(ctx, stream);
	}
	fz_always(ctx)
	{
		fz_drop_stream(ctx, stream);
		fz_drop_buffer(ctx, buffer);
	}
	fz_catch(ctx)
		session->document = NULL;
	return 0;
}

VELINM_EXPORT int dllVelinMClose(core_session *session)
{
	if (!session || !session->document)
		return 0;
	core_session_close(session);
	return 1;
}

VELINM_EXPORT int dllVelinMPageCount(core_session *session)
{
	fz_context *ctx;
	int count = -1;

	if (!session || !session->document)
		return -1;
	ctx = session->context;
	fz_var(count);
	fz_try(ctx)
		count = fz_count_pages(ctx, session->document);
	fz_catch(ctx)
		count = -1;
	return count;
}
