/*
 * Builds a signature widget's normal appearance as a form XObject sized to the widget's /Rect,
 * with a matrix taken from its page's /Rotate. With a name it adds a ZapfDingbats font resource
 * and, when a seal is given, a Do of that image scaled to fill the box. An image with alpha is
 * split into an opaque colour image and a grey soft mask at 90% of its alpha, both added to the
 * document. Every object made here is dropped at the end, because the /AP and resource
 * dictionaries hold their own references.
 */
#include "signature_appearance.h"

#include <string.h>

enum
{
	/* A fully opaque pixel becomes 229 in the mask (255 * 90 / 100, rounded down). */
	MASK_ALPHA_PERCENT = 90
};

/* A name as it is written in a content stream: delimiters, blanks, "#" and
 * bytes outside printable ASCII as #xx, so it reads back as the same name. */
static void append_name(fz_context *ctx, fz_buffer *buffer, const char *name)
{
	const unsigned char *c;

	fz_append_byte(ctx, buffer, '/');
	for (c = (const unsigned char *)name; *c; c++)
	{
		/* Bytes at or below space, DEL and above, and the delimiters are escaped. Example: a name
		   "a b" is written /a#20b. */
		if (*c <= ' ' || *c >= 127 || strchr("#()<>[]{}/%", *c))
		{
			fz_append_byte(ctx, buffer, '#');
			fz_append_byte(ctx, buffer, "0123456789ABCDEF"[*c >> 4]);
			fz_append_byte(ctx, buffer, "0123456789ABCDEF"[*c & 15]);
		}
		else
			fz_append_byte(ctx, buffer, *c);
	}
}

static pdf_obj *new_name_with_suffix(fz_context *ctx, const char *name, const char *suffix)
{
	char *text = fz_asprintf(ctx, "%s%s", name, suffix);
	pdf_obj *result = NULL;

	fz_var(result);
	/* The formatted text is freed whether or not the name is made; the name object is the caller's
	   to drop. */
	fz_try(ctx)
		result = pdf_new_name(ctx, text);
	fz_always(ctx)
		fz_free(ctx, text);
	fz_catch(ctx)
		fz_rethrow(ctx);
	return result;
}

/* The seal picture without its alpha channel, and that alpha scaled by 0.9
 * as a grey soft mask; both made in memory. */
static void split_alpha(fz_context *ctx, fz_pixmap *pixmap, fz_pixmap **colour, fz_pixmap **mask)
{
	int w = fz_pixmap_width(ctx, pixmap), h = fz_pixmap_height(ctx, pixmap);
	int n = fz_pixmap_components(ctx, pixmap);
	int stride = fz_pixmap_stride(ctx, pixmap);
	unsigned char *samples = fz_pixmap_samples(ctx, pixmap);
	unsigned char *out, *alpha;
	int x, y, k;

	*colour = fz_new_pixmap(ctx, fz_pixmap_colorspace(ctx, pixmap), w, h, NULL, 0);
	fz_try(ctx)
		*mask = fz_new_pixmap(ctx, fz_device_gray(ctx), w, h, NULL, 0);
	fz_catch(ctx)
	{
		fz_drop_pixmap(ctx, *colour);
		fz_rethrow(ctx);
	}
	out = fz_pixmap_samples(ctx, *colour);
	alpha = fz_pixmap_samples(ctx, *mask);
	for (y = 0; y < h; y++)
	{
		/* The source is read row by row through its stride, while the new pixmaps are written
		   packed; each source pixel's last component is its alpha. */
		const unsigned char *in = samples + (size_t)y * stride;
		for (x = 0; x < w; x++, in += n)
		{
			/* Colour is un-premultiplied with rounding, and a fully transparent pixel becomes
			   white. Example: component 64 at alpha 128 gives (16320 + 64) / 128 = 128, and alpha
			   200 gives mask 180. */
			int a = in[n - 1];
			/* MuPDF's pixmaps are premultiplied. */
			for (k = 0; k < n - 1; k++)
				*out++ = a ? (unsigned char)((in[k] * 255 + a / 2) / a) : 255;
			*alpha++ = (unsigned char)(a * MASK_ALPHA_PERCENT / 100);
		}
	}
}

