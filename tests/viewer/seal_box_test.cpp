// Seal boxes between window pixels and page units, with values worked out
// by hand: PDF widgets on pages rotated 0, 90, 180 and 270 degrees and on a
// page whose /MediaBox does not start at 0, 0, at 72 and 144 dpi, with and
// without pan; OFD stamps in millimetres; both edge rules; the records the
// hit tests write.
#include "viewer/include/VelinDLL.h"
#include "tests/viewer/support/fake_host.h"
#include "tests/support/fake_signer.h"
#include "tests/support/ofd_fixture.h"
#include "tests/support/png_fixture.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/viewer/support/viewer_fixtures.h"
#include "viewer/src/viewer_session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace qel::test {
namespace {

using Box = std::array<float, 4>;
using WindowBox = std::array<int, 4>;

// Flattens a rectangle into an array so that cases can be compared with EXPECT_EQ; one overload
// takes float page boxes, the other integer window boxes.
Box box_of(velinm_rect r)
{
    return {r.x0, r.y0, r.x1, r.y1};
}

WindowBox box_of(viewer_window_rect r)
{
    return {r.x0, r.y0, r.x1, r.y1};
}

sign_info record(const std::string &name, int page, Box rect)
{
    sign_info info{};
    // snprintf cuts a name that is too long to fit in the fixed name field and always ends it with
    // a terminator.
    std::snprintf(info.name, sizeof info.name, "%s", name.c_str());
    info.page = page;
    info.rect = {rect[0], rect[1], rect[2], rect[3]};
    return info;
}

// One page with the signature field "seal1" over the rectangle (default
// user space), filled red in the page's contents so that where the page
// image shows it can be checked.
std::string widget_pdf(Box media, int rotate, Box rect, Form form = Form::Fields)
{
    char r[128], fill[128];
    // For kWidget the /Rect reads "[100 700 200 742]" and the fill is "1 0 0 rg 100 700 100 42 re
    // f", so the painted red covers the same box as the field.
    std::snprintf(r, sizeof r, "[%g %g %g %g]", rect[0], rect[1], rect[2], rect[3]);
    std::snprintf(fill, sizeof fill, "1 0 0 rg %g %g %g %g re f", rect[0], rect[1], rect[2] - rect[0],
                  rect[3] - rect[1]);
    // The page has no text lines. Its one annotation is the signature widget, and its contents are
    // the red fill.
    HandPage page{media,
                  rotate,
                  {},
                  {"<< /Type /Annot /Subtype /Widget /FT /Sig /T (seal1) /F 4 /Rect " + std::string(r) + " >>"},
                  fill};
    return hand_pages_pdf({page}, form);
}

struct SealBoxes : ::testing::Test {
    TempDir dir;
    RecordingHost host;
    Session session;

    viewer_state &app() { return session.get()->state; }

    void open_file(const std::string &path, float resolution, int pan_x = 0, int pan_y = 0)
    {
        // Packs 600 into the upper 16 bits and 800 into the lower ones, giving the same 800 x 600
        // window that the canvases use.
        VelinDllHandleSize(session, 0, 600u << 16 | 800u);
        VelinDllOpen(session, host.view(), path.c_str());
        ASSERT_GT(VelinDllPageCount(session), 0);
        VelinDllHandleZoomTo(session, resolution);
        // Pan is written straight into the state after the zoom, so the conversions use exactly
        // the case's offsets.
        app().pan_x = pan_x;
        app().pan_y = pan_y;
    }

    void open_pdf(const std::string &pdf, float resolution, int pan_x = 0, int pan_y = 0)
    {
        write_file(dir.file("doc.pdf"), pdf);
        open_file(dir.file("doc.pdf"), resolution, pan_x, pan_y);
    }

