/* The boundary with ANSI texts (core_ansi.h). */
#include "core_ansi.h"
#include "core/images/alpha_png.h"
#include "core/images/page_render.h"
#include "core/images/seal_pictures.h"
#include "platform/textconv/textconv.h"

#include <stdlib.h>
#include <string.h>

/* A null argument becomes the empty text, so only a failed conversion gives null. Callers free the
   result. */
char *utf8_argument(const char *ansi)
{
	return ansi_to_utf8(ansi ? ansi : "");
}

void ansi_record_text(char *field, size_t size)
{
	size_t length = strnlen(field, size);
	char *ansi;
	size_t i;

	/* ASCII reads the same in every ANSI charset. */
	for (i = 0; i < length && !(field[i] & 0x80); i++)
		;
	/* Pure ASCII is left as it is. So is text with no terminator inside the field (length ==
	   size), since it cannot be handed on as a string. */
	if (i == length || length == size)
		return;
	/* fz_strlcpy cuts the converted text to size-1 bytes plus the terminator. A failed conversion
	   (null) leaves the UTF-8 text in place. */
	ansi = utf8_to_ansi(field);
	if (ansi)
		fz_strlcpy(field, ansi, size);
	free(ansi);
}

int ansi_record_names(char *name, size_t stride, size_t size, int count)
{
	int i;

	/* A negative count from a failed list never enters the loop and is returned unchanged, as is a
	   null name. */
	for (i = 0; name && i < count; i++)
		ansi_record_text(name + (size_t)i * stride, size);
	return count;
}

void ansi_written_texts(verify_result *texts, const verify_result *before)
{
	/* Only fields whose bytes changed are converted. A field the core did not write still holds
	   what the caller left there, and that is not read as UTF-8. */
	if (memcmp(texts->cn, before->cn, sizeof texts->cn))
		ansi_record_text(texts->cn, sizeof texts->cn);
	if (memcmp(texts->reason, before->reason, sizeof texts->reason))
		ansi_record_text(texts->reason, sizeof texts->reason);
}

/* The request of a sign call with its texts in UTF-8 (null where they
 * cannot be converted): the signer of "SHA1" is the path of a PFX file. */
typedef struct sign_texts
{
	char *name;
	char *seal_path;
	char *pfx_path;
} sign_texts;

static void convert_sign_texts(sign_texts *texts, core_sign_request *request, const char *method, const void *signer,
	const char *password, velinm_rect rect, const char *name, const char *seal_path)
{
	/* For "SHA1" the signer is an ANSI PFX path and gets converted. For any other method the
	   signer pointer passes through untouched. If the path cannot be converted, the request's
	   signer is null. */
	int sha1 = method && !strcmp(method, "SHA1");

	texts->name = utf8_argument(name);
	texts->seal_path = utf8_argument(seal_path);
	texts->pfx_path = sha1 && signer ? ansi_to_utf8(signer) : NULL;
	*request = (core_sign_request){ method, sha1 ? texts->pfx_path : signer, password, 0, core_to_fz_rect(rect),
		texts->name, texts->seal_path, NULL, NULL };
}

static void free_sign_texts(sign_texts *texts)
{
	free(texts->name);
	free(texts->seal_path);
	free(texts->pfx_path);
}

int ansi_sign(core_document *doc, const char *method, const void *signer, const char *password, int page,
	velinm_rect rect, const char *name, const char *seal_path)
{
	core_sign_request request;
	sign_texts texts;
	int result = -2;

	if (!core_document_kind(doc))
		return -1;
	convert_sign_texts(&texts, &request, method, signer, password, rect, name, seal_path);
	/* A name or seal path that could not be converted leaves result at -2, and the core is never
	   called. */
	if (texts.name && texts.seal_path)
	{
		request.page = page;
		result = core_document_sign(doc, &request);
	}
	free_sign_texts(&texts);
	return result;
}

int ansi_sign_across(core_document *doc, const char *method, const void *signer, const char *password, int first,
	int last, velinm_rect rect, const char *name, const char *seal_path)
{
	core_sign_request request;
	sign_texts texts;
	int result;

	if (!core_document_kind(doc))
		return -1;
	/* Unconverted texts go on as null. core_document_sign_across answers a null name with
	   ACROSS_REFUSED and a null seal path with its image failure, once the plan succeeds. */
	convert_sign_texts(&texts, &request, method, signer, password, rect, name, seal_path);
	result = core_document_sign_across(doc, &request, first, last);
	free_sign_texts(&texts);
	return result;
}

int ansi_list_signatures(core_document *doc, sign_info *out)
{
	/* The stride is one whole sign_info, so each record's name field is reached. Names are
	   converted only after the core has filled them. */
	return ansi_record_names(out ? out->name : NULL, sizeof *out, sizeof out->name,
		core_document_list_signatures(doc, out));
}

