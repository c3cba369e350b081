// The window side of a handle: drawing into the canvas, titles and page
// messages, keys, timer, size, snapshots, icons, and hosts without a window.
#include "viewer/include/VelinDLL.h"
#include "tests/viewer/support/fake_host.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/png_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/viewer/support/viewer_fixtures.h"
#include "viewer/src/viewer_session.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>

namespace qel::test {
namespace {

using Pixel = std::array<unsigned char, 4>;
// The colour painted around the page, as RGBA.
const Pixel kGrey = {112, 112, 112, 255};
const Pixel kWhite = {255, 255, 255, 255};
const Pixel kBlack = {0, 0, 0, 255};

// Packs the width into the low 16 bits and the height into the high 16 bits, as the size calls
// below take it; for example, 800 x 600 gives 600 << 16 | 800 = 0x02580320.
unsigned size_lparam(int width, int height)
{
    return static_cast<unsigned>(height) << 16 | static_cast<unsigned>(width);
}

// A 300 x 200 point page (400 x 267 pixels at 96 dpi) in an 800 x 600 view.
struct SmallPage : ::testing::Test {
    TempDir dir;
    RecordingHost host;
    Session session;
    Canvas canvas{800, 600};

    // The view size is set before the document opens, so the first layout already centres the page
    // in 800 x 600.
    void SetUp() override
    {
        write_pdf(dir.file("small.pdf"), make_pdf({PdfPage{300, 200, 0, ""}}));
        VelinDllHandleSize(session, 0, size_lparam(800, 600));
        VelinDllOpen(session, host.view(), dir.file("small.pdf").c_str());
        ASSERT_EQ(VelinDllPageCount(session), 1);
    }
    // Gives direct access to the engine state, so tests can set pan, mode and flag fields without
    // going through the DLL calls.
    viewer_state &state() { return session.get()->state; }
};

TEST_F(SmallPage, DrawsThePageCentredOnTheGreyBackground)
{
    int w = 0, h = 0;
    ASSERT_EQ(VelinDllRenderSize(session, &w, &h), 0);
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 267);
    // Centring with integer division gives (800 - 400) / 2 = 200 and (600 - 267) / 2 = 166.
    EXPECT_EQ(state().pan_x, 200);
    EXPECT_EQ(state().pan_y, 166);

