/*
 * Renders one page of an opened test document through MuPDF into a tightly packed RGB buffer that
 * the caller frees, reporting its size. Returns 0, or -1 with the error message in t->error.
 */
#include "ofd_page_pixels.h"

#include <stdlib.h>
#include <string.h>

int ofd_page_pixels(ofd_test_document *t, int index, unsigned char **rgb, int *width, int *height)
{
	fz_context *ctx = t->ctx;
	fz_page *page = NULL;
	fz_pixmap *pixmap = NULL;
	int result = -1;

	*rgb = NULL;
	/* fz_var keeps these values valid after an exception leaves fz_try, so fz_always drops
	   whatever was made. */
	fz_var(page);
	fz_var(pixmap);
	fz_var(result);
	fz_try(ctx)
	{
		int y;

		page = fz_load_page(ctx, t->doc, index);
		pixmap = fz_new_pixmap_from_page(ctx, page, fz_identity, fz_device_rgb(ctx), 0);
		*width = fz_pixmap_width(ctx, pixmap);
		*height = fz_pixmap_height(ctx, pixmap);
		*rgb = malloc((size_t)*width * *height * 3);
		if (!*rgb)
			fz_throw(ctx, FZ_ERROR_GENERIC, "out of memory");
		/* Rows are copied one at a time because the pixmap's stride may exceed the width times 3. */
		for (y = 0; y < *height; y++)
			memcpy(*rgb + (size_t)y * *width * 3,
				fz_pixmap_samples(ctx, pixmap) + (size_t)y * fz_pixmap_stride(ctx, pixmap), (size_t)*width * 3);
		result = 0;
	}
	fz_always(ctx)
	{
		fz_drop_pixmap(ctx, pixmap);
		fz_drop_page(ctx, page);
	}
	fz_catch(ctx)
		fz_strlcpy(t->error, fz_caught_message(ctx), sizeof t->error);
	return result;
}
