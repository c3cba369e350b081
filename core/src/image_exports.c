/* The page and seal image exports: page images, rectangles between page
 * units and pixels, seal boxes, seal pictures, text images, image stamps
 * and the photocopy. Paths and names arrive in ANSI. */
#include "core/include/dllVelinM.h"
#include "core/document/core_ansi.h"
#include "core_session.h"
#include "core/images/page_render.h"
#include "core/images/seal_pictures.h"
#include "platform/textconv/textconv.h"
#include "core/images/xerox.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

enum
{
	/* At 72 dpi one pixel is one point, so boxes given in pixels at this resolution have page-unit
	   size; ToSVG renders at it and GetDefaultResolution reports it. */
	DEFAULT_RESOLUTION = 72,
	/* Half the side of the seal box used when no seal picture is read: a click at (300, 400) gives
	   the box (250, 350)-(350, 450). */
	DEFAULT_BOX_HALF = 50,
};

/* Seal pictures are taken at 600 dpi: pixels x 72 / 600 points. */
#define SEAL_POINTS_PER_PIXEL 0.12

/* Answered by the rectangle exports on every failure, so callers see a failure as an all-zero
   rectangle. */
static const velinm_rect zero_rect = { 0, 0, 0, 0 };

/* Hands the bytes back as a malloc'd copy through out (when given). */
static void hand_back(fz_context *ctx, fz_buffer *buffer, unsigned char **out, int *length)
{
	int size = 0;

	/* Without out nothing is copied and length is left as it was. */
	if (!out)
		return;
	*out = malloc_copy_of_buffer(ctx, buffer, &size);
	/* length is optional; the copy is still made without it. */
	if (length)
		*length = size;
}

/* Renders the 1-based page in the format picked from the path's name, then either hands the bytes
   back through out (the path then only picks the format) or writes them to the path. It answers 0
   in every case, so failure shows only as *out staying null or no file being written. */
VELINM_EXPORT int dllVelinMSavePageAs(core_session *session, int page, const char *path, int dpi, int rotation,
	unsigned char **out, int *length)
{
	core_document *doc = session_document(session);
	fz_context *ctx;
	fz_buffer *image = NULL;
	char *utf8;

	/* Cleared first so that a caller sees null whenever any step below fails. */
	if (out)
		*out = NULL;
	/* The path is needed even when out is given, because the image format is taken from it. */
	if (!doc || !path || !(utf8 = ansi_to_utf8(path)))
		return 0;
	ctx = doc->ctx;
	/* image is assigned inside fz_try and read in fz_always, so it must survive the longjmp of a
	   throw. */
	fz_var(image);
	fz_try(ctx)
	{
		image = render_page_image(ctx, doc->doc, page - 1, page_image_format_of(utf8), dpi, rotation);
		if (out)
			hand_back(ctx, image, out, length);
		else
			save_buffer_replacing(ctx, image, utf8);
	}
	fz_always(ctx)
		fz_drop_buffer(ctx, image);
	/* Errors are only warned about; the caller gets the same 0 either way. */
	fz_catch(ctx)
		fz_warn(ctx, "page image not made: %s", fz_caught_message(ctx));
	free(utf8);
	return 0;
}

/* Answers 0 with the SVG length in *length, copying the bytes only when the buffer is big enough;
   no NUL is appended. With a 1000-byte buffer and a 1500-byte SVG nothing is copied, *length
   becomes 1500 and the answer is still 0, so the caller must compare *length with its own buffer
   size. */
