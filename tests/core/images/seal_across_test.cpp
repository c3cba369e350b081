// A seal split into strips over the side edges of consecutive pages: each
// page signs its strip, and every strip verifies after one save.
#include "tests/support/png_fixture.h"
#include "tests/support/ofd_fixture.h"
#include "tests/core/pdf/pdf_test_support.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace qel::test {
namespace {

// A4 in points. pages() fills every test document with pages of this size.
constexpr float kWidth = 595, kHeight = 842;

std::vector<PdfPage> pages(int count)
{
    PdfPage page;
    page.width = kWidth;
    page.height = kHeight;
    return std::vector<PdfPage>(static_cast<size_t>(count), page);
}

// 90 x 90 pixels: the left third red, the rest blue.
std::string write_seal(const TempDir &dir)
{
    std::vector<unsigned char> pixels(90 * 90 * 3);
    for (int i = 0; i < 90 * 90; ++i)
        pixels[static_cast<size_t>(i) * 3 + (i % 90 < 30 ? 0 : 2)] = 255;
    std::string path = dir.file("seal.png");
    write_pixels_png(path.c_str(), 90, 90, 3, pixels.data(), 0);
    return path;
}

// Signs pages first to last (counted from 1) with the seal picture over box, which is given in the
// first page's coordinates. The strips are named from "Seal" as Seal_0, Seal_1 and so on, and the
// call returns 0 on success.
int sign_across(Document &doc, FakeSigner &signer, int first, int last, velinm_rect box, const std::string &seal)
{
    signer_params params = signer.params();
    return dllVelinMSignAcrossDo(doc.get(), "SM2SM3-QEL", &params, nullptr, first, last, box, "Seal", seal.c_str());
}

std::array<unsigned char, 3> pixel(const std::string &path, int page, int x, int y)
{
    // Renders one page of the saved file, with the page counted from 0, and returns the RGB value
    // of one pixel.
    return render_pixel(to_bytes_of(path), page, x, y);
}

struct OverhangCase {
    const char *name;
    velinm_rect box;    // page space of the first page
    float x0[4], x1[4]; // each strip's /Rect, default user space
    float y0, y1;
};

class SealAcross : public ::testing::TestWithParam<OverhangCase> {};

TEST_P(SealAcross, EveryStripSitsAtTheEdgeAndVerifiesAfterTheSave)
{
    const OverhangCase &c = GetParam();
    TempDir dir;
    // Uses the seal-signature form of the fake signer; the refusal cases use the default form.
    FakeSigner signer(FakeSigner::Form::SealSignature);
    std::string seal = write_seal(dir);
    Document doc(make_pdf(pages(4)));

    ASSERT_EQ(sign_across(doc, signer, 1, 4, c.box, seal), 0);
    ASSERT_EQ(doc.save(dir.file("signed.pdf")), 1);

    std::vector<sign_info> records = doc.list();
    ASSERT_EQ(records.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        const sign_info &r = records[static_cast<size_t>(i)];
        EXPECT_EQ(std::string(r.name), "Seal_" + std::to_string(i));
        EXPECT_EQ(r.page, i);
        EXPECT_NEAR(r.rect.x0, c.x0[i], 0.01) << c.name << " strip " << i;
        EXPECT_NEAR(r.rect.x1, c.x1[i], 0.01) << c.name << " strip " << i;
        EXPECT_NEAR(r.rect.y0, c.y0, 0.01) << c.name;
        EXPECT_NEAR(r.rect.y1, c.y1, 0.01) << c.name;
        verify_result result = doc.verify(signer, r.name);
        EXPECT_EQ(result.digest_result, 0) << r.name;
        EXPECT_EQ(result.changed, 0) << r.name << ": the later strips only add signatures";
    }
    // No strip picture is left on disk.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 2);
    // The saved file must also pass qpdf's structural check.
    EXPECT_TRUE(qpdf_accepts(dir.file("signed.pdf")));
}

// Box y 100..190 from the top becomes 842 - 190 = 652 to 842 - 100 = 742 in /Rect. In the Left
// case, 30 units lie on the page (0 to 30) and the other 60 split into 20-unit strips at x 0 to
// 20. Over the top, only rows 0..45 are on the page, so every strip spans 797 to 842.
INSTANTIATE_TEST_SUITE_P(Overhangs, SealAcross,
                         ::testing::Values(
                             // 90 points, 30 on the first page: strips 0-30, 30-50, 50-70, 70-90.
                             OverhangCase{"Right",
                                          {565, 100, 655, 190},
                                          {565, 575, 575, 575},
                                          {595, 595, 595, 595},
                                          652,
                                          742},
                             OverhangCase{"Left", {-60, 100, 30, 190}, {0, 0, 0, 0}, {30, 20, 20, 20}, 652, 742},
                             // The box sticks out over the top too: every strip shows the rows the first page shows.
                             OverhangCase{"RightAndTop",
                                          {565, -45, 655, 45},
                                          {565, 575, 575, 575},
                                          {595, 595, 595, 595},
                                          797,
                                          842}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SealAcross, EachPageShowsItsOwnPartOfTheSeal)
{
    TempDir dir;
    FakeSigner signer(FakeSigner::Form::SealSignature);
    std::string seal = write_seal(dir);
    Document doc(make_pdf(pages(4)));

    ASSERT_EQ(sign_across(doc, signer, 1, 4, {565, 100, 655, 190}, seal), 0);
    ASSERT_EQ(doc.save(dir.file("signed.pdf")), 1);

    // Page 0's strip, 565..595, shows seal columns 0..30, the red third. Page 3's strip, 575..595,
    // shows columns 70..90, which are blue.
    auto first = pixel(dir.file("signed.pdf"), 0, 580, 145); // strip 0-30: red
    auto last = pixel(dir.file("signed.pdf"), 3, 585, 145);  // strip 70-90: blue
    EXPECT_GT(first[0], 200);
    EXPECT_LT(first[2], 80);
    EXPECT_LT(last[0], 80);
    EXPECT_GT(last[2], 200);
}

struct RefusalCase {
    const char *name;
    int page_count, first, last;
    velinm_rect box;
    bool seal_missing;
    int expected;
};

class SealAcrossRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(SealAcrossRefusal, SignsNothing)
{
    const RefusalCase &c = GetParam();
    TempDir dir;
    FakeSigner signer;
    std::string seal = c.seal_missing ? dir.file("missing.png") : write_seal(dir);
    Document doc(make_pdf(pages(c.page_count)));

    EXPECT_EQ(sign_across(doc, signer, c.first, c.last, c.box, seal), c.expected) << c.name;
    EXPECT_EQ(dllVelinMSignList(doc.get(), nullptr), -2) << c.name; // no form was made
}

// Return codes by case: -2 when the box lies wholly on the page, -1 when it misses the page, and
// -3 when the seal cannot be read. -4 covers a bad page range, more than 16 pages, and strips too
// thin: 5 units beyond the edge shared by 15 pages is a third of a unit each.
INSTANTIATE_TEST_SUITE_P(Cases, SealAcrossRefusal,
                         ::testing::
                             Values(RefusalCase{"BoxInsideThePage", 2, 1, 2, {100, 100, 200, 200}, false, -2},
                                    RefusalCase{"BoxOutsideThePage", 2, 1, 2, {600, 100, 700, 200}, false, -1},
                                    RefusalCase{"SealUnreadable", 2, 1, 2, {565, 100, 655, 190}, true, -3},
                                    RefusalCase{"LastBeforeFirst", 2, 2, 1, {565, 100, 655, 190}, false, -4},
                                    RefusalCase{"PageBeyondTheDocument", 2, 1, 3, {565, 100, 655, 190}, false, -4},
                                    RefusalCase{"MoreThan16Pages", 17, 1, 17, {565, 100, 655, 190}, false, -4},
                                    RefusalCase{"StripWithoutWidth", 16, 1, 16, {590, 100, 600, 190}, false, -4}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SealAcross, ReportsTheFirstPageThatFailedAndKeepsNoStrip)
{
    TempDir dir;
    FakeSigner signer;
    std::string seal = write_seal(dir);
    // A field named like strip 1 lies on page 1, so page 2 cannot sign it.
    PdfSpec spec{pages(3), {PdfField{.name = "Seal_1", .page = 0}}};
    Document doc(make_pdf(spec));

    // The return value 2 is the page (counted from 1) whose strip failed. Strip 0 on page 1 is not
    // kept, so the only record afterwards is the Seal_1 field that was already there.
    EXPECT_EQ(sign_across(doc, signer, 1, 3, {565, 100, 655, 190}, seal), 2);
    ASSERT_EQ(doc.save(dir.file("signed.pdf")), 1);
    std::vector<sign_info> records = doc.list();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_STREQ(records[0].name, "Seal_1");

    // With the signer's key failing, the first page of the new range, page 2, is the one reported.
    signer.fail(FakeSigner::SignerKey);
    EXPECT_EQ(sign_across(doc, signer, 2, 3, {565, 100, 655, 190}, seal), 2);
}

TEST(SealAcross, OnePageSignsTheVisiblePartOnly)
{
    TempDir dir;
    FakeSigner signer;
    std::string seal = write_seal(dir);
    Document doc(make_pdf(pages(1)));

    ASSERT_EQ(sign_across(doc, signer, 1, 1, {565, 100, 655, 190}, seal), 0);
    ASSERT_EQ(doc.save(dir.file("signed.pdf")), 1);
    std::vector<sign_info> records = doc.list();
    ASSERT_EQ(records.size(), 1u);
    // Only the 30 units from 565 to 595 lie on the single page, and that strip alone is signed, as
    // Seal_0.
    EXPECT_NEAR(records[0].rect.x1 - records[0].rect.x0, 30, 0.01);
    EXPECT_EQ(doc.verify(signer, "Seal_0").digest_result, 0);
}

struct BoxStateCase {
    const char *name;
    velinm_rect box;
    int expected;
};

class CanSignBoxAcross : public ::testing::TestWithParam<BoxStateCase> {};

TEST_P(CanSignBoxAcross, TellsWhetherTheBoxReachesBeyondThePage)
{
    Document doc(make_pdf(pages(1)));
    EXPECT_EQ(dllVelinMCanSignBoxDoAcross(doc.get(), 1, 0, GetParam().box), GetParam().expected);
}

// A box over an edge answers 0, whether the right edge or the bottom (900 is beyond 842). A box
// inside gives -2 and one outside gives -1. A box starting exactly on the right edge at 595 has no
// width on the page, so it counts as outside.
INSTANTIATE_TEST_SUITE_P(Boxes, CanSignBoxAcross,
                         ::testing::Values(BoxStateCase{"OverTheRightEdge", {565, 100, 655, 190}, 0},
                                           BoxStateCase{"OverTheBottom", {100, 800, 200, 900}, 0},
                                           BoxStateCase{"Inside", {100, 100, 200, 200}, -2},
                                           BoxStateCase{"Outside", {600, 100, 700, 200}, -1},
                                           BoxStateCase{"TouchingTheEdgeOnly", {595, 100, 700, 200}, -1}),
                         [](const auto &info) { return std::string(info.param.name); });

class SealAcrossOfd : public ::testing::Test {
protected:
    // Writes a four-page A4 OFD file and opens it in a fresh session; TearDown closes the document
    // and releases the session.
    void SetUp() override
    {
        OfdFixture::a4(4).write(path_);
        session_ = dllVelinMInit();
        dllVelinMOpen(session_, path_.c_str());
        ASSERT_EQ(dllVelinMPageCount(session_), 4);
    }
    void TearDown() override
    {
        dllVelinMClose(session_);
        dllVelinMExit(&session_);
    }
    // Always starts at page 1; last defaults to the fourth page.
    int sign_across(velinm_rect box, int last = 4)
    {
        return dllVelinMSignAcrossDo(session_, "SM2SM3-QEL", &params_, nullptr, 1, last, box, "Seal", seal_.c_str());
    }

    // Declaration order matters. dir_ must exist before path_ and seal_ are built from it, and
    // signer_ must exist before params_ is taken from it.
    TempDir dir_;
    std::string path_ = dir_.file("doc.ofd");
    std::string seal_ = write_seal(dir_);
    FakeSigner signer_;
    signer_params params_ = signer_.params();
    core_session *session_ = nullptr;
};

// Each page carries the whole seal, moved so that its strip sits at the edge
// and clipped to that strip; 90 mm of which 30 lie on the 210 mm page.
TEST_F(SealAcrossOfd, EveryStripVerifiesAfterTheSave)
{
    ASSERT_EQ(sign_across({180, 20, 270, 110}), 0);
    ASSERT_EQ(dllVelinMSaveX(session_, path_.c_str(), 1), 0);

    std::vector<sign_info> records(4);
    ASSERT_EQ(dllVelinMSignList(session_, nullptr), 4);
    ASSERT_EQ(dllVelinMSignList(session_, records.data()), 4);
    for (int i = 0; i < 4; ++i) {
        const sign_info &r = records[static_cast<size_t>(i)];
        EXPECT_EQ(std::string(r.name), std::to_string(i + 1)); // OFD records carry the signature ID
        EXPECT_EQ(r.page, i);
        // The stamp as shown: its clip, strip 0-30 and then 20 mm strips, at the page's right edge.
        EXPECT_NEAR(r.rect.x0, i == 0 ? 180 : 190, 0.01) << r.name;
        EXPECT_NEAR(r.rect.x1, 210, 0.01) << r.name;
        verify_result result{};
        EXPECT_EQ(dllVelinMSignVerify(session_, "SM2SM3-QEL", &params_, r.name, &result), 0) << r.name;
        EXPECT_EQ(result.digest_result, 0) << r.name;
    }
}

TEST_F(SealAcrossOfd, RefusesLikePdf)
{
    EXPECT_EQ(sign_across({100, 20, 150, 110}), -2);
    // Using 17 as the last page of a four-page document is refused with -4, as in PDF.
    EXPECT_EQ(sign_across({180, 20, 270, 110}, 17), -4);
    EXPECT_EQ(dllVelinMCanSignBoxDoAcross(session_, 1, 0, {180, 20, 270, 110}), 0);
    // Nothing was signed. An OFD document with no signatures lists 0, where a PDF without a form
    // gives -2.
    EXPECT_EQ(dllVelinMSignList(session_, nullptr), 0);
}

} // namespace
} // namespace qel::test
