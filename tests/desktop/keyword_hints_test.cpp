// Keyword hints and annotation pictures without a window: the lines of a
// generated page read through the viewer, which of them become hints, the
// hint boxes in window pixels, and the time stamp's sizes, text and name.
#include "desktop/logic/jobs/Annotations.h"
#include "desktop/logic/jobs/KeywordHints.h"
#include "desktop/logic/jobs/FullWidth.h"

#include "tests/support/ofd_fixture.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

using namespace qel::desktop;
namespace fs = std::filesystem;

namespace {

// The box's top edge is y and it runs to y + 12, spanning x from 50 to 300; hint tests compare
// their y against y0.
TextLine Line(const char *text, float y)
{
    return {text, {50, y, 300, y + 12}};
}

enum class Kind { pdf, ofd };

// A page of CJK lines at the given baselines, opened in the viewer without
// a window.
struct OpenPage {
    // Writes a two-page document whose second page is blank; for OFD the extension is switched
    // before writing.
    OpenPage(const std::vector<std::string> &lines, const std::vector<float> &ys, Kind kind = Kind::pdf)
    {
        if (kind == Kind::ofd) {
            path.replace_extension(".ofd");
            qel::test::OfdFixture::text_pages({lines, {}}, {ys, {}}).write(path.string());
        } else {
            qel::test::PdfPage page;
            // The default page text is cleared so that only the given lines appear on the page.
            page.text.clear();
            page.lines = lines;
            page.line_ys = ys;
            const auto pdf = qel::test::make_pdf(std::vector<qel::test::PdfPage>{page, qel::test::PdfPage{}});
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(pdf.data()), pdf.size());
        }
        viewer = VelinDllInit("test");
        VelinDllOpen(viewer, nullptr, path.c_str());
    }
    // The document is closed before the viewer is shut down.
    ~OpenPage()
    {
        VelinDllClose(viewer);
        VelinDllExit(&viewer);
    }
    qel::test::TempDir dir;
    // Initialised from dir, which is declared above it and so already exists.
    fs::path path = dir.path() / "page.pdf";
    viewer_session *viewer = nullptr;
};

} // namespace

