/* Our own programs' entry set (qel_core.h): the boundary's rules with UTF-8
 * texts and no result convention of a kind. */
#include "core/include/qel_core.h"
#include "core_session.h"
#include "core/images/alpha_png.h"

/* Maps the document's kind to QEL_KIND values by comparing it with the two known kind objects; any
   other kind is QEL_KIND_OTHER. */
VELINM_EXPORT int qelCoreKind(core_session *session)
{
	const core_kind *kind;

	if (!session_document(session))
		return QEL_KIND_NONE;
	kind = core_document_kind(&session->doc);
	return kind == &core_pdf_kind ? QEL_KIND_PDF : kind == &core_ofd_kind ? QEL_KIND_OFD : QEL_KIND_OTHER;
}

/* The path is passed on as UTF-8 with no ANSI conversion; the answer is the page count after the
   open. */
VELINM_EXPORT int qelCoreOpen(core_session *session, const char *path)
{
	if (!session)
		return -1;
	core_document_open(&session->doc, path, NULL);
	return core_document_page_count(&session->doc);
}

VELINM_EXPORT int qelCoreSave(core_session *session, const char *path, int flags)
{
	core_document *doc = session_document(session);
	int status;

	if (!doc)
		return QEL_SAVE_NOT_SAVEABLE;
	status = core_document_save(doc, path, flags);
	/* Status 0 means saved and -1 not saveable; any other status answers the failure cause
	   recorded in the document, read without its text. */
	return status == 0 ? QEL_SAVED : status == -1 ? QEL_SAVE_NOT_SAVEABLE : core_document_failure(doc, NULL, 0);
}

VELINM_EXPORT int qelCoreFailure(core_session *session, char *text, int size)
{
	/* Without a handle there is no failure to report, so the no-failure code is answered. */
	if (!session)
		return QEL_SAVED;
	return core_document_failure(&session->doc, text, size > 0 ? (size_t)size : 0);
}

VELINM_EXPORT int qelCoreAlphaPng(const unsigned char *png, int length, int colour_key, const char *path)
{
	return core_alpha_png(png, length, colour_key, path);
}
