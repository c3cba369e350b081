/*
 * Converts between plain pixel arrays and PNG bytes with MuPDF, on an fz_context that each call
 * creates and drops itself. encode_pixels_png premultiplies alpha into a MuPDF pixmap and copies
 * the PNG buffer into malloc'd memory, and write_pixels_png writes that result to a file.
 * decode_png_rgba goes the other way: it converts a decodable image to RGB, then undoes the
 * premultiplication into 4-byte RGBA pixels.
 */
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
	/* fz_var keeps these variables' values reliable across the jump a MuPDF error takes into
	   fz_always and fz_catch. */
	fz_var(pixmap);
	fz_var(buffer);
	fz_var(bytes);
	fz_try(ctx)
	{
		/* With n of 2 or 4 the last component is alpha; n of 1 or 2 uses grey, and 3 or 4 uses
		   RGB. */
		int alpha = n == 2 || n == 4;
		fz_colorspace *cs = n <= 2 ? fz_device_gray(ctx) : fz_device_rgb(ctx);
		int i, k;

		pixmap = fz_new_pixmap(ctx, cs, w, h, NULL, alpha);
		/* MuPDF keeps pixmaps premultiplied. */
		for (i = 0; i < w * h; i++)
		{
			const unsigned char *in = pixels + (size_t)i * n;
			/* Pixel i sits at row i / w and column i % w. Rows start at multiples of the pixmap's
			   stride, not of w * n. */
			unsigned char *out = pixmap->samples + (size_t)(i / w) * pixmap->stride + (size_t)(i % w) * n;
			/* Colour components are scaled by alpha / 255, so 200 at alpha 128 becomes 100; alpha
			   itself is copied unchanged. */
			for (k = 0; k < n; k++)
				out[k] = alpha && k < n - 1 ? (unsigned char)(in[k] * in[n - 1] / 255) : in[k];
		}
		pixmap->xres = pixmap->yres = dpi;
		buffer = fz_new_buffer_from_pixmap_as_png(ctx, pixmap, fz_default_color_params);
		/* If malloc fails, bytes stays null and null is returned without setting *length. */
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
		/* On any MuPDF error the copy is released, so the caller sees only null. */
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
		/* A short write or a failing fclose makes the result -1. */
		if (fwrite(bytes, 1, length, file) == length)
			result = 0;
		if (fclose(file) != 0)
			result = -1;
	}
	free(bytes);
	return result;
}

/* Undoes premultiplication: each colour is scaled back by 255 / alpha, so 100 at alpha 128 gives
   199. A fully transparent pixel gets 0 colour. Without alpha, alpha is 255 and colours pass
   through. A failed malloc raises a MuPDF error, which the caller's fz_catch handles. */
static unsigned char *rgba_of(fz_context *ctx, const fz_pixmap *rgb)
{
	unsigned char *pixels = malloc((size_t)rgb->w * rgb->h * 4);
	int x, y, k;

	if (!pixels)
		fz_throw(ctx, FZ_ERROR_MEMORY, "no room for the pixels");
	for (y = 0; y < rgb->h; y++)
		for (x = 0; x < rgb->w; x++)
		{
			const unsigned char *p = rgb->samples + (size_t)y * rgb->stride + (size_t)x * rgb->n;
			unsigned char *out = pixels + ((size_t)y * rgb->w + x) * 4;
			out[3] = rgb->alpha ? p[3] : 255;
			for (k = 0; k < 3; k++)
				out[k] = out[3] ? (unsigned char)(p[k] * 255 / out[3]) : 0;
		}
	return pixels;
}

unsigned char *decode_png_rgba(const unsigned char *png, size_t length, int *w, int *h)
{
	fz_context *ctx = fz_new_context(NULL, NULL, FZ_STORE_DEFAULT);
	fz_buffer *buffer = NULL;
	fz_image *image = NULL;
	fz_pixmap *pixmap = NULL, *rgb = NULL;
	unsigned char *pixels = NULL;

	if (!ctx)
		return NULL;
	fz_var(buffer);
	fz_var(image);
	fz_var(pixmap);
	fz_var(rgb);
	fz_var(pixels);
	fz_try(ctx)
	{
		buffer = fz_new_buffer_from_copied_data(ctx, png, length);
		image = fz_new_image_from_buffer(ctx, buffer);
		pixmap = fz_get_pixmap_from_image(ctx, image, NULL, NULL, NULL, NULL);
		/* Converts any decoded colorspace to RGB and keeps alpha (the last argument), so rgba_of
		   can assume three colour components. */
		rgb = fz_convert_pixmap(ctx, pixmap, fz_device_rgb(ctx), NULL, NULL, fz_default_color_params, 1);
		pixels = rgba_of(ctx, rgb);
		*w = rgb->w;
		*h = rgb->h;
	}
	fz_always(ctx)
	{
		fz_drop_pixmap(ctx, rgb);
		fz_drop_pixmap(ctx, pixmap);
		fz_drop_image(ctx, image);
		fz_drop_buffer(ctx, buffer);
	}
	/* On any failure the result is null, and *w and *h may be left unset. */
	fz_catch(ctx)
		pixels = NULL;
	fz_drop_context(ctx);
	return pixels;
}
