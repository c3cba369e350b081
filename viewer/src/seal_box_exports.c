/* Seal boxes between window pixels and page units for the page on show:
 * GenSignBox, GenSignBoxFrom, GetSignRect, GetRectXM, SignHitTest,
 * SignIntersect. PDF goes through the page's /MediaBox, /Rotate and the
 * view transform; OFD through the page's physical box in millimetres. */
#include "viewer/include/VelinDLL.h"
#include "viewer_session.h"
#include "core/document/core_ansi.h"
#include "core/images/seal_pictures.h"
#include "platform/textconv/textconv.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

enum
{
	DEFAULT_HALF_SIZE = 50
};

#define MM_TO_POINTS 2.8346457f
#define MM_PER_INCH 25.4

static const velinm_rect zero_rect = { 0, 0, 0, 0 };

/* The bounding box of the rectangle's four corners, in whatever order the
 * rectangle gives them. */
static fz_rect map_rect(fz_rect r, fz_matrix m)
{
	fz_point p[4] = { fz_transform_point_xy(r.x0, r.y0, m), fz_transform_point_xy(r.x1, r.y0, m),
		fz_transform_point_xy(r.x0, r.y1, m), fz_transform_point_xy(r.x1, r.y1, m) };
	fz_rect box = fz_make_rect(p[0].x, p[0].y, p[0].x, p[0].y);
	int i;

	for (i = 1; i < 4; i++)
		box = fz_include_point_in_rect(box, p[i]);
	return box;
}

void viewer_pdf_page_frame(fz_context *ctx, pdf_document *pdf, int page_index, fz_rect *media, int *rotate)
{
	pdf_obj *page =
		page_index >= 0 && page_index < pdf_count_pages(ctx, pdf) ? pdf_lookup_page_obj(ctx, pdf, page_index) : NULL;
	pdf_obj *box = pdf_dict_get(ctx, page, PDF_NAME(MediaBox));

	if (!pdf_is_array(ctx, box))
		box = pdf_dict_getp(ctx, pdf_trailer(ctx, pdf), "Root/Pages/MediaBox");
	*media = pdf_is_array(ctx, box) ? pdf_to_rect(ctx, box) : fz_make_rect(0, 0, 595, 842);
	*rotate = pdf_to_int(ctx, pdf_dict_get(ctx, page, PDF_NAME(Rotate)));
}

typedef enum frame_kind
{
	FRAME_NONE,
	FRAME_PDF,
	FRAME_OFD,
	FRAME_PAGE_SPACE, /* other kinds: MuPDF's page space */
} frame_kind;

/* What the geometry of the page on show needs: the PDF page's /MediaBox
 * and /Rotate, or an OFD page's physical box. */
typedef struct page_frame
{
	frame_kind kind;
	fz_rect media;
	int rotate;
} page_frame;

/* The frame of the current page (PDF) or of page index page (OFD). */
static page_frame frame_of(viewer_session *session, int page)
{
	viewer_state *app = &session->state;
	page_frame frame = { FRAME_NONE, { 0, 0, 0, 0 }, 0 };
	const core_kind *kind = core_document_kind(&app->core);
	fz_context *ctx = session->ctx;

	if (!app->core.doc || app->page_number < 1)
		return frame;
	if (kind == &core_pdf_kind)
	{
		fz_try(ctx)
		{
			viewer_pdf_page_frame(ctx, pdf_specifics(ctx, app->core.doc), app->page_number - 1, &frame.media,
				&frame.rotate);
			frame.kind = FRAME_PDF;
		}
		fz_catch(ctx)
			viewer_warn(app, "%s", fz_caught_message(ctx));
	}
	else if (kind == &core_ofd_kind)
		frame.kind = core_document_sign_extent(&app->core, page, &frame.media) == 0 ? FRAME_OFD : FRAME_NONE;
	else if (kind == NULL)
		frame.kind = FRAME_PAGE_SPACE;
	return frame;
}

/* PDF user space of the current page to page-image pixels at resolution:
 * a point (x, y) enters as (x - M.x0, M.y1 - y); the view transform
 * follows, then the page's /Rotate and the shift that keeps the rotated
 * page at the image's origin. */
static fz_matrix pdf_display_transform(const viewer_state *app, const page_frame *frame, float resolution)
{
	float w = (frame->media.x1 - frame->media.x0) * resolution / 72;
	float h = (frame->media.y1 - frame->media.y0) * resolution / 72;
	int rotate = (frame->rotate % 360 + 360) % 360;
	fz_matrix m = fz_concat(fit_to_pixels(app->page_bounds, resolution, app->rotation), fz_rotate((float)rotate));

	switch (rotate)
	{
	case 90: m.e += h; break;
	case 180:
		m.e += w;
		m.f += h;
		break;
	case 270: m.f += w; break;
	default: break;
	}
	return fz_concat(fz_make_matrix(1, 0, 0, -1, -frame->media.x0, frame->media.y1), m);
}