    ASSERT_EQ(VelinDllRender(session, canvas.get(), 0), 0);
    // The corners, x 199 and x 600 just left and right of the page, and y 165 and y 433 just above
    // and below it.
    for (auto [x, y] :
         {std::pair{0, 0}, {799, 0}, {0, 599}, {799, 599}, {199, 300}, {600, 300}, {400, 165}, {400, 433}})
        EXPECT_EQ(canvas.pixel(x, y), kGrey) << x << "," << y;
    // The page covers x 200..599 and y 166..432, so its first pixel, its last pixel and the view
    // centre are all white.
    for (auto [x, y] : {std::pair{200, 166}, {599, 432}, {400, 300}})
        EXPECT_EQ(canvas.pixel(x, y), kWhite) << x << "," << y;
    canvas.write_png(dir.file("view.png"));
}

TEST_F(SmallPage, InvertedPagesAndBackgroundAreBlack)
{
    // invert is set straight in the state, so the zoom call is what re-renders the page image with
    // it.
    state().invert = 1;
    VelinDllHandleZoomTo(session, 96);
    ASSERT_EQ(VelinDllRender(session, canvas.get(), 0), 0);
    EXPECT_EQ(canvas.pixel(0, 0), kBlack);
    const Pixel page = canvas.pixel(400, 300);
    // A red value below 20 means the white page came out near black.
    EXPECT_LT(page[0], 20);
    EXPECT_EQ(page[0], page[2]) << "white stays grey when inverted";
}

TEST_F(SmallPage, PrintModesSkipTheBackground)
{
    // Every byte is set to 7, so a pixel that still reads {7, 7, 7, 7} was not touched by the
    // render.
    canvas.fill(7);
    ASSERT_EQ(VelinDllRender(session, canvas.get(), 2), 0);
    EXPECT_EQ(canvas.pixel(0, 0), (Pixel{7, 7, 7, 7})) << "no background";
    EXPECT_EQ(canvas.pixel(200, 166), kWhite) << "mode 2 keeps the pan";

    canvas.fill(7);
    // Mode 1 moves the pan to 0, 0, and the mode 0 render below keeps it there, so the
    // 400-pixel-wide page then ends at x 399.
    ASSERT_EQ(VelinDllRender(session, canvas.get(), 1), 0);
    EXPECT_EQ(canvas.pixel(0, 0), kWhite) << "mode 1 draws at 0, 0";
    // (400, 300) now lies just right of the page, and mode 1 paints no background there.
    EXPECT_EQ(canvas.pixel(400, 300), (Pixel{7, 7, 7, 7}));

    canvas.fill(7);
    ASSERT_EQ(VelinDllRender(session, canvas.get(), 0), 0);
    EXPECT_EQ(canvas.pixel(0, 0), kWhite) << "the pan stays at 0, 0";
    EXPECT_EQ(canvas.pixel(400, 300), kGrey);
}

TEST_F(SmallPage, DrawingIsClippedToTheCanvas)
{
    Canvas tiny(50, 40);
    // With pan (-10, 20) the page covers x 0..389 and y 20..286, so on a 50 x 40 canvas drawing
    // has to be cut at the right and bottom edges.
    state().pan_x = -10;
    state().pan_y = 20;
    ASSERT_EQ(VelinDllRender(session, tiny.get(), 2), 0);
    EXPECT_EQ(tiny.pixel(0, 20), kWhite);
    // A null canvas gives -1.
    EXPECT_EQ(VelinDllRender(session, nullptr, 0), -1);
}

TEST_F(SmallPage, SearchBannerShowsTheText)
{
    state().search_mode = 1;
    fz_strlcpy(state().search_text, "seal", sizeof state().search_text);
    ASSERT_EQ(VelinDllRender(session, canvas.get(), 0), 0);
    // White at y 2 and background again at y 31 put the banner's bottom edge between them; dark
    // pixels are then counted in its left 120 x 30 area.
    EXPECT_EQ(canvas.pixel(700, 2), kWhite);
    EXPECT_EQ(canvas.pixel(700, 31), kGrey);
    int dark = 0;
    for (int y = 0; y < 30; y++)
        for (int x = 0; x < 120; x++)
            dark += canvas.pixel(x, y)[0] < 128;
    EXPECT_GT(dark, 40) << "the banner's text is drawn";
}

TEST_F(SmallPage, TitlesCarryPageCountAndResolutionAndEndAtClose)
{
    ASSERT_FALSE(host.titles.empty());
    // The title is the file name, then the page / page count, then the resolution in parentheses.
    EXPECT_EQ(host.titles.back(), u"small.pdf - 1/1 (96 dpi)");
    VelinDllHandleZoomTo(session, 120.5f);
    EXPECT_EQ(host.titles.back(), u"small.pdf - 1/1 (120.5 dpi)");
    VelinDllClose(session);
    EXPECT_EQ(host.titles.back(), u"无标题");
    // Each title sent to the host comes with one page message, including the title sent at close.
    EXPECT_EQ(host.pages_posted().size(), host.titles.size()) << "every title posts the page";
}

TEST(ViewerWindow, LongTitlesAreCut)
{
    struct Case {
        std::string name; // without ".pdf"
        std::u16string expected;
    } cases[] = {
        // Cut by the engine: 237 + "..." + 15 = 255 units.
        {std::string(246, 'a'), utf16(std::string(237, 'a')) + u"... - 1/5 (96 dpi)"},
        // 241 + 15 = 256 bytes fit the engine; the window takes 255 units.
        {std::string(237, 'b'), utf16(std::string(237, 'b')) + u".pdf - 1/5 (96 dpi"},
        // Cut at a character boundary: 79 characters of 3 bytes.
        {[] {
             std::string s;
             for (int i = 0; i < 80; i++)
                 s += "文";
             return s;
         }(),
         [] {
             // 79 characters take 237 bytes, as many as the 237 letters the first case keeps, so
             // the 80th character's 3 bytes are dropped whole.
             std::u16string s(79, u'文');
             return s + u"... - 1/5 (96 dpi)";
         }()},
    };
    // Each case gets a fresh folder, host and session, so titles from an earlier case cannot show
    // up.
    for (const Case &c : cases) {
        TempDir dir;
        const std::string path = write_pdf(dir.file(c.name + ".pdf"), make_pdf(5));
        RecordingHost host;
        Session session;
        VelinDllOpen(session, host.view(), path.c_str());
        ASSERT_FALSE(host.titles.empty());
        EXPECT_EQ(host.titles.back(), c.expected) << c.name.size();
        EXPECT_LE(host.titles.back().size(), 255u);
    }
}

TEST(ViewerWindow, VirtualKeysBecomeTheEnginesKeys)
{
    // Virtual keys arrive as 256 plus the key code. Escape becomes 27, page up and page down
    // become ',' and '.', and the arrows become h, k, l and j. Home (0x24) and plain characters
    // pass through unchanged.
    const std::pair<int, int> table[] = {
        {256 + 0x1B, 27},  {256 + 0x21, ','}, {256 + 0x22, '.'},        {256 + 0x25, 'h'}, {256 + 0x26, 'k'},
        {256 + 0x27, 'l'}, {256 + 0x28, 'j'}, {256 + 0x24, 256 + 0x24}, {'a', 'a'},        {'+', '+'},
    };
    for (auto [key, expected] : table)
        EXPECT_EQ(viewer_translate_key(key), expected) << key;
}

// An A4 page at 96 dpi (794 x 1123) in a 400 x 300 view: it can pan.
struct WidePage : SmallPage {
    // 595 x 842 points scaled by 96 / 72 give 793.3 x 1122.7, which comes out as 794 x 1123.
    void SetUp() override
    {
        write_pdf(dir.file("a4.pdf"), make_pdf(1));
        host.client_w = 400;
        host.client_h = 300;
        VelinDllHandleSize(session, 2, size_lparam(400, 300));
        VelinDllOpen(session, host.view(), dir.file("a4.pdf").c_str());
        ASSERT_EQ(state().image_w, 794);
    }
};

TEST_F(WidePage, ArrowKeysPanWithoutDrawingAndCaptureStopsKeys)
{
    const unsigned drawn = state().draw_count;
    EXPECT_EQ(VelinDllHandleKey(session, 256 + 0x27), 0);
    // One right arrow pans 79 pixels here; left brings the pan back to 0.
    EXPECT_EQ(state().pan_x, -79);
    EXPECT_EQ(VelinDllHandleKey(session, 256 + 0x25), 0);
    EXPECT_EQ(state().pan_x, 0);
    EXPECT_EQ(state().draw_count, drawn) << "panning moves the page image that is there";

    // While the host holds the capture, a key returns -2, leaves the pan alone and clears a
    // pending timer.
    session.get()->timer_pending = 1;
    host.captured = true;
    EXPECT_EQ(VelinDllHandleKey(session, 256 + 0x27), -2);
    EXPECT_EQ(state().pan_x, 0);
    EXPECT_EQ(session.get()->timer_pending, 0);
}

TEST_F(WidePage, TimerActsOnlyWithItsIdItsFlagAndPresentation)
{
    struct Case {
        int id;
        int pending;
        int presentation;
        int pan_x;
    } cases[] = {
        {2021, 1, 1, 0},
        {2020, 0, 1, 0},
        {2020, 1, 0, 0},
        {2020, 1, 1, -79},
    };
    for (const Case &c : cases) {
        state().pan_x = 0;
        session.get()->timer_pending = c.pending;
        state().presentation = c.presentation;
        EXPECT_EQ(VelinDllHandleTimer(session, c.id), 0);
        EXPECT_EQ(state().pan_x, c.pan_x) << c.id << " " << c.pending << " " << c.presentation;
    }
    // The one tick that acted also cleared the flag, so the tick below does nothing.
    EXPECT_EQ(session.get()->timer_pending, 0);
    EXPECT_EQ(VelinDllHandleTimer(session, 2020), 0);
    EXPECT_EQ(state().pan_x, -79) << "a second tick without the flag does nothing";
}

TEST_F(WidePage, SizeEventsResizeAndMaximisingEndsShrinkWrap)
{
    EXPECT_EQ(state().shrink_wrap, 1);
    // Kind 1 is ignored, kind 0 resizes and keeps shrink-wrap, and kind 2 resizes and ends
    // shrink-wrap.
    VelinDllHandleSize(session, 1, size_lparam(10, 10));
    EXPECT_EQ(state().window_w, 400) << "minimised: ignored";
    VelinDllHandleSize(session, 0, size_lparam(700, 400));
    EXPECT_EQ(state().window_w, 700);
    EXPECT_EQ(state().window_h, 400);
    EXPECT_EQ(state().shrink_wrap, 1);
    VelinDllHandleSize(session, 2, size_lparam(800, 500));
    EXPECT_EQ(state().window_w, 800);
    EXPECT_EQ(state().window_h, 500);
    EXPECT_EQ(state().shrink_wrap, 0);
    // (800 - 794) / 2 = 3.
    EXPECT_EQ(state().pan_x, 3) << "the narrower image is centred";
}

TEST_F(WidePage, SnapshotsWriteThePartOfThePageInTheRectangle)
{
    // With this pan, window point (x, y) shows image pixel (x + 100, y + 50), and the rectangles
    // are given in window points. "over the edge" maps to 780..1000 x 1050..1250, which is cut to
    // 794 x 1123, giving 14 x 73.
    state().pan_x = -100;
    state().pan_y = -50;
    struct Case {
        const char *name;
        int x0, y0, x1, y1;
        int w, h; // 0: no file
    } cases[] = {
        {"inside", 10, 10, 110, 60, 100, 50},
        {"over the edge", 680, 1000, 900, 1200, 14, 73},
        {"left of the page", -500, 0, -101, 100, 0, 0},
        {"below the page", 0, 1073, 300, 1400, 0, 0},
        {"empty", 50, 50, 50, 90, 0, 0},
        {"reversed", 60, 60, 10, 10, 0, 0},
    };
    // Each rectangle that shows no part of the page still returns 0 but writes no file.
    for (const Case &c : cases) {
        const std::string path = dir.file(std::string(c.name) + ".png");
        EXPECT_EQ(VelinDllHandleSnap(session, c.x0, c.y0, c.x1, c.y1, path.c_str()), 0) << c.name;
        if (c.w)
            EXPECT_EQ(png_size(path), std::make_pair(c.w, c.h)) << c.name;
        else
            EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
    }
    // The whole-page image is the page image's own size, whatever the pan.
    ASSERT_EQ(VelinDllPageToPNG(session, dir.file("page.png").c_str()), 0);
    EXPECT_EQ(png_size(dir.file("page.png")), std::make_pair(794, 1123));

    state().grey = 1;
    VelinDllHandleZoomTo(session, 96);
    EXPECT_EQ(VelinDllPageToPNG(session, dir.file("grey.png").c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("grey.png"))) << "grey page images are not written";
    // A null session gives -1.
    EXPECT_EQ(VelinDllPageToPNG(nullptr, dir.file("none.png").c_str()), -1);
}

TEST(ViewerWindow, IconsFromSealPictures)
{
    TempDir dir;
    std::vector<unsigned char> rgba(100 * 50 * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = 200;
        rgba[i + 1] = 20;
        rgba[i + 2] = 10;
        rgba[i + 3] = 128;
    }
    const std::string picture = dir.file("seal.png");
    // The picture is a 100 x 50 red at alpha 128, written with 600 as its resolution.
    ASSERT_EQ(write_pixels_png(picture.c_str(), 100, 50, 4, rgba.data(), 600), 0);

    Session session;
    // A width of 0 with 96 dpi scales by 96 / 600: 100 x 50 becomes 16 x 8, with the hotspot at
    // its centre.
    viewer_icon *icon = VelinDllCreateIconByDPI(session, picture.c_str(), 0, 96, 0, 0);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->width, 16);
    EXPECT_EQ(icon->height, 8);
    EXPECT_EQ(icon->hotspot_x, 8);
    EXPECT_EQ(icon->hotspot_y, 4);
    // Icon pixels are stored blue, green, red, alpha, so index 2 holds the red 200.
    EXPECT_NEAR(icon->pixels[2], 200, 2);
    EXPECT_NEAR(icon->pixels[1], 20, 2);
    EXPECT_NEAR(icon->pixels[0], 10, 2);
    EXPECT_NEAR(icon->pixels[3], 128, 1);
    EXPECT_EQ(session.get()->seal_icon_w, 16);
    free(icon);

