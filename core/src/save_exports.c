/* Save, SaveX and ReadAll. */
#include "core/include/dllVelinM.h"
#include "core_session.h"
#include "platform/textconv/textconv.h"

#include <limits.h>
#include <stdlib.h>

/* The results differ by kind: PDF 1 saved and 0 not, OFD 0 saved and -2
 * not; other kinds are not saved and answer 0. */
VELINM_EXPORT int dllVelinMSaveX(core_session *session, const char *path, int incremental)
{
	core_document *doc = session_document(session);
	const core_kind *kind;
	char *utf8;
	int status;

	if (!doc)
		return -1;
	kind = core_document_kind(doc);
	/* A document with no kind is not saved and answers 0. */
	if (!kind)
		return 0;
	/* A missing or unconvertible path gives status -2 without calling the save. */
	utf8 = path ? ansi_to_utf8(path) : NULL;
	status = utf8 ? core_document_save(doc, utf8, incremental ? QEL_SAVE_INCREMENTAL : 0) : -2;
	free(utf8);
	/* PDF answers collapse to 1 for saved and 0 for any other status. */
	if (kind == &core_pdf_kind)
		return status == 0;
	return status;
}

VELINM_EXPORT int dllVelinMSave(core_session *session, const char *path)
{
	/* Save is SaveX with incremental saving always on. */
	return dllVelinMSaveX(session, path, 1);
}

/* Copies the file under an open PDF, using a two-call protocol: a null buffer answers 0 with the
   size in *length, a short buffer answers -2 with the size, and otherwise the whole file is read.
   Other kinds, or a PDF with no file stream, answer 0 and leave *length as it was. */
VELINM_EXPORT int dllVelinMReadAll(core_session *session, unsigned char *buffer, int *length)
{
	core_document *doc = session_document(session);
	fz_context *ctx;
	fz_stream *file;
	int result = 0;

	if (!doc || !length)
		return -1;
	ctx = doc->ctx;
	file = core_document_kind(doc) == &core_pdf_kind ? core_document_file(doc) : NULL;
	if (!file)
		return 0;

	fz_var(result);
	fz_try(ctx)
	{
		int64_t size;

		/* The size is measured by seeking to the end. */
		fz_seek(ctx, file, 0, SEEK_END);
		size = fz_tell(ctx, file);
		if (size < 0 || size > INT_MAX)
			result = -2;
		else if (!buffer)
			*length = (int)size;
		else if (*length < size)
		{
			*length = (int)size;
			result = -2;
		}
		else
		{
			/* Measuring left the stream at its end, so it is rewound before reading. */
			fz_seek(ctx, file, 0, SEEK_SET);
			if (fz_read(ctx, file, buffer, (size_t)size) != (size_t)size)
				result = -2;
			*length = (int)size;
		}
	}
	fz_catch(ctx)
		result = -2;
	return result;
}