VELINM_EXPORT int dllVelinMToSVG(core_session *session, int page, char *buffer, int *length)
{
	core_document *doc = session_document(session);
	fz_context *ctx;
	fz_buffer *svg = NULL;
	int result = 1;

	if (!doc || !buffer || !length)
		return 1;
	ctx = doc->ctx;
	fz_var(svg);
	fz_var(result);
	fz_try(ctx)
	{
		unsigned char *bytes;
		size_t size;

		/* Always rendered at 72 dpi with no rotation. */
		svg = render_page_image(ctx, doc->doc, page - 1, PAGE_IMAGE_SVG_WITH_TEXT, DEFAULT_RESOLUTION, 0);
		size = fz_buffer_storage(ctx, svg, &bytes);
		/* The length goes back through an int, so larger results fail instead of being truncated. */
		if (size > INT_MAX)
			fz_throw(ctx, FZ_ERROR_GENERIC, "SVG too large");
		/* A negative *length counts as no room, and the size is still reported. */
		if (*length >= 0 && size <= (size_t)*length)
			memcpy(buffer, bytes, size);
		*length = (int)size;
		result = 0;
	}
	fz_always(ctx)
		fz_drop_buffer(ctx, svg);
	fz_catch(ctx)
		result = 1;
	return result;
}

/* Answers the page count from xerox_document, or 0 when there is no document, no convertible path
   or the copy throws. */
VELINM_EXPORT int dllVelinMXerox(core_session *session, int dpi, const char *output_path)
{
	core_document *doc = session_document(session);
	char *utf8;
	int pages = 0;

	if (!doc || !output_path || !(utf8 = ansi_to_utf8(output_path)))
		return 0;
	fz_var(pages);
	fz_try(doc->ctx)
		pages = xerox_document(doc->ctx, doc->doc, session, dpi, utf8);
	fz_catch(doc->ctx)
		pages = 0;
	free(utf8);
	return pages;
}

VELINM_EXPORT int dllVelinMGetDefaultResolution(void)
{
	return DEFAULT_RESOLUTION;
}

/* Converts a rectangle in page units on a 1-based page to pixels at dpi; the zero rectangle means
   no document or a nonzero answer from the conversion. */
VELINM_EXPORT velinm_rect dllVelinMGetSignRectAnnotX(core_session *session, int page, velinm_rect rect, int dpi)
{
	core_document *doc = session_document(session);
	fz_rect pixels;

	if (!doc || core_document_rect_to_pixels(doc, page - 1, core_to_fz_rect(rect), dpi, &pixels))
		return zero_rect;
	return core_to_velinm_rect(pixels);
}

VELINM_EXPORT velinm_rect dllVelinMGetSignRect(core_session *session, sign_info info, int dpi)
{
	/* One is added because the called export subtracts one, so the record's page is used as a
	   0-based index. */
	return dllVelinMGetSignRectAnnotX(session, info.page + 1, info.rect, dpi);
}

/* Centres a seal box on a click at (x, y) in 72-dpi pixels, sized from the seal picture when it
   can be read and 100 by 100 otherwise, and answers it in the page's signature space. */
VELINM_EXPORT velinm_rect dllVelinMGenSignBox(core_session *session, const char *seal_image_path, int page, int x,
	int y)
{
	core_document *doc = session_document(session);
	fz_context *ctx;
	fz_rect box = fz_make_rect((float)(x - DEFAULT_BOX_HALF), (float)(y - DEFAULT_BOX_HALF),
		(float)(x + DEFAULT_BOX_HALF), (float)(y + DEFAULT_BOX_HALF));
	fz_rect sign;
	fz_image *image = NULL;
	char *utf8;

	if (!doc)
		return zero_rect;
	ctx = doc->ctx;
	/* A null or unconvertible path leaves the default box in place. */
	utf8 = seal_image_path ? ansi_to_utf8(seal_image_path) : NULL;
	fz_var(utf8);
	fz_var(image);
	/* box may be replaced inside fz_try and is read after it, so it is declared volatile across
	   the jump. */
	fz_var(box);
	fz_try(ctx)
	{
		int w, h;

		image = utf8 ? fz_new_image_from_file(ctx, utf8) : NULL;
		if (image)
		{
			/* Pixels at 600 dpi become points: a 600 by 300 picture gives w 72 and h 36, so the
			   box spans x-36..x+36 and y-18..y+18; odd sizes lose one unit to integer halving. */
			w = (int)(image->w * SEAL_POINTS_PER_PIXEL);
			h = (int)(image->h * SEAL_POINTS_PER_PIXEL);
			box = fz_make_rect((float)(x - w / 2), (float)(y - h / 2), (float)(x + w / 2), (float)(y + h / 2));
		}
	}
	/* An unreadable picture only warns and the default box is used. */
	fz_catch(ctx)
		fz_warn(ctx, "seal picture not read: %s", fz_caught_message(ctx));
	fz_drop_image(ctx, image);
	free(utf8);

	/* box is in pixels at 72 dpi, which is why the default resolution is passed here. */
	if (core_document_pixels_to_sign_space(doc, page - 1, box, DEFAULT_RESOLUTION, &sign))
		return zero_rect;
	return core_to_velinm_rect(sign);
}

