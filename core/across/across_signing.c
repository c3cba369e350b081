/* The boundary's seals across pages (core_document.h): the box test and
 * one strip of the seal signed on each page through the kind's sign. */
#include "core/document/core_kind.h"
#include "core/images/page_geometry.h"
#include "seal_across.h"

enum
{
	ACROSS_IMAGE_FAILED = -3
};

/* The page's extent in sign space. Throws. */
static fz_rect page_extent(core_document *doc, int page)
{
	fz_matrix to_page;
	fz_rect bounds;

	return page_sign_space(doc->ctx, doc->doc, page, &to_page, &bounds);
}

int core_document_across_box(core_document *doc, int page, fz_rect rect)
{
	int result = ACROSS_NO_OVERLAP;

	if (!doc->doc)
		return ACROSS_NO_OVERLAP;
	fz_var(result);
	fz_try(doc->ctx)
		result = across_box_state(page_extent(doc, page), rect);
	fz_catch(doc->ctx)
		result = ACROSS_NO_OVERLAP;
	return result;
}

static void strip_name(char *name, size_t size, const char *base, int i)
{
	fz_snprintf(name, size, "%s_%d", base, i);
}

/* Removes the strips signed so far; none of them has been saved yet. */
static void unsign_strips(core_document *doc, const char *name, int count)
{
	char name_i[CORE_PATH_SIZE];
	int i;

	for (i = 0; i < count; i++)
	{
		strip_name(name_i, sizeof name_i, name, i);
		core_document_clear_signature(doc, name_i);
	}
}

/* Signs strip i: a picture of its own on its part of the page, or the
 * whole seal moved and clipped to the strip. 0, or the sign's failure. */
static int sign_strip(core_document *doc, const core_sign_request *request, int page, const across_plan *plan, int i,
	fz_pixmap *seal)
{
	fz_context *ctx = doc->ctx;
	core_sign_request strip = *request;
	fz_pixmap *part = NULL;
	fz_image *picture = NULL;
	char name[CORE_PATH_SIZE];
	int result = -1;

	strip_name(name, sizeof name, request->name, i);
	strip.name = name;
	strip.page = page;
	fz_var(part);
	fz_var(picture);
	fz_var(result);
	fz_try(ctx)
	{
		if (seal)
		{
			strip.rect = across_strip_box(plan, i, page_extent(doc, page), request->rect);
			part = across_strip_picture(ctx, seal, plan, i, request->rect);
			picture = fz_new_image_from_pixmap(ctx, part, NULL);
			strip.seal = picture;
			strip.seal_path = NULL;
			strip.clip = NULL;
		}
		else
		{
			strip.rect = across_moved_box(plan, i, request->rect);
			strip.clip = &plan->strips[i];
		}
		result = doc->kind->sign(doc, &strip);
	}
	fz_always(ctx)
	{
		fz_drop_image(ctx, picture);
		fz_drop_pixmap(ctx, part);
	}
	fz_catch(ctx)
		result = -1;
	return result;
}

/* 1 + the index of the page whose strip could not be signed (the strips
 * before it removed again), else 0. */
static int sign_strips(core_document *doc, const core_sign_request *request, int first, const across_plan *plan,
	fz_pixmap *seal)
{
	int i;

	for (i = 0; i < plan->count; i++)
		if (sign_strip(doc, request, first + i, plan, i, seal))
		{
			unsign_strips(doc, request->name, i);
			return first + i + 1;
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

int core_document_sign_across(core_document *doc, const core_sign_request *request, int first, int last)
{
	fz_context *ctx = doc->ctx;
	fz_pixmap *seal = NULL;
	across_plan plan;
	int result = ACROSS_NO_OVERLAP;

	if (!doc->doc || !doc->kind || !doc->kind->sign || !request)
		return ACROSS_NO_OVERLAP;
	if (first < 0 || last < first || last >= core_document_page_count(doc))
		return ACROSS_REFUSED;

	fz_var(seal);
	fz_var(result);
	fz_try(ctx)
	{
		result = across_plan_strips(page_extent(doc, first), request->rect, last - first + 1,
			doc->kind->across_strip_pictures, &plan);
		if (result == 0 && !request->name)
			result = ACROSS_REFUSED;
		else if (result == 0)
		{
			result = ACROSS_IMAGE_FAILED;
			if (!request->seal_path)
				fz_throw(ctx, FZ_ERROR_GENERIC, "no seal picture");
			seal = load_picture(ctx, request->seal_path);
			if (!doc->kind->across_strip_pictures)
			{
				fz_drop_pixmap(ctx, seal);
				seal = NULL;
			}
			result = sign_strips(doc, request, first, &plan, seal);
		}
	}
	fz_always(ctx)
		fz_drop_pixmap(ctx, seal);
	fz_catch(ctx)
		fz_warn(ctx, "seal across pages not signed: %s", fz_caught_message(ctx));
	return result;
}