static void add_seal_image_xobject(fz_context *ctx, pdf_document *doc, pdf_obj *resources, const char *name,
	fz_image *image)
{
	pdf_obj *xobjects = pdf_dict_get(ctx, resources, PDF_NAME(XObject));
	fz_pixmap *pixmap = NULL, *colour = NULL, *mask = NULL;
	fz_image *colour_image = NULL, *mask_image = NULL;
	pdf_obj *picture = NULL, *soft_mask = NULL, *key = NULL;

	if (!xobjects)
		xobjects = pdf_dict_put_dict(ctx, resources, PDF_NAME(XObject), 10);

	fz_var(pixmap);
	fz_var(colour);
	fz_var(mask);
	fz_var(colour_image);
	fz_var(mask_image);
	fz_var(picture);
	fz_var(soft_mask);
	fz_var(key);
	fz_try(ctx)
	{
		pixmap = fz_get_pixmap_from_image(ctx, image, NULL, NULL, NULL, NULL);
		if (fz_pixmap_alpha(ctx, pixmap))
		{
			split_alpha(ctx, pixmap, &colour, &mask);
			colour_image = fz_new_image_from_pixmap(ctx, colour, NULL);
			mask_image = fz_new_image_from_pixmap(ctx, mask, NULL);
			picture = pdf_add_image(ctx, doc, colour_image);
			soft_mask = pdf_add_image(ctx, doc, mask_image);
			/* The picture reaches its mask through /SMask, and the mask is also listed under the
			   name with _mask appended. */
			pdf_dict_put(ctx, picture, PDF_NAME(SMask), soft_mask);
			key = new_name_with_suffix(ctx, name, "_mask");
			pdf_dict_put(ctx, xobjects, key, soft_mask);
			pdf_drop_obj(ctx, key);
			/* Cleared so that the always block does not drop the first key a second time. */
			key = NULL;
		}
		else
			picture = pdf_add_image(ctx, doc, image);
		key = pdf_new_name(ctx, name);
		pdf_dict_put(ctx, xobjects, key, picture);
	}
	fz_always(ctx)
	{
		pdf_drop_obj(ctx, key);
		pdf_drop_obj(ctx, soft_mask);
		pdf_drop_obj(ctx, picture);
		fz_drop_image(ctx, mask_image);
		fz_drop_image(ctx, colour_image);
		fz_drop_pixmap(ctx, mask);
		fz_drop_pixmap(ctx, colour);
		fz_drop_pixmap(ctx, pixmap);
	}
	fz_catch(ctx)
		fz_rethrow(ctx);
}

static fz_matrix rotation_matrix(int rotate)
{
	/* Normalised into 0 to 359, so -90 acts as 270; an angle that is not a multiple of 90 gives no
	   rotation. */
	switch (((rotate % 360) + 360) % 360)
	{
	case 90: return fz_make_matrix(0, 1, -1, 0, 0, 0);
	case 180: return fz_make_matrix(-1, 0, 0, -1, 0, 0);
	case 270: return fz_make_matrix(0, -1, 1, 0, 0, 0);
	default: return fz_identity;
	}
}

void signature_appearance(fz_context *ctx, pdf_document *doc, pdf_obj *widget, const char *name, fz_image *seal)
{
	fz_rect rect = pdf_dict_get_rect(ctx, widget, PDF_NAME(Rect));
	int rotate = pdf_dict_get_int(ctx, pdf_dict_get(ctx, widget, PDF_NAME(P)), PDF_NAME(Rotate));
	pdf_obj *resources = NULL, *appearance = NULL, *ap;
	fz_font *zapf = NULL;
	fz_buffer *contents = NULL;
	fz_rect bbox;

	fz_var(resources);
	fz_var(appearance);
	fz_var(zapf);
	fz_var(contents);
	fz_try(ctx)
	{
		resources = pdf_new_dict(ctx, doc, 2);
		contents = fz_new_buffer(ctx, 128);
		/* The font resource is added whenever a name is given, whether a seal is drawn or not. */
		if (name)
		{
			pdf_obj *fonts = pdf_dict_put_dict(ctx, resources, PDF_NAME(Font), 1);
			zapf = fz_new_base14_font(ctx, "ZapfDingbats");
			pdf_dict_put_drop(ctx, fonts, PDF_NAME(ZaDb),
				pdf_add_simple_font(ctx, doc, zapf, PDF_SIMPLE_ENCODING_LATIN));
			bbox = fz_make_rect(0, 0, rect.x1 - rect.x0, rect.y1 - rect.y0);
			if (seal)
			{
				add_seal_image_xobject(ctx, doc, resources, name, seal);
				/* Scales the image's unit square to the box. Example: /Rect [100 100 300 150]
				   gives a 200 by 50 box and 200 0 0 50 0 0 cm. */
				fz_append_printf(ctx, contents, "\nq\n%g 0 0 %g 0 0 cm\n", bbox.x1, bbox.y1);
				append_name(ctx, contents, name);
				fz_append_string(ctx, contents, " Do\nQ\n");
			}
		}
		else
			bbox = fz_make_rect(0, 0, 100, 100);
		fz_append_string(ctx, contents, "% DSBlank\n");
		appearance = pdf_new_xobject(ctx, doc, bbox, rotation_matrix(rotate), resources, contents);
		/* A non-dictionary /AP is replaced; an existing /N is overwritten while the other
		   appearances stay. */
		ap = pdf_dict_get(ctx, widget, PDF_NAME(AP));
		if (!pdf_is_dict(ctx, ap))
			ap = pdf_dict_put_dict(ctx, widget, PDF_NAME(AP), 1);
		pdf_dict_put(ctx, ap, PDF_NAME(N), appearance);
	}
	fz_always(ctx)
	{
		/* The dictionaries that received these objects hold their own references, so these are
		   dropped on success and failure alike. */
		pdf_drop_obj(ctx, appearance);
		fz_drop_buffer(ctx, contents);
		fz_drop_font(ctx, zapf);
		pdf_drop_obj(ctx, resources);
	}
	fz_catch(ctx)
		fz_rethrow(ctx);
}