    const std::vector<unsigned char> grey(40 * 20 * 3, 50);
    const std::string grey_picture = dir.file("grey.png");
    ASSERT_EQ(write_pixels_png(grey_picture.c_str(), 40, 20, 3, grey.data(), 0), 0);
    // Without a session, this asks for a 33 x 17 icon from an opaque grey picture. The last
    // argument 1 inverts it, so grey 50 becomes about 255 - 50 = 205.
    icon = VelinDllCreateIcon(nullptr, grey_picture.c_str(), 33, 17, 0, 1);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->width, 33);
    EXPECT_EQ(icon->hotspot_x, 16);
    for (int i = 0; i < 33 * 17 * 4; i += 4) {
        ASSERT_NEAR(icon->pixels[i], 205, 8) << "inverted at " << i / 4;
        ASSERT_EQ(icon->pixels[i + 3], 255) << "opaque at " << i / 4;
    }
    free(icon);

    // These fail: a missing file, a width of 0 without a resolution, a size of 100000 x 100000,
    // and INT_MAX dpi.
    EXPECT_EQ(VelinDllCreateIcon(session, dir.file("missing.png").c_str(), 10, 10, 0, 0), nullptr);
    EXPECT_EQ(VelinDllCreateIcon(session, picture.c_str(), 0, 10, 0, 0), nullptr);
    EXPECT_EQ(VelinDllCreateIcon(session, picture.c_str(), 100000, 100000, 0, 0), nullptr);
    EXPECT_EQ(VelinDllCreateIconByDPI(session, picture.c_str(), 1, INT_MAX, 0, 0), nullptr);
}

