// Keys, mouse and wheel driven by scripts over the recording host: pages,
// pan, resolution, history and what reached the window.
#include "viewer/include/VelinDLL.h"
#include "tests/viewer/support/fake_host.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/viewer/support/viewer_fixtures.h"
#include "viewer/src/viewer_session.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::test {
namespace {

namespace fs = std::filesystem;

// Reaches into the session's viewer_state so tests can read and reset fields that the DLL calls
// leave hidden, such as history, rotation and number_length.
viewer_state &state_of(viewer_session *session)
{
    return session->state;
}

// Runs a script of events separated by blanks:
//   keys:3.      each character as one key, "_" standing for the space bar
//   key:283      one key code
//   L+x,y L-x,y  left button press / release at x, y ("R" the right one)
//   ~x,y         a move without a button
//   wheel:up     the wheel at the last point ("wheel:down")
//   mods:4       the modifier keys held from now on (1 Shift, 4 Ctrl)
void run(viewer_session *session, RecordingHost &host, const std::string &script)
{
    // Words are split on whitespace, which is why the space bar is written as "_".
    std::istringstream words(script);
    std::string word;
    while (words >> word) {
        // Parses "x,y" from at onward: for "L+400,130" with at 2 it gives (400, 130). std::stoi
        // throws on a malformed number, and the test fails on the uncaught exception.
        auto point = [&](size_t at) {
            size_t comma = word.find(',', at);
            return std::make_pair(std::stoi(word.substr(at, comma - at)), std::stoi(word.substr(comma + 1)));
        };
        if (word.rfind("keys:", 0) == 0) {
            // A failing ASSERT here returns from run only, so the rest of the script's words are
            // skipped. The cast keeps bytes above 127 from becoming negative key codes.
            for (char c : word.substr(5))
                ASSERT_EQ(VelinDllHandleKey(session, c == '_' ? ' ' : static_cast<unsigned char>(c)), 0) << word;
        } else if (word.rfind("key:", 0) == 0)
            VelinDllHandleKey(session, std::stoi(word.substr(4)));
        else if (word.rfind("mods:", 0) == 0)
            host.modifiers = std::stoi(word.substr(5));
        else if (word == "wheel:up" || word == "wheel:down") {
            // as a window host forwards a wheel message: press, then release
            VelinDllHandleMouseWheel(session, word == "wheel:up" ? 4 : 5, 1);
            VelinDllHandleMouseWheel(session, word == "wheel:up" ? 4 : 5, -1);
        } else if (word[0] == '~') {
            // Offset 1 skips the "~". Button 0 with state 0 reports a move alone.
            auto [x, y] = point(1);
            VelinDllHandleMouse(session, x, y, 0, 0);
        } else if (word.size() > 2 && (word[0] == 'L' || word[0] == 'R') && (word[1] == '+' || word[1] == '-')) {
            auto [x, y] = point(2);
            // Button 1 is the left one and button 3 the right. State 1 is a press and -1 a
            // release.
            VelinDllHandleMouse(session, x, y, word[0] == 'L' ? 1 : 3, word[1] == '+' ? 1 : -1);
        } else
            FAIL() << "unknown script word " << word;
    }
}

// Copies the first history_length entries. The tests expect page numbers counted from 1 here, so
// leaving index 0 records 1.
std::vector<int> history(viewer_session *session)
{
    const viewer_state &app = state_of(session);
    return {app.history, app.history + app.history_length};
}

// A document of `pages` A4 pages shown in an 800 x 600 window.
struct Commands : ::testing::Test {
    TempDir dir;
    RecordingHost host;
    // Passed directly to the VelinDll calls, and through get() where a raw viewer_session is
    // wanted.
    Session session;

