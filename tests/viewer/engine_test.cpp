// The engine behind the window: panning, the page image across a render,
// the clipboard text, transitions, reloads and accelerator files.
#include "viewer/include/VelinDLL.h"
#include "tests/viewer/support/accel_document.h"
#include "tests/viewer/support/fake_host.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/png_fixture.h"
#include "tests/support/temp_dir.h"
#include "viewer/src/viewer_accel.h"
#include "viewer_environment.h"
#include "tests/viewer/support/viewer_fixtures.h"
#include "viewer/src/viewer_session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::test {
namespace {

namespace fs = std::filesystem;

// Here the state is reached through Session::get().
viewer_state &state_of(Session &session)
{
    return session.get()->state;
}

// A 400 x 300 image in an 800 x 600 window is centred at ((800 - 400) / 2, (600 - 300) / 2) =
// (200, 150), whatever pan is asked. A 1600 x 1200 image is kept between 800 - 1600 = -800 and 0
// across, and between -600 and 0 down. Each axis is handled alone. The 801 x 601 window still
// gives 200, 150, so halves round down.
TEST(ViewerEngine, PanKeepsThePageInTheWindow)
{
    struct Case {
        int window_w, window_h, image_w, image_h, x, y;
        int expected_x, expected_y;
    } cases[] = {
        {800, 600, 400, 300, 0, 0, 200, 150},
        {800, 600, 1600, 1200, 100, -2000, 0, -600},
        {800, 600, 1600, 1200, -100, -100, -100, -100},
        {800, 600, 1600, 1200, -5000, 50, -800, 0},
        {800, 600, 800, 600, 10, 10, 0, 0},
        {800, 600, 400, 1200, -50, -300, 200, -300},
        {800, 600, 1600, 300, -50, -300, -50, 150},
        {801, 601, 400, 300, 0, 0, 200, 150},
    };
    RecordingHost host;
    Session session;
    // Opened with no path, so the window and image sizes are set by hand below.
    VelinDllOpen(session, host.view(), nullptr);
    viewer_state &app = state_of(session);
    for (const Case &c : cases) {
        app.window_w = c.window_w;
        app.window_h = c.window_h;
        app.image_w = c.image_w;
        app.image_h = c.image_h;
        // 12345 is a value no case expects, so each case must set both fields.
        app.pan_x = app.pan_y = 12345;
        viewer_pan_view(&app, c.x, c.y);
        EXPECT_EQ(app.pan_x, c.expected_x) << c.image_w << "x" << c.image_h << " at " << c.x << "," << c.y;
        EXPECT_EQ(app.pan_y, c.expected_y) << c.image_w << "x" << c.image_h << " at " << c.x << "," << c.y;

        // The second call passes the pan already clamped, which must not count as a change.
        const int repaints = host.invalidations;
        viewer_pan_view(&app, c.expected_x, c.expected_y);
        EXPECT_EQ(host.invalidations, repaints) << "an unchanged pan repaints nothing";
    }
}

// At 96 dpi the hit quad (30, 30) to (60, 45) in points covers pixels 40, 40 to 80, 60, at 4/3
// pixels per point. The selection, in pixels, rounds outward: 150.2 reaches pixel 150, which is
// black, while 151 stays white. Drawing the hit and the selection, and copying (copying = 1 leaves
// just_copied set), leaves app.image as it was byte for byte.
TEST(ViewerEngine, RenderingWithHitsAndASelectionLeavesThePageImageAsItWas)
{
    TempDir dir;
    const std::string path = dir.file("text.pdf");
    write_file(path, text_lines_pdf({"Hello World", "Second line"}, 300, 200));
    RecordingHost host;
    Session session;
    VelinDllHandleSize(session, 0, 600u << 16 | 800u);
    VelinDllOpen(session, host.view(), path.c_str());
    viewer_state &app = state_of(session);
    ASSERT_NE(app.image, nullptr);

    app.hit_count = 1;
    app.hits[0] = fz_quad_from_rect(fz_make_rect(30, 30, 60, 45)); // 40,40 to 80,60 in pixels
    app.copying = 1;
    app.selection = fz_make_rect(100.4f, 100.6f, 150.2f, 130);
    // h rows of stride bytes: the whole sample buffer, padding included.
    const std::vector<unsigned char> before(app.image->samples, app.image->samples + app.image->h * app.image->stride);

    Canvas canvas(800, 600);
    ASSERT_EQ(VelinDllRender(session, canvas.get(), 0), 0);
    const std::vector<unsigned char> after(app.image->samples, app.image->samples + app.image->h * app.image->stride);
    EXPECT_EQ(before, after);
    EXPECT_EQ(session.get()->just_copied, 1);

    const int x = app.pan_x, y = app.pan_y;
    EXPECT_EQ(canvas.pixel(x + 50, y + 50), (std::array<unsigned char, 4>{0, 0, 0, 255})) << "hit inverted";
    EXPECT_EQ(canvas.pixel(x + 100, y + 100), (std::array<unsigned char, 4>{0, 0, 0, 255})) << "selection rounded out";
    EXPECT_EQ(canvas.pixel(x + 150, y + 129), (std::array<unsigned char, 4>{0, 0, 0, 255}));
    EXPECT_EQ(canvas.pixel(x + 151, y + 110), (std::array<unsigned char, 4>{255, 255, 255, 255}));
}

// The viewer's page as MuPDF draws its display lists onto opaque white in
// blue, green, red and alpha (grey and alpha in grey mode), with the
// viewer's inversion or tint: how the viewer drew every page before it drew
// pages that do not blend without alpha.
struct AlphaDrawnPage {
    fz_context *ctx;
    fz_pixmap *image;