// A host bound before and then replaced by no window hears nothing more.
TEST(ViewerWindow, WindowlessHandlesMakeNoWindowCalls)
{
    TempDir dir;
    const std::string path = write_pdf(dir.file("five.pdf"), make_pdf(5));
    RecordingHost host;
    Session session;
    VelinDllOpen(session, host.view(), path.c_str());
    VelinDllClose(session);
    // This counts the host's calls after its open and close; nothing done with no window may add
    // to it.
    const int calls = host.calls;

    // The session is reopened with no view, then driven through every window-side call.
    VelinDllOpen(session, nullptr, path.c_str());
    EXPECT_EQ(VelinDllPageCount(session), 5);
    session.get()->state.presentation = 1;
    session.get()->timer_pending = 1;
    VelinDllHandleSize(session, 2, size_lparam(800, 600));
    VelinDllHandleZoomTo(session, 150);
    VelinDllToPage(session, 3);
    VelinDllHandleKey(session, 'l');
    VelinDllHandleMouse(session, 10, 10, 1, 1);
    VelinDllHandleMouse(session, 10, 10, 1, -1);
    VelinDllHandleMouseWheel(session, 4, 1);
    VelinDllHandleTimer(session, 2020);
    VelinDllPostRender(session);
    Canvas canvas(100, 100);
    EXPECT_EQ(VelinDllRender(session, canvas.get(), 0), 0);
    VelinDllClose(session);
    EXPECT_EQ(host.calls, calls);
}

} // namespace
} // namespace qel::test
