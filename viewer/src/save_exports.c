/* Saving: CanDoSign, Save, SaveX. */
#include "viewer/include/qel_viewer.h"
#include "viewer_session.h"
#include "platform/textconv/textconv.h"

#include <stdlib.h>

VELINDLL_EXPORT int VelinDllCanDoSign(viewer_session *session)
{
	/* A null session gives 0, the same as a document that cannot be signed. */
	return session ? core_document_can_sign(&session->state.core) : 0;
}

VELINDLL_EXPORT int VelinDllSave(viewer_session *session, const char *path)
{
	return VelinDllSaveX(session, path, 1);
}

VELINDLL_EXPORT int VelinDllSaveX(viewer_session *session, const char *path, int incremental)
{
	viewer_state *app;
	const core_kind *kind;
	pdf_document *pdf;
	char *utf8;
	int result;

	if (!session || !session->state.core.doc)
		return -1;
	app = &session->state;
	kind = core_document_kind(&app->core);
	pdf = pdf_specifics(app->ctx, app->core.doc);
	/* A repaired file takes no increment; written anew it reads as the
	 * repair did, except encrypted, which MuPDF cannot write anew. */
	if (pdf && pdf_was_repaired(app->ctx, pdf) && (incremental || pdf->crypt))
	{
		/* The cause is kept so that qelViewerFailure can report the damage, even though the return
		   value is just -1. */
		app->core.failure.cause = QEL_SAVE_DAMAGED;
		return -1;
	}
	/* This check comes after the repair check, so a repaired PDF still gets -1 rather than -2. */
	if (kind != &core_pdf_kind && kind != &core_ofd_kind)
		return -2;
	utf8 = path ? ansi_to_utf8(path) : NULL;
	if (!utf8)
		return -2;
	/* The mode is stored on the state for viewer_save to read. */
	app->incremental = incremental ? QEL_SAVE_INCREMENTAL : 0;
	result = viewer_save(app, utf8);
	free(utf8);
	/* Any non-zero result from viewer_save is reported as -2. */
	return result == 0 ? 0 : -2;
}

VELINDLL_EXPORT int qelViewerFailure(viewer_session *session, char *text, int size)
{
	/* A null session returns QEL_SAVED and leaves text unwritten. */
	if (!session)
		return QEL_SAVED;
	/* A size of zero or less is passed on as 0. */
	return core_document_failure(&session->state.core, text, size > 0 ? (size_t)size : 0);
}