    // Draws onto a pixmap with alpha (the last argument is 1), grey for mode 'c' and BGR
    // otherwise. The page list runs before the annotation list, so annotations lie on top. Mode
    // 'I' inverts luminance and applies a gamma of 1/1.4. Mode 'C' tints. No mode leaves the
    // colours as drawn.
    AlphaDrawnPage(const viewer_state &app, char mode) : ctx(app.ctx)
    {
        const fz_matrix view = fit_to_pixels(app.page_bounds, app.resolution, app.rotation);
        image = fz_new_pixmap_with_bbox(ctx, mode == 'c' ? fz_device_gray(ctx) : fz_device_bgr(ctx),
                                        fz_round_rect(fz_transform_rect(app.page_bounds, view)), nullptr, 1);
        fz_clear_pixmap_with_value(ctx, image, 255);
        fz_device *dev = fz_new_draw_device(ctx, fz_identity, image);
        fz_run_display_list(ctx, app.page_list, dev, view, fz_infinite_rect, nullptr);
        fz_run_display_list(ctx, app.annot_list, dev, view, fz_infinite_rect, nullptr);
        fz_close_device(ctx, dev);
        fz_drop_device(ctx, dev);
        if (mode == 'I') {
            fz_invert_pixmap_luminance(ctx, image);
            fz_gamma_pixmap(ctx, image, 1 / 1.4f);
        }
        if (mode == 'C')
            fz_tint_pixmap(ctx, image, 0, 0xFFFAF0);
    }
    // The struct owns image and drops it with the context it was made in.
    ~AlphaDrawnPage() { fz_drop_pixmap(ctx, image); }
    // Blue, green, red.
    std::array<unsigned char, 3> colours(int x, int y) const
    {
        // n counts the alpha channel, so a BGR pixel takes 4 bytes and a grey one takes 2.
        const unsigned char *p = image->samples + y * image->stride + x * image->n;
        // With n of 2, the one grey value is repeated into all three places.
        return image->n == 2 ? std::array<unsigned char, 3>{p[0], p[0], p[0]}
                             : std::array<unsigned char, 3>{p[0], p[1], p[2]};
    }
};

// Drops the alpha from a canvas pixel.
std::array<unsigned char, 3> colours(const std::array<unsigned char, 4> &bgra)
{
    return {bgra[0], bgra[1], bgra[2]};
}

// The PNG's pixels whose colours differ from the expected page's.
int png_differences(const std::string &path, const AlphaDrawnPage &expected)
{
    const std::string bytes = read_file(path);
    int w = 0, h = 0;
    unsigned char *rgba = decode_png_rgba(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), &w, &h);
    // Returns -1 when decoding fails or the size differs, so a test expecting 0 fails.
    if (!rgba || w != expected.image->w || h != expected.image->h) {
        std::free(rgba);
        return -1;
    }
    int differing = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const unsigned char *p = rgba + (static_cast<size_t>(y) * w + x) * 4;
            // The PNG decodes as RGBA; reordering it to BGR lets it compare with colours().
            differing += std::array<unsigned char, 3>{p[2], p[1], p[0]} != expected.colours(x, y);
        }
    std::free(rgba);
    return differing;
}

