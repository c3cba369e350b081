#include "ofd_render.h"
#include "ofd_signatures.h"

/* The seal picture fills the stamp's Boundary; a Clip (relative to the
 * Boundary's origin) limits it. Offsets are mapped through the run's
 * transform, so a seal keeps its place on the page at every scale. */
static void draw_seal_picture(fz_context *ctx, ofd_run *run, const ofd_signature *sig, const ofd_stamp_annot *stamp)
{
	const float k = OFD_UNITS_PER_MM;
	const ofd_box *b = &stamp->boundary;
	fz_buffer *buffer = fz_new_buffer_from_copied_data(ctx, sig->seal, (size_t)sig->seal_length);
	fz_image *image = NULL;
	fz_path *clip = NULL;
	int clipped = 0;

	fz_var(image);
	fz_var(clip);
	fz_var(clipped);
	fz_try(ctx)
	{
		image = fz_new_image_from_buffer(ctx, buffer);
		if (stamp->has_clip)
		{
			const ofd_box *c = &stamp->clip;
			clip = fz_new_path(ctx);
			fz_rectto(ctx, clip, (float)(b->x + c->x) * k, (float)(b->y + c->y) * k, (float)(b->x + c->x + c->w) * k,
				(float)(b->y + c->y + c->h) * k);
			fz_clip_path(ctx, run->dev, clip, 0, run->ctm,
				fz_intersect_rect(fz_bound_path(ctx, clip, NULL, run->ctm), fz_device_current_scissor(ctx, run->dev)));
			clipped = 1;
		}
		fz_fill_image(ctx, run->dev, image,
			fz_concat(fz_make_matrix((float)b->w * k, 0, 0, (float)b->h * k, (float)b->x * k, (float)b->y * k),
				run->ctm),
			1, fz_default_color_params);
	}
	fz_always(ctx)
	{
		if (clipped)
			fz_pop_clip(ctx, run->dev);
		fz_drop_path(ctx, clip);
		fz_drop_image(ctx, image);
		fz_drop_buffer(ctx, buffer);
	}
	fz_catch(ctx)
		fz_rethrow(ctx);
}

/* A seal given as an OFD package: its first page, at its own size, with its
 * origin on the Boundary's origin. */
static void draw_seal_document(fz_context *ctx, ofd_run *run, const ofd_signature *sig, const ofd_stamp_annot *stamp)
{
	const float points_per_mm = 72 / 25.4f;
	fz_buffer *buffer = NULL;
	fz_stream *stream = NULL;
	ofd_document *seal = NULL;
	fz_page *page = NULL;

	if (run->seal_depth >= OFD_MAX_SEAL_DEPTH)
	{
		fz_warn(ctx, "seal documents nested too deeply");
		return;
	}
	fz_var(buffer);
	fz_var(stream);
	fz_var(seal);
	fz_var(page);
	fz_try(ctx)
	{
		buffer = fz_new_buffer_from_copied_data(ctx, sig->seal, (size_t)sig->seal_length);
		stream = fz_open_buffer(ctx, buffer);
		seal = ofd_open_document_with_stream(ctx, stream);
		page = fz_load_page(ctx, &seal->super, 0);
		ofd_run_page_nested(ctx, (ofd_page *)page, run->dev,
			fz_pre_translate(run->transform, (float)stamp->boundary.x * points_per_mm,
				(float)stamp->boundary.y * points_per_mm),
			run->cookie, run->seal_depth + 1);
	}
	fz_always(ctx)
	{
		fz_drop_page(ctx, page);
		fz_drop_document(ctx, seal ? &seal->super : NULL);
		fz_drop_stream(ctx, stream);
		fz_drop_buffer(ctx, buffer);
	}
	fz_catch(ctx)
		fz_rethrow(ctx);
}

/* A seal that cannot be drawn is left out; the other seals are drawn. */
static void draw_seal(fz_context *ctx, ofd_run *run, const ofd_signature *sig, const ofd_stamp_annot *stamp)
{
	fz_try(ctx)
	{
		if (sig->seal_type == 1)
			draw_seal_picture(ctx, run, sig, stamp);
		else if (sig->seal_type == 0)
			draw_seal_document(ctx, run, sig, stamp);
	}
	fz_catch(ctx)
	{
		fz_rethrow_if(ctx, FZ_ERROR_ABORT);
		fz_warn(ctx, "cannot draw the seal of signature %s: %s", sig->id_text ? sig->id_text : "",
			fz_caught_message(ctx));
	}
}

void ofd_draw_seals(fz_context *ctx, ofd_run *run)
{
	const ofd_page_entry *entry = run->page->entry;
	const ofd_signature *sig;
	const ofd_stamp_annot *stamp;

	for (sig = entry->body->signatures; sig; sig = sig->next)
		if (!sig->deleted && sig->seal && sig->seal_length > 0)
			for (stamp = sig->stamps; stamp; stamp = stamp->next)
				if (stamp->page_ref == entry->id)
					draw_seal(ctx, run, sig, stamp);
}
