#include "png_fixture.h"

#include <mupdf/fitz.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

unsigned char *encode_pixels_png(int w, int h, int n, const unsigned char *pixels, int dpi, size_t *length)
{
	fz_context *ctx = fz_new_context(NULL, NULL, FZ_STORE_DEFAULT);
	fz_pixmap *pixmap = NULL;
	fz_buffer *buffer = NULL;
	unsigned char *bytes = NULL;

	if (!ctx)
		return NULL;
	fz_var(pixmap);
	fz_var(buffer);
	fz_var(bytes);
	fz_try(ctx)
	{
		int alpha = n == 2 || n == 4;
		fz_colorspace *cs = n <= 2 ? fz_device_gray(ctx) : fz_device_rgb(ctx);
		int i, k;

		pixmap = fz_new_pixmap(ctx, cs, w, h, NULL, alpha);
		/* MuPDF keeps pixmaps premultiplied. */
		for (i = 0; i < w * h; i++)
		{
			const unsigned char *in = pixels + (size_t)i * n;
			unsigned char *out = pixmap->samples + (size_t)(i / w) * pixmap->stride + (size_t)(i % w) * n;
			for (k = 0; k < n; k++)
				out[k] = alpha && k < n - 1 ? (unsigned char)(in[k] * in[n - 1] / 255) : in[k];
		}
		pixmap->xres = pixmap->yres = dpi;
		buffer = fz_new_buffer_from_pixmap_as_png(ctx, pixmap, fz_default_color_params);
		bytes = malloc(buffer->len);
		if (bytes)
		{
			memcpy(bytes, buffer->data, buffer->len);
			*length = buffer->len;
		}
	}
	fz_always(ctx)
	{
		fz_drop_buffer(ctx, buffer);
		fz_drop_pixmap(ctx, pixmap);
	}
	fz_catch(ctx)
	{
		free(bytes);
		bytes = NULL;
	}
	fz_drop_context(ctx);
	return bytes;
}

int write_pixels_png(const char *path, int w, int h, int n, const unsigned char *pixels, int dpi)
{
	size_t length = 0;
	unsigned char *bytes = encode_pixels_png(w, h, n, pixels, dpi, &length);
	FILE *file;
	int result = -1;

	if (!bytes)
		return -1;
	file = fopen(path, "wb");
	if (file)
	{
		if (fwrite(bytes, 1, length, file) == length)
			result = 0;
		if (fclose(file) != 0)
			result = -1;
	}
	free(bytes);
	return result;
}
