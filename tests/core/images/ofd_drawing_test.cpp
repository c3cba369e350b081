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

// At 25.4 mm an inch, 254 dots an inch is exactly 10 pixels a millimetre, so the 100 x 60 mm test
// page renders at 1000 x 600.
constexpr int kDpi = 254; // 10 pixels a millimetre

// A decoded page: w x h pixels of four bytes each (RGBA), stored row after row.
struct Image {
    int w = 0, h = 0;
    std::vector<unsigned char> rgba;
    // Millimetres become pixels by multiplying by 10 and truncating, so 11.35 mm is pixel 113. A
    // point off the image gives -1 in every channel, which the checks below read as darker than
    // black.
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
    // Page 1 is rendered as PNG bytes at kDpi. If nothing comes back, the Image stays 0 x 0 and
    // the size asserts in the test fail.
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
    // A rectangle far larger than the page, so all of its text is taken.
    velinm_rect all{0, 0, 10000, 10000};
    // The first call, with no buffer, gives the length; the second fills a buffer one byte longer
    // for the terminator, which resize then drops.
    int length = dllVelinMGetText(session, text, all, nullptr);
    if (length > 0) {
        out.assign(static_cast<size_t>(length) + 1, 0);
        dllVelinMGetText(session, text, all, out.data());
        out.resize(static_cast<size_t>(length));
    }
    dllVelinMTextPageRelease(session, text);
    // Dropping blanks and breaks makes the expected text independent of where the reader puts word
    // gaps, as the cases' unspaced strings such as "AfiBC" show.
    std::erase_if(out, [](char c) { return c == ' ' || c == '\r' || c == '\n'; });
    return out;
}

