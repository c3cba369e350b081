/*
 * Adds, deletes and lists picture stamps on PDF pages by working on the page dictionaries' /Annots
 * arrays directly. image_stamp_rect turns a picture and a centre point into a page-space
 * rectangle, which image_stamp_add converts to default user space for /Rect. Delete and list both
 * find stamps by their /T string: delete matches it byte for byte against a name, while list
 * accepts a /Stamp subtype or a known title prefix. Listing with a null output only counts, so a
 * caller can size an array first and then fill it.
 */
#include "image_stamps.h"

#include "page_geometry.h"
#include "seal_pictures.h"
#include "core/pdf/signature_appearance.h"
#include "platform/textconv/textconv.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>

fz_rect image_stamp_rect(fz_context *ctx, fz_buffer *picture, int x, int y, int resolution)
{
	unsigned char *bytes;
	size_t length = fz_buffer_storage(ctx, picture, &bytes);
	/* The image is decoded only for its pixel size and is dropped before returning. */
	fz_image *image = fz_new_image_from_buffer(ctx, picture);
	int w, h;

	resolution = picture_resolution(bytes, length, resolution);
	/* For example, 600 pixels at 300 dpi give 600 * 72 / 300 = 144 points; the product is taken in
	   long long so that large pictures do not overflow int. */
	w = (int)((long long)image->w * 72 / resolution);
	h = (int)((long long)image->h * 72 / resolution);
	fz_drop_image(ctx, image);
	/* The halves are truncated: a width of 145 gives 72 on each side, so with x = 300 the
	   rectangle runs from 228 to 372, 144 points wide. */
	return fz_make_rect((float)(x - w / 2), (float)(y - h / 2), (float)(x + w / 2), (float)(y + h / 2));
}

void image_stamp_add(fz_context *ctx, pdf_document *doc, int page_index, fz_rect rect, const char *name,
	fz_image *picture)
{
	pdf_page *page = NULL;
	pdf_annot *annot = NULL;

	fz_var(page);
	fz_var(annot);
	fz_try(ctx)
	{
		pdf_obj *stamp;
		fz_matrix page_ctm;

		page = pdf_load_page(ctx, doc, page_index);
		pdf_page_transform(ctx, page, NULL, &page_ctm);
		/* Made raw and given its appearance directly, so that MuPDF draws
		 * no stamp of its own. */
		annot = pdf_create_annot_raw(ctx, page, PDF_ANNOT_STAMP);
		stamp = pdf_annot_obj(ctx, annot);
		pdf_dict_put(ctx, stamp, PDF_NAME(P), page->obj);
		/* page_ctm maps default user space to page space, so its inverse turns the page-space
		   rectangle into the user-space /Rect a PDF stores. */
		pdf_dict_put_rect(ctx, stamp, PDF_NAME(Rect), fz_transform_rect(rect, fz_invert_matrix(page_ctm)));
		pdf_dict_put_string(ctx, stamp, PDF_NAME(T), name, strlen(name));
		pdf_dict_put_date(ctx, stamp, PDF_NAME(M), time(NULL));
		signature_appearance(ctx, doc, stamp, name, picture);
	}
	fz_always(ctx)
	{
		pdf_drop_annot(ctx, annot);
		fz_drop_page(ctx, (fz_page *)page);
	}
	fz_catch(ctx)
		fz_rethrow(ctx);
}

static int title_is(fz_context *ctx, pdf_obj *annot, const char *name)
{
	pdf_obj *title = pdf_dict_get(ctx, annot, PDF_NAME(T));
	size_t length = strlen(name);

	/* /T is compared as raw bytes with no text-string decoding, so the stored encoding must match
	   the name exactly. */
	return pdf_is_string(ctx, title) && pdf_to_str_len(ctx, title) == length &&
		!memcmp(pdf_to_str_buf(ctx, title), name, length);
}

void image_stamp_delete(fz_context *ctx, pdf_document *doc, int page_index, const char *name)
{
	pdf_obj *annots = pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc, page_index), PDF_NAME(Annots));
	int i, n = pdf_array_len(ctx, annots);

	for (i = 0; i < n; i++)
	{
		pdf_obj *annot = pdf_array_get(ctx, annots, i);
		pdf_obj *appearance = pdf_dict_getp(ctx, annot, "AP/N");
		int annot_num = pdf_to_num(ctx, annot);

		if (!title_is(ctx, annot, name))
			continue;
		/* The appearance object is deleted only when it is an indirect Form stream; direct or
		   other appearances are left alone. */
		if (pdf_is_indirect(ctx, appearance) && pdf_is_stream(ctx, appearance) &&
			pdf_name_eq(ctx, pdf_dict_get(ctx, appearance, PDF_NAME(Subtype)), PDF_NAME(Form)))
			pdf_delete_object(ctx, doc, pdf_to_num(ctx, appearance));
		pdf_array_delete(ctx, annots, i);
		/* A direct annotation dictionary has number 0 and no object of its own to delete. */
		if (annot_num > 0)
			pdf_delete_object(ctx, doc, annot_num);
		/* The function returns after the first match, so removing an entry from the array never
		   shifts an index the loop still needs. */
		return;
	}
}

static int is_image_stamp(fz_context *ctx, pdf_obj *annot)
{
	pdf_obj *title = pdf_dict_get(ctx, annot, PDF_NAME(T));
	const char *text = pdf_to_str_buf(ctx, title);
	size_t length = pdf_to_str_len(ctx, title);

	if (!pdf_is_string(ctx, title))
		return 0;
	/* A stamp needs a /T string and then either /Subtype /Stamp or a title starting with "pz" or
	   "sjc", whatever its subtype. */
	return pdf_name_eq(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Subtype)), PDF_NAME(Stamp)) ||
		(length >= 2 && !memcmp(text, "pz", 2)) || (length >= 3 && !memcmp(text, "sjc", 3));
}

static void fill_image_info(fz_context *ctx, pdf_document *doc, int page_index, pdf_obj *annot, image_info *out)
{
	pdf_obj *title = pdf_dict_get(ctx, annot, PDF_NAME(T));
	char *utf8 = text_string_to_utf8((const unsigned char *)pdf_to_str_buf(ctx, title), pdf_to_str_len(ctx, title));
	fz_rect rect = pdf_dict_get_rect(ctx, annot, PDF_NAME(Rect));

	out->page = page_index;
	/* A title that cannot be converted gives an empty name; longer names are cut to fit the
	   record's field. */
	fz_strlcpy(out->name, utf8 ? utf8 : "", sizeof out->name);
	free(utf8);
	out->rect = core_to_velinm_rect(rect);
	/* /Rect goes into rect as stored, and into pixel_rect mapped to a page image at 72 dpi. */
	out->pixel_rect = core_to_velinm_rect(page_rect_to_pixels(ctx, (fz_document *)doc, page_index, rect, 72));
}

int image_stamp_list(fz_context *ctx, pdf_document *doc, image_info *out)
{
	int pages = pdf_count_pages(ctx, doc);
	int count = 0, p, i;

	for (p = 0; p < pages; p++)
	{
		pdf_obj *annots = pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc, p), PDF_NAME(Annots));
		int n = pdf_array_len(ctx, annots);

		for (i = 0; i < n; i++)
		{
			pdf_obj *annot = pdf_array_get(ctx, annots, i);
			if (!is_image_stamp(ctx, annot))
				continue;
			/* With out null, only the count is returned. */
			if (out)
				fill_image_info(ctx, doc, p, annot, &out[count]);
			count++;
		}
	}
	return count;
}
