/* The boundary's image stamps and page geometry (core_document.h). */
#include "core/document/core_kind.h"
#include "image_stamps.h"
#include "page_geometry.h"

/* The kind of the open document when it has the operation, else null. */
static const core_kind *kind_with_images(core_document *doc)
{
	/* If any one of the three slots is missing, add, delete and list all return 0 without acting. */
	return doc->kind && doc->kind->add_image && doc->kind->delete_image && doc->kind->list_images ? doc->kind : NULL;
}

int core_document_add_image(core_document *doc, int page, const fz_rect *rect, int x, int y, int resolution,
	const char *name, const unsigned char *picture, size_t length)
{
	fz_context *ctx = doc->ctx;
	const core_kind *kind = kind_with_images(doc);
	fz_buffer *bytes = NULL;
	fz_image *image = NULL;

	/* Only a missing open document gives -1; every other failure in these image calls returns 0. */
	if (!doc->doc)
		return -1;
	if (!kind || !name || !picture || length == 0)
		return 0;
	fz_var(bytes);
	fz_var(image);
	fz_try(ctx)
	{
		bytes = fz_new_buffer_from_copied_data(ctx, picture, length);
		image = fz_new_image_from_buffer(ctx, bytes);
		/* A caller's rectangle is used as given; without one, the picture's own size is centred on
		   x, y. */
		kind->add_image(doc, page, rect ? *rect : image_stamp_rect(ctx, bytes, x, y, resolution), name, image);
	}
	fz_always(ctx)
	{
		fz_drop_image(ctx, image);
		fz_drop_buffer(ctx, bytes);
	}
	/* A MuPDF failure becomes a warning, and the result is still 0. */
	fz_catch(ctx)
		fz_warn(ctx, "image stamp not added: %s", fz_caught_message(ctx));
	return 0;
}

int core_document_add_image_file(core_document *doc, int page, int x, int y, int resolution, const char *name,
	const char *path)
{
	fz_context *ctx = doc->ctx;
	fz_buffer *picture = NULL;
	int result;

	if (!doc->doc)
		return -1;
	if (!kind_with_images(doc) || !path)
		return 0;
	fz_var(picture);
	fz_try(ctx)
		picture = fz_read_file(ctx, path);
	fz_catch(ctx)
		picture = NULL;
	if (!picture)
		return 0;
	/* The picture buffer can be dropped right after the call because add_image works on a copy of
	   its bytes. */
	result = core_document_add_image(doc, page, NULL, x, y, resolution, name, picture->data, picture->len);
	fz_drop_buffer(ctx, picture);
	return result;
}

int core_document_delete_image(core_document *doc, int page, const char *name)
{
	sign_info info;

	if (!doc->doc)
		return -1;
	/* A name that belongs to a signature is cleared as a signature; only when that clearing does
	   not return 0 does the call go on to delete an image stamp with that name. */
	if (core_document_get_signature(doc, name, &info) == 1 && core_document_clear_signature(doc, name) == 0)
		return 0;
	if (!kind_with_images(doc) || !name)
		return 0;
	fz_try(doc->ctx)
		doc->kind->delete_image(doc, page, name);
	fz_catch(doc->ctx)
		fz_warn(doc->ctx, "image stamp not deleted: %s", fz_caught_message(doc->ctx));
	return 0;
}

int core_document_list_images(core_document *doc, image_info *out)
{
	const core_kind *kind = kind_with_images(doc);
	int count = 0;

	if (!doc->doc)
		return -1;
	if (!kind)
		return 0;
	fz_var(count);
	fz_try(doc->ctx)
		count = kind->list_images(doc, out);
	/* A throw part-way through listing reports 0, even if some records in out were already
	   written. */
	fz_catch(doc->ctx)
		count = 0;
	return count;
}

/* One shape for all three mappers, so map_rect can run any of them inside a single try. */
typedef fz_rect (*rect_map_fn)(fz_context *ctx, fz_document *doc, int page, fz_rect rect, int dpi);

/* The mapped rectangle into *out: 0, or -1 (*out left as it is) when MuPDF
 * throws. */
static int map_rect(core_document *doc, rect_map_fn map, int page, fz_rect rect, int dpi, fz_rect *out)
{
	fz_rect result = fz_make_rect(0, 0, 0, 0);
	int status = -1;

	fz_var(result);
	fz_var(status);
	fz_try(doc->ctx)
	{
		result = map(doc->ctx, doc->doc, page, rect, dpi);
		status = 0;
	}
	fz_catch(doc->ctx)
		status = -1;
	if (status == 0)
		*out = result;
	return status;
}

int core_document_rect_to_pixels(core_document *doc, int page, fz_rect rect, int dpi, fz_rect *out)
{
	*out = fz_make_rect(0, 0, 0, 0);
	/* A kind without record_space would map to the zero rectangle; this check reports that case as
	   -1 instead. */
	if (!doc->doc || !doc->kind || !doc->kind->record_space)
		return -1;
	return map_rect(doc, page_rect_to_pixels, page, rect, dpi, out);
}

int core_document_pixels_to_sign_space(core_document *doc, int page, fz_rect pixels, int dpi, fz_rect *out)
{
	*out = fz_make_rect(0, 0, 0, 0);
	if (!doc->doc)
		return -1;
	return map_rect(doc, pixels_to_sign_space, page, pixels, dpi, out);
}

/* The page's extent in sign space; the rectangle and resolution are not
 * read. */
static fz_rect page_extent(fz_context *ctx, fz_document *doc, int page, fz_rect unused, int dpi)
{
	fz_rect bounds;
	fz_matrix to_page;

	(void)unused;
	(void)dpi;
	/* An out-of-range page throws here, which map_rect turns into -1 with *out left as the zero
	   rectangle. */
	if (page < 0 || page >= fz_count_pages(ctx, doc))
		fz_throw(ctx, FZ_ERROR_GENERIC, "no page %d", page);
	return page_sign_space(ctx, doc, page, &to_page, &bounds);
}

int core_document_sign_extent(core_document *doc, int page, fz_rect *out)
{
	*out = fz_make_rect(0, 0, 0, 0);
	if (!doc->doc)
		return -1;
	return map_rect(doc, page_extent, page, fz_empty_rect, 0, out);
}