// Each page is opened at 96 dpi in a 900 x 1200 window and checked with no mode, then in modes
// 'c', 'I' and 'C'. Each mode's key is pressed before the checks and again after them. The canvas
// must match the alpha-drawn page pixel for pixel, with the hit rectangle inverted. The PNG
// snapshot must match it without the hit, and is not compared in mode 'c'.
TEST(ViewerEngine, TheCanvasAndSnapshotsShowThePageAsDrawnWithAlphaInEveryColourMode)
{
    HandPage plain;
    plain.lines = {"Text in Courier", "and a second line"};
    plain.annots = {
        "<< /Type /Annot /Subtype /Square /Rect [250 500 450 700] /C [0 0 1] /IC [1 0 0] /BS << /W 6 >> >>"};
    plain.drawing = "0.2 0.6 0.1 rg 100 100 200 150 re f 0 0.5 1 RG 7 w 300 300 m 500 520 l S";
    HandPage blending = plain;
    blending.annots = {
        "<< /Type /Annot /Subtype /Highlight /Rect [20 790 200 830] /QuadPoints [20 830 200 830 20 790 200 790] "
        "/C [1 1 0] >>",
        "<< /Type /Annot /Subtype /Square /Rect [250 500 450 700] /C [0 0 1] /IC [1 0 0] /CA 0.5 /BS << /W 6 >> >>",
    };
    const struct {
        const char *name;
        HandPage page;
    } pages[] = {{"plain", plain}, {"blending", blending}};

    TempDir dir;
    for (const auto &page : pages) {
        const std::string path = dir.file(std::string(page.name) + ".pdf");
        write_file(path, hand_pages_pdf({page.page}));
        RecordingHost host;
        Session session;
        // Packs height 1200 into the high half and width 900 into the low half.
        VelinDllHandleSize(session, 2, 1200u << 16 | 900u);
        VelinDllOpen(session, host.view(), path.c_str());
        VelinDllHandleZoomTo(session, 96);
        viewer_state &app = state_of(session);
        ASSERT_NE(app.image, nullptr) << page.name;

        for (const char mode : {'\0', 'c', 'I', 'C'}) {
            const std::string what = std::string(page.name) + ", mode '" + (mode ? std::string(1, mode) : "") + "'";
            if (mode)
                VelinDllHandleKey(session, mode);
            const AlphaDrawnPage expected(app, mode);
            ASSERT_EQ(app.image_w, expected.image->w) << what;
            ASSERT_EQ(app.image_h, expected.image->h) << what;
            app.hit_count = 1;
            app.hits[0] = fz_quad_from_rect(fz_make_rect(90, 90, 200, 200));
            // The hit's pixel rectangle comes from the same matrix as the expected page, rounded
            // outward.
            const fz_irect hit =
                fz_round_rect(fz_transform_rect(fz_make_rect(90, 90, 200, 200),
                                                fit_to_pixels(app.page_bounds, app.resolution, app.rotation)));
            Canvas canvas(900, 1200);
            ASSERT_EQ(VelinDllRender(session, canvas.get(), 0), 0) << what;
            // Cleared before the PNG is written, because the PNG is compared without any
            // inversion.
            app.hit_count = 0;

            int differing = 0;
            for (int y = 0; y < app.image_h; y++)
                for (int x = 0; x < app.image_w; x++) {
                    std::array<unsigned char, 3> want = expected.colours(x, y);
                    // Half-open: pixels from x0 and y0 up to, but not including, x1 and y1 are
                    // inverted.
                    if (x >= hit.x0 && x < hit.x1 && y >= hit.y0 && y < hit.y1)
                        for (unsigned char &c : want)
                            c = 255 - c;
                    // The canvas holds the page at the pan offset, so expected pixel (x, y) is
                    // read at (pan_x + x, pan_y + y).
                    differing += colours(canvas.pixel(app.pan_x + x, app.pan_y + y)) != want;
                }
            EXPECT_EQ(differing, 0) << what;
            if (mode != 'c') {
                const std::string png = dir.file("page.png");
                ASSERT_EQ(VelinDllPageToPNG(session, png.c_str()), 0) << what;
                EXPECT_EQ(png_differences(png, expected), 0) << what << ": the page as PNG";
            }
            if (mode)
                VelinDllHandleKey(session, mode);
        }
    }
}

