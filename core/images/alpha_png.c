/* The transparent seal picture file (alpha_png.h). */
#include "alpha_png.h"
#include "page_render.h"
#include "seal_pictures.h"
#include "core/document/core_context.h"

int core_alpha_png(const unsigned char *png, int length, int colour_key, const char *path)
{
	fz_context *ctx;
	fz_buffer *in = NULL, *keyed = NULL;
	int result = -1;

	/* The context is created here and dropped before returning, so the call needs no open document
	   and shares no state with one. */
	if (!png || length <= 0 || !path || !(ctx = core_new_context()))
		return -1;
	fz_var(in);
	fz_var(keyed);
	fz_var(result);
	fz_try(ctx)
	{
		in = fz_new_buffer_from_copied_data(ctx, png, (size_t)length);
		keyed = key_out_colour(ctx, in, colour_key);
		save_buffer_replacing(ctx, keyed, path);
		result = 0;
	}
	fz_always(ctx)
	{
		fz_drop_buffer(ctx, keyed);
		fz_drop_buffer(ctx, in);
	}
	/* Any throw, from decoding, keying or writing, becomes -1, after fz_always has dropped both
	   buffers. */
	fz_catch(ctx)
		result = -1;
	core_drop_context(ctx);
	return result;
}