    // Blue, green, red of the page image at window point x, y.
    std::array<unsigned char, 3> image_pixel(int x, int y)
    {
        const fz_pixmap *image = app().image;
        // Subtracting the pan turns a window point into a pixel of the page image. Rows are stride
        // bytes apart, and each pixel has n components.
        const unsigned char *p = image->samples + (y - app().pan_y) * image->stride + (x - app().pan_x) * image->n;
        return {p[0], p[1], p[2]};
    }
};

const Box kA4 = {0, 0, 595, 842};
const Box kWidget = {100, 700, 200, 742};
// Byte order is blue, green, red, so red is {0, 0, 255}.
const std::array<unsigned char, 3> kRed = {0, 0, 255}, kWhite = {255, 255, 255};

TEST_F(SealBoxes, PdfRecordsToTheWindowAndBack)
{
    struct Case {
        const char *name;
        Box media;
        int rotate;
        Box rect; // the widget's /Rect
        float resolution;
        int pan_x, pan_y;
        WindowBox window;
    } cases[] = {
        {"upright at 72 dpi", kA4, 0, kWidget, 72, 0, 0, {100, 100, 200, 142}},
        {"upright at 144 dpi", kA4, 0, kWidget, 144, 0, 0, {200, 200, 400, 284}},
        {"upright at 144 dpi with pan", kA4, 0, kWidget, 144, 10, 20, {210, 220, 410, 304}},
        // /Rotate 90: user space (x, y) shows at (y, x)
        {"rotated 90", kA4, 90, kWidget, 72, 0, 0, {700, 100, 742, 200}},
        {"rotated 90 at 144 dpi", kA4, 90, kWidget, 144, 0, 0, {1400, 200, 1484, 400}},
        // /Rotate 180: (595 - x, y)
        {"rotated 180", kA4, 180, kWidget, 72, 0, 0, {395, 700, 495, 742}},
        // /Rotate 270: (842 - y, 595 - x)
        {"rotated 270", kA4, 270, kWidget, 72, 0, 0, {100, 395, 142, 495}},
        {"rotated -90 is 270", kA4, -90, kWidget, 72, 0, 0, {100, 395, 142, 495}},
        // /MediaBox 100 200 695 1042: (x - 100, 1042 - y)
        {"media box off the origin", {100, 200, 695, 1042}, 0, {200, 900, 300, 942}, 72, 0, 0, {100, 100, 200, 142}},
        {"media box off the origin, rotated 90",
         {100, 200, 695, 1042},
         90,
         {200, 900, 300, 942},
         72,
         0,
         0,
         {700, 100, 742, 200}},
    };
    for (const Case &c : cases) {
        open_pdf(widget_pdf(c.media, c.rotate, c.rect), c.resolution, c.pan_x, c.pan_y);
        const sign_info info = record("seal1", 0, c.rect);
        const WindowBox window = box_of(VelinDllGetSignRect(session, info));
        EXPECT_EQ(window, c.window) << c.name;

        // The page image shows the field's red exactly there.
        const int cx = (window[0] + window[2]) / 2, cy = (window[1] + window[3]) / 2;
        EXPECT_EQ(image_pixel(cx, cy), kRed) << c.name;
        EXPECT_EQ(image_pixel(window[0] - 2, cy), kWhite) << c.name;
        EXPECT_EQ(image_pixel(window[2] + 2, cy), kWhite) << c.name;

        // Its centre finds the field, with the record's three fields.
        sign_info hits[2];
        // Filling with 0x5A shows which bytes the hit test writes: any field left untouched still
        // reads 0x5A5A5A5A.
        std::memset(hits, 0x5A, sizeof hits);
        // With a null buffer the call only counts the hits; the same count comes back when the
        // records are written.
        ASSERT_EQ(VelinDllSignHitTest(session, cx, cy, nullptr), 1) << c.name;
        ASSERT_EQ(VelinDllSignHitTest(session, cx, cy, hits), 1) << c.name;
        EXPECT_STREQ(hits[0].name, "seal1");
        EXPECT_EQ(hits[0].page, 0);
        EXPECT_EQ(box_of(hits[0].rect), c.rect) << c.name;
        EXPECT_EQ(hits[0].verify.changed, 0x5A5A5A5A) << "other fields stay as they were";
        EXPECT_EQ(hits[1].page, 0x5A5A5A5A) << "nothing beyond the hits";
        // Three pixels left of the box's left edge is already outside the field.
        EXPECT_EQ(VelinDllSignHitTest(session, window[0] - 3, cy, nullptr), 0) << c.name;

        // A rectangle from 10 pixels above and left of the box down to its centre overlaps the
        // field.
        EXPECT_EQ(VelinDllSignIntersect(session, window[0] - 10, window[1] - 10, cx, cy, nullptr), 1) << c.name;
    }
}

TEST_F(SealBoxes, PdfFieldsIncludeTheirEdgesAndIntersectionsNeedArea)
{
    open_pdf(widget_pdf(kA4, 0, kWidget), 72);
    struct Case {
        int x, y, hits;
    } points[] = {
        {100, 120, 1}, {200, 120, 1}, {201, 120, 0}, {99, 120, 0},
        {150, 100, 1}, {150, 142, 1}, {150, 143, 0}, {150, 99, 0},
    };
    for (const Case &p : points)
        EXPECT_EQ(VelinDllSignHitTest(session, p.x, p.y, nullptr), p.hits) << p.x << "," << p.y;

    // Rectangles that share only an edge with the field, with no area in common, do not count as
    // intersecting.
    EXPECT_EQ(VelinDllSignIntersect(session, 200, 100, 260, 142, nullptr), 0) << "touching the right edge only";
    EXPECT_EQ(VelinDllSignIntersect(session, 199, 100, 260, 142, nullptr), 1);
    EXPECT_EQ(VelinDllSignIntersect(session, 120, 142, 130, 160, nullptr), 0) << "touching the bottom edge only";
    EXPECT_EQ(VelinDllSignIntersect(session, 0, 0, 800, 600, nullptr), 1);
}

TEST_F(SealBoxes, APdfWithoutFormOrFieldsHasNoHits)
{
    // A PDF with no form gives -2 and one with an empty form gives -3, both from the hit test and
    // from the intersect.
    for (auto [form, result] : {std::pair{Form::None, -2}, std::pair{Form::Empty, -3}}) {
        open_pdf(widget_pdf(kA4, 0, kWidget, form), 72);
        EXPECT_EQ(VelinDllSignHitTest(session, 150, 120, nullptr), result);
        EXPECT_EQ(VelinDllSignIntersect(session, 0, 0, 800, 600, nullptr), result);
        EXPECT_EQ(box_of(VelinDllGetSignRect(session, record("seal1", 0, kWidget))), (WindowBox{100, 100, 200, 142}))
            << "the geometry does not need the form";
    }
}

TEST_F(SealBoxes, PdfRectanglesOfAnyPageArgument)
{
    open_pdf(widget_pdf(kA4, 0, kWidget), 144, 10, 20);
    // The page argument is ignored, even 2 or -5 on a one-page document. The y values may come in
    // either order.
    for (int page : {1, 2, 0, -5}) {
        // With 144 dpi given explicitly the box is doubled: 100..200 becomes 200..400, and
        // 742..700 becomes 200..284 after the flip.
        EXPECT_EQ(box_of(VelinDllGetRectXM(session, page, 100, 742, 200, 700, 144, 0)), (Box{200, 200, 400, 284}))
            << page;
        // Last argument 1 adds the view's pan (10, 20) to the box at 72 dpi: 100 + 10 = 110 and
        // 100 + 20 = 120.
        EXPECT_EQ(box_of(VelinDllGetRectXM(session, page, 100, 742, 200, 700, 72, 1)), (Box{110, 120, 210, 162}))
            << page;
    }
}

TEST_F(SealBoxes, PdfSealBoxesAtAWindowPoint)
{
    const std::string seal = dir.file("seal.png");
    const std::string seal_150 = dir.file("seal150.png");
    // A uniform grey picture of 300 x 200 pixels with 3 channels; the two files differ only in the
    // resolution written into them.
    std::vector<unsigned char> pixels(300 * 200 * 3, 128);
    ASSERT_EQ(write_pixels_png(seal.c_str(), 300, 200, 3, pixels.data(), 0), 0);
    ASSERT_EQ(write_pixels_png(seal_150.c_str(), 300, 200, 3, pixels.data(), 150), 0);

    struct Case {
        const char *name;
        float resolution;
        int pan_x, pan_y;
        int icon_w, icon_h;  // 0: none
        const char *picture; // GenSignBoxFrom with it, else GenSignBox
        int picture_resolution;
        Box box; // page space
    } cases[] = {
        {"default 100 pixels", 72, 0, 0, 0, 0, nullptr, 0, {250, 250, 350, 350}},
        {"at 144 dpi", 144, 0, 0, 0, 0, nullptr, 0, {125, 125, 175, 175}},
        {"with pan", 72, 10, 20, 0, 0, nullptr, 0, {240, 230, 340, 330}},
        {"sized by the icon", 72, 0, 0, 40, 60, nullptr, 0, {280, 270, 320, 330}},
        // 300 x 200 pixels at 600 dpi shown at 72 dpi: 36 x 24
        {"a picture without a resolution", 72, 0, 0, 0, 0, "seal.png", 0, {282, 288, 318, 312}},
        {"a picture at the resolution asked", 72, 0, 0, 0, 0, "seal.png", 300, {264, 276, 336, 324}},
        {"a picture at its own resolution", 72, 0, 0, 0, 0, "seal150.png", 0, {228, 252, 372, 348}},
        {"a picture that cannot be read", 72, 0, 0, 0, 0, "missing.png", 0, {250, 250, 350, 350}},
    };
    for (const Case &c : cases) {
        // Every case starts from a new session, so an icon created in one case cannot size the box
        // in the next.
        Session fresh;
        write_file(dir.file("a4.pdf"), widget_pdf(kA4, 0, kWidget));
        VelinDllOpen(fresh, host.view(), dir.file("a4.pdf").c_str());
        VelinDllHandleZoomTo(fresh, c.resolution);
        fresh.get()->state.pan_x = c.pan_x;
        fresh.get()->state.pan_y = c.pan_y;
        if (c.icon_w)
            std::free(VelinDllCreateIcon(fresh, seal.c_str(), c.icon_w, c.icon_h, 0, 0));
        const velinm_rect box =
            c.picture ? VelinDllGenSignBoxFrom(fresh, 300, 300, dir.file(c.picture).c_str(), c.picture_resolution)
                      : VelinDllGenSignBox(fresh, 300, 300);
        EXPECT_EQ(box_of(box), c.box) << c.name;
    }
}

// An A4 OFD of two pages with a signature made on page index `page` over
// the rectangle (millimetres).
struct OfdSealBoxes : SealBoxes {
    FakeSigner signer;