/* Millimetres of an OFD page's physical box to pixels at resolution: the
 * view transform of the box taken as points, scaled from millimetres. */
static fz_matrix ofd_display_transform(const viewer_state *app, const page_frame *frame, float resolution)
{
	return fz_concat(fit_to_pixels(frame->media, resolution, app->rotation), fz_scale(MM_TO_POINTS, MM_TO_POINTS));
}

static int int_of(float value)
{
	return viewer_resolution_int(value);
}

VELINDLL_EXPORT viewer_window_rect VelinDllGetSignRect(viewer_session *session, sign_info record)
{
	viewer_window_rect out = { 0, 0, 0, 0 };
	page_frame frame;
	fz_rect box;
	float resolution;

	if (!session)
		return out;
	frame = frame_of(session, record.page);
	resolution = (float)viewer_resolution_int(session->state.resolution);
	if (frame.kind == FRAME_PDF)
		box = map_rect(core_to_fz_rect(record.rect), pdf_display_transform(&session->state, &frame, resolution));
	else if (frame.kind == FRAME_OFD)
		box = map_rect(core_to_fz_rect(record.rect), ofd_display_transform(&session->state, &frame, resolution));
	else
		return out;
	out.x0 = int_of(box.x0 + session->state.pan_x);
	out.y0 = int_of(box.y0 + session->state.pan_y);
	out.x1 = int_of(box.x1 + session->state.pan_x);
	out.y1 = int_of(box.y1 + session->state.pan_y);
	return out;
}

VELINDLL_EXPORT velinm_rect VelinDllGetRectXM(viewer_session *session, int page, float x0, float y0, float x1, float y1,
	int resolution, int add_pan)
{
	page_frame frame;
	fz_matrix m;
	fz_rect box;

	if (!session)
		return zero_rect;
	frame = frame_of(session, page - 1);
	if (frame.kind == FRAME_PDF)
		m = fz_concat(pdf_display_transform(&session->state, &frame, 72),
			fz_scale(resolution / 72.0f, resolution / 72.0f));
	else if (frame.kind == FRAME_OFD)
		m = ofd_display_transform(&session->state, &frame, (float)resolution);
	else
		return zero_rect;
	box = map_rect(fz_make_rect(x0, y0, x1, y1), m);
	if (add_pan)
		box = fz_make_rect(box.x0 + session->state.pan_x, box.y0 + session->state.pan_y, box.x1 + session->state.pan_x,
			box.y1 + session->state.pan_y);
	return core_to_velinm_rect(box);
}

/* A seal of half sizes half_w x half_h pixels centred at the window point,
 * in sign space: MuPDF's page space, OFD millimetres. */
static velinm_rect seal_box(viewer_session *session, int x, int y, int half_w, int half_h)
{
	viewer_state *app = &session->state;
	page_frame frame = frame_of(session, app->page_number - 1);
	fz_matrix to_pixels;
	fz_rect box = fz_make_rect((float)x - app->pan_x - half_w, (float)y - app->pan_y - half_h,
		(float)x - app->pan_x + half_w, (float)y - app->pan_y + half_h);

	if (frame.kind == FRAME_OFD)
		to_pixels = ofd_display_transform(app, &frame, app->resolution);
	else if (frame.kind != FRAME_NONE)
		to_pixels = fit_to_pixels(app->page_bounds, app->resolution, app->rotation);
	else
		return zero_rect;
	return core_to_velinm_rect(map_rect(box, fz_invert_matrix(to_pixels)));
}

VELINDLL_EXPORT velinm_rect VelinDllGenSignBox(viewer_session *session, int x, int y)
{
	int half_w = DEFAULT_HALF_SIZE, half_h = DEFAULT_HALF_SIZE;

	if (!session)
		return zero_rect;
	if (session->has_seal_icon)
	{
		half_w = session->seal_icon_w / 2;
		half_h = session->seal_icon_h / 2;
	}
	return seal_box(session, x, y, half_w, half_h);
}

/* Half the picture's size at the current resolution; 0 when it cannot be
 * read. */