std::string repeat(char c, int n)
{
    return std::string(static_cast<size_t>(n), c);
}

// The clipboard gets UTF-16 text with lines joined by CR LF. A full page is 60 x 80 units plus 59
// CR LF pairs, 4918 in all, cut to 4095. That is 49 lines of 82 units plus 77 units of the
// fiftieth line, so the cut ends on an 'a'. The second text is 49 x 80 + 49 x 2 + 76 = 4094 units.
// Its last character needs units 4095 and 4096, so it is dropped whole.
TEST(ViewerEngine, ClipboardTextOfTheSelection)
{
    std::vector<std::string> full_page(60, repeat('a', 80));
    std::vector<std::string> pair_at_the_end(49, repeat('a', 80));
    pair_at_the_end.push_back(repeat('a', 76) + "@");
    const std::u16string smile = u"\U0001F600";

    struct Case {
        const char *name;
        std::vector<std::string> lines;
        fz_rect points; // the selection in points
        std::u16string expected;
        // Zero means the whole text is compared. Otherwise only the length and the last unit are
        // checked.
        size_t expected_size;
    } cases[] = {
        {"lines joined by CR LF", {"Hello", "World"}, {0, 0, 595, 842}, u"Hello\r\nWorld", 0},
        {"part of a line", {"Hello World"}, {0, 0, 49, 842}, u"Hello", 0},
        {"control characters", {"a~b"}, {0, 0, 595, 842}, u"a\uFFFDb", 0},
        {"beyond the BMP", {"x@y"}, {0, 0, 595, 842}, u"x" + smile + u"y", 0},
        {"nothing under it", {"Hello"}, {0, 400, 595, 842}, u"", 0},
        {"cut at 4,095 units", full_page, {0, 0, 595, 842}, u"", 4095},
        {"no half pair at the end", pair_at_the_end, {0, 0, 595, 842}, u"", 4094},
    };
    for (const Case &c : cases) {
        TempDir dir;
        const std::string path = dir.file("text.pdf");
        write_file(path, text_lines_pdf(c.lines));
        RecordingHost host;
        Session session;
        VelinDllOpen(session, host.view(), path.c_str());
        viewer_state &app = state_of(session);
        // 96/72 converts the points above to pixels at 96 dpi.
        const float scale = 96.0f / 72;
        app.selection =
            fz_make_rect(c.points.x0 * scale, c.points.y0 * scale, c.points.x1 * scale, c.points.y1 * scale);
        viewer_copy_selection(&app);
        ASSERT_EQ(host.clipboard.size(), 1u) << c.name;
        if (c.expected_size) {
            EXPECT_EQ(host.clipboard[0].size(), c.expected_size) << c.name;
            EXPECT_EQ(host.clipboard[0].back(), u'a') << c.name;
        } else
            EXPECT_EQ(host.clipboard[0], c.expected) << c.name;
        EXPECT_EQ(session.get()->just_copied, 1);
    }
}

// A black page, then a white one; a page that blends is a transparency
// group (and so drawn with alpha).
std::string black_then_white_pdf(bool first_blends = false, bool second_blends = false)
{
    // Added to a page's dictionary to make it a transparency group.
    const std::string group = " /Group << /S /Transparency /CS /DeviceRGB >>";
    // The references assume the objects are numbered 1 to 5 in this order. /Length 20 is the exact
    // size of "0 g 0 0 150 150 re f", so changing that content needs a new length. The second page
    // has no contents and stays white.
    return hand_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 /MediaBox [0 0 150 150] >>",
        "<< /Type /Page /Parent 2 0 R /Contents 4 0 R" + (first_blends ? group : "") + " >>",
        "<< /Length 20 >>\nstream\n0 g 0 0 150 150 re f\nendstream",
        "<< /Type /Page /Parent 2 0 R" + (second_blends ? group : "") + " >>",
    });
}