int ansi_get_signature(core_document *doc, const char *name, sign_info *out)
{
	verify_result before;
	char *utf8;
	int found;

	if (!out)
		return 0;
	/* The verify part is copied before the call so that ansi_written_texts can tell which texts
	   the core wrote. */
	before = out->verify;
	utf8 = utf8_argument(name);
	found = core_document_get_signature(doc, utf8, out);
	free(utf8);
	/* Only a found signature (1) has its name and texts converted. A 0 or an error leaves out as
	   the core left it. */
	if (found == 1)
	{
		ansi_record_text(out->name, sizeof out->name);
		ansi_written_texts(&out->verify, &before);
	}
	return found;
}

int ansi_verify_signature(core_document *doc, const char *method, const signer_params *params, const char *name,
	verify_result *out)
{
	verify_result before;
	char *utf8;
	int result;

	if (!out)
		return -1;
	before = *out;
	utf8 = utf8_argument(name);
	result = core_document_verify_signature(doc, method, params, utf8, out);
	free(utf8);
	/* Converted whatever result comes back, because a failed verification may still have written
	   texts. */
	ansi_written_texts(out, &before);
	return result;
}

int ansi_clear_signature(core_document *doc, const char *name)
{
	char *utf8 = utf8_argument(name);
	int result = core_document_clear_signature(doc, utf8);

	free(utf8);
	return result;
}

int ansi_signature_data(core_document *doc, const char *name, unsigned char *buffer, int *length, verify_result *texts)
{
	verify_result before;
	char *utf8 = utf8_argument(name);
	int result;

	/* texts is optional. before is filled and used only when texts is given. */
	if (texts)
		before = *texts;
	result = core_document_signature_data(doc, utf8, buffer, length, texts);
	free(utf8);
	if (texts)
		ansi_written_texts(texts, &before);
	return result;
}

int ansi_signed_digest(core_document *doc, const char *name, const unsigned char key[SM2_PUBLIC_KEY_LENGTH], int use_z,
	unsigned char digest[32])
{
	char *utf8 = utf8_argument(name);
	int result = core_document_signed_digest(doc, utf8, key, use_z, digest);

	free(utf8);
	return result;
}

int ansi_signature_changed(core_document *doc, const char *name)
{
	char *utf8 = utf8_argument(name);
	int result = core_document_signature_changed(doc, utf8);

	free(utf8);
	return result;
}

int ansi_add_image_file(core_document *doc, int page, int x, int y, int resolution, const char *name, const char *path)
{
	char *utf8_name = utf8_argument(name);
	/* Unlike the name, a null path stays null instead of becoming the empty text. */
	char *utf8_path = path ? ansi_to_utf8(path) : NULL;
	int result = core_document_add_image_file(doc, page, x, y, resolution, utf8_name, utf8_path);

	free(utf8_path);
	free(utf8_name);
	return result;
}

int ansi_delete_image(core_document *doc, int page, const char *name)
{
	char *utf8 = utf8_argument(name);
	int result = core_document_delete_image(doc, page, utf8);

	free(utf8);
	return result;
}

int ansi_list_images(core_document *doc, image_info *out)
{
	return ansi_record_names(out ? out->name : NULL, sizeof *out, sizeof out->name,
		core_document_list_images(doc, out));
}

int ansi_alpha_png(const unsigned char *png, int length, int colour_key, const char *path)
{
	char *utf8 = path ? ansi_to_utf8(path) : NULL;
	/* A null path and a failed conversion both give -1 before anything is written. */
	int result = utf8 ? core_alpha_png(png, length, colour_key, utf8) : -1;

	free(utf8);
	return result;
}

void ansi_text_image(const char *text, int size, int colour, int x, int line_height, int width, int height, int dpi,
	unsigned char **out, int *length)
{
	fz_context *ctx;
	fz_buffer *png = NULL;
	char *utf8;

	/* *out is cleared first, so every failure leaves it null. *length is written only on success. */
	if (out)
		*out = NULL;
	/* A context of its own, whose warnings core_new_context sends nowhere, so the warning below is
	   silent. */
	if (!(ctx = core_new_context()))
		return;
	utf8 = utf8_argument(text);
	fz_var(png);
	fz_try(ctx)
	{
		/* A text that cannot be converted is thrown into the catch, so it takes the same path as a
		   drawing failure. */
		if (!utf8)
			fz_throw(ctx, FZ_ERROR_GENERIC, "text not convertible");
		png = text_image(ctx, utf8, size, colour, x, line_height, width, height, dpi);
		if (out)
		{
			int bytes = 0;

			*out = malloc_copy_of_buffer(ctx, png, &bytes);
			if (length)
				*length = bytes;
		}
	}
	fz_always(ctx)
		fz_drop_buffer(ctx, png);
	fz_catch(ctx)
		fz_warn(ctx, "text image not made: %s", fz_caught_message(ctx));
	free(utf8);
	core_drop_context(ctx);
}