    void sign(int page, Box rect, const char *name)
    {
        const std::string seal = dir.file("seal.png");
        write_png(seal, 40, 40, {200, 0, 0});
        signer_params params = signer.params();
        // Signs with the fake signer's parameters on the given page and rectangle, in millimetres,
        // using a 40 x 40 red seal image.
        ASSERT_EQ(VelinDllSignDo(session, "SM2SM3-QEL", &params, "", page, rect[0], rect[1], rect[2], rect[3], name,
                                 seal.c_str()),
                  0);
    }

    void open_ofd(float resolution)
    {
        OfdFixture::a4(2).write(dir.file("doc.ofd"));
        open_file(dir.file("doc.ofd"), resolution);
    }
};

TEST_F(OfdSealBoxes, StampsExcludeTheirRightAndBottomEdges)
{
    // At 254 dpi a millimetre is ten pixels: the stamp is 200..600 x 300..500.
    open_ofd(254);
    sign(0, {20, 30, 60, 50}, "first");
    // The pan is zeroed after signing so that window pixels line up with page pixels in the worked
    // values.
    app().pan_x = app().pan_y = 0;
    struct Case {
        int x, y, hits;
    } points[] = {
        {200, 400, 1}, {599, 400, 1}, {600, 400, 0}, {199, 400, 0},
        {400, 300, 1}, {400, 499, 1}, {400, 500, 0}, {400, 299, 0},
    };
    for (const Case &p : points)
        EXPECT_EQ(VelinDllSignHitTest(session, p.x, p.y, nullptr), p.hits) << p.x << "," << p.y;

    sign_info hit{};
    hit.verify.changed = 7;
    ASSERT_EQ(VelinDllSignHitTest(session, 400, 400, &hit), 1);
    // The record's name is the signature's ID, not the name passed to the signing call.
    EXPECT_STREQ(hit.name, "1") << "named by the signature's ID";
    EXPECT_EQ(hit.page, 0);
    EXPECT_EQ(box_of(hit.rect), (Box{20, 30, 60, 50}));
    // The hit test leaves verify.changed as the caller set it.
    EXPECT_EQ(hit.verify.changed, 7);

    EXPECT_EQ(VelinDllSignIntersect(session, 600, 300, 700, 500, nullptr), 0) << "touching the right edge only";
    EXPECT_EQ(VelinDllSignIntersect(session, 590, 300, 700, 500, nullptr), 1);
    app().pan_x = 100;
    // With the pan at 100 the stamp spans 300..700, so x = 650 hits.
    EXPECT_EQ(VelinDllSignHitTest(session, 650, 400, nullptr), 1) << "the pan moves the stamp";
}

TEST_F(OfdSealBoxes, AStampOnAnotherPageIsNotFound)
{
    open_ofd(254);
    sign(1, {20, 30, 60, 50}, "second page");
    app().pan_x = app().pan_y = 0;
    // The stamp is on page index 1, so while page 0 is shown nothing is found at its place.
    EXPECT_EQ(VelinDllSignHitTest(session, 400, 400, nullptr), 0);
    VelinDllToPage(session, 1);
    app().pan_x = app().pan_y = 0;
    sign_info hit{};
    ASSERT_EQ(VelinDllSignHitTest(session, 400, 400, &hit), 1);
    EXPECT_EQ(hit.page, 1);
}

TEST_F(OfdSealBoxes, MillimetresToTheWindowAndBack)
{
    // At 72 dpi the A4 box's pixels are points: a millimetre is 2.8346457.
    open_ofd(72);
    const sign_info info = record("1", 0, {20, 30, 60, 50});
    // At 2.8346457 pixels per millimetre, 20, 30, 60 and 50 mm come to 56.69, 85.04, 170.08 and
    // 141.73. These are truncated to 56, 85, 170 and 141; the pan then adds 10 and 20.
    EXPECT_EQ(box_of(VelinDllGetSignRect(session, info)), (WindowBox{56, 85, 170, 141}));
    app().pan_x = 10;
    app().pan_y = 20;
    EXPECT_EQ(box_of(VelinDllGetSignRect(session, info)), (WindowBox{66, 105, 180, 161}));

    // GetRectXM returns the same conversion unrounded, as floats.
    const Box xm = box_of(VelinDllGetRectXM(session, 1, 20, 30, 60, 50, 72, 0));
    const Box expected = {56.692914f, 85.03937f, 170.07874f, 141.73228f};
    for (int i = 0; i < 4; i++)
        EXPECT_NEAR(xm[i], expected[i], 1e-3) << i;

    app().pan_x = app().pan_y = 0;
    // The default 100-pixel box round window point (300, 300) is given in millimetres: 250 /
    // 2.8346457 = 88.194 and 350 / 2.8346457 = 123.472.
    const Box box = box_of(VelinDllGenSignBox(session, 300, 300));
    for (int i = 0; i < 4; i++)
        EXPECT_NEAR(box[i], i < 2 ? 88.194443f : 123.47222f, 1e-3) << i;
}

TEST(SealBoxesWithoutADocument, GiveZeroes)
{
    Session session;
    const Box zero = {0, 0, 0, 0};
    // Both a null handle and a session with no document open give zero boxes and no hits.
    for (viewer_session *handle : {static_cast<viewer_session *>(nullptr), session.get()}) {
        EXPECT_EQ(box_of(VelinDllGenSignBox(handle, 1, 2)), zero);
        EXPECT_EQ(box_of(VelinDllGenSignBoxFrom(handle, 1, 2, "x.png", 0)), zero);
        EXPECT_EQ(box_of(VelinDllGetSignRect(handle, sign_info{})), (WindowBox{0, 0, 0, 0}));
        EXPECT_EQ(box_of(VelinDllGetRectXM(handle, 1, 1, 2, 3, 4, 72, 1)), zero);
        EXPECT_EQ(VelinDllSignHitTest(handle, 1, 2, nullptr), 0);
        EXPECT_EQ(VelinDllSignIntersect(handle, 1, 2, 3, 4, nullptr), 0);
    }
}

} // namespace
} // namespace qel::test
