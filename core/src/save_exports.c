/* Save, SaveX and ReadAll. */
#include "dllVelinM.h"
#include "core_session.h"
#include "pdf_signatures.h"
#include "ofd_package_writer.h"
#include "replace_file.h"
#include "textconv.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* MuPDF 1.21 still reports unsaved changes after a good save, so success is
 * whether the save threw. The target is replaced only by a complete file,
 * and the saved file is reopened: a second incremental save on the old
 * document would rewrite the earlier increments. Pending signatures are
 * signed on the temporary file one revision each; after a failure they
 * still wait. */
static int save_pdf(core_session *session, pdf_document *pdf, const char *utf8_path, int incremental)
{
	fz_context *ctx = session->context;
	char temp[CORE_PATH_SIZE + 16];
	int saved = 0;

	if (create_temp_beside(utf8_path, temp, sizeof temp) != 0)
		return 0;
	fz_var(saved);
	fz_try(ctx)
	{
		pdf_write_options options = pdf_default_write_options;
		pdf_parse_write_options(ctx, &options, "compress");
		options.do_incremental = incremental;
		pdf_save_document(ctx, pdf, temp, &options);
		qel_pdf_complete_pending_signatures(ctx, session->pending_signatures, temp);
		saved = 1;
	}
	fz_catch(ctx)
		saved = 0;
	if (!saved)
	{
		unlink(temp);
		return 0;
	}
	if (replace_with_temp(temp, utf8_path) != 0)
		return 0;
	core_session_open_utf8(session, utf8_path);
	return 1;
}

/* The new package is written beside the target and opened before it
 * replaces the target, so a package that fails either way leaves the target
 * and the open document as they were. The file opened stays valid through
 * the rename. */
static int save_ofd(core_session *session, ofd_document *doc, const char *utf8_path)
{
	fz_context *ctx = session->context;
	char temp[CORE_PATH_SIZE + 16];
	fz_stream *stream = NULL;
	ofd_document *saved = NULL;

	if (strlen(utf8_path) >= sizeof session->path || create_temp_beside(utf8_path, temp, sizeof temp) != 0)
		return -2;
	fz_var(stream);
	fz_var(saved);
	fz_try(ctx)
	{
		ofd_save_package(ctx, doc, temp, NULL);
		stream = fz_open_file(ctx, temp);
		saved = ofd_open_document_with_stream(ctx, stream);
	}
	fz_always(ctx)
		fz_drop_stream(ctx, stream);
	fz_catch(ctx)
	{
		unlink(temp);
		return -2;
	}
	if (replace_with_temp(temp, utf8_path) != 0)
	{
		fz_drop_document(ctx, &saved->super);
		return -2;
	}
	core_session_close(session);
	session->document = &saved->super;
	strcpy(session->path, utf8_path);
	return 0;
}

VELINM_EXPORT int dllVelinMSaveX(core_session *session, const char *path, int incremental)
{
	core_document_kind kind;
	char *utf8;
	int result = 0;

	if (!session || !session->document)
		return -1;
	kind = core_session_document_kind(session);
	utf8 = path ? ansi_to_utf8(path) : NULL;
	if (!utf8)
		return kind == CORE_DOCUMENT_OFD ? -2 : 0;
	switch (kind)
	{
	case CORE_DOCUMENT_PDF:
		result = save_pdf(session, pdf_specifics(session->context, session->document), utf8, incremental);
		break;
	case CORE_DOCUMENT_OFD:
		result = save_ofd(session, ofd_specifics(session->context, session->document), utf8);
		break;
	default:
		result = 0;
		break;
	}
	free(utf8);
	return result;
}

VELINM_EXPORT int dllVelinMSave(core_session *session, const char *path)
{
	return dllVelinMSaveX(session, path, 1);
}

VELINM_EXPORT int dllVelinMReadAll(core_session *session, unsigned char *buffer, int *length)
{
	fz_context *ctx;
	pdf_document *pdf;
	int result = 0;

	if (!session || !session->document || !length)
		return -1;
	ctx = session->context;
	pdf = pdf_specifics(ctx, session->document);
	if (!pdf || !pdf->file)
		return 0;

	fz_var(result);
	fz_try(ctx)
	{
		int64_t size;

		fz_seek(ctx, pdf->file, 0, SEEK_END);
		size = fz_tell(ctx, pdf->file);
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
			fz_seek(ctx, pdf->file, 0, SEEK_SET);
			if (fz_read(ctx, pdf->file, buffer, (size_t)size) != (size_t)size)
				result = -2;
			*length = (int)size;
		}
	}
	fz_catch(ctx)
		result = -2;
	return result;
}