static int picture_half_size(viewer_session *session, const char *path, int resolution, int *half_w, int *half_h)
{
	fz_context *ctx = session->ctx;
	fz_buffer *bytes = NULL;
	fz_image *image = NULL;
	int read = 0;

	fz_var(bytes);
	fz_var(image);
	fz_var(read);
	fz_try(ctx)
	{
		float factor;

		bytes = fz_read_file(ctx, path);
		image = fz_new_image_from_buffer(ctx, bytes);
		factor = (float)viewer_resolution_int(session->state.resolution) /
			picture_resolution(bytes->data, bytes->len, resolution);
		*half_w = int_of(image->w * factor) / 2;
		*half_h = int_of(image->h * factor) / 2;
		read = 1;
	}
	fz_always(ctx)
	{
		fz_drop_image(ctx, image);
		fz_drop_buffer(ctx, bytes);
	}
	fz_catch(ctx)
		viewer_warn(&session->state, "%s", fz_caught_message(ctx));
	return read;
}

VELINDLL_EXPORT velinm_rect VelinDllGenSignBoxFrom(viewer_session *session, int x, int y, const char *path,
	int resolution)
{
	int half_w = DEFAULT_HALF_SIZE, half_h = DEFAULT_HALF_SIZE;
	char *utf8;

	if (!session || !session->state.core.doc)
		return zero_rect;
	utf8 = path ? ansi_to_utf8(path) : NULL;
	if (utf8 && !picture_half_size(session, utf8, resolution, &half_w, &half_h))
		half_w = half_h = DEFAULT_HALF_SIZE;
	free(utf8);
	return seal_box(session, x, y, half_w, half_h);
}

/* Hit tests: where the window point or rectangle lies in the space of the
 * records, how a box counts, and where the records go. */
typedef struct hit_test
{
	double x0, y0, x1, y1; /* PDF user space or OFD millimetres; a point has x0 = x1, y0 = y1 */
	int is_point;
	int right_open; /* OFD: the right and bottom edges are not in the box */
	sign_info *out;
	int hits;
} hit_test;

static int box_counts(const hit_test *t, velinm_rect box)
{
	if (!t->is_point)
		return fmin(t->x1, box.x1) - fmax(t->x0, box.x0) > 0 && fmin(t->y1, box.y1) - fmax(t->y0, box.y0) > 0;
	if (t->right_open)
		return box.x0 <= t->x0 && t->x0 < box.x1 && box.y0 <= t->y0 && t->y0 < box.y1;
	return box.x0 <= t->x0 && t->x0 <= box.x1 && box.y0 <= t->y0 && t->y0 <= box.y1;
}

static void test_box(void *user, const sign_info *box)
{
	hit_test *test = user;
	sign_info *record;

	if (!box_counts(test, box->rect))
		return;
	if (test->out)
	{
		record = &test->out[test->hits];
		fz_strlcpy(record->name, box->name, sizeof record->name);
		ansi_record_text(record->name, sizeof record->name);
		record->page = box->page;
		record->rect = box->rect;
	}
	test->hits++;
}

/* The window rectangle (a point when is_point) in the records' space, and
 * the boxes of the current page that it meets. */
static int hit_test_window(viewer_session *session, fz_rect window, int is_point, sign_info *out)
{
	viewer_state *app = &session->state;
	page_frame frame = frame_of(session, app->page_number - 1);
	fz_rect image =
		fz_make_rect(window.x0 - app->pan_x, window.y0 - app->pan_y, window.x1 - app->pan_x, window.y1 - app->pan_y);
	hit_test test = { 0, 0, 0, 0, is_point, 0, out, 0 };
	int boxes;

	if (frame.kind == FRAME_PDF)
	{
		fz_rect area = map_rect(image, fz_invert_matrix(pdf_display_transform(app, &frame, app->resolution)));

		test.x0 = area.x0;
		test.y0 = area.y0;
		test.x1 = area.x1;
		test.y1 = area.y1;
	}
	else if (frame.kind == FRAME_OFD)
	{
		/* Millimetres straight from the pixels: neither the view rotation
		 * nor the box's origin enters. */
		double r = app->resolution;

		test.x0 = image.x0 * MM_PER_INCH / r;
		test.y0 = image.y0 * MM_PER_INCH / r;
		test.x1 = image.x1 * MM_PER_INCH / r;
		test.y1 = image.y1 * MM_PER_INCH / r;
		test.right_open = 1;
	}
	else
		return 0;
	boxes = core_document_signature_boxes(&app->core, app->page_number - 1, test_box, &test);
	return boxes < 0 ? boxes : test.hits;
}

VELINDLL_EXPORT int VelinDllSignHitTest(viewer_session *session, int x, int y, sign_info *out)
{
	return session ? hit_test_window(session, fz_make_rect((float)x, (float)y, (float)x, (float)y), 1, out) : 0;
}

VELINDLL_EXPORT int VelinDllSignIntersect(viewer_session *session, int x0, int y0, int x1, int y1, sign_info *out)
{
	return session ? hit_test_window(session, fz_make_rect((float)x0, (float)y0, (float)x1, (float)y1), 0, out) : 0;
}