// In presentation mode, moving from the black page to the white one starts a fade that begins on
// the old page. After 125 on the host's clock the first sample is near 128, about half of 255, and
// no timer has been set. At 250 the fade is over, the old image is gone, and exactly one timer is
// set, also recorded as timer_pending. The same holds whether either page blends.
TEST(ViewerEngine, FadeTransitionEndsAfterItsDurationOnTheHostsClock)
{
    const struct {
        const char *name;
        bool first_blends, second_blends;
    } cases[] = {
        {"between pages that do not blend", false, false},
        {"to a page that blends", false, true},
        {"from a page that blends", true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("two.pdf");
        write_file(path, black_then_white_pdf(c.first_blends, c.second_blends));
        RecordingHost host;
        Session session;
        VelinDllOpen(session, host.view(), path.c_str());
        viewer_state &app = state_of(session);
        app.presentation = 1;
        VelinDllPostRender(session);
        ASSERT_EQ(app.image->samples[0], 0) << "page 1 is black";
        // Only a page that blends is drawn with alpha.
        ASSERT_EQ(app.image->alpha, c.first_blends ? 1 : 0);

        app.page_number = 2;
        viewer_show_page(&app, 1, 1, 1, 1, 0);
        ASSERT_EQ(app.in_transition, 1);
        EXPECT_EQ(app.image->samples[0], 0) << "the fade starts at the old page";

        host.now += 125;
        VelinDllPostRender(session);
        EXPECT_EQ(app.in_transition, 1);
        EXPECT_NEAR(app.image->samples[0], 128, 8) << "half way";
        EXPECT_TRUE(host.timers.empty());

        host.now += 125;
        VelinDllPostRender(session);
        EXPECT_EQ(app.in_transition, 0);
        EXPECT_EQ(app.image->samples[0], 255) << "the new page";
        EXPECT_EQ(app.old_image, nullptr);
        EXPECT_EQ(host.timers, (std::vector<std::pair<int, unsigned>>{{2020, 5000}}));
        EXPECT_EQ(session.get()->timer_pending, 2020);
    }
}

// After the file is removed, 'r' keeps the page count of 5 and index 3, and draws a red cross on
// white. The cross is red at the centre (533, 400) and near the corners, and white at (533, 100)
// between the arms.
TEST(ViewerEngine, AReloadOfADeletedFileShowsRedCrossesOnTheSamePage)
{
    TempDir dir;
    const std::string path = dir.file("five.pdf");
    write_pdf(path, make_pdf(5));
    RecordingHost host;
    Session session;
    VelinDllHandleSize(session, 2, 600u << 16 | 800u);
    VelinDllOpen(session, host.view(), path.c_str());
    VelinDllToPage(session, 3);
    fs::remove(path);

    VelinDllHandleKey(session, 'r');
    EXPECT_EQ(VelinDllPageCount(session), 5);
    EXPECT_EQ(VelinDllPageNo(session), 3);
    viewer_state &app = state_of(session);
    ASSERT_NE(app.image, nullptr);
    EXPECT_EQ(app.image_w, 1067);
    EXPECT_EQ(app.image_h, 800);
    // Reads the BGR samples back as RGB.
    auto pixel = [&](int x, int y) {
        const unsigned char *p = app.image->samples + y * app.image->stride + x * app.image->n;
        return std::array<unsigned char, 3>{p[2], p[1], p[0]};
    };
    EXPECT_EQ(pixel(533, 400), (std::array<unsigned char, 3>{255, 0, 0})) << "where the diagonals cross";
    EXPECT_EQ(pixel(10, 10), (std::array<unsigned char, 3>{255, 0, 0}));
    EXPECT_EQ(pixel(10, 790), (std::array<unsigned char, 3>{255, 0, 0}));
    EXPECT_EQ(pixel(533, 100), (std::array<unsigned char, 3>{255, 255, 255}));
}

// Accelerator files live where nobody else can put or change them.
struct Accelerators : ::testing::Test {
    TempDir dir;
    std::string document = dir.file("doc.acctest");
    std::string own_temp = dir.file("temp");
    std::string private_folder = test_home() + "/runtime/VelinDLL";
    RecordingHost host;
    Session session;

    // The document is dated 2000000 seconds after the epoch, so make_old's default of 1000000 is
    // older. TEMP points at a folder of mode 0700 created here, and the test document handler is
    // registered on the session's context before any open.
    void SetUp() override
    {
        write_file(document, "document");
        make_old(document, 2000000);
        fs::create_directory(own_temp);
        chmod(own_temp.c_str(), 0700);
        // TEMP is replaced for the whole process and unset in TearDown.
        setenv("TEMP", own_temp.c_str(), 1);
        fz_register_document_handler(session.get()->ctx, &accel_test_document_handler);
    }
    void TearDown() override { unsetenv("TEMP"); }

    // Drops the leading "/" and writes each "/" as "%". So "/a/b/doc.acctest" in folder f becomes
    // "f/a%b%doc.acctest.accel".
    static std::string name_in(const std::string &folder, const std::string &absolute)
    {
        std::string mangled = absolute.substr(1);
        for (char &c : mangled)
            if (c == '/')
                c = '%';
        return folder + "/" + mangled + ".accel";
    }
    std::string name_in(const std::string &folder) const { return name_in(folder, document); }

    // The page count tells whether the accelerator was used.
    int open()
    {
        // Closing first makes each open start afresh and look for the accelerator again.
        VelinDllClose(session);
        VelinDllOpen(session, host.view(), document.c_str());
        return VelinDllPageCount(session);
    }
    // Sets both the access time and the modification time.
    static void make_old(const std::string &path, time_t seconds = 1000000)
    {
        struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
        utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
};

// 'q' writes "ACCEL" under the mangled name in TEMP, and the reopen counts 2 pages, so the file
// was read. Once the file is dated before the document, it is not used and is removed.
TEST_F(Accelerators, AreWrittenWholeByQAndUsedWhenNewer)
{
    const std::string accel = name_in(own_temp);
    EXPECT_EQ(open(), 1);
    VelinDllHandleKey(session, 'q');
    EXPECT_EQ(read_file(accel), "ACCEL");
    EXPECT_EQ(fs::directory_iterator(own_temp)->path(), accel) << "no temporary file is left";
    EXPECT_EQ(open(), 2);

    make_old(accel);
    EXPECT_EQ(open(), 1);
    EXPECT_FALSE(fs::exists(accel)) << "not newer than the document: removed";
}

TEST_F(Accelerators, ReplaceALinkRatherThanWriteThroughIt)
{
    const std::string accel = name_in(own_temp);
    write_file(dir.file("elsewhere"), "kept");
    // A symbolic link already sits at the accelerator's name. After 'q', the file it points at
    // still holds "kept".
    fs::create_symlink(dir.file("elsewhere"), accel);
    EXPECT_EQ(open(), 1);
    VelinDllHandleKey(session, 'q');
    EXPECT_EQ(read_file(dir.file("elsewhere")), "kept");
}

TEST_F(Accelerators, LiveInAPrivateFolderWhenTempIsShared)
{
    // perms::all makes TEMP writable by any user. The accelerator then goes to the private folder,
    // which has mode owner_all, and TEMP stays empty.
    fs::permissions(own_temp, fs::perms::all);
    EXPECT_EQ(open(), 1);
    VelinDllHandleKey(session, 'q');
    EXPECT_TRUE(fs::is_empty(own_temp));
    EXPECT_EQ(read_file(name_in(private_folder)), "ACCEL");
    EXPECT_EQ(fs::status(private_folder).permissions(), fs::perms::owner_all);
    EXPECT_EQ(open(), 2);
}

TEST_F(Accelerators, FilesOfOtherUsersAreNeitherReadNorRemoved)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file to another user";
    const std::string accel = name_in(own_temp);
    write_file(accel, "ACCEL");
    // Gives the file an owner other than the running root user.
    ASSERT_EQ(chown(accel.c_str(), 12345, 12345), 0);
    EXPECT_EQ(open(), 1);

    make_old(accel);
    EXPECT_EQ(open(), 1);
    EXPECT_TRUE(fs::exists(accel)) << "stale, but not this user's";
}

TEST_F(Accelerators, NamesOf4096BytesOrMoreAreNotUsed)
{
    char name[8192];
    // "/" plus 4080 'd's plus "/doc.pdf" is 4089 bytes. Mangled, placed in own_temp and ending in
    // ".accel", the name passes 4096 bytes, and viewer_accel_name returns 0. A relative path is
    // made absolute from the current folder before mangling, and that call returns 1.
    const std::string deep = "/" + repeat('d', 4080) + "/doc.pdf";
    EXPECT_EQ(viewer_accel_name(deep.c_str(), name, sizeof name), 0);
    EXPECT_EQ(viewer_accel_name("rel/doc.pdf", name, sizeof name), 1);
    EXPECT_EQ(std::string(name), name_in(own_temp, fs::current_path().string() + "/rel/doc.pdf"));
}

} // namespace
} // namespace qel::test