TEST(KeywordHints, LinesWithTheKeywordsBecomeHints)
{
    // Keywords pass through KeywordForm, as FindKeywordHints expects.
    const std::string seal = KeywordForm("盖章处"), stamp = KeywordForm("Date:");
    struct Case {
        const char *what;
        std::vector<TextLine> lines;
        std::string sealKeyword, stampKeyword;
        size_t seals;
        std::optional<float> stampY;
    } cases[] = {
        {"no seal keyword: no hints", {Line("盖章处", 10), Line("Date: 1", 30)}, "", stamp, 0, std::nullopt},
        {"blanks and half width do not matter", {Line("盖 章 处：", 10), Line("Da te: 2024", 30)}, seal, stamp, 1, 30},
        {"a line with both is a seal hint", {Line("盖章处 Date:", 10)}, seal, stamp, 1, std::nullopt},
        {"the last time-stamp line wins", {Line("Date:", 10), Line("x Date:", 50)}, seal, stamp, 0, 50},
        {"no time-stamp keyword", {Line("Date:", 10)}, seal, "", 0, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const KeywordHints hints = FindKeywordHints(c.lines, c.sealKeyword, c.stampKeyword);
        EXPECT_EQ(hints.seals.size(), c.seals);
        EXPECT_EQ(hints.timestamp.has_value(), c.stampY.has_value());
        if (hints.timestamp && c.stampY) {
            EXPECT_EQ(hints.timestamp->y0, *c.stampY);
        }
    }

    // Ten matching lines yield only eight hints; the last is at 140, which is 20 × 7, so the first
    // eight are kept in order.
    std::vector<TextLine> ten;
    for (int k = 0; k < 10; ++k)
        ten.push_back(Line("请在此盖章处", 20.0f * k));
    const KeywordHints eight = FindKeywordHints(ten, seal, stamp);
    ASSERT_EQ(eight.seals.size(), 8u);
    EXPECT_EQ(eight.seals.back().y0, 140.0f);
}

class PageLines : public ::testing::TestWithParam<Kind> {};

// Runs once for PDF and once for OFD.
TEST_P(PageLines, ThePagesLinesAreReadThroughTheViewer)
{
    std::vector<std::string> lines = {"合同编号：A1", "甲方（盖章处）", "签署日期：", "乙方（盖章处）日期"};
    OpenPage page(lines, {100, 200, 300, 400}, GetParam());
    // The blank second page makes the count 2.
    ASSERT_EQ(VelinDllPageCount(page.viewer), 2);
    const std::vector<TextLine> read = PageTextLines(page.viewer, 1, 96);
    ASSERT_EQ(read.size(), 4u);
    // Blanks are the extractor's guess between glyphs; they never count.
    for (size_t k = 0; k < read.size(); ++k)
        EXPECT_EQ(KeywordForm(read[k].text), KeywordForm(lines[k]));
    const KeywordHints hints = FindKeywordHints(read, KeywordForm("盖章处"), KeywordForm("日期"));
    ASSERT_EQ(hints.seals.size(), 2u);
    ASSERT_TRUE(hints.timestamp);
    // The time stamp comes from the third line, placed at 300, within 6 units.
    EXPECT_NEAR(hints.timestamp->y1, 300, 6);
    // The blank page yields at most one line, and page 9, past the end, yields none.
    EXPECT_TRUE(PageTextLines(page.viewer, 2, 96).size() <= 1);
    EXPECT_TRUE(PageTextLines(page.viewer, 9, 96).empty());

    // Mapped into the window, the hint sits on its line: the 40 mm box is
    // centred on the line's middle at each resolution.
    for (int resolution : {72, 96, 192}) {
        SCOPED_TRACE(resolution);
        const velinm_rect window =
            HintLineInWindow(page.viewer, 1, hints.seals[0], resolution, GetParam() == Kind::ofd);
        const HintBox box = SealHintBox(window, resolution);
        const double scale = resolution / 72.0;
        EXPECT_NEAR((box.y0 + box.y1) / 2.0, (hints.seals[0].y0 + hints.seals[0].y1) / 2 * scale, 2 * scale);
        EXPECT_NEAR(box.x0, 50 * scale, 2 * scale);
        // The width is 40 mm in pixels, resolution × 40 / 25.4; at 96 dpi that is 151.18.
        EXPECT_NEAR(box.x1 - box.x0, resolution * 40 / 25.4, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(KeywordHints, PageLines, ::testing::Values(Kind::pdf, Kind::ofd),
                         [](const auto &info) { return std::string(info.param == Kind::pdf ? "Pdf" : "Ofd"); });

// Seal boxes keep the line's x0 and centre 40 mm on its middle; at 192 dpi the half-height of 151
// puts the top at -41, above the window.
TEST(KeywordHints, BoxesInWindowPixels)
{
    // 40 mm at 96 dpi is 151.18 pixels; the line's middle is 110.
    EXPECT_EQ(SealHintBox({20, 100, 300, 120}, 96), (HintBox{20, 34, 171, 185}));
    EXPECT_EQ(SealHintBox({20, 100, 300, 120}, 192), (HintBox{20, -41, 322, 261}));
    // Time-stamp boxes keep the line's height; x starts 100 pixels right of x0 at 96 dpi and 200
    // at 192 dpi, with widths of 120 and 240.
    EXPECT_EQ(TimestampHintBox({20, 100, 300, 120}, 96), (HintBox{120, 100, 240, 120}));
    EXPECT_EQ(TimestampHintBox({20, 100, 300, 120}, 192), (HintBox{220, 100, 460, 120}));
}

TEST(Annotations, TimestampSizesAndText)
{
    const TextImageSize plain = TimestampImageSize(std::nullopt, 192);
    EXPECT_EQ(plain, (TextImageSize{20, 21, 222, 25}));
    // The conversion truncates: 20 × 72 / 192 = 7.5 gives 7, and 21 pixels (7.875) also gives 7.
    EXPECT_EQ(PixelsToPoints(plain.fontSize, 192), 7);
    EXPECT_EQ(PixelsToPoints(plain.lineHeight, 192), 7);
    EXPECT_EQ(PixelsToPoints(plain.width, 192), 83);
    EXPECT_EQ(PixelsToPoints(plain.height, 192), 9);
    // A 12-point hint line at 192 dpi: 24 pixels.
    EXPECT_EQ(TimestampImageSize(velinm_rect{0, 100, 50, 112}, 192), (TextImageSize{24, 24, 240, 26}));

    std::tm date{};
    date.tm_year = 2026 - 1900;
    date.tm_mon = 0;
    date.tm_mday = 5;
    // Digits come out full-width, with month and day zero-padded to two places.
    EXPECT_EQ(TimestampText(date), "２０２６年０１月０５日");

    using namespace std::chrono;
    const auto when = sys_days{year{2026} / 12 / 14} + hours{21} + minutes{3} + seconds{4} + milliseconds{56};
    // With true, the name is the given time down to the millisecond.
    EXPECT_EQ(AnnotationName(when, true), "20261214210304056");
    // With false, only the last three digits, the milliseconds, are checked against the given
    // time.
    EXPECT_TRUE(std::regex_match(AnnotationName(when, false), std::regex(R"(\d{14}056)")));
}

TEST(Annotations, TextPicturesAreWrittenUnderTheirName)
{
    qel::test::TempDir dir;
    OpenPage page({"x"}, {100});
    const auto path = MakeTextAnnotationImage(page.viewer, TimestampText({}), TextImageSize{}, 96, 0xFF0000, dir.path(),
                                              "20261214210304056");
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, dir.path() / "20261214210304056.png");
    std::ifstream in(*path, std::ios::binary);
    char magic[4] = {};
    in.read(magic, 4);
    // A PNG file spells PNG in bytes 1 to 3, after its leading 0x89 byte.
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");
    // A directory that does not exist gives no path.
    EXPECT_FALSE(MakeTextAnnotationImage(page.viewer, "x", TextImageSize{}, 96, 0, dir.path() / "missing", "n"));
}
