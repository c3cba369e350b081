// OFD drawing as a reader sees it: one small page per case, drawn into a
// page image and read as text through the library's exports, checked at
// known places.
#include "tests/core/pdf/pdf_test_support.h"
#include "tests/support/ofd_fixture.h"
#include "tests/support/png_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

namespace qel::test {
namespace {

constexpr int kDpi = 254; // 10 pixels a millimetre

struct Image {
    int w = 0, h = 0;
    std::vector<unsigned char> rgba;
    std::array<int, 3> at_mm(double x, double y) const
    {
        int px = static_cast<int>(x * 10), py = static_cast<int>(y * 10);
        if (px < 0 || py < 0 || px >= w || py >= h)
            return {-1, -1, -1};
        const unsigned char *p = &rgba[(static_cast<size_t>(py) * w + px) * 4];
        return {p[0], p[1], p[2]};
    }
};

Image page_image(core_session *session)
{
    unsigned char *out = nullptr;
    int length = 0;
    Image image;
    dllVelinMSavePageAs(session, 1, "page.png", kDpi, 0, &out, &length);
    unsigned char *pixels = out ? decode_png_rgba(out, static_cast<size_t>(length), &image.w, &image.h) : nullptr;
    if (pixels)
        image.rgba.assign(pixels, pixels + static_cast<size_t>(image.w) * image.h * 4);
    std::free(pixels);
    std::free(out);
    return image;
}

// The page's text without its blanks and line breaks: glyphs a size apart
// read as words apart.
std::string page_text(core_session *session)
{
    velinm_text_page *text = dllVelinMTextPageCreate(session, 1, 72, 0);
    std::string out;
    if (!text)
        return out;
    velinm_rect all{0, 0, 10000, 10000};
    int length = dllVelinMGetText(session, text, all, nullptr);
    if (length > 0) {
        out.assign(static_cast<size_t>(length) + 1, 0);
        dllVelinMGetText(session, text, all, out.data());
        out.resize(static_cast<size_t>(length));
    }
    dllVelinMTextPageRelease(session, text);
    std::erase_if(out, [](char c) { return c == ' ' || c == '\r' || c == '\n'; });
    return out;
}

// What a box of the page (millimetres) holds: some dark ink, dark ink only,
// nothing but white, or a colour at its corner.
struct Check {
    enum Kind { kInk, kSolid, kBlank, kColour } kind;
    double x0, y0, x1, y1;
    std::array<int, 3> rgb{};
};
Check ink(double x0, double y0, double x1, double y1)
{
    return {Check::kInk, x0, y0, x1, y1};
}
Check solid(double x0, double y0, double x1, double y1)
{
    return {Check::kSolid, x0, y0, x1, y1};
}
Check blank(double x0, double y0, double x1, double y1)
{
    return {Check::kBlank, x0, y0, x1, y1};
}
Check colour(double x, double y, std::array<int, 3> rgb)
{
    return {Check::kColour, x, y, x, y, rgb};
}

void expect_check(const Image &image, const Check &c)
{
    SCOPED_TRACE("box " + std::to_string(c.x0) + " " + std::to_string(c.y0) + " " + std::to_string(c.x1) + " " +
                 std::to_string(c.y1));
    if (c.kind == Check::kColour) {
        std::array<int, 3> got = image.at_mm(c.x0, c.y0);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(got[i], c.rgb[i], 40) << "channel " << i;
        return;
    }
    int darkest = 255, palest = 0;
    for (double y = c.y0; y <= c.y1; y += 0.1)
        for (double x = c.x0; x <= c.x1; x += 0.1) {
            std::array<int, 3> p = image.at_mm(x, y);
            int low = std::min({p[0], p[1], p[2]});
            darkest = std::min(darkest, low);
            palest = std::max(palest, low);
        }
    if (c.kind == Check::kInk)
        EXPECT_LT(darkest, 100) << "no ink";
    else if (c.kind == Check::kSolid)
        EXPECT_LT(palest, 100) << "not all ink";
    else
        EXPECT_GE(darkest, 240) << "not blank";
}

std::string text_object(const std::string &boundary, const std::string &inside, const std::string &attrs = "")
{
    return "<ofd:TextObject ID=\"10\" Boundary=\"" + boundary + "\" Font=\"3\" Size=\"10\" " + attrs + ">" + inside +
           "</ofd:TextObject>";
}

std::string path_object(const std::string &boundary, const std::string &data, const std::string &attrs,
                        const std::string &children = "")
{
    return "<ofd:PathObject ID=\"11\" Boundary=\"" + boundary + "\" " + attrs + ">" + children +
           "<ofd:AbbreviatedData>" + data + "</ofd:AbbreviatedData></ofd:PathObject>";
}

std::string segment(const std::string &position, const std::string &value)
{
    return "<ofd:Segment" + (position.empty() ? "" : " Position=\"" + position + "\"") + "><ofd:Color Value=\"" +
           value + "\"/></ofd:Segment>";
}

std::string clips(const std::string &data, const std::string &attrs = "")
{
    return "<ofd:Clips " + attrs + "><ofd:Clip><ofd:Area><ofd:Path Boundary=\"0 0 100 100\"><ofd:AbbreviatedData>" +
           data + "</ofd:AbbreviatedData></ofd:Path></ofd:Area></ofd:Clip></ofd:Clips>";
}

const std::string kRect80x40 = "M 0 0 L 80 0 L 80 40 L 0 40 C";

struct Case {
    const char *name;
    std::string objects;
    std::vector<Check> checks;
    std::string text; // the page's text, blanks left out
};

TEST(OfdDrawing, PagesLookAsTheirObjectsSay)
{
    const int fi = base14_glyph("Helvetica", 0xFB01);
    ASSERT_GT(fi, 0) << "Helvetica has an fi ligature";
    const std::vector<Case> cases = {
        {"text written as CDATA",
         text_object("0 0 100 60", "<ofd:TextCode X=\"10\" Y=\"30\">H<![CDATA[<&>]]>H</ofd:TextCode>"),
         {ink(10, 22, 18, 30), ink(50, 22, 58, 30)},
         "H<&>H"},
        {"axial shading from red to blue",
         text_object("0 0 100 60", "<ofd:TextCode X=\"10\" Y=\"35\">UNDER</ofd:TextCode>") +
             path_object("10 10 80 40", kRect80x40, "Fill=\"true\" Stroke=\"false\"",
                         "<ofd:FillColor><ofd:AxialShd StartPoint=\"0 0\" EndPoint=\"80 0\">" +
                             segment("0", "255 0 0") + segment("1", "0 0 255") + "</ofd:AxialShd></ofd:FillColor>"),
         {colour(11, 30, {250, 0, 5}), colour(50, 30, {128, 0, 128}), colour(89, 30, {5, 0, 250}),
          blank(91, 5, 99, 55)},
         "UNDER"},
        {"text filled with an axial shading",
         text_object("0 0 100 60", "<ofd:FillColor><ofd:AxialShd StartPoint=\"0 0\" EndPoint=\"80 0\">" +
                                       segment("0", "255 0 0") + segment("1", "0 0 255") +
                                       "</ofd:AxialShd></ofd:FillColor>"
                                       "<ofd:TextCode X=\"10\" Y=\"30\">HH</ofd:TextCode>"),
         {colour(11.3, 25, {219, 0, 36}), colour(21.3, 25, {187, 0, 68}), blank(30, 20, 90, 31)},
         "HH"},
        {"radial shading: green centre, blue rim, nothing beyond",
         path_object("10 10 80 40", kRect80x40, "Fill=\"true\" Stroke=\"false\"",
                     "<ofd:FillColor><ofd:RadialShd StartPoint=\"40 20\" EndPoint=\"40 20\" EndRadius=\"15\">" +
                         segment("", "0 255 0") + segment("", "0 0 255") + "</ofd:RadialShd></ofd:FillColor>"),
         {colour(50, 30, {0, 255, 0}), colour(60, 30, {0, 85, 170}), colour(64.5, 30, {0, 8, 247}),
          blank(67, 28, 89, 32)},
         ""},
        {"a pattern that cannot be drawn paints nothing over the text",
         path_object("10 10 80 40", kRect80x40, "Fill=\"true\" Stroke=\"false\"",
                     "<ofd:FillColor Value=\"255 0 0\"/>") +
             path_object("10 10 80 40", kRect80x40, "Fill=\"true\" Stroke=\"false\"",
                         "<ofd:FillColor><ofd:GouraudShd/></ofd:FillColor>"),
         {colour(50, 30, {255, 0, 0})},
         ""},
        {"text clipped in its own box",
         text_object("10 30 80 20",
                     clips("M 0 0 L 40 0 L 40 20 L 0 20 C") + "<ofd:TextCode X=\"0\" Y=\"15\">HHHHHHHH</ofd:TextCode>"),
         {ink(10, 37, 48, 45), blank(51, 31, 90, 49)},
         "HHHHHHHH"},
        {"a path clipped in its own box",
         path_object("10 10 80 40", kRect80x40, "Fill=\"true\" Stroke=\"false\"",
                     "<ofd:FillColor Value=\"255 0 0\"/>" + clips("M 0 0 L 40 0 L 40 40 L 0 40 C")),
         {colour(30, 30, {255, 0, 0}), blank(51, 11, 89, 49)},
         ""},
        {"a 2 mm line and a default line",
         path_object("0 0 100 60", "M 10 20 L 90 20", "LineWidth=\"2\"") +
             path_object("0 0 100 60", "M 10 40 L 90 40", ""),
         {solid(20, 19.1, 80, 20.9), blank(20, 18.8, 80, 18.8), blank(20, 21.2, 80, 21.2), solid(20, 39.7, 80, 40.2),
          blank(20, 39.5, 80, 39.5), blank(20, 40.5, 80, 40.5)},
         ""},
        {"an fi ligature at its CodePosition",
         text_object("0 0 100 60", "<ofd:CGTransform CodePosition=\"1\" CodeCount=\"2\" GlyphCount=\"1\"><ofd:Glyphs>" +
                                       std::to_string(fi) +
                                       "</ofd:Glyphs></ofd:CGTransform>"
                                       "<ofd:TextCode X=\"10\" Y=\"30\">AfiB</ofd:TextCode>"),
         {ink(10, 23, 18, 30), ink(20, 23, 26, 30), blank(29, 20, 38, 31), ink(40, 23, 48, 30)},
         "AfiB"},
    };
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("page.ofd");
        OfdFixture::drawing(c.objects, 100, 60).write(path);
        Document doc(path);
        Image image = page_image(doc.get());
        ASSERT_EQ(image.w, 1000);
        ASSERT_EQ(image.h, 600);
        for (const Check &check : c.checks)
            expect_check(image, check);
        EXPECT_EQ(page_text(doc.get()), c.text);
    }
}

} // namespace
} // namespace qel::test
