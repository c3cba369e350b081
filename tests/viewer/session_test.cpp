// The handle's life cycle, opening (passwords, failures), pages and zoom.
#include "viewer/include/VelinDLL.h"
#include "tests/viewer/support/fake_host.h"
#include "tests/support/ofd_fixture.h"
#include "tests/support/pdf_fixture.h"
#include "platform/settings/settings_store.h"
#include "tests/support/temp_dir.h"
#include "tests/viewer/support/viewer_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qel::test {
namespace {

std::string as_string(const Bytes &bytes)
{
    return {bytes.begin(), bytes.end()};
}

// Each call given no handle returns its own value: -1 for Exit and the page queries, 0 for the
// others, and a zero rectangle for the page size.
TEST(ViewerSession, NullHandlesGiveTheirOwnResults)
{
    viewer_session *none = nullptr;
    EXPECT_EQ(VelinDllExit(nullptr), -1);
    // A pointer to a null handle is treated the same as a null pointer.
    EXPECT_EQ(VelinDllExit(&none), -1);
    EXPECT_EQ(VelinDllClose(nullptr), 0);
    EXPECT_EQ(VelinDllOpen(nullptr, nullptr, "x.pdf"), 0);
    EXPECT_EQ(VelinDllPageCount(nullptr), -1);
    EXPECT_EQ(VelinDllPageNo(nullptr), -1);
    EXPECT_EQ(VelinDllToPage(nullptr, 1), 0);
    EXPECT_EQ(VelinDllGetCurrentDPI(nullptr), 0);
    EXPECT_EQ(VelinDllHandleZoomTo(nullptr, 120), 0.0f);
    velinm_rect size = VelinDllPageSize(nullptr, 1);
    EXPECT_EQ(size.x1, 0);
    EXPECT_EQ(size.y1, 0);
}

// A fresh handle starts at 96 dpi. Exit frees it and sets the caller's variable to null, so a
// second Exit on that variable meets the null case.
TEST(ViewerSession, ExitFreesTheHandleAndClearsTheHostsPointer)
{
    viewer_session *handle = VelinDllInit("app");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(VelinDllGetCurrentDPI(handle), 96);
    EXPECT_EQ(VelinDllExit(&handle), 0);
    EXPECT_EQ(handle, nullptr);
}

// A negative result from the settings store becomes "<missing>", so an absent value compares
// differently from an empty one.
std::string setting(const char *key, const char *name)
{
    char value[1024];
    return settings_read_string(key, name, value, sizeof value) >= 0 ? value : "<missing>";
}

TEST(ViewerSession, EveryHandleWritesTheFileAssociationsNamingItsProgram)
{
    Session first("First");
    Session second("Second");
    // Each new handle rewrites the shared keys, so after two handles the command names the later
    // program, "Second".
    EXPECT_EQ(setting("Software\\Classes\\MuPDF\\shell\\open\\command", "@"), "\"Second\" \"%1\"");
    for (const char *type : {".pdf", ".xps", ".epub", ".fb2"})
        EXPECT_EQ(setting(("Software\\Classes\\" + std::string(type) + "\\OpenWithProgids").c_str(), "MuPDF"), "")
            << type;
    // .fb2 is registered under OpenWithProgids but left out of SupportedTypes, where it reads as
    // missing rather than empty.
    for (const char *type : {".pdf", ".xps", ".epub"})
        EXPECT_EQ(setting("Software\\Classes\\MuPDF\\SupportedTypes", type), "") << type;
    EXPECT_EQ(setting("Software\\Classes\\MuPDF\\SupportedTypes", ".fb2"), "<missing>");
    // The entry is shown by the name of the program it opens, not by the
    // library's that its key keeps.
    EXPECT_EQ(setting("Software\\Classes\\MuPDF\\shell\\open", "FriendlyAppName"), "Second");

    const std::string too_long(505, 'x'); // 512 bytes with the quotes and "%1"
    // With its command over the limit, this handle writes neither the command nor the friendly
    // name, so both still come from "Second".
    Session third(too_long.c_str());
    EXPECT_EQ(setting("Software\\Classes\\MuPDF\\shell\\open\\command", "@"), "\"Second\" \"%1\"")
        << "a command beyond 511 bytes is not written";
    EXPECT_EQ(setting("Software\\Classes\\MuPDF\\shell\\open", "FriendlyAppName"), "Second");
    // One character shorter, 504 characters plus two quotes, a space and the four bytes of
    // "\"%1\"" make exactly 511, which is written together with the name.
    Session fourth(too_long.substr(1).c_str());
    EXPECT_EQ(setting("Software\\Classes\\MuPDF\\shell\\open\\command", "@").size(), 511u);
    EXPECT_EQ(setting("Software\\Classes\\MuPDF\\shell\\open", "FriendlyAppName"), too_long.substr(1));
}

TEST(ViewerSession, OpensOnPageOneAndMovesBetweenPages)
{
    TempDir dir;
    write_file(dir.file("five.pdf"), as_string(make_pdf(5)));
    RecordingHost host;
    Session session;
    VelinDllOpen(session, host.view(), dir.file("five.pdf").c_str());
    EXPECT_EQ(VelinDllPageCount(session), 5);
    EXPECT_EQ(VelinDllPageNo(session), 0);

    VelinDllToPage(session, 3);
    EXPECT_EQ(VelinDllPageNo(session), 3);
    VelinDllToPage(session, 99);
    EXPECT_EQ(VelinDllPageNo(session), 4);
    VelinDllToPage(session, -7);
    EXPECT_EQ(VelinDllPageNo(session), 0);
    // Page indexes are 0-based, and the posted pages are 1-based. Opening posts 1, page 3 posts 4,
    // 99 clamps to index 4 and posts 5, and -7 clamps to 0 and posts 1.
    EXPECT_EQ(host.pages_posted(), (std::vector<intptr_t>{1, 4, 5, 1}));
}

// A plain Close keeps the page count, but a failed open drops it.
TEST(ViewerSession, AFailedOpenLeavesNoPages)
{
    TempDir dir;
    write_file(dir.file("five.pdf"), as_string(make_pdf(5)));
    write_file(dir.file("junk.pdf"), "not a document");
    Session session;
    VelinDllOpen(session, nullptr, dir.file("five.pdf").c_str());
    VelinDllToPage(session, 2);
    VelinDllClose(session);
    EXPECT_EQ(VelinDllPageCount(session), 5) << "the count stays after closing";

    // A file that is not a document and a path with no file both end with no pages, page -1 and
    // render size -3.
    for (const std::string &path : {dir.file("junk.pdf"), dir.file("missing.pdf")}) {
        VelinDllOpen(session, nullptr, path.c_str());
        EXPECT_EQ(VelinDllPageCount(session), 0) << path;
        EXPECT_EQ(VelinDllPageNo(session), -1) << path;
        int w, h;
        EXPECT_EQ(VelinDllRenderSize(session, &w, &h), -3) << path;
    }
}

TEST(ViewerSession, ANewDocumentStartsOnItsFirstPage)
{
    TempDir dir;
    write_file(dir.file("five.pdf"), as_string(make_pdf(5)));
    Session session;
    VelinDllOpen(session, nullptr, dir.file("five.pdf").c_str());
    VelinDllToPage(session, 3);
    VelinDllClose(session);
    VelinDllOpen(session, nullptr, dir.file("five.pdf").c_str());
    // Reopening starts again at index 0 instead of the page 3 that was left.
    EXPECT_EQ(VelinDllPageNo(session), 0);
}

TEST(ViewerSession, EncryptedDocumentAsksUntilThePasswordIsRight)
{
    TempDir dir;
    const std::string path = dir.file("locked.pdf");
    write_file(path, as_string(encrypted_pdf(make_pdf(2), "right", "owner")));

    RecordingHost host;
    Session session;
    // The first answer is wrong, so the same prompt appears again, and the second answer unlocks
    // both pages.
    host.passwords = {"wrong", "right"};
    VelinDllOpen(session, host.view(), path.c_str());
    EXPECT_EQ(VelinDllPageCount(session), 2);
    EXPECT_EQ(host.prompts, (std::vector<std::string>{"The file \"locked.pdf\" is encrypted.",
                                                      "The file \"locked.pdf\" is encrypted."}));

    RecordingHost cancelling;
    Session cancelled;
    // A null answer cancels, and the open fails after exactly one prompt.
    cancelling.passwords = {std::nullopt};
    VelinDllOpen(cancelled, cancelling.view(), path.c_str());
    EXPECT_EQ(VelinDllPageCount(cancelled), 0);
    EXPECT_EQ(cancelling.prompts.size(), 1u);

    // With no host to ask, the encrypted file opens with no pages.
    Session windowless;
    VelinDllOpen(windowless, nullptr, path.c_str());
    EXPECT_EQ(VelinDllPageCount(windowless), 0);
}

TEST(ViewerSession, EmptyUserPasswordAndLongNamesInThePrompt)
{
    TempDir dir;
    write_file(dir.file("open.pdf"), as_string(encrypted_pdf(make_pdf(1), "", "owner")));
    const std::string long_name = dir.file(std::string(40, 'n') + ".pdf");
    write_file(long_name, as_string(encrypted_pdf(make_pdf(1), "pw", "owner")));

    RecordingHost host;
    Session session;
    // An empty user password opens the file without any prompt.
    VelinDllOpen(session, host.view(), dir.file("open.pdf").c_str());
    EXPECT_EQ(VelinDllPageCount(session), 1);
    EXPECT_TRUE(host.prompts.empty());

    VelinDllClose(session);
    VelinDllOpen(session, host.view(), long_name.c_str());
    ASSERT_EQ(host.prompts.size(), 1u);
    // The 44-character file name is shown as its first 30 characters followed by "...".
    EXPECT_EQ(host.prompts[0], "The file \"" + std::string(30, 'n') + "...\" is encrypted.");
}

TEST(ViewerSession, PageSizeComesFromThePageThenThePageTree)
{
    TempDir dir;
    const std::string path = dir.file("boxes.pdf");
    write_file(path, hand_pdf({
                         "<< /Type /Catalog /Pages 2 0 R >>",
                         "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 300 400] >>",
                         "<< /Type /Page /Parent 2 0 R /MediaBox [10 20 110 220] >>",
                         "<< /Type /Page /Parent 2 0 R >>",
                     }));
    write_file(
        dir.file("other.svg"),
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"50\" height=\"60\"><rect width=\"5\" height=\"5\"/></svg>");
    Session session;
    VelinDllOpen(session, nullptr, path.c_str());

    // Page 1 has its own MediaBox, and page 2 takes the tree's. Page 3 lies past the two-page
    // count and still answers with the tree's box.
    struct Case {
        int page;
        velinm_rect expected;
    } cases[] = {
        {1, {10, 20, 110, 220}},
        {2, {0, 0, 300, 400}},
        {3, {0, 0, 300, 400}},
    };
    for (const Case &c : cases) {
        velinm_rect r = VelinDllPageSize(session, c.page);
        EXPECT_EQ(r.x0, c.expected.x0) << c.page;
        EXPECT_EQ(r.y0, c.expected.y0) << c.page;
        EXPECT_EQ(r.x1, c.expected.x1) << c.page;
        EXPECT_EQ(r.y1, c.expected.y1) << c.page;
    }

    VelinDllClose(session);
    VelinDllOpen(session, nullptr, dir.file("other.svg").c_str());
    ASSERT_EQ(VelinDllPageCount(session), 1);
    velinm_rect other = VelinDllPageSize(session, 1);
    // The SVG declares 50 by 60, yet its page size is expected to read 595 by 842.
    EXPECT_EQ(other.x1, 595);
    EXPECT_EQ(other.y1, 842);
}

TEST(ViewerSession, OfdDocumentsOpenAndDraw)
{
    TempDir dir;
    const std::string path = dir.file("two.ofd");
    // Only page 2 gets content here: one path filling the whole 210 by 297 area in black.
    OfdFixture::a4(2)
        .set("Doc_0/Pages/Page_1/Content.xml",
             ofd_part_xml("Page",
                          "<ofd:Content><ofd:Layer ID=\"1\"><ofd:PathObject ID=\"2\" Boundary=\"0 0 210 297\" "
                          "Fill=\"true\"><ofd:FillColor Value=\"0 0 0\"/><ofd:AbbreviatedData>M 0 0 L 210 0 "
                          "L 210 297 L 0 297 C</ofd:AbbreviatedData></ofd:PathObject></ofd:Layer></ofd:Content>"))
        .write(path);
    RecordingHost host;
    Session session;
    VelinDllOpen(session, host.view(), path.c_str());
    ASSERT_EQ(VelinDllPageCount(session), 2);
    int w = 0, h = 0;
    ASSERT_EQ(VelinDllRenderSize(session, &w, &h), 0);
    EXPECT_EQ(w, 794);
    EXPECT_EQ(h, 1123);
    velinm_rect size = VelinDllPageSize(session, 1);
    EXPECT_EQ(size.x1, 595);
    EXPECT_EQ(size.y1, 842);

    VelinDllToPage(session, 1);
    Canvas canvas(800, 600);
    ASSERT_EQ(VelinDllRender(session, canvas.get(), 0), 0);
    // Pixels are blue, green, red, alpha, so opaque black at the centre reads 0, 0, 0, 255.
    EXPECT_EQ(canvas.pixel(400, 300), (std::array<unsigned char, 4>{0, 0, 0, 255})) << "the black page 2";
    EXPECT_EQ(host.titles.back(), u"two.ofd - 2/2 (96 dpi)");
}

TEST(ViewerSession, ZoomReturnsThePreviousResolutionAndSurvivesUnusableValues)
{
    TempDir dir;
    write_file(dir.file("page.pdf"), as_string(make_pdf(1)));
    Session session;
    VelinDllOpen(session, nullptr, dir.file("page.pdf").c_str());
    int w = 0, h = 0;
    ASSERT_EQ(VelinDllRenderSize(session, &w, &h), 0);
    EXPECT_EQ(w, 794);
    EXPECT_EQ(h, 1123);

    // Zero, negative, huge, infinite and NaN resolutions each leave the handle working. Each zoom
    // call returns the value set by the call before, starting from 96.
    const float unusable[] =
        {0.0f, -96.0f, 1e6f, 1e30f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    float previous = 96;
    for (float resolution : unusable) {
        float returned = VelinDllHandleZoomTo(session, resolution);
        // A NaN never equals itself, so two NaNs also count as a match.
        EXPECT_TRUE(returned == previous || (std::isnan(returned) && std::isnan(previous))) << resolution;
        previous = resolution;
        EXPECT_EQ(VelinDllRenderSize(session, &w, &h), -3) << resolution;
        // The result is not checked, because the call only has to run while the unusable value is
        // set.
        VelinDllGetCurrentDPI(session);
    }
    VelinDllClose(session);
    VelinDllOpen(session, nullptr, dir.file("page.pdf").c_str());
    // The NaN left by the loop becomes 18 dpi when the document is opened again.
    EXPECT_EQ(VelinDllGetCurrentDPI(session), 18) << "opening clamps even a resolution that is no number";

    VelinDllHandleZoomTo(session, 144);
    ASSERT_EQ(VelinDllRenderSize(session, &w, &h), 0);
    // 144 dpi is 1.5 times 96, so the 794-pixel width becomes 1191.
    EXPECT_EQ(w, 1191);
    EXPECT_EQ(VelinDllGetCurrentDPI(session), 144);
    // 5 dpi is below the 18 that opening clamps to, yet the render size still succeeds.
    VelinDllHandleZoomTo(session, 5);
    EXPECT_EQ(VelinDllRenderSize(session, &w, &h), 0) << "small resolutions still draw";
}

TEST(ViewerSession, HugePagesAreNotDrawn)
{
    TempDir dir;
    write_file(dir.file("huge.pdf"), as_string(make_pdf({PdfPage{14400, 14400, 0, "big"}})));
    Session session;
    VelinDllOpen(session, nullptr, dir.file("huge.pdf").c_str());
    ASSERT_EQ(VelinDllPageCount(session), 1);
    int w, h;
    // A 14400-point page would be 19200 pixels at 96 dpi and is refused. At 18 dpi it is 14400 *
    // 18 / 72 = 3600 pixels and is drawn.
    EXPECT_EQ(VelinDllRenderSize(session, &w, &h), -3);
    VelinDllHandleZoomTo(session, 18);
    EXPECT_EQ(VelinDllRenderSize(session, &w, &h), 0);
    EXPECT_EQ(w, 3600);
}

} // namespace
} // namespace qel::test