// What a box of the page (millimetres) holds: some dark ink, dark ink only,
// nothing but white, or a colour at its corner; or how much ink lies along a
// row or a column: the width of the lines it crosses.
struct Check {
    // kind decides which fields expect_check reads: rgb only for kColour, mm only for kAcross, and
    // the box for the rest.
    enum Kind { kInk, kSolid, kBlank, kColour, kAcross } kind;
    double x0, y0, x1, y1;
    std::array<int, 3> rgb{};
    double mm = 0;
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
// A single point: both corners are the same.
Check colour(double x, double y, std::array<int, 3> rgb)
{
    return {Check::kColour, x, y, x, y, rgb};
}
Check across(double x0, double y0, double x1, double y1, double mm)
{
    return {Check::kAcross, x0, y0, x1, y1, {}, mm};
}

// The ink of each pixel from (x0, y0) to (x1, y1), in millimetres of full
// ink: a pixel half inked counts half.
double ink_along(const Image &image, const Check &c)
{
    // One sample each 0.1 mm along the longer axis: across(50, 4, 50, 12, ...) takes 80 steps and
    // 81 samples.
    const int steps = static_cast<int>(std::max(std::abs(c.x1 - c.x0), std::abs(c.y1 - c.y0)) * 10);
    double ink = 0;
    for (int i = 0; i <= steps; i++) {
        std::array<int, 3> p =
            image.at_mm(c.x0 + (c.x1 - c.x0) * i / steps + 0.05, c.y0 + (c.y1 - c.y0) * i / steps + 0.05);
        // Ink comes from the darkest channel: white adds 0, black adds 1, pure red also adds 1,
        // and grey 128 adds about 0.5.
        ink += (255 - std::min({p[0], p[1], p[2]})) / 255.0;
    }
    // Each pixel is 0.1 mm, so dividing the sum by 10 gives millimetres: 20 black pixels read as a
    // 2 mm line.
    return ink / 10;
}

void expect_check(const Image &image, const Check &c)
{
    SCOPED_TRACE("box " + std::to_string(c.x0) + " " + std::to_string(c.y0) + " " + std::to_string(c.x1) + " " +
                 std::to_string(c.y1));
    if (c.kind == Check::kAcross) {
        // 0.03 mm is under a third of a pixel.
        EXPECT_NEAR(ink_along(image, c), c.mm, 0.03);
        return;
    }
    if (c.kind == Check::kColour) {
        std::array<int, 3> got = image.at_mm(c.x0, c.y0);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(got[i], c.rgb[i], 40) << "channel " << i;
        return;
    }
    // The box is scanned in 0.1 mm steps from corner to corner. darkest is the lowest
    // darkest-channel value found, and palest the highest.
    int darkest = 255, palest = 0;
    for (double y = c.y0; y <= c.y1; y += 0.1)
        for (double x = c.x0; x <= c.x1; x += 0.1) {
            std::array<int, 3> p = image.at_mm(x, y);
            int low = std::min({p[0], p[1], p[2]});
            darkest = std::min(darkest, low);
            palest = std::max(palest, low);
        }
    // kInk passes when any sample is below 100, kSolid when every sample is, and kBlank when none
    // falls below 240.
    if (c.kind == Check::kInk)
        EXPECT_LT(darkest, 100) << "no ink";
    else if (c.kind == Check::kSolid)
        EXPECT_LT(palest, 100) << "not all ink";
    else
        EXPECT_GE(darkest, 240) << "not blank";
}

// ID 10, font 3 and size 10 are fixed. attrs lands inside the start tag, and inside (TextCode,
// colours, clips) becomes the object's children.
std::string text_object(const std::string &boundary, const std::string &inside, const std::string &attrs = "")
{
    return "<ofd:TextObject ID=\"10\" Boundary=\"" + boundary + "\" Font=\"3\" Size=\"10\" " + attrs + ">" + inside +
           "</ofd:TextObject>";
}

std::string path_object(const std::string &boundary, const std::string &data, const std::string &attrs,
                        const std::string &children = "")
{
    // children come before AbbreviatedData, as with the FillColor and Clips that the cases pass.
    return "<ofd:PathObject ID=\"11\" Boundary=\"" + boundary + "\" " + attrs + ">" + children +
           "<ofd:AbbreviatedData>" + data + "</ofd:AbbreviatedData></ofd:PathObject>";
}

std::string segment(const std::string &position, const std::string &value)
{
    // An empty position leaves out the Position attribute, as the radial shading case does.
    return "<ofd:Segment" + (position.empty() ? "" : " Position=\"" + position + "\"") + "><ofd:Color Value=\"" +
           value + "\"/></ofd:Segment>";
}

std::string clips(const std::string &data, const std::string &attrs = "")
{
    // attrs goes onto Clips; the clip's Path carries a fixed Boundary 0 0 100 100 around the given
    // data.
    return "<ofd:Clips " + attrs + "><ofd:Clip><ofd:Area><ofd:Path Boundary=\"0 0 100 100\"><ofd:AbbreviatedData>" +
           data + "</ofd:AbbreviatedData></ofd:Path></ofd:Area></ofd:Clip></ofd:Clips>";
}

const std::string kRect80x40 = "M 0 0 L 80 0 L 80 40 L 0 40 C";

// Numbers of the page in millimetres written in the units of an object
// whose CTM scales by `scale`.
std::string in_units(double mm, double scale)
{
    // At scale 0.5, 10 mm becomes "20.000000" units, which the CTM halves back to 10 mm.
    return std::to_string(mm / scale);
}

std::string scale_ctm(double scale)
{
    // Scale 1 writes no CTM at all, so those objects are drawn in their plain space.
    return scale == 1 ? "" : "CTM=\"" + std::to_string(scale) + " 0 0 " + std::to_string(scale) + " 0 0\" ";
}

// A line across the page at y, drawn through a CTM of the given scale.
std::string line_at(double y, double scale, const std::string &width)
{
    // For y 18 at scale 0.5 the data is M 20 36 L 180 36, and LineWidth 2 in those units draws a 1
    // mm line, as the checks expect.
    return path_object("0 0 100 60",
                       "M " + in_units(10, scale) + " " + in_units(y, scale) + " L " + in_units(90, scale) + " " +
                           in_units(y, scale),
                       scale_ctm(scale) + "LineWidth=\"" + width + "\"");
}

// A capital I 30 mm high at x, baseline 45 mm, outlined only: the ink
// across its stem is twice the outline's width.
std::string outlined_i(double x, double scale, const std::string &width)
{
    // Size and position go through in_units as the lines do, so only LineWidth is left for the CTM
    // to scale.
    return "<ofd:TextObject ID=\"12\" Boundary=\"0 0 100 60\" Font=\"3\" Size=\"" + in_units(30, scale) + "\" " +
           scale_ctm(scale) + "Fill=\"false\" Stroke=\"true\" LineWidth=\"" + width +
           "\"><ofd:StrokeColor Value=\"0 0 0\"/><ofd:TextCode X=\"" + in_units(x, scale) + "\" Y=\"" +
           in_units(45, scale) + "\">I</ofd:TextCode></ofd:TextObject>";
}

// An 80 x 20 mm box at 10, y filled with a shading.
std::string shaded_box(const std::string &shading, int y = 10)
{
    // The box's own data starts at 0 0; Boundary places it at 10, y on the page.
    return path_object("10 " + std::to_string(y) + " 80 20", "M 0 0 L 80 0 L 80 20 L 0 20 C",
                       "Fill=\"true\" Stroke=\"false\"", "<ofd:FillColor>" + shading + "</ofd:FillColor>");
}

std::string axial(const std::string &attrs)
{
    // Red at position 0, blue at position 1.
    return "<ofd:AxialShd " + attrs + ">" + segment("0", "255 0 0") + segment("1", "0 0 255") + "</ofd:AxialShd>";
}

// The ramp from red to blue at a part of it.
std::array<int, 3> ramp(double part)
{
    // ramp(0.05) is {242, 0, 12}: 255 x 0.95 and 255 x 0.05, truncated.
    return {static_cast<int>(255 * (1 - part)), 0, static_cast<int>(255 * part)};
}

// One page's worth of test: the OFD objects drawn on it, the pixel checks, and the text read back.
struct Case {
    const char *name;
    std::string objects;
    std::vector<Check> checks;
    std::string text; // the page's text, blanks left out
};

TEST(OfdDrawing, PagesLookAsTheirObjectsSay)
{
    // The glyph index of the fi ligature (U+FB01) in Helvetica, which the CGTransform cases write
    // as their one glyph.
    const int fi = base14_glyph("Helvetica", 0xFB01);
    ASSERT_GT(fi, 0) << "Helvetica has an fi ligature";
    // Worked numbers: the axial box spans 10 to 90 mm, so 50 mm is halfway and reads 128, 0, 128.
    // The radial centre 40 20 plus the box's 10 10 lands at 50, 30 with radius 15, so 60 mm is two
    // thirds out: 0, 85, 170. CTM 0 0.5 -0.5 0 maps 76 -20 to 10, 38, a line that the 34 to 42
    // sweep crosses. Repeat with MapUnit 20 restarts the ramp at 30 mm, so 31 reads ramp(0.05);
    // Reflect turns it back there, so 31 reads ramp(0.95).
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
         {ink(10, 23, 18, 30), ink(20, 23, 26, 30), ink(30, 23, 38, 30), blank(39, 20, 48, 31)},
         "AfiB"},
        {"DeltaX after two characters drawn as one glyph: one step a glyph",
         text_object("0 0 100 60", "<ofd:CGTransform CodePosition=\"1\" CodeCount=\"2\" GlyphCount=\"1\"><ofd:Glyphs>" +
                                       std::to_string(fi) +
                                       "</ofd:Glyphs></ofd:CGTransform>"
                                       "<ofd:TextCode X=\"10\" Y=\"30\" DeltaX=\"12 14 16\">AfiBC</ofd:TextCode>"),
         {ink(10, 23, 16, 30), ink(22, 23, 27, 30), blank(29, 20, 35, 31), ink(36, 23, 42, 30), ink(52, 23, 58, 30),
          blank(61, 20, 99, 31)},
         "AfiBC"},
        {"a TextCode beginning with CR LF",
         text_object("0 0 100 60", "<ofd:TextCode X=\"10\" Y=\"30\" DeltaX=\"12 20\">\r\nAB</ofd:TextCode>"),
         {ink(10, 23, 16, 30), ink(22, 23, 28, 30), blank(31, 20, 99, 31)},
         "AB"},
        {"a TextCode beginning with CR LF written as references",
         text_object("0 0 100 60", "<ofd:TextCode X=\"10\" Y=\"30\" DeltaX=\"12 20\">&#13;&#10;AB</ofd:TextCode>"),
         {ink(10, 23, 16, 30), ink(22, 23, 28, 30), blank(31, 20, 99, 31)},
         "AB"},
        {"line widths in the object's own space: scaled by its CTM, a negative one as its magnitude",
         line_at(8, 1, "2") + line_at(18, 0.5, "2") + line_at(28, 0.3528, "1") +
             path_object("0 0 100 60", "M 76 -20 L 76 -180", "CTM=\"0 0.5 -0.5 0 0 0\" LineWidth=\"2\"") +
             line_at(48, 1, "-2"),
         {across(50, 4, 50, 12, 2), across(50, 14, 50, 22, 1), across(50, 24, 50, 32, 0.3528),
          across(50, 34, 50, 42, 1), across(50, 44, 50, 52, 2)},
         ""},
        {"a CTM of two scales: each side as wide as it makes it",
         path_object("0 0 100 60", "M 5 20 L 45 20 L 45 100 L 5 100 C", "CTM=\"2 0 0 0.5 0 0\" LineWidth=\"1\""),
         {across(50, 6, 50, 14, 0.5), across(6, 30, 14, 30, 2)},
         ""},
        {"outlined text: LineWidth scaled by the CTM",
         outlined_i(10, 1, "1") + outlined_i(40, 0.5, "2") + outlined_i(70, 0.3528, "1"),
         {across(8, 34, 22, 34, 2), across(38, 34, 52, 34, 2), across(68, 34, 82, 34, 2 * 0.3528)},
         "III"},
        {"MapType Repeat: the ramp again every MapUnit",
         shaded_box(axial("StartPoint=\"0 0\" EndPoint=\"80 0\" MapType=\"Repeat\" MapUnit=\"20\"")),
         {colour(11, 20, ramp(0.05)), colour(29, 20, ramp(0.95)), colour(31, 20, ramp(0.05)),
          colour(69, 20, ramp(0.95)), colour(71, 20, ramp(0.05)), colour(89, 20, ramp(0.95))},
         ""},
        {"MapType Reflect: the ramp back and forth",
         shaded_box(axial("StartPoint=\"0 0\" EndPoint=\"80 0\" MapType=\"Reflect\" MapUnit=\"20\"")),
         {colour(11, 20, ramp(0.05)), colour(29, 20, ramp(0.95)), colour(31, 20, ramp(0.95)),
          colour(49, 20, ramp(0.05)), colour(51, 20, ramp(0.05)), colour(89, 20, ramp(0.05))},
         ""},
        {"Repeat beyond the end point where Extend asks",
         shaded_box(axial("StartPoint=\"0 0\" EndPoint=\"20 0\" MapType=\"Repeat\" Extend=\"2\"")),
         {colour(11, 20, ramp(0.05)), colour(29, 20, ramp(0.95)), colour(31, 20, ramp(0.05)),
          colour(89, 20, ramp(0.95))},
         ""},
        {"Repeat stops at the end point without Extend",
         shaded_box(axial("StartPoint=\"0 0\" EndPoint=\"20 0\" MapType=\"Repeat\"")),
         {colour(11, 20, ramp(0.05)), colour(29, 20, ramp(0.95)), blank(31, 11, 89, 29)},
         ""},
        {"a MapUnit far too short for the box still fills it",
         shaded_box(axial("StartPoint=\"0 0\" EndPoint=\"80 0\" MapType=\"Repeat\" MapUnit=\"0.00001\"")) +
             shaded_box("<ofd:RadialShd StartPoint=\"40 10\" EndPoint=\"40 10\" EndRadius=\"50\" MapType=\"Reflect\" "
                        "MapUnit=\"0.00001\">" +
                            segment("0", "255 0 0") + segment("1", "0 0 255") + "</ofd:RadialShd>",
                        35),
         {solid(10.2, 10.2, 89.8, 29.8), solid(10.2, 35.2, 89.8, 54.8)},
         ""},
        {"radial Repeat: rings every MapUnit",
         shaded_box("<ofd:RadialShd StartPoint=\"40 10\" EndPoint=\"40 10\" EndRadius=\"30\" MapType=\"Repeat\" "
                    "MapUnit=\"10\">" +
                    segment("0", "255 0 0") + segment("1", "0 0 255") + "</ofd:RadialShd>"),
         {colour(51, 20, ramp(0.1)), colour(59, 20, ramp(0.9)), colour(61, 20, ramp(0.1)), colour(50, 29, ramp(0.9)),
          colour(79, 20, ramp(0.9)), blank(82, 11, 89, 29)},
         ""},
    };
    // One temporary folder serves all cases; each case overwrites page.ofd before opening it.
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("page.ofd");
        // A 100 x 60 page holding the case's objects, matching the 1000 x 600 image asserted
        // below.
        OfdFixture::drawing(c.objects, 100, 60).write(path);
        Document doc(path);
        Image image = page_image(doc.get());
        // ASSERT stops the whole test here, since on an image of the wrong size at_mm would make
        // every check below meaningless.
        ASSERT_EQ(image.w, 1000);
        ASSERT_EQ(image.h, 600);
        for (const Check &check : c.checks)
            expect_check(image, check);
        // The text comes from a separate text page of the same session, so each case checks both
        // drawing and text extraction.
        EXPECT_EQ(page_text(doc.get()), c.text);
    }
}

} // namespace
} // namespace qel::test
