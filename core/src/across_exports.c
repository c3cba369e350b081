/* Seals across pages: the box test and the signing of one strip of the
 * seal on each page. Boxes are in the space SignDo takes (PDF page space,
 * OFD millimetres); names and paths arrive in ANSI. */
#include "dllVelinM.h"
#include "core_session.h"
#include "ofd_document.h"
#include "ofd_sign.h"
#include "page_geometry.h"
#include "pdf_signatures.h"
#include "seal_across.h"
#include "textconv.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { ACROSS_IMAGE_FAILED = -3 };

/* The page's extent: OFD its physical box, otherwise its bounds. Throws. */
static fz_rect page_extent(fz_context *ctx, fz_document *doc, int page_index)
{
	ofd_document *ofd = ofd_specifics(ctx, doc);

	return ofd ? ofd_page_box(ofd, page_index) : page_bounds(ctx, doc, page_index);
}

VELINM_EXPORT int dllVelinMCanSignBoxDoAcross(core_session *session, int page, int unused, velinm_rect rect)
{
	int result = ACROSS_NO_OVERLAP;

	(void)unused;
	if (!session || !session->document)
		return ACROSS_NO_OVERLAP;
	fz_var(result);
	fz_try(session->context)
		result = across_box_state(page_extent(session->context, session->document, page - 1),
			fz_make_rect(rect.x0, rect.y0, rect.x1, rect.y1));
	fz_catch(session->context)
		result = ACROSS_NO_OVERLAP;
	return result;
}

/* Removes the strips signed so far; none of them has been saved yet. */
static void unsign_strips(core_session *session, const char *name, int count)
{
	fz_context *ctx = session->context;
	char strip_name[CORE_PATH_SIZE];
	int i;

	for (i = 0; i < count; i++)
	{
		fz_snprintf(strip_name, sizeof strip_name, "%s_%d", name, i);
		if (ofd_specifics(ctx, session->document))
			ofd_clear_signature(ofd_specifics(ctx, session->document), strip_name);
		else if (!qel_pdf_cancel_pending_signature(ctx, &session->pending_signatures, strip_name))
			qel_pdf_clear_signature_field(ctx, pdf_specifics(ctx, session->document), strip_name);
	}
}

/* Signs strip i on its page: 0, or the failure of the signing. */
static int sign_pdf_strip(core_session *session, const char *method, const void *signer, const char *password,
	int page_index, const across_plan *plan, int i, fz_rect box, const char *name, fz_pixmap *seal)
{
	fz_context *ctx = session->context;
	fz_pixmap *strip = NULL;
	fz_image *picture = NULL;
	int result = -1;

	fz_var(strip);
	fz_var(picture);
	fz_var(result);
	fz_try(ctx)
	{
		fz_rect strip_box = across_strip_box(plan, i, page_extent(ctx, session->document, page_index), box);
		char strip_name[CORE_PATH_SIZE];

		strip = across_strip_picture(ctx, seal, plan, i, box);
		picture = fz_new_image_from_pixmap(ctx, strip, NULL);
		fz_snprintf(strip_name, sizeof strip_name, "%s_%d", name, i);
		result = qel_pdf_sign_field(ctx, pdf_specifics(ctx, session->document), &session->pending_signatures, method,
			signer, password, page_index, strip_box, strip_name, NULL, picture);
	}
	fz_always(ctx)
	{
		fz_drop_image(ctx, picture);
		fz_drop_pixmap(ctx, strip);
	}
	fz_catch(ctx)
		result = -1;
	return result;
}

