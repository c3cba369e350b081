/*
 * Prepares seal pictures in three ways. It reads the dots per inch a PNG declares, falling back to
 * 600. It makes one colour transparent by decoding the picture through MuPDF and re-encoding it as
 * an RGBA PNG. It draws lines of text into a PNG by building a one-page PDF with a CJK font and
 * rendering it. Functions taking a context throw and release their temporaries in fz_always.
 */
#include "seal_pictures.h"

#include "page_render.h"

#include <mupdf/pdf.h>
#include <string.h>

enum
{
	DEFAULT_PICTURE_RESOLUTION = 600
};

static unsigned long big_endian32(const unsigned char *p)
{
	return (unsigned long)p[0] << 24 | (unsigned long)p[1] << 16 | (unsigned long)p[2] << 8 | p[3];
}

int png_x_resolution(const unsigned char *bytes, size_t length)
{
	static const unsigned char signature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
	size_t at = sizeof signature;

	/* Bytes shorter than the 8-byte signature, or not starting with it, give 0. */
	if (length < at || memcmp(bytes, signature, at))
		return 0;
	/* pHYs comes before the first IDAT. */
	while (length - at >= 12)
	{
		unsigned long chunk = big_endian32(bytes + at);
		const unsigned char *type = bytes + at + 4;

		/* A length running past the buffer ends the scan, and so does reaching image data. */
		if (chunk > length - at - 12 || !memcmp(type, "IDAT", 4))
			return 0;
		if (!memcmp(type, "pHYs", 4) && chunk == 9)
		{
			unsigned long per_metre = big_endian32(bytes + at + 8);
			/* Unit 1 means metres; dots per metre become rounded dpi, so 23622 per metre gives
			   (23622*254+5000)/10000 = 600, while unit 0 (aspect ratio only) gives 0. */
			return bytes[at + 16] == 1 ? (int)((per_metre * 254 + 5000) / 10000) : 0;
		}
		at += 12 + chunk;
	}
	return 0;
}

int picture_resolution(const unsigned char *bytes, size_t length, int resolution)
{
	/* A resolution of 0 or below means the caller asked for none, so the PNG's own is tried. */
	if (resolution <= 0)
		resolution = png_x_resolution(bytes, length);
	return resolution > 0 ? resolution : DEFAULT_PICTURE_RESOLUTION;
}

static fz_pixmap *keyed_rgba(fz_context *ctx, fz_pixmap *rgb, int key)
{
	int w = fz_pixmap_width(ctx, rgb), h = fz_pixmap_height(ctx, rgb);
	fz_pixmap *out = fz_new_pixmap(ctx, fz_device_rgb(ctx), w, h, NULL, 1);
	/* The key is 0xBBGGRR, red in the low byte. */
	unsigned char r = key & 0xFF, g = (key >> 8) & 0xFF, b = (key >> 16) & 0xFF;
	int x, y;

	out->xres = rgb->xres;
	out->yres = rgb->yres;
	for (y = 0; y < h; y++)
	{
		const unsigned char *in = rgb->samples + (size_t)y * rgb->stride;
		unsigned char *to = out->samples + (size_t)y * out->stride;
		/* The input was converted without alpha, so it has 3 bytes per pixel against the output's
		   4. */
		for (x = 0; x < w; x++, in += 3, to += 4)
		{
			/* Premultiplied: a transparent pixel has no colour left. */
			int keyed = in[0] == r && in[1] == g && in[2] == b;
			/* Only an exact match on all three channels is keyed; near colours stay opaque. */
			to[0] = keyed ? 0 : in[0];
			to[1] = keyed ? 0 : in[1];
			to[2] = keyed ? 0 : in[2];
			to[3] = keyed ? 0 : 255;
		}
	}
	return out;
}

fz_buffer *key_out_colour(fz_context *ctx, fz_buffer *png, int key)
{
	fz_image *image = fz_new_image_from_buffer(ctx, png);
	fz_pixmap *pixmap = NULL, *rgb = NULL, *keyed = NULL;
	fz_buffer *result = NULL;

	fz_var(pixmap);
	fz_var(rgb);
	fz_var(keyed);
	fz_var(result);
	fz_try(ctx)
	{
		pixmap = fz_get_pixmap_from_image(ctx, image, NULL, NULL, NULL, NULL);
		/* A picture that already has alpha comes back as the same bytes with a new reference,
		   without the key applied. */
		if (fz_pixmap_alpha(ctx, pixmap))
			result = fz_keep_buffer(ctx, png);
		else
		{
			/* Converting to device RGB lets keyed_rgba assume three samples per pixel, also for
			   grey and indexed pictures. */
			rgb = fz_convert_pixmap(ctx, pixmap, fz_device_rgb(ctx), NULL, NULL, fz_default_color_params, 0);
			keyed = keyed_rgba(ctx, rgb, key);
			result = fz_new_buffer_from_pixmap_as_png(ctx, keyed, fz_default_color_params);
		}
	}
	fz_always(ctx)
	{
		/* The pointers never set stay NULL, so the same drops serve success and every failure
		   point. */
		fz_drop_pixmap(ctx, keyed);
		fz_drop_pixmap(ctx, rgb);
		fz_drop_pixmap(ctx, pixmap);
		fz_drop_image(ctx, image);
	}
	fz_catch(ctx)
		fz_rethrow(ctx);
	return result;
}

