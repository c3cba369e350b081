// Page images, rectangles between page units and pixels, seal boxes, seal
// pictures, text images, image stamps and the photocopy.
#include "tests/core/pdf/pdf_test_support.h"
#include "tests/support/png_fixture.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

namespace qel::test {
namespace {

// Decoded picture held as rows of four bytes per pixel (RGBA). at() answers {0,0,0,0} for any
// coordinate off the picture, which neither red() nor white() accepts, so a probe outside the
// image fails its check instead of reading past the buffer.
struct Png {
    int w = 0, h = 0;
    std::vector<unsigned char> rgba;
    std::array<unsigned char, 4> at(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= w || y >= h)
            return {};
        // Row-major offset: x = 2, y = 1 on a 10-pixel-wide picture gives (1 * 10 + 2) * 4 = 48. y
        // is widened to size_t before the multiply, so a large picture cannot overflow int.
        const unsigned char *p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

// Copies the decoder's pixels into a Png and then frees the decoder's buffer with std::free, so
// the result owns its own data. When decoding fails the size is forced to 0 x 0, whatever the
// decoder left in w and h.
Png png_of(const Bytes &bytes)
{
    Png png;
    unsigned char *pixels = decode_png_rgba(bytes.data(), bytes.size(), &png.w, &png.h);
    if (pixels)
        png.rgba.assign(pixels, pixels + static_cast<size_t>(png.w) * png.h * 4);
    else
        png.w = png.h = 0;
    std::free(pixels);
    return png;
}

// Renders one page (counted from 1) through dllVelinMSavePageAs into a memory buffer. The suffix
// of the path picks the format, as the SavePageFormat cases show. A refused call gives empty
// Bytes.
Bytes page_image(core_session *session, int page, const std::string &path, int dpi = 72, int rotation = 0)
{
    unsigned char *out = nullptr;
    int length = 0;
    dllVelinMSavePageAs(session, page, path.c_str(), dpi, rotation, &out, &length);
    // length is used only when a buffer came back, so a refusal that leaves out null yields an
    // empty vector rather than a range starting at null.
    Bytes bytes(out, out + (out ? length : 0));
    std::free(out);
    return bytes;
}

// A blank 595 x 842 page with the annotations (subtype, title).
Bytes annotated_pdf(bool cropped, std::vector<std::pair<std::string, std::string>> annotations = {})
{
    PdfPage page;
    page.width = 595;
    page.height = 842;
    page.text = "";
    page.cropped = cropped;
    page.annotations = std::move(annotations);
    return make_pdf({page});
}

bool starts_with(const Bytes &bytes, const std::string &prefix)
{
    // The size check comes first, so memcmp never reads beyond a buffer shorter than the prefix,
    // such as the empty result of a refused render.
    return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

// Strong red with near-full alpha. white() below ignores alpha, so a white pixel counts as white
// whatever its alpha.
bool red(std::array<unsigned char, 4> p)
{
    return p[0] > 200 && p[1] < 80 && p[2] < 80 && p[3] > 200;
}
bool white(std::array<unsigned char, 4> p)
{
    return p[0] > 240 && p[1] > 240 && p[2] > 240;
}

size_t files_in(const std::filesystem::path &dir)
{
    // Counts the entries directly inside dir, files and subdirectories alike, without descending.
    // The tests use it to show that a call left no extra file behind.
    return std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator());
}

// One render target: the file name handed to the renderer and the leading bytes its output must
// start with.
struct FormatCase {
    const char *path;
    const char *magic;
};

class SavePageFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(SavePageFormat, TheFirstSuffixFoundDecides)
{
    Document doc(make_pdf(1));
    EXPECT_TRUE(starts_with(page_image(doc.get(), 1, GetParam().path), GetParam().magic)) << GetParam().path;
}

// The format comes from the first known suffix in the name, not the last: page.png.svg still gives
// PNG, and an unknown suffix such as .bmp falls back to PNG.
INSTANTIATE_TEST_SUITE_P(Paths, SavePageFormat,
                         ::testing::Values(FormatCase{"page.png", "\x89PNG"}, FormatCase{"page.png.svg", "\x89PNG"},
                                           FormatCase{"page.svg", "<svg"}, FormatCase{"page.pdf", "%PDF"},
                                           FormatCase{"page.bmp", "\x89PNG"}));

TEST(SavePageAs, AnA4PageAt96DpiIs794By1123AndWhiteWhereEmpty)
{
    Document doc(make_pdf(1));
    Png png = png_of(page_image(doc.get(), 1, "x.png", 96));

    // 595 x 842 points at a scale of 96/72 is 793.3 x 1122.7, so the pixel size is rounded up to
    // 794 x 1123. A 90 degree rotation swaps the two.
    EXPECT_EQ(png.w, 794);
    EXPECT_EQ(png.h, 1123);
    EXPECT_TRUE(white(png.at(700, 1000)));
    Png turned = png_of(page_image(doc.get(), 1, "x.png", 96, 90));
    EXPECT_EQ(turned.w, 1123);
    EXPECT_EQ(turned.h, 794);
}

TEST(SavePageAs, WritesTheFileWhenNoBufferIsAsked)
{
    TempDir dir;
    Document doc(make_pdf(1));

    // With a null buffer and a null length the call writes the named file and returns 0.
    EXPECT_EQ(dllVelinMSavePageAs(doc.get(), 1, dir.file("page.pdf").c_str(), 72, 0, nullptr, nullptr), 0);

    PageSize size = page_size(dir.file("page.pdf"), 0);
    EXPECT_EQ(size.count, 1);
    EXPECT_NEAR(size.width, 596, 1); // whole pixels, rounded outward
    // There is exactly one entry, the PDF itself, so nothing temporary is left beside it.
    EXPECT_EQ(files_in(dir.path()), 1u);
}

TEST(SavePageAs, RefusesResolutionsAndPagesThatWouldTakeTooMuchMemory)
{
    TempDir dir;
    PdfPage huge;
    // The page is 14400 points square; at 1200 dpi that is 14400 * 1200 / 72 = 240000 pixels a
    // side.
    huge.width = huge.height = 14400;
    Document a4(make_pdf(1)), big(make_pdf({huge}));

    // Four refusals: an oversized resolution, a zero resolution, the oversized page, and page 2 of
    // a one-page document. Each gives an empty buffer.
    EXPECT_TRUE(page_image(a4.get(), 1, "x.png", 100000).empty());
    EXPECT_TRUE(page_image(a4.get(), 1, "x.png", 0).empty());
    EXPECT_TRUE(page_image(big.get(), 1, "x.png", 1200).empty());
    EXPECT_TRUE(page_image(a4.get(), 2, "x.png").empty());
    // When writing to a file the refusal still returns 0. Only the absence of big.png, checked
    // next, shows that nothing was rendered.
    EXPECT_EQ(dllVelinMSavePageAs(big.get(), 1, dir.file("big.png").c_str(), 1200, 0, nullptr, nullptr), 0);
    EXPECT_EQ(files_in(dir.path()), 0u);
}

TEST(ToSvg, ReportsTheSizeAndCopiesOnlyWhatFits)
{
    Document doc(make_pdf(1));
    std::string small(16, '-');
    // length works both ways: it passes in the buffer's capacity and comes back as the size the
    // SVG needs.
    int length = static_cast<int>(small.size());

    // Too small a buffer is not an error. The call returns 0, reports the needed length and leaves
    // the 16 dashes untouched rather than writing a partial SVG.
    ASSERT_EQ(dllVelinMToSVG(doc.get(), 1, small.data(), &length), 0);
    EXPECT_GT(length, 16);
    EXPECT_EQ(small, std::string(16, '-'));

    // A second call with a buffer of exactly the reported length receives the whole SVG.
    std::string svg(static_cast<size_t>(length), 0);
    ASSERT_EQ(dllVelinMToSVG(doc.get(), 1, svg.data(), &length), 0);
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_NE(svg.find("Hello"), std::string::npos); // text kept as text
    // Page 5 of a one-page document and a null session both return 1.
    EXPECT_EQ(dllVelinMToSVG(doc.get(), 5, svg.data(), &length), 1);
    EXPECT_EQ(dllVelinMToSVG(nullptr, 1, svg.data(), &length), 1);
}

TEST(DefaultResolution, Is72)
{
    EXPECT_EQ(dllVelinMGetDefaultResolution(), 72);
}

// expected is the pixel rectangle, with its origin at the top left, for the record rectangle {100,
// 100, 200, 150} given in page units.
struct RectCase {
    const char *name;
    int rotate;
    bool cropped;
    int dpi;
    velinm_rect expected;
};

class SignRect : public ::testing::TestWithParam<RectCase> {};

TEST_P(SignRect, MapsARecordRectangleToPagePixels)
{
    const RectCase &c = GetParam();
    PdfPage page;
    page.width = 595;
    page.height = 842;
    page.rotate = c.rotate;
    Document doc(c.cropped ? annotated_pdf(true) : make_pdf({page}));
    sign_info info{};
    // Record pages count from 0, unlike the page arguments of the API calls, which count from 1.
    info.page = 0;
    info.rect = {100, 100, 200, 150};

    velinm_rect r = dllVelinMGetSignRect(doc.get(), info, c.dpi);

    EXPECT_NEAR(r.x0, c.expected.x0, 0.5) << c.name;
    EXPECT_NEAR(r.y0, c.expected.y0, 0.5) << c.name;
    EXPECT_NEAR(r.x1, c.expected.x1, 0.5) << c.name;
    EXPECT_NEAR(r.y1, c.expected.y1, 0.5) << c.name;
}

// Worked values for {100, 100, 200, 150} on a 595 x 842 page. Unrotated, y flips to 842 - 150 =
// 692 and 842 - 100 = 742, and 144 dpi doubles every value. At 90 degrees x and y trade places. At
// 180, x becomes 595 - 200 = 395 to 495. At 270, x runs 692 to 742 and y runs 395 to 495. The
// cropped values imply a crop box whose left edge is at 100 and whose top is at 700 in page units.
INSTANTIATE_TEST_SUITE_P(Pages, SignRect,
                         ::testing::Values(RectCase{"A4", 0, false, 72, {100, 692, 200, 742}},
                                           RectCase{"A4At144", 0, false, 144, {200, 1384, 400, 1484}},
                                           RectCase{"Rotated90", 90, false, 72, {100, 100, 150, 200}},
                                           RectCase{"Rotated180", 180, false, 72, {395, 100, 495, 150}},
                                           RectCase{"Rotated270", 270, false, 72, {692, 395, 742, 495}},
                                           RectCase{"Cropped", 0, true, 72, {0, 550, 100, 600}}),
                         [](const auto &info) { return std::string(info.param.name); });

class SignRectOnRenderedPage : public ::testing::TestWithParam<int> {};

// The pixel rectangle of a listed signature is where the page image shows it.
TEST_P(SignRectOnRenderedPage, CoversTheDrawnSeal)
{
    TempDir dir;
    FakeSigner signer;
    PdfPage page;
    page.rotate = GetParam();
    // A 40 x 40 RGB picture. Only the first (red) byte of each pixel is set, giving pure red.
    std::vector<unsigned char> pixels(40 * 40 * 3);
    for (size_t i = 0; i < pixels.size(); i += 3)
        pixels[i] = 255;
    ASSERT_EQ(write_pixels_png(dir.file("red.png").c_str(), 40, 40, 3, pixels.data(), 0), 0);
    Document doc(make_pdf({page}));
    ASSERT_EQ(doc.sign(signer, "Seal", 1, {100, 200, 220, 260}, dir.file("red.png")), 0);
    ASSERT_EQ(doc.save(dir.file("signed.pdf")), 1);

    sign_info info = doc.list().at(0);
    velinm_rect r = dllVelinMGetSignRect(doc.get(), info, 96);
    Png png = png_of(page_image(doc.get(), 1, "x.png", 96));

    // Probes the centre, and points just inside two corners, for red; probes points just outside
    // for white. The render uses the same 96 dpi the rectangle was asked at, so the rectangle and
    // the drawn seal must agree under each rotation.
    EXPECT_TRUE(red(png.at(static_cast<int>((r.x0 + r.x1) / 2), static_cast<int>((r.y0 + r.y1) / 2))));
    EXPECT_TRUE(red(png.at(static_cast<int>(r.x0) + 2, static_cast<int>(r.y0) + 2)));
    EXPECT_TRUE(red(png.at(static_cast<int>(r.x1) - 3, static_cast<int>(r.y1) - 3)));
    EXPECT_TRUE(white(png.at(static_cast<int>(r.x0) - 3, static_cast<int>(r.y0) - 3)));
    EXPECT_TRUE(white(png.at(static_cast<int>(r.x1) + 2, static_cast<int>(r.y1) + 2)));
    // 0.75 is 72 / 96. The pixel_rect stored in the listed record is at 72 dpi, so its width is
    // three quarters of the 96 dpi width.
    EXPECT_NEAR(info.pixel_rect.x1 - info.pixel_rect.x0, (r.x1 - r.x0) * 0.75f, 1);
}

INSTANTIATE_TEST_SUITE_P(Rotations, SignRectOnRenderedPage, ::testing::Values(0, 90, 180, 270));

struct BoxCase {
    const char *name;
    int rotate;
    bool readable;
    velinm_rect expected;
};

class GenSignBox : public ::testing::TestWithParam<BoxCase> {};

TEST_P(GenSignBox, CentresTheSealAt600DpiOnTheClick)
{
    TempDir dir;
    const BoxCase &c = GetParam();
    PdfPage page;
    page.width = 595;
    page.height = 842;
    page.rotate = c.rotate;
    std::vector<unsigned char> pixels(600 * 600 * 3, 200);
    // When readable is false no file is written, so the call gets the path of a missing picture.
    if (c.readable) {
        ASSERT_EQ(write_pixels_png(dir.file("seal.png").c_str(), 600, 600, 3, pixels.data(), 0), 0);
    }
    Document doc(make_pdf({page}));

    velinm_rect r = dllVelinMGenSignBox(doc.get(), dir.file("seal.png").c_str(), 1, 300, 400);

    EXPECT_NEAR(r.x0, c.expected.x0, 0.01) << c.name;
    EXPECT_NEAR(r.y0, c.expected.y0, 0.01) << c.name;
    EXPECT_NEAR(r.x1, c.expected.x1, 0.01) << c.name;
    EXPECT_NEAR(r.y1, c.expected.y1, 0.01) << c.name;
}

// A 600-pixel seal at 600 dpi is one inch, 72 units, so the box runs 36 either side of the click
// at 300, 400: from 264 to 336 and from 364 to 436. A rotated page gives the same box. An
// unreadable seal falls back to a 100-unit square, 250 to 350 and 350 to 450.
INSTANTIATE_TEST_SUITE_P(Cases, GenSignBox,
                         ::testing::Values(BoxCase{"Seal600Pixels", 0, true, {264, 364, 336, 436}},
                                           BoxCase{"RotatedPage", 90, true, {264, 364, 336, 436}},
                                           BoxCase{"UnreadableSeal", 0, false, {250, 350, 350, 450}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(GenSignBox, GivesTheZeroRectangleWithoutADocumentOrPage)
{
    Document doc(make_pdf(1));
    // A null document and page 3 of a one-page document both give the zero rectangle. Only x1 is
    // checked.
    velinm_rect none = dllVelinMGenSignBox(nullptr, "x.png", 1, 1, 1);
    velinm_rect beyond = dllVelinMGenSignBox(doc.get(), "x.png", 3, 1, 1);
    EXPECT_EQ(none.x1, 0);
    EXPECT_EQ(beyond.x1, 0);
}

// Two pixels of components bytes each, with a flag for each saying whether it must come out with
// alpha 0.
struct AlphaCase {
    const char *name;
    int components;
    std::vector<unsigned char> pixels; // two pixels
    bool first_transparent;
    bool second_transparent;
};

class GenAlphaPng : public ::testing::TestWithParam<AlphaCase> {};

TEST_P(GenAlphaPng, MakesTheKeyColourTransparent)
{
    TempDir dir;
    const AlphaCase &c = GetParam();
    ASSERT_EQ(write_pixels_png(dir.file("in.png").c_str(), 2, 1, c.components, c.pixels.data(), 0), 0);
    Bytes in = to_bytes_of(dir.file("in.png"));

    ASSERT_EQ(dllVelinMGenAlphaPNG(in.data(), static_cast<int>(in.size()), 0xFFFFFF, dir.file("out.png").c_str()), 0);

    Png out = png_of(to_bytes_of(dir.file("out.png")));
    EXPECT_EQ(out.at(0, 0)[3] == 0, c.first_transparent) << c.name;
    EXPECT_EQ(out.at(1, 0)[3] == 0, c.second_transparent) << c.name;
}

// Only an exact match of the white key turns transparent: 255,255,255 does and 254,255,255 does
// not, and grey 255 and 254 behave the same way. A picture that already has alpha keeps its alpha:
// its opaque white pixel stays opaque and its transparent pixel stays transparent.
INSTANTIATE_TEST_SUITE_P(Pictures, GenAlphaPng,
                         ::testing::Values(AlphaCase{"Rgb", 3, {255, 255, 255, 254, 255, 255}, true, false},
                                           AlphaCase{"Grey", 1, {255, 254}, true, false},
                                           AlphaCase{"WithAlphaUnchanged",
                                                     4,
                                                     {255, 255, 255, 255, 10, 20, 30, 0},
                                                     false,
                                                     true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(GenAlphaPng, KeyIsBlueGreenRedWithRedInTheLowByte)
{
    TempDir dir;
    // A red pixel, then a blue one. With key 0x0000FF the red one goes transparent, so the key
    // holds red in its low byte and blue in its high byte.
    std::vector<unsigned char> pixels = {255, 0, 0, 0, 0, 255};
    ASSERT_EQ(write_pixels_png(dir.file("in.png").c_str(), 2, 1, 3, pixels.data(), 0), 0);
    Bytes in = to_bytes_of(dir.file("in.png"));

    ASSERT_EQ(dllVelinMGenAlphaPNG(in.data(), static_cast<int>(in.size()), 0x0000FF, dir.file("out.png").c_str()), 0);

    Png out = png_of(to_bytes_of(dir.file("out.png")));
    EXPECT_EQ(out.at(0, 0)[3], 0);
    EXPECT_EQ(out.at(1, 0)[3], 255);
}

TEST(GenAlphaPng, BytesThatAreNoPictureWriteNothing)
{
    TempDir dir;
    const unsigned char junk[] = "not a picture";
    // sizeof junk counts the terminating NUL, giving 14 bytes. The call returns -1 and creates no
    // output file.
    EXPECT_EQ(dllVelinMGenAlphaPNG(junk, sizeof junk, 0xFFFFFF, dir.file("out.png").c_str()), -1);
    EXPECT_EQ(files_in(dir.path()), 0u);
}

TEST(GetSealImageInfo, ReportsSizeAndDeclaredResolution)
{
    TempDir dir;
    std::vector<unsigned char> pixels(30 * 20 * 3, 9);
    // The last argument declares 300 dpi in the file. The second picture is written with 0 and
    // declares no resolution.
    ASSERT_EQ(write_pixels_png(dir.file("300.png").c_str(), 30, 20, 3, pixels.data(), 300), 0);
    ASSERT_EQ(write_pixels_png(dir.file("none.png").c_str(), 30, 20, 3, pixels.data(), 0), 0);
    Bytes declared = to_bytes_of(dir.file("300.png")), undeclared = to_bytes_of(dir.file("none.png"));
    // res starts at -1, so reading back 300, and later 0, shows that the call wrote it.
    int w = 0, h = 0, res = -1;

    ASSERT_EQ(dllVelinMGetSealImageInfo(declared.data(), static_cast<int>(declared.size()), &w, &h, &res), 0);
    EXPECT_EQ(w, 30);
    EXPECT_EQ(h, 20);
    EXPECT_EQ(res, 300);
    ASSERT_EQ(dllVelinMGetSealImageInfo(undeclared.data(), static_cast<int>(undeclared.size()), &w, &h, &res), 0);
    EXPECT_EQ(res, 0);
    // A null buffer, a zero length or a null output pointer each return -1.
    EXPECT_EQ(dllVelinMGetSealImageInfo(nullptr, 5, &w, &h, &res), -1);
    EXPECT_EQ(dllVelinMGetSealImageInfo(declared.data(), 0, &w, &h, &res), -1);
    EXPECT_EQ(dllVelinMGetSealImageInfo(declared.data(), static_cast<int>(declared.size()), &w, nullptr, &res), -1);
}

// Renders text with dllVelinMText2Image, without a session, into a 100 x 100 pixel PNG, as the
// tests assert. The default colour 0x0000FF comes out red, because red is the low byte, as with
// the alpha key.
Png text_image(const char *text, int colour = 0x0000FF)
{
    unsigned char *out = nullptr;
    int length = 0;
    EXPECT_EQ(dllVelinMText2Image(nullptr, text, 20, colour, 10, 30, 100, 100, 72, &out, &length), 0);
    Bytes bytes(out, out + (out ? length : 0));
    std::free(out);
    // An empty result becomes the empty Png without calling the decoder, so a failed render shows
    // up as a 0 x 0 picture.
    return bytes.empty() ? Png{} : png_of(bytes);
}

bool row_band_has(const Png &png, int y0, int y1, bool (*test)(std::array<unsigned char, 4>))
{
    // Scans rows y0 to y1 - 1 across the full width and stops at the first pixel that passes test.
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < png.w; ++x)
            if (test(png.at(x, y)))
                return true;
    return false;
}

TEST(Text2Image, DrawsLinesUntilAnEmptyOneInTheCallersColour)
{
    // The empty second line ends the text, so the B on the third line is never drawn.
    Png png = text_image("A\n\nB");

    ASSERT_EQ(png.w, 100);
    ASSERT_EQ(png.h, 100);
    // Line 1 stands on 100 - 30 = 70 points above the bottom, 30 from the top.
    EXPECT_TRUE(row_band_has(png, 10, 32, red));
    EXPECT_FALSE(row_band_has(png, 35, 100, red)); // line 3 (B) is not drawn
}

TEST(Text2Image, DrawsChineseAndAnEmptyTextIsABlankPage)
{
    // A three-byte UTF-8 character drawn in colour 0, which comes out dark.
    Png chinese = text_image("\xE4\xB8\xAD", 0);
    Png blank = text_image("");
    auto dark = [](std::array<unsigned char, 4> p) { return p[0] < 80 && p[1] < 80 && p[2] < 80; };

    EXPECT_TRUE(row_band_has(chinese, 5, 33, dark));
    ASSERT_EQ(blank.w, 100);
    // An empty text still yields the full 100 x 100 picture, with nothing dark on it.
    EXPECT_FALSE(row_band_has(blank, 0, 100, dark));
}

TEST(ImageStamps, AddListAndDeleteAStampFromAFileAndFromMemory)
{
    TempDir dir;
    std::vector<unsigned char> pixels(120 * 120 * 3);
    // A 120 x 120 pure red picture, used once as a file and once as PNG bytes in memory.
    for (size_t i = 0; i < pixels.size(); i += 3)
        pixels[i] = 255;
    ASSERT_EQ(write_pixels_png(dir.file("stamp.png").c_str(), 120, 120, 3, pixels.data(), 0), 0);
    Bytes stamp = to_bytes_of(dir.file("stamp.png"));
    PdfPage page;
    page.width = 595;
    page.height = 842;
    Document doc(make_pdf({page, page}));
    // Counts the working directory before adding stamps, to show that the stamp calls leave no
    // file there.
    auto before = std::filesystem::directory_iterator(std::filesystem::current_path());
    size_t cwd_files = std::distance(before, std::filesystem::directory_iterator());

    ASSERT_EQ(dllVelinMImageAdd(doc.get(), 1, 300, 400, "pic", dir.file("stamp.png").c_str()), 0);
    // The stamp from memory is placed on page 2 by a rectangle. That rectangle comes back
    // unchanged below as its pixel_rect at 72 dpi.
    ASSERT_EQ(dllVelinMImageAddOn(doc.get(), 2, {100, 100, 200, 150}, "memo", stamp.data(),
                                  static_cast<int>(stamp.size())),
              0);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(std::filesystem::current_path()),
                            std::filesystem::directory_iterator()),
              static_cast<long>(cwd_files));
    ASSERT_EQ(doc.save(dir.file("stamped.pdf")), 1);

    // A null array asks only for the count.
    ASSERT_EQ(dllVelinMImageList(doc.get(), nullptr), 2);
    std::vector<image_info> images(2);
    ASSERT_EQ(dllVelinMImageList(doc.get(), images.data()), 2);
    // 120 pixels at 600 dpi: 14 points, centred on 300, 400 of page space.
    EXPECT_EQ(images[0].page, 0);
    EXPECT_STREQ(images[0].name, "pic");
    // rect is in page units with y flipped, while pixel_rect runs top-down. The 14-unit box
    // centred on y 400 spans 393 to 407 in pixels and starts at 842 - 407 = 435 in page units.
    EXPECT_FLOAT_EQ(images[0].rect.x0, 293);
    EXPECT_FLOAT_EQ(images[0].rect.x1, 307);
    EXPECT_FLOAT_EQ(images[0].rect.y0, 842 - 407);
    EXPECT_FLOAT_EQ(images[0].pixel_rect.y0, 393);
    EXPECT_EQ(images[1].page, 1);
    EXPECT_STREQ(images[1].name, "memo");
    EXPECT_FLOAT_EQ(images[1].pixel_rect.x0, 100);
    EXPECT_FLOAT_EQ(images[1].pixel_rect.y1, 150);
    // Rendered at 72 dpi, pixel (150, 125) lies inside the stamp at 100..200 x 100..150.
    EXPECT_TRUE(red(png_of(page_image(doc.get(), 2, "x.png")).at(150, 125)));

    EXPECT_EQ(dllVelinMImageDelete(doc.get(), 2, "memo"), 0);
    EXPECT_EQ(dllVelinMImageList(doc.get(), nullptr), 1);
    EXPECT_TRUE(white(png_of(page_image(doc.get(), 2, "x.png")).at(150, 125)));
    ASSERT_EQ(doc.save(dir.file("stamped.pdf")), 1);
    // Listing again after the second save shows that the deletion holds in the saved document.
    EXPECT_EQ(dllVelinMImageList(doc.get(), nullptr), 1);
}

TEST(ImageStamps, ListsStampsAndAnnotationsNamedPzOrSjc)
{
    Document
        doc(annotated_pdf(false,
                          {{"Text", "pz1"}, {"Text", "note"}, {"Stamp", "any"}, {"Square", "sjc2"}, {"Stamp", ""}}));

    std::vector<image_info> images(4);
    ASSERT_EQ(dllVelinMImageList(doc.get(), images.data()), 4);
    EXPECT_STREQ(images[0].name, "pz1");
    EXPECT_STREQ(images[1].name, "any");
    EXPECT_STREQ(images[2].name, "sjc2");
    EXPECT_STREQ(images[3].name, "");
}

TEST(ImageStamps, DeleteRemovesASignatureOfThatName)
{
    TempDir dir;
    FakeSigner signer;
    Document doc(make_pdf(1));
    ASSERT_EQ(doc.sign(signer, "Seal"), 0);
    ASSERT_EQ(doc.save(dir.file("signed.pdf")), 1);

    // ImageDelete also finds a signature by name and removes the only record. A null document
    // returns -1.
    EXPECT_EQ(dllVelinMImageDelete(doc.get(), 1, "Seal"), 0);
    EXPECT_EQ(doc.list().size(), 0u);
    EXPECT_EQ(dllVelinMImageDelete(nullptr, 1, "Seal"), -1);
}

TEST(Xerox, CopiesEveryPageInGreyAtItsOwnSizeAndLeavesNoOtherFile)
{
    TempDir dir;
    PdfPage small;
    small.width = 300;
    small.height = 400;
    // A default page followed by a 300 x 400 one. page_size below reads the second page by its
    // index counted from 0.
    Document doc(make_pdf({PdfPage{}, small}));

    // Returns the number of pages copied, 2 here, and 0 for a null document.
    EXPECT_EQ(dllVelinMXerox(doc.get(), 96, dir.file("copy.pdf").c_str()), 2);

    PageSize size = page_size(dir.file("copy.pdf"), 1);
    EXPECT_EQ(size.count, 2);
    EXPECT_NEAR(size.width, 300, 0.5);
    EXPECT_NEAR(size.height, 400, 0.5);
    EXPECT_EQ(files_in(dir.path()), 1u);
    Document copy(dir.file("copy.pdf"));
    // Each copied page carries one listed image, giving 2 for the two pages.
    EXPECT_EQ(dllVelinMImageList(copy.get(), nullptr), 2);
    EXPECT_EQ(dllVelinMXerox(nullptr, 96, dir.file("copy.pdf").c_str()), 0);
}

} // namespace
} // namespace qel::test