/* OFD: the whole seal on the moved box, clipped to strip i. */
static int sign_ofd_strip(core_session *session, const char *method, const void *signer, int page_index,
	const across_plan *plan, int i, fz_rect box, const char *name, const char *seal_path)
{
	fz_context *ctx = session->context;
	char strip_name[CORE_PATH_SIZE];
	int result = -1;

	fz_snprintf(strip_name, sizeof strip_name, "%s_%d", name, i);
	fz_var(result);
	fz_try(ctx)
		result = ofd_sign(ctx, ofd_specifics(ctx, session->document), method, (signer_params *)signer, page_index,
			strip_name, seal_path, &plan->strips[i], across_moved_box(plan, i, box), time(NULL));
	fz_catch(ctx)
		result = -1;
	return result;
}

/* The 1-based page whose strip could not be signed (the strips before it
 * removed again), else 0. */
static int sign_strips(core_session *session, const char *method, const void *signer, const char *password,
	int first, const across_plan *plan, fz_rect box, const char *name, const char *seal_path, fz_pixmap *seal)
{
	int i, failed;

	for (i = 0; i < plan->count; i++)
	{
		if (seal)
			failed = sign_pdf_strip(session, method, signer, password, first - 1 + i, plan, i, box, name, seal);
		else
			failed = sign_ofd_strip(session, method, signer, first - 1 + i, plan, i, box, name, seal_path);
		if (failed)
		{
			unsign_strips(session, name, i);
			return first + i;
		}
	}
	return 0;
}

static fz_pixmap *load_picture(fz_context *ctx, const char *path)
{
	fz_image *image = fz_new_image_from_file(ctx, path);
	fz_pixmap *pixmap = NULL;

	fz_try(ctx)
		pixmap = fz_get_pixmap_from_image(ctx, image, NULL, NULL, NULL, NULL);
	fz_always(ctx)
		fz_drop_image(ctx, image);
	fz_catch(ctx)
		fz_rethrow(ctx);
	return pixmap;
}

VELINM_EXPORT int dllVelinMSignAcrossDo(core_session *session, const char *method, const void *signer, const char *password,
	int first_page, int last_page, velinm_rect rect, const char *field_name, const char *seal_image_path)
{
	core_document_kind kind = core_session_document_kind(session);
	fz_context *ctx;
	fz_rect box = fz_make_rect(rect.x0, rect.y0, rect.x1, rect.y1);
	int sha1 = method && !strcmp(method, "SHA1");
	char *name, *image_path, *pfx;
	fz_pixmap *seal = NULL;
	across_plan plan;
	int result = ACROSS_NO_OVERLAP;

	if (kind != CORE_DOCUMENT_PDF && kind != CORE_DOCUMENT_OFD)
		return ACROSS_NO_OVERLAP;
	ctx = session->context;
	if (first_page < 1 || last_page < first_page || last_page > dllVelinMPageCount(session))
		return ACROSS_REFUSED;
	name = ansi_to_utf8(field_name ? field_name : "");
	image_path = ansi_to_utf8(seal_image_path ? seal_image_path : "");
	pfx = sha1 && signer ? ansi_to_utf8(signer) : NULL;

	fz_var(seal);
	fz_var(result);
	fz_try(ctx)
	{
		/* PDF strips are separate pictures cut at whole points; OFD pages
		 * carry the whole picture, clipped. */
		result = across_plan_strips(page_extent(ctx, session->document, first_page - 1), box,
			last_page - first_page + 1, kind == CORE_DOCUMENT_PDF, &plan);
		if (result == 0 && name && image_path && (!sha1 || pfx))
		{
			result = ACROSS_IMAGE_FAILED;
			seal = load_picture(ctx, image_path);
			if (kind == CORE_DOCUMENT_OFD)
			{
				fz_drop_pixmap(ctx, seal);
				seal = NULL;
			}
			result = sign_strips(session, method, sha1 ? pfx : signer, password, first_page, &plan, box, name,
				image_path, seal);
		}
	}
	fz_always(ctx)
		fz_drop_pixmap(ctx, seal);
	fz_catch(ctx)
		fz_warn(ctx, "seal across pages not signed: %s", fz_caught_message(ctx));
	free(pfx);
	free(image_path);
	free(name);
	return result;
}