    // Sets the window size before opening, so the first page is laid out for the window. 600u <<
    // 16 | 800u packs height 600 into the high half and width 800 into the low half.
    void open(int pages, float resolution = 96)
    {
        const std::string path = write_pdf(dir.file("doc.pdf"), make_pdf(pages));
        VelinDllHandleSize(session, 0, 600u << 16 | 800u);
        VelinDllOpen(session, host.view(), path.c_str());
        // An ASSERT in this helper returns from open only: the failure is recorded, but the test
        // body goes on.
        ASSERT_EQ(VelinDllPageCount(session), pages);
        VelinDllHandleZoomTo(session, resolution);
    }
};

// Each case starts on index 0 with an empty history, and the posted pages are counted from 1. A
// count before "." moves that far without touching history: "3." goes from 0 to index 3. "x" drops
// the count, so "3x." moves one page. "g" jumps and records the page it left, while "1g" and a
// bare "g" on page 1 change nothing. Counts past INT_MAX stop at the last page, or at the first.
TEST_F(Commands, PagingWithANumberPrefixAndHistory)
{
    struct Case {
        const char *script;
        int page; // 0-based
        std::vector<int> history;
        std::vector<intptr_t> posted; // pages shown after the zoom
    } cases[] = {
        {"keys:3.", 3, {}, {4}},
        {"keys:3x.", 1, {}, {2}},
        {"keys:.", 1, {}, {2}},
        {"keys:5g", 4, {1}, {5}},
        {"keys:99g", 9, {1}, {10}},
        {"keys:1g", 0, {}, {}},
        {"keys:g", 0, {}, {}},
        {"keys:G", 9, {1}, {10}},
        {"keys:5g keys:3g keys:t", 4, {1}, {5, 3, 5}},
        {"keys:m keys:4. keys:t", 0, {}, {5, 1}},
        {"keys:5g keys:2m keys:1g keys:2t", 4, {1, 5}, {5, 1, 5}},
        {"keys:4. keys:12m keys:3t", 4, {}, {5}},
        {"keys:7g keys:3,", 3, {1}, {7, 4}},
        {"keys:2147483648.", 9, {}, {10}},
        {"keys:99999999999999999999,", 0, {}, {}},
    };
    // Ten pages at 18 dpi, the lower zoom limit that ZoomSteps shows.
    open(10, 18);
    for (const Case &c : cases) {
        VelinDllToPage(session, 0);
        // History is cleared through the state. Without this, one case's jumps would show up in
        // the next case.
        state_of(session).history_length = 0;
        // host.pages_posted() grows over the whole test, so only the entries added after this
        // count belong to the case.
        const size_t posted = host.pages_posted().size();
        run(session, host, c.script);
        EXPECT_EQ(VelinDllPageNo(session), c.page) << c.script;
        EXPECT_EQ(history(session), c.history) << c.script;
        const std::vector<intptr_t> all = host.pages_posted();
        EXPECT_EQ(std::vector<intptr_t>(all.begin() + posted, all.end()), c.posted) << c.script;
    }
}

// 300 nines keep 255 digits, far past the page count, so "g" lands on the last index, 9, and uses
// the number up. 300 sevens with no command leave the digit count capped at 255.
TEST_F(Commands, ANumberOfMoreThan255DigitsKeepsItsFirst255AndSaturates)
{
    open(10, 18);
    run(session, host, "keys:" + std::string(300, '9') + "g");
    EXPECT_EQ(state_of(session).number_length, 0);
    EXPECT_EQ(VelinDllPageNo(session), 9);
    run(session, host, "keys:" + std::string(300, '7'));
    EXPECT_EQ(state_of(session).number_length, 255);
}

// From index 0, 256 ToPage calls each record the page left, numbered 1 to 256; the oldest, 1, is
// dropped to keep 255. Each "t" pops the newest entry without pushing one, so the walk goes from
// 256 down to 2. One more "t" on the empty history stays on page 2.
TEST_F(Commands, HistoryKeepsTheLast255PagesAndTWalksBack)
{
    open(300, 18);
    for (int page = 2; page <= 257; page++)
        VelinDllToPage(session, page - 1);
    ASSERT_EQ(state_of(session).history_length, 255);
    EXPECT_EQ(state_of(session).history[0], 2) << "the oldest entry went";
    for (int expected = 256; expected >= 2; expected--) {
        run(session, host, "keys:t");
        ASSERT_EQ(VelinDllPageNo(session) + 1, expected);
    }
    run(session, host, "keys:t");
    EXPECT_EQ(VelinDllPageNo(session) + 1, 2) << "an empty history moves nowhere";
}

// The modifiers stay held in the host after "mods:4", so each case resets them and then zooms
// straight to its start. Steps stop at 1152 and at 18. A bare "z" returns to 96. Ctrl with the
// wheel steps like "+" and "-", and pulls 1500 down to 1152.
TEST_F(Commands, ZoomSteps)
{
    struct Case {
        float from;
        const char *script;
        float resolution;
    } cases[] = {
        {96, "keys:+", 120},
        {100, "keys:-", 96},
        {1152, "keys:+", 1152},
        {18, "keys:-", 18},
        {96, "keys:5z", 5},
        {96, "keys:5z+", 1152},
        {300, "keys:z", 96},
        {96, "mods:4 wheel:up", 120},
        {18, "mods:4 wheel:down", 18},
        {1500, "mods:4 wheel:up", 1152},
    };
    open(2);
    for (const Case &c : cases) {
        host.modifiers = 0;
        VelinDllHandleZoomTo(session, c.from);
        run(session, host, c.script);
        EXPECT_EQ(state_of(session).resolution, c.resolution) << c.from << " " << c.script;
    }
}

// Rotation is reset by hand for each case. "]" adds the number before it (90 without one) and "["
// subtracts it, with the result kept from 0 to 359. So 450] gives 90, 1[ gives 359, and five "]"
// make 450, which is 90. INT_MAX gives 2147483647 % 360 = 127. The eleven-digit number gives 360 -
// 127 = 233, the same as INT_MAX, so the count saturates.
TEST_F(Commands, RotationStaysWithinAFullTurn)
{
    struct Case {
        const char *script;
        int rotation;
    } cases[] = {
        {"keys:]", 90},
        {"keys:[", 270},
        {"keys:450]", 90},
        {"keys:720[", 0},
        {"keys:1[", 359},
        {"keys:]]]]]", 90},
        {"keys:2147483647]", 2147483647 % 360},
        {"keys:99999999999[", 360 - 2147483647 % 360},
    };
    open(1, 18);
    for (const Case &c : cases) {
        state_of(session).rotation = 0;
        run(session, host, c.script);
        EXPECT_EQ(state_of(session).rotation, c.rotation) << c.script;
    }
}

// At 96 dpi an A4 page (595 x 842 points) is 794 x 1123 pixels. "W" scales 794 to the window's
// 800, about 96.7 dpi. "H" scales 1123 to 600, about 51.3 dpi. "Z" takes the height here. In a 10
// x 10 window, "W" would want about 1.2 dpi and stops at the limit of 18.
TEST_F(Commands, FitsTakeTheWindowsSideWithinTheZoomLimits)
{
    open(1);
    viewer_state &app = state_of(session);
    ASSERT_EQ(app.image_w, 794);
    ASSERT_EQ(app.image_h, 1123);
    run(session, host, "keys:W");
    EXPECT_FLOAT_EQ(app.resolution, 800.0f / 794 * 96);
    VelinDllHandleZoomTo(session, 96);
    run(session, host, "keys:H");
    EXPECT_FLOAT_EQ(app.resolution, 600.0f / 1123 * 96);
    VelinDllHandleZoomTo(session, 96);
    run(session, host, "keys:Z");
    EXPECT_FLOAT_EQ(app.resolution, 600.0f / 1123 * 96) << "a page taller than the window fits its height";

    // Packs height 10 and width 10 as in open.
    VelinDllHandleSize(session, 0, 10u << 16 | 10u);
    run(session, host, "keys:W");
    EXPECT_EQ(app.resolution, 18) << "the lower zoom limit";
}

// At 0 dpi there is no page image, and the three fit keys leave the resolution at 0. After a file
// that fails to open, they leave 96.
TEST_F(Commands, FitsWithoutAPageImageDoNothing)
{
    open(1);
    VelinDllHandleZoomTo(session, 0);
    ASSERT_EQ(state_of(session).image, nullptr) << "nothing is drawn at 0 dpi";
    for (const char *keys : {"keys:W", "keys:H", "keys:Z"}) {
        run(session, host, keys);
        EXPECT_EQ(state_of(session).resolution, 0) << keys;
    }

    const std::string junk = dir.file("junk.pdf");
    write_file(junk, "not a document");
    VelinDllOpen(session, host.view(), junk.c_str());
    VelinDllHandleZoomTo(session, 96);
    // All three keys are given in one word.
    run(session, host, "keys:WHZ");
    EXPECT_EQ(state_of(session).resolution, 96);
}

// Each case starts on index 0 with the pan reset. Using the figures above: "j" scrolls 112 pixels,
// five of them reach -560 and stop at -523, and a sixth at the bottom turns to page 1's top. The
// space bar goes to the bottom, then to the next page's top, then to its bottom, and "9_" stops at
// the last page's bottom. "b" walks back the same way. The wheel steps 20 pixels, and a step up
// from a page's top shows the previous page's bottom.
TEST_F(Commands, ScrollingAndPageTurnsAtTheEdges)
{
    // At 96 dpi the page image is 794 x 1123: taller than the window, 3
    // pixels narrower (centred), so the bottom is at pan y -523.
    struct Case {
        const char *script;
        int page, pan_y;
    } cases[] = {
        {"keys:j", 0, -112},
        {"keys:jk", 0, 0},
        {"keys:k", 0, 0},
        {"keys:jjjjj", 0, -523},
        {"keys:jjjjjj", 1, 0},
        {"keys:.k", 0, -523},
        {"keys:_", 0, -523},
        {"keys:__", 1, 0},
        {"keys:___", 1, -523},
        {"keys:3_", 1, -523},
        {"keys:9_", 2, -523},
        {"keys:.b", 0, -523},
        {"keys:2.b", 1, -523},
        {"keys:.jjjjjb", 1, 0},
        {"keys:.jjjjjbb", 0, -523},
        {"wheel:down", 0, -20},
        {"wheel:up", 0, 0},
        {"keys:. wheel:up", 0, -523},
        {"keys:jjjjj wheel:down", 1, 0},
        {"keys:2.jjjjj wheel:down", 2, -523},
        {"keys:2.jjjjj keys:_", 2, -523},
    };
    open(3);
    for (const Case &c : cases) {
        VelinDllToPage(session, 0);
        // The pan is clamped into the window, so (0, 0) becomes the page's top, with x re-centred.
        viewer_pan_view(&state_of(session), 0, 0);
        run(session, host, c.script);
        EXPECT_EQ(VelinDllPageNo(session), c.page) << c.script;
        EXPECT_EQ(state_of(session).pan_y, c.pan_y) << c.script;
    }
}

// At 36 dpi the whole page fits, so it is at both edges at once. A step down turns from index 0 to
// 1. Shift (mods:1) makes the step sideways, and it turns at the right edge too. Nothing follows
// the last page, and two steps up return to index 0.
TEST_F(Commands, AWheelStepPastAPageThatFitsTurnsIt)
{
    open(3, 36); // 298 x 421 pixels, centred in the window
    run(session, host, "wheel:down");
    EXPECT_EQ(VelinDllPageNo(session), 1);
    run(session, host, "mods:1 wheel:down");
    EXPECT_EQ(VelinDllPageNo(session), 2) << "sideways at the right edge";
    // Releases Shift, which would otherwise stay held in the host.
    run(session, host, "mods:0 wheel:down");
    EXPECT_EQ(VelinDllPageNo(session), 2) << "no page after the last";
    run(session, host, "wheel:up wheel:up");
    EXPECT_EQ(VelinDllPageNo(session), 0);
}

// Distances are window pixels at 96 dpi. A drag 60 pixels past an edge turns the page, while 30
// only pans. Dragging past the first page's top or the last page's bottom never turns. At 36 dpi
// the fitted page is centred at pan y (600 - 421) / 2, rounded down to 89. There a change of
// direction restarts the count, so 30, then back 10, then 30 stays on index 1, while 50 in one
// direction turns.
TEST_F(Commands, DraggingPastAnEdgeTurnsThePage)
{
    struct Case {
        const char *setup;
        const char *drag;
        int page, pan_y;
    } cases[] = {
        // down past the top of page 2: 30 + 30 pixels beyond the edge
        {"keys:.", "L+400,100 ~400,130 ~400,160 L-400,160", 0, -523},
        {"keys:.", "L+400,100 ~400,130 L-400,130", 1, 0},
        // up past the bottom of page 1
        {"keys:jjjjj", "L+400,300 ~400,270 ~400,240 L-400,240", 1, 0},
        // never past the last page
        {"keys:2.jjjjj", "L+400,300 ~400,200 ~400,100 ~400,0 L-400,0", 2, -523},
        {"", "L+400,300 ~400,400 ~400,500 L-400,500", 0, 0},
        // within the page the drag pans
        {"", "L+400,300 ~400,250 L-400,250", 0, -50},
        // a page that fits is beyond both edges: a drag that turns round
        // starts counting again (30, then -10 resets, then 30)
        {"keys:.36z", "L+400,100 ~400,130 ~400,120 ~400,150 L-400,150", 1, 89},
        {"keys:.36z", "L+400,100 ~400,130 ~400,150 L-400,150", 0, 89},
    };
    open(3);
    for (const Case &c : cases) {
        VelinDllToPage(session, 0);
        viewer_pan_view(&state_of(session), 0, 0);
        run(session, host, c.setup);
        run(session, host, c.drag);
        EXPECT_EQ(VelinDllPageNo(session), c.page) << c.setup << " / " << c.drag;
        EXPECT_EQ(state_of(session).pan_y, c.pan_y) << c.setup << " / " << c.drag;
        EXPECT_FALSE(state_of(session).panning);
        EXPECT_FALSE(host.captured) << "the release gives the capture back";
    }
}

// With two pages, "." goes to the last one and five "j" reach its bottom. Three spaces then change
// nothing and post no page.
TEST_F(Commands, TheLastPageAtItsBottomRightGoesNowhere)
{
    open(2);
    run(session, host, "keys:. keys:jjjjj");
    const size_t posted = host.pages_posted().size();
    run(session, host, "keys:___");
    EXPECT_EQ(VelinDllPageNo(session), 1);
    EXPECT_EQ(state_of(session).pan_y, -523);
    EXPECT_EQ(host.pages_posted().size(), posted) << "nothing drawn again";
}

// At 72 dpi a pixel is a point. pan_x and pan_y are the page's top left in the window, so the
// drags are written relative to them. The first drag keeps x fixed. The second spans x + 15 to x +
// 48, over "Hello" but not "World", and puts it on the clipboard as one entry.
TEST(ViewerCommandsText, ARightDragCopiesTheTextItCovers)
{
    TempDir dir;
    const std::string path = dir.file("text.pdf");
    write_file(path, text_lines_pdf({"Hello World"}, 300, 200));
    RecordingHost host;
    Session session;
    VelinDllHandleSize(session, 0, 600u << 16 | 800u);
    VelinDllOpen(session, host.view(), path.c_str());
    VelinDllHandleZoomTo(session, 72);
    const viewer_state &app = state_of(session);
    const int x = app.pan_x, y = app.pan_y; // the page's top left in the window

    const std::string zero_width = "R+" + std::to_string(x + 20) + "," + std::to_string(y + 10) + " ~" +
                                   std::to_string(x + 20) + "," + std::to_string(y + 40) + " R-" +
                                   std::to_string(x + 20) + "," + std::to_string(y + 40);
    run(session, host, zero_width);
    EXPECT_TRUE(host.clipboard.empty()) << "a selection without width copies nothing";

    const std::string over_hello = "R+" + std::to_string(x + 15) + "," + std::to_string(y + 10) + " ~" +
                                   std::to_string(x + 40) + "," + std::to_string(y + 30) + " R-" +
                                   std::to_string(x + 48) + "," + std::to_string(y + 30);
    run(session, host, over_hello);
    ASSERT_EQ(host.clipboard.size(), 1u);
    EXPECT_EQ(host.clipboard[0], u"Hello");
    EXPECT_EQ(session.get()->just_copied, 1);
    run(session, host, "keys:x");
    EXPECT_EQ(session.get()->just_copied, 0) << "the next key ends the copied look";
}

// Pages with links near their top: https, a file that runs, a scheme of no
// use, and a jump to page 3.
std::string links_pdf()
{
    // Each link is a 100 x 20 rectangle, from x 20 to 120, starting at the given y in user space.
    auto link = [](int y, const std::string &action) {
        return "<< /Type /Annot /Subtype /Link /Rect [20 " + std::to_string(y) + " 120 " + std::to_string(y + 20) +
               "] /Border [0 0 0] " + action + " >>";
    };
    HandPage first;
    first.annots = {
        link(800, "/A << /S /URI /URI (https://example.com/a) >>"),
        link(770, "/A << /S /URI /URI (file:///bin/sh) >>"),
        link(740, "/A << /S /URI /URI (foo:bar) >>"),
        link(710, "/Dest [{page:2} /Fit]"),
    };
    // Only the first of the three pages has links.
    return hand_pages_pdf({first, HandPage{}, HandPage{}}, Form::None);
}

// At 72 dpi with pan y 0, user-space y maps to window y as 842 - y. The hover at window y 32 is
// user y 810, inside the first link's band from 800 to 820. The second hover, at x 300, is past
// the links' right edge at 120.
TEST(ViewerCommandsLinks, ALeftClickFollowsTheLinkUnderIt)
{
    TempDir dir;
    const std::string path = dir.file("links.pdf");
    write_file(path, links_pdf());
    RecordingHost host;
    Session session;
    VelinDllHandleSize(session, 0, 600u << 16 | 800u);
    VelinDllOpen(session, host.view(), path.c_str());
    VelinDllHandleZoomTo(session, 72);
    viewer_state &app = state_of(session);
    ASSERT_EQ(app.pan_y, 0);
    // user space (x, y) of the 595 x 842 page is at window (x + pan x, 842 - y)
    auto click = [&](int ux, int uy) {
        const std::string at = std::to_string(ux + app.pan_x) + "," + std::to_string(842 - uy);
        run(session.get(), host, "L+" + at + " L-" + at);
    };

    host.cursors.clear();
    run(session.get(), host, '~' + std::to_string(70 + app.pan_x) + ",32");
    EXPECT_EQ(host.cursors, (std::vector<viewer_cursor>{VIEWER_CURSOR_HAND}));
    run(session.get(), host, '~' + std::to_string(300 + app.pan_x) + ",32");
    EXPECT_EQ(host.cursors.back(), VIEWER_CURSOR_ARROW);

    // Clicks at user y 810, 770, 750 and 720 fall on the four links in turn. 770 is the second
    // link's bottom edge as well as its left.
    click(70, 810);
    EXPECT_EQ(host.uris, (std::vector<std::string>{"https://example.com/a"}));
    click(20, 770); // the link's left edge
    click(70, 750);
    EXPECT_EQ(host.uris.size(), 1u) << "neither a program nor an unknown scheme is opened";
    EXPECT_NE(std::string(app.message).find("foo:bar"), std::string::npos) << app.message;
    EXPECT_EQ(VelinDllPageNo(session), 0);
    EXPECT_EQ(app.panning, 0) << "a click on a link does not start a drag";

    // The jump goes to index 2 and records the page it left, 1 counted from 1.
    click(70, 720);
    EXPECT_EQ(VelinDllPageNo(session), 2);
    EXPECT_EQ(history(session.get()), (std::vector<int>{1}));
}

// Web and mail URIs reach the host unchanged. File URIs reach it only as an absolute path in the
// document's folder, with relative names, "." and ".." resolved. The rejected cases are: an
// executable, a desktop entry by name and by content, a link, a folder, a missing file, an encoded
// NUL, /bin/sh, other schemes, and "file:" without slashes.
TEST(ViewerCommandsLinks, OnlyWebMailAndPlainFilesReachTheHost)
{
    TempDir dir;
    // canonical resolves any links in the temporary path, so the expected strings are the resolved
    // paths.
    const std::string folder = fs::canonical(dir.path()).string();
    write_file(folder + "/notes.txt", "notes");
    write_file(folder + "/a b.txt", "space");
    write_file(folder + "/run.sh", "#!/bin/sh\n");
    // Makes run.sh executable.
    chmod((folder + "/run.sh").c_str(), 0755);
    write_file(folder + "/app.desktop", "[Desktop Entry]\nExec=xterm\n");
    write_file(folder + "/app.txt", "# comment\n[Desktop Entry]\nExec=xterm\n");
    fs::create_directory(folder + "/sub");
    // link.txt is a symbolic link to the desktop entry.
    fs::create_symlink(folder + "/app.desktop", folder + "/link.txt");
    write_file(folder + "/doc.pdf", text_lines_pdf({"links"}));

    struct Case {
        std::string uri;
        std::string opened; // empty: not opened
    } cases[] = {
        {"https://example.com/x?y=1", "https://example.com/x?y=1"},
        {"http://example.com/", "http://example.com/"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
        {"file://" + folder + "/notes.txt", "file://" + folder + "/notes.txt"},
        {"file://" + folder + "/a%20b.txt#here", "file://" + folder + "/a%20b.txt#here"},
        {"file://notes.txt", "file://" + folder + "/notes.txt"},
        {"file://sub/../sub/./../notes.txt", "file://" + folder + "/notes.txt"},
        {"file://" + folder + "/run.sh", ""},
        {"file://" + folder + "/app.desktop", ""},
        {"file://" + folder + "/app.txt", ""},
        {"file://" + folder + "/link.txt", ""},
        {"file://" + folder + "/sub", ""},
        {"file://" + folder + "/missing.txt", ""},
        {"file://" + folder + "/notes%00.txt", ""},
        {"file:///bin/sh", ""},
        {"foo:bar", ""},
        {"javascript:alert(1)", ""},
        {"smb://server/share/file.txt", ""},
        {"file:" + folder + "/notes.txt", ""},
    };
    RecordingHost host;
    Session session;
    VelinDllOpen(session, host.view(), (folder + "/doc.pdf").c_str());
    for (const Case &c : cases) {
        host.uris.clear();
        viewer_goto_uri(&state_of(session), c.uri.c_str());
        EXPECT_EQ(host.uris, c.opened.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.opened})
            << c.uri;
    }

    // A relative document path is taken from the current folder.
    const fs::path before = fs::current_path();
    // The working directory is changed only around the open and the call, and restored before the
    // check.
    fs::current_path(folder);
    VelinDllOpen(session, host.view(), "doc.pdf");
    host.uris.clear();
    viewer_goto_uri(&state_of(session), "file://notes.txt");
    fs::current_path(before);
    EXPECT_EQ(host.uris, (std::vector<std::string>{"file://" + folder + "/notes.txt"}));

    // host.uris still holds the one entry from the previous call. A size of 1 shows that the
    // windowless handle added nothing.
    Session windowless;
    VelinDllOpen(windowless, nullptr, (folder + "/doc.pdf").c_str());
    viewer_goto_uri(&state_of(windowless), "https://example.com/");
    EXPECT_EQ(host.uris.size(), 1u) << "a handle without a window opens nothing";
}

} // namespace
} // namespace qel::test