VELINM_EXPORT int dllVelinMGenAlphaPNG(const unsigned char *png, int length, int colour_key, const char *output_path)
{
	return ansi_alpha_png(png, length, colour_key, output_path);
}

/* Reads the width and height of the decoded picture and the x resolution taken from the PNG bytes;
   answers 0, or -1 on bad arguments or a decode failure, leaving the outputs unset on failure. */
VELINM_EXPORT int dllVelinMGetSealImageInfo(const unsigned char *png, int length, int *width, int *height,
	int *x_resolution)
{
	fz_context *ctx;
	fz_buffer *in = NULL;
	fz_image *image = NULL;
	int result = -1;

	/* Needs no handle: a context is made for this call alone and dropped at the end. */
	if (!png || length <= 0 || !width || !height || !x_resolution || !(ctx = core_new_context()))
		return -1;
	fz_var(in);
	fz_var(image);
	fz_var(result);
	fz_try(ctx)
	{
		in = fz_new_buffer_from_copied_data(ctx, png, (size_t)length);
		image = fz_new_image_from_buffer(ctx, in);
		*width = image->w;
		*height = image->h;
		*x_resolution = png_x_resolution(png, (size_t)length);
		result = 0;
	}
	fz_always(ctx)
	{
		fz_drop_image(ctx, image);
		fz_drop_buffer(ctx, in);
	}
	fz_catch(ctx)
		result = -1;
	core_drop_context(ctx);
	return result;
}

/* The handle is ignored and the answer is always 0; the result is known only from *out and
   *length. */
VELINM_EXPORT int dllVelinMText2Image(core_session *session, const char *text, int size, int colour, int x,
	int line_height, int width, int height, int dpi, unsigned char **out, int *length)
{
	(void)session;
	ansi_text_image(text, size, colour, x, line_height, width, height, dpi, out, length);
	return 0;
}

VELINM_EXPORT int dllVelinMImageAdd(core_session *session, int page, int x, int y, const char *name,
	const char *image_path)
{
	core_document *doc = session_document(session);

	/* page arrives 1-based; -1 means no open document. */
	return doc ? ansi_add_image_file(doc, page - 1, x, y, 0, name, image_path) : -1;
}

/* Answers -1 without a document, 0 without picture bytes (nothing is added), and otherwise the
   core's result for the picture placed in rect. */
VELINM_EXPORT int dllVelinMImageAddOn(core_session *session, int page, velinm_rect rect, const char *name,
	const unsigned char *image, int length)
{
	core_document *doc = session_document(session);
	fz_rect box = core_to_fz_rect(rect);
	char *utf8;
	int result;

	if (!doc)
		return -1;
	if (!image || length <= 0)
		return 0;
	utf8 = utf8_argument(name);
	result = core_document_add_image(doc, page - 1, &box, 0, 0, 0, utf8, image, (size_t)length);
	free(utf8);
	return result;
}

VELINM_EXPORT int dllVelinMImageDelete(core_session *session, int page, const char *name)
{
	core_document *doc = session_document(session);

	return doc ? ansi_delete_image(doc, page - 1, name) : -1;
}

/* CoreDocument calls this first with a null out to learn the count, then with an array of that
   size. */
VELINM_EXPORT int dllVelinMImageList(core_session *session, image_info *out)
{
	core_document *doc = session_document(session);

	return doc ? ansi_list_images(doc, out) : -1;
}