/* One line as "<XXXX...>": its UTF-16 code units in hexadecimal. */
static void append_utf16_hex(fz_context *ctx, fz_buffer *contents, const char *line, size_t length)
{
	const char *end = line + length;

	fz_append_byte(ctx, contents, '<');
	while (line < end)
	{
		int rune;
		line += fz_chartorune(&rune, line);
		/* Code points above U+FFFF become surrogate pairs: U+1F600 leaves 0xF600, giving D83D and
		   DE00. */
		if (rune >= 0x10000)
		{
			rune -= 0x10000;
			fz_append_printf(ctx, contents, "%04x%04x", 0xD800 + (rune >> 10), 0xDC00 + (rune & 0x3FF));
		}
		else if (rune)
			fz_append_printf(ctx, contents, "%04x", rune);
	}
	fz_append_byte(ctx, contents, '>');
}

static fz_buffer *text_contents(fz_context *ctx, const char *text, int size, int colour, int x, int line_height,
	int height)
{
	fz_buffer *contents = fz_new_buffer(ctx, 256);

	fz_try(ctx)
	{
		const char *line = text;
		int i;

		/* The loop stops at the end of the text or at an empty line; i counts lines from 1, so the
		   first baseline is at height - line_height. */
		for (i = 1; *line && *line != '\n'; i++)
		{
			const char *end = strchr(line, '\n');
			size_t length = end ? (size_t)(end - line) : strlen(line);

			/* Each line gets its own q/Q block with the fill colour and /Song at size points,
			   positioned from the page's bottom left. */
			fz_append_printf(ctx, contents, "q\n%g %g %g rg\nBT /Song %d Tf %d %d Td ", (colour & 0xFF) / 255.0f,
				((colour >> 8) & 0xFF) / 255.0f, ((colour >> 16) & 0xFF) / 255.0f, size, x, height - i * line_height);
			append_utf16_hex(ctx, contents, line, length);
			fz_append_string(ctx, contents, " Tj ET\nQ\n");
			/* The newline is skipped only when one ended the line. */
			line += length + (end ? 1 : 0);
		}
	}
	fz_catch(ctx)
	{
		/* The buffer is owned here until returned, so a failure part way drops it. */
		fz_drop_buffer(ctx, contents);
		fz_rethrow(ctx);
	}
	return contents;
}

fz_buffer *text_image(fz_context *ctx, const char *text, int size, int colour, int x, int line_height, int width,
	int height, int dpi)
{
	pdf_document *doc = pdf_create_document(ctx);
	fz_font *font = NULL;
	fz_buffer *contents = NULL, *png = NULL;
	pdf_obj *resources = NULL, *page = NULL;

	fz_var(font);
	fz_var(contents);
	fz_var(png);
	fz_var(resources);
	fz_var(page);
	fz_try(ctx)
	{
		int ordering = fz_lookup_cjk_ordering_by_language("zh-Hans");
		pdf_obj *fonts;

		font = fz_new_cjk_font(ctx, ordering);
		resources = pdf_new_dict(ctx, doc, 1);
		fonts = pdf_dict_put_dict(ctx, resources, PDF_NAME(Font), 1);
		/* Registered as /Song, the name text_contents selects. */
		pdf_dict_puts_drop(ctx, fonts, "Song", pdf_add_cjk_font(ctx, doc, font, ordering, 0, 1));
		contents = text_contents(ctx, text, size, colour, x, line_height, height);
		page = pdf_add_page(ctx, doc, fz_make_rect(0, 0, (float)width, (float)height), 0, resources, contents);
		/* Index -1 appends; being the only page, it is page 0 for the render. */
		pdf_insert_page(ctx, doc, -1, page);
		png = render_page_image(ctx, (fz_document *)doc, 0, PAGE_IMAGE_PNG, dpi, 0);
	}
	fz_always(ctx)
	{
		pdf_drop_obj(ctx, page);
		pdf_drop_obj(ctx, resources);
		fz_drop_buffer(ctx, contents);
		fz_drop_font(ctx, font);
		pdf_drop_document(ctx, doc);
	}
	fz_catch(ctx)
		fz_rethrow(ctx);
	return png;
}
