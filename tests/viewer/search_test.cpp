// Search through the exports and the keys: which page each step finds,
// wrap-around both ways, a text no page holds, the hits drawn and the banner.
#include "viewer/include/VelinDLL.h"
#include "tests/viewer/support/fake_host.h"
#include "tests/support/temp_dir.h"
#include "tests/viewer/support/viewer_fixtures.h"
#include "viewer/src/viewer_session.h"

#include <gtest/gtest.h>

namespace qel::test {
namespace {

// Four pages: "alpha" on pages 1 and 3, "gamma" only on page 2.
std::string four_pages()
{
    // Each page is 300 x 200 points with a single line of text; page indices run from 0 to 3.
    return hand_pages_pdf({HandPage{{0, 0, 300, 200}, 0, {"alpha beta"}, {}, ""},
                           HandPage{{0, 0, 300, 200}, 0, {"gamma"}, {}, ""},
                           HandPage{{0, 0, 300, 200}, 0, {"alpha"}, {}, ""},
                           HandPage{{0, 0, 300, 200}, 0, {"delta"}, {}, ""}},
                          Form::None);
}

struct Search : ::testing::Test {
    TempDir dir;
    RecordingHost host;
    Session session;

    viewer_state &app() { return session.get()->state; }

    void open(const std::string &pdf)
    {
        write_file(dir.file("doc.pdf"), pdf);
        // Sets the same 800 x 600 window as the other viewer tests before the document opens.
        VelinDllHandleSize(session, 0, 600u << 16 | 800u);
        VelinDllOpen(session, host.view(), dir.file("doc.pdf").c_str());
        ASSERT_GT(VelinDllPageCount(session), 0);
    }
};

TEST_F(Search, StepsFromPageToPageBothWaysAndWrapsRound)
{
    struct Step {
        // Direction is used only by SearchNext: 1 steps forward, -1 steps back, and 0 leaves the
        // page where it is.
        const char *text; // a new search, or null for SearchNext
        int direction;
        int page; // 0-based, after the step
        int hits;
    };
    struct Case {
        const char *name;
        int start;
        std::vector<Step> steps;
    } cases[] = {
        {"forward to the next page holding it", 1, {{"alpha", 0, 2, 1}}},
        {"on round the end to the first page", 1, {{"alpha", 0, 2, 1}, {nullptr, 1, 0, 1}}},
        {"back round the start", 1, {{"alpha", 0, 2, 1}, {nullptr, 1, 0, 1}, {nullptr, -1, 2, 1}}},
        {"from the first page", 0, {{"alpha", 0, 2, 1}}},
        {"the start page is looked at last: never", 1, {{"gamma", 0, 1, 0}}},
        {"a text no page holds", 3, {{"zeta", 0, 3, 0}}},
        {"direction 0 searches nothing", 1, {{"alpha", 0, 2, 1}, {nullptr, 0, 2, 1}}},
    };
    open(four_pages());
    for (const Case &c : cases) {
        VelinDllToPage(session, c.start);
        for (const Step &step : c.steps) {
            if (step.text)
                ASSERT_EQ(VelinDllSearchText(session, step.text), 0);
            else
                ASSERT_EQ(VelinDllSearchNext(session, step.direction), 0);
            EXPECT_EQ(VelinDllPageNo(session), step.page) << c.name;
            EXPECT_EQ(app().hit_count, step.hits) << c.name;
        }
        // Once a step has finished, the session is no longer in search mode.
        EXPECT_EQ(VelinDllIsSearching(session), 0) << c.name;
    }
}

TEST_F(Search, ATextNoPageHoldsIsReportedAndTheStartPageStays)
{
    open(four_pages());
    VelinDllToPage(session, 1);
    VelinDllSearchText(session, "zeta");
    EXPECT_EQ(VelinDllPageNo(session), 1);
    EXPECT_STREQ(app().message, "String 'zeta' not found.");
    // After a failed search the start page's text is loaded again, and the host is sent page 2,
    // the one-based number of index 1.
    ASSERT_NE(app().page_text, nullptr) << "the start page is loaded again";
    EXPECT_EQ(host.pages_posted().back(), 2);
}

TEST_F(Search, AnEmptyTextSearchesNothing)
{
    open(four_pages());
    VelinDllToPage(session, 1);
    const unsigned draws = app().draw_count;
    EXPECT_EQ(VelinDllSearchText(session, ""), 0);
    EXPECT_EQ(VelinDllPageNo(session), 1);
    EXPECT_EQ(app().hit_count, 0);
    // An unchanged draw count shows that the empty search did not redraw anything.
    EXPECT_EQ(app().draw_count, draws);
}

TEST_F(Search, TheOnlyPageIsSearchedAndItsHitsShowInverted)
{
    open(text_lines_pdf({"needle"}, 300, 200));
    VelinDllHandleZoomTo(session, 72);
    ASSERT_EQ(VelinDllSearchText(session, "needle"), 0);
    ASSERT_EQ(app().hit_count, 1);
    const fz_rect hit = fz_rect_from_quad(app().hits[0]);
    const std::vector<unsigned char> before(app().image->samples,
                                            app().image->samples + app().image->h * app().image->stride);

    Canvas canvas(800, 600);
    ASSERT_EQ(VelinDllRender(session, canvas.get(), 0), 0);
    // a white point inside the hit box, left of the first letter's ink
    const int x = app().pan_x + static_cast<int>(hit.x0) + 1, y = app().pan_y + static_cast<int>(hit.y0) + 1;
    EXPECT_EQ(canvas.pixel(x, y), (std::array<unsigned char, 4>{0, 0, 0, 255}));
    EXPECT_EQ(canvas.pixel(app().pan_x + 5, app().pan_y + 5), (std::array<unsigned char, 4>{255, 255, 255, 255}));
    // The inversion happens only on the canvas; the cached page image keeps its bytes.
    EXPECT_EQ(std::vector<unsigned char>(app().image->samples,
                                         app().image->samples + app().image->h * app().image->stride),
              before);

    VelinDllSearchCancel(session);
    EXPECT_EQ(app().hit_count, 0) << "cancelling drops the hits";
}

TEST_F(Search, AtMost512HitsOfAPageAreMarked)
{
    // 60 lines of ten "ab" each: 600 matches on one page
    open(text_lines_pdf(std::vector<std::string>(60, "ab ab ab ab ab ab ab ab ab ab")));
    VelinDllSearchText(session, "ab");
    EXPECT_EQ(app().hit_count, 512);
}

TEST_F(Search, SearchKeysShowTheBannerAndStepLikeTheExports)
{
    open(four_pages());
    VelinDllHandleZoomTo(session, 72);
    VelinDllToPage(session, 1);
    // '/' starts forward search mode with search_page at -1.
    VelinDllHandleKey(session, '/');
    EXPECT_EQ(VelinDllIsSearching(session), 1);
    EXPECT_EQ(app().search_page, -1);

    Canvas canvas(800, 600);
    canvas.fill(0);
    ASSERT_EQ(VelinDllRender(session, canvas.get(), 0), 0);
    // The banner runs across the top of the canvas. Dark pixels in the box x 10..120, y 8..24 show
    // its label, and grey 112 fills the canvas below it.
    EXPECT_EQ(canvas.pixel(790, 2), (std::array<unsigned char, 4>{255, 255, 255, 255})) << "the white banner";
    int ink = 0;
    for (int x = 10; x < 120; x++)
        for (int y = 8; y < 24; y++)
            ink += canvas.pixel(x, y)[0] < 128;
    EXPECT_GT(ink, 20) << "\"Search: \" is written on it";
    EXPECT_EQ(canvas.pixel(400, 40)[0], 112) << "the grey background below it";

    VelinDllSearchCancel(session);
    EXPECT_EQ(VelinDllIsSearching(session), 0);

    // The keys search for the text the last search set.
    VelinDllSearchText(session, "alpha");
    ASSERT_EQ(VelinDllPageNo(session), 2);
    // 'n' repeats the last search forward, wrapping from page 2 round to page 0; 'N' goes back to
    // page 2.
    VelinDllHandleKey(session, 'n');
    EXPECT_EQ(VelinDllPageNo(session), 0);
    EXPECT_EQ(app().hit_count, 1) << "the page found keeps its hits when drawn";
    VelinDllHandleKey(session, 'N');
    EXPECT_EQ(VelinDllPageNo(session), 2);
    EXPECT_EQ(app().hit_count, 1);
    // '?' opens search mode backwards and clears the text.
    VelinDllHandleKey(session, '?');
    EXPECT_EQ(app().search_direction, -1);
    EXPECT_EQ(app().search_text[0], 0) << "a new search mode starts without text";
}

TEST_F(Search, ALongTextIsCutAtACharacterBoundary)
{
    open(four_pages());
    std::string text(509, 'a');
    // 509 bytes of 'a' plus one two-byte character make 511 bytes. A second such character would
    // take the text to 513 bytes, so it is dropped whole rather than split.
    text += "\xC3\xA9\xC3\xA9"; // two two-byte characters: the second does not fit
    VelinDllSearchText(session, text.c_str());
    EXPECT_EQ(std::string(app().search_text), std::string(509, 'a') + "\xC3\xA9");
}

} // namespace
} // namespace qel::test
