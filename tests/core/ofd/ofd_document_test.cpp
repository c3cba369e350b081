/*
 * Tests how the OFD reader turns a package into an ofd_document. Each test builds a package with
 * OfdFixture, writes it into a TempDir and opens it through the ofd_test_document wrapper. It then
 * checks the linked lists of bodies, pages, resources, templates, media and fonts, along with page
 * bounds and boxes. Further tests cover handler recognition, format metadata, the exported session
 * API, box and number parsing, dirname limits and font substitution. The font tests set and clear
 * QEL_FONT_DIR around an open, so that variable must be cleared before each test ends.
 */
#include "core/include/dllVelinM.h"
#include "core/document/core_kind.h"
#include "tests/support/ofd_fixture.h"
#include "core/ofd/ofd_fonts.h"
#include "ofd_test_document.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

using namespace qel::test;

namespace {

// The deleter lets TestDocument call ofd_test_close on every exit, including an early return from
// a failed ASSERT.
struct TestDocumentCloser {
    void operator()(ofd_test_document *t) const { ofd_test_close(t); }
};
using TestDocument = std::unique_ptr<ofd_test_document, TestDocumentCloser>;

// The package is written as name inside dir, so opening a second package under the same name in
// the same dir overwrites the file.
TestDocument open_fixture(const TempDir &dir, const OfdFixture &fixture, const std::string &name = "a.ofd")
{
    std::string path = dir.file(name);
    fixture.write(path);
    return TestDocument(ofd_test_open(path.c_str(), nullptr));
}

// Walks the next chain of bodies. A document with no bodies gives 0.
int body_count(const ofd_document *doc)
{
    int count = 0;
    for (const ofd_doc_body *body = doc->bodies; body; body = body->next)
        count++;
    return count;
}

// Document.xml with a default A4 PageArea of 0 0 210 297 mm. common is placed after the PageArea
// inside CommonData, which lets callers add PublicRes or TemplatePage declarations.
std::string document_xml(const std::string &pages, const std::string &common = "")
{
    return ofd_part_xml("Document", "<ofd:CommonData><ofd:PageArea><ofd:PhysicalBox>0 0 210 297</ofd:PhysicalBox>"
                                    "</ofd:PageArea>" +
                                        common + "</ofd:CommonData><ofd:Pages>" + pages + "</ofd:Pages>");
}

// For example, page_xml(1, "A.xml") gives <ofd:Page ID="1" BaseLoc="A.xml"/>.
std::string page_xml(int id, const std::string &base_loc)
{
    return "<ofd:Page ID=\"" + std::to_string(id) + "\" BaseLoc=\"" + base_loc + "\"/>";
}

// OFD.xml with two DocBody entries. The first always names Doc_0/Document.xml and the second names
// second_root, which lets a case repeat or vary the root.
std::string two_bodies(const std::string &second_root)
{
    return ofd_part_xml("OFD", "<ofd:DocBody><ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot></ofd:DocBody>"
                               "<ofd:DocBody><ofd:DocRoot>" +
                                   second_root + "</ofd:DocRoot></ofd:DocBody>");
}

// opens is whether t->doc should be non-null. bodies and pages are the counts expected, and they
// are checked only when the package opens.
struct StructureCase {
    const char *name;
    std::function<OfdFixture()> build;
    bool opens;
    int bodies;
    int pages;
};

// Reading the rows: a DocRoot that names the same part again, with a leading slash or in another
// letter case, gives one body. A repeated page ID or BaseLoc, even in another case, keeps only the
// first page. Pages without the ofd prefix, with a prefixed ID or with no BaseLoc are dropped. A
// missing or foreign-rooted OFD.xml still opens, with no bodies, while a malformed one fails the
// open.
const StructureCase kStructureCases[] = {
    {"plain two pages", [] { return OfdFixture::a4(2); }, true, 1, 2},
    {"stored entries", [] { return OfdFixture::a4(2).stored(true); }, true, 1, 2},
    {"duplicate DocRoot", [] { return OfdFixture::a4(2).set("OFD.xml", two_bodies("/Doc_0/Document.xml")); }, true, 1,
     2},
    {"second body with the same page IDs",
     [] {
         // Page IDs are scoped to a body. The second body reusing IDs 1 and 2 adds two pages, so
         // the total is 2 + 2 = 4.
         return OfdFixture::a4(2)
             .set("OFD.xml", two_bodies("Doc_1/Document.xml"))
             .set("Doc_1/Document.xml", document_xml(page_xml(1, "P1.xml") + page_xml(2, "P2.xml")));
     },
     true, 2, 4},
    {"duplicate page ID",
     [] {
         return OfdFixture::a4(2).set("Doc_0/Document.xml", document_xml(page_xml(1, "A.xml") + page_xml(1, "B.xml")));
     },
     true, 1, 1},
    {"duplicate page BaseLoc",
     [] {
         return OfdFixture::a4(2).set("Doc_0/Document.xml", document_xml(page_xml(1, "A.xml") + page_xml(2, "A.xml")));
     },
     true, 1, 1},
    {"page BaseLoc repeated in another letter case",
     [] {
         return OfdFixture::a4(2).set("Doc_0/Document.xml", document_xml(page_xml(1, "A.xml") + page_xml(2, "a.XML")));
     },
     true, 1, 1},
    {"DocRoot repeated in another letter case",
     [] { return OfdFixture::a4(2).set("OFD.xml", two_bodies("/DOC_0/document.xml")); }, true, 1, 2},
    {"unprefixed page element",
     [] {
         return OfdFixture::a4(1).set("Doc_0/Document.xml",
                                      document_xml(page_xml(1, "A.xml") + "<Page ID=\"2\" BaseLoc=\"B.xml\"/>"));
     },
     true, 1, 1},
    {"prefixed ID attribute",
     [] {
         return OfdFixture::a4(1).set("Doc_0/Document.xml", document_xml(page_xml(1, "A.xml") +
                                                                         "<ofd:Page ofd:ID=\"2\" BaseLoc=\"B.xml\"/>"));
     },
     true, 1, 1},
    {"page without BaseLoc",
     [] {
         return OfdFixture::a4(1).set("Doc_0/Document.xml",
                                      document_xml(page_xml(1, "A.xml") + "<ofd:Page ID=\"2\"/>"));
     },
     true, 1, 1},
    {"default namespace",
     [] {
         // An unprefixed root is not matched, so the package opens with zero bodies and zero
         // pages.
         return OfdFixture::a4(1).set("OFD.xml", "<OFD><DocBody><DocRoot>Doc_0/Document.xml</DocRoot></DocBody></OFD>");
     },
     true, 0, 0},
    {"missing OFD.xml", [] { return OfdFixture::a4(2).remove("OFD.xml"); }, true, 0, 0},
    {"OFD.xml with another root", [] { return OfdFixture::a4(2).set("OFD.xml", ofd_part_xml("Document", "")); }, true,
     0, 0},
    {"broken OFD.xml", [] { return OfdFixture::a4(2).set("OFD.xml", "<ofd:OFD><ofd:DocBody>"); }, false, 0, 0},
    {"missing Document.xml", [] { return OfdFixture::a4(2).remove("Doc_0/Document.xml"); }, true, 1, 0},
    {"broken Document.xml, second body still read",
     [] {
         // A malformed first Document.xml does not stop the second body from being read. Its one
         // page is the only page counted.
         return OfdFixture::a4(2)
             .set("OFD.xml", two_bodies("Doc_1/Document.xml"))
             .set("Doc_0/Document.xml", "<ofd:Document><ofd:Pages>")
             .set("Doc_1/Document.xml", document_xml(page_xml(1, "P1.xml")));
     },
     true, 2, 1},
    {"unknown fonts",
     [] {
         // Fonts with an unknown name or a CJK name leave the body and its single page readable.
         return OfdFixture::a4(1)
             .set("Doc_0/Document.xml",
                  document_xml(page_xml(1, "Pages/Page_0/Content.xml"), "<ofd:PublicRes>PublicRes.xml</ofd:PublicRes>"))
             .set("Doc_0/PublicRes.xml", ofd_part_xml("Res", "<ofd:Fonts><ofd:Font ID=\"3\" FontName=\"NoSuchFont\"/>"
                                                             "<ofd:Font ID=\"4\" FontName=\"楷体\"/></ofd:Fonts>"));
     },
     true, 1, 1},
};

} // namespace

TEST(OfdStructure, FixtureTableGivesBodiesAndPages)
{
    for (const StructureCase &c : kStructureCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        TestDocument t = open_fixture(dir, c.build());
        // This ASSERT inside the loop ends the whole test at the first failing row. SCOPED_TRACE
        // names that row, and t->error is printed.
        ASSERT_EQ(t->doc != nullptr, c.opens) << t->error;
        if (!c.opens)
            continue;
        ASSERT_NE(t->ofd, nullptr);
        EXPECT_EQ(body_count(t->ofd), c.bodies);
        EXPECT_EQ(t->ofd->page_count, c.pages);
        // Bounding page 0 checks that the first page kept in each table row actually loads.
        if (c.pages > 0) {
            fz_rect bounds;
            EXPECT_EQ(ofd_test_bound_page(t.get(), 0, &bounds), 0) << t->error;
        }
    }
}

// Bytes that are not a zip archive fail the open and leave a non-empty error message.
TEST(OfdStructure, NotAZipFailsTheOpen)
{
    TempDir dir;
    write_file(dir.file("a.ofd"), "%PDF-1.7 not a package at all");
    TestDocument t(ofd_test_open(dir.file("a.ofd").c_str(), nullptr));
    EXPECT_EQ(t->doc, nullptr);
    EXPECT_NE(t->error[0], 0);
}

// Relative paths in Document.xml and PublicRes.xml resolve against Document.xml's folder and are
// stored with a leading slash. The second TemplatePage with ID 7 is dropped, as is the MultiMedia
// that has no MediaFile.
TEST(OfdStructure, PathsJoinTheFolderOfDocumentXml)
{
    TempDir dir;
    OfdFixture fixture = OfdFixture::a4(1);
    fixture.set(
        "Doc_0/Document.xml",
        document_xml(page_xml(1, "Pages/Page_0/Content.xml"),
                     "<ofd:PublicRes>PublicRes.xml</ofd:PublicRes><ofd:TemplatePage ID=\"7\" BaseLoc=\"Tpls/T.xml\"/>"
                     "<ofd:TemplatePage ID=\"7\" BaseLoc=\"Tpls/U.xml\"/>"));
    fixture.set(
        "Doc_0/PublicRes.xml",
        ofd_part_xml("Res",
                     "<ofd:MultiMedias><ofd:MultiMedia ID=\"5\" Type=\"Image\"><ofd:MediaFile>a.png</ofd:MediaFile>"
                     "</ofd:MultiMedia><ofd:MultiMedia ID=\"6\" Type=\"Image\"/></ofd:MultiMedias>"));
    TestDocument t = open_fixture(dir, fixture);
    ASSERT_NE(t->ofd, nullptr) << t->error;
    const ofd_doc_body *body = t->ofd->bodies;
    EXPECT_STREQ(body->doc_root, "/Doc_0/Document.xml");
    ASSERT_NE(body->resources, nullptr);
    EXPECT_STREQ(body->resources->path, "/Doc_0/PublicRes.xml");
    EXPECT_STREQ(t->ofd->pages->path, "/Doc_0/Pages/Page_0/Content.xml");
    ASSERT_NE(body->templates, nullptr);
    EXPECT_STREQ(body->templates->path, "/Doc_0/Tpls/T.xml");
    EXPECT_EQ(body->templates->next, nullptr); // same ID skipped
    ASSERT_NE(body->media, nullptr);
    EXPECT_EQ(body->media->id, 5);
    EXPECT_STREQ(body->media->type, "Image");
    EXPECT_STREQ(body->media->path, "/Doc_0/a.png");
    EXPECT_EQ(body->media->next, nullptr); // no MediaFile
}

// The A4 box of 210 × 297 mm becomes points by 72/25.4: 210 × 72 / 25.4 = 595.2756 and 297 × 72 /
// 25.4 = 841.8898. ofd_page_box stays in millimetres. An index past the list gives an all-zero
// box, and a null document gives an empty rectangle.
TEST(OfdPageSize, A4PageBoundsAndBox)
{
    TempDir dir;
    TestDocument t = open_fixture(dir, OfdFixture::a4(1));
    ASSERT_NE(t->ofd, nullptr) << t->error;
    fz_rect bounds;
    ASSERT_EQ(ofd_test_bound_page(t.get(), 0, &bounds), 0) << t->error;
    EXPECT_FLOAT_EQ(bounds.x0, 0);
    EXPECT_FLOAT_EQ(bounds.y0, 0);
    EXPECT_NEAR(bounds.x1, 595.2756, 1e-4);
    EXPECT_NEAR(bounds.y1, 841.8898, 1e-4);
    fz_rect box = ofd_page_box(t->ofd, 0);
    EXPECT_FLOAT_EQ(box.x1, 210);
    EXPECT_FLOAT_EQ(box.y1, 297);
    box = ofd_page_box(t->ofd, 1);
    EXPECT_TRUE(box.x0 == 0 && box.y0 == 0 && box.x1 == 0 && box.y1 == 0);
    EXPECT_TRUE(fz_is_empty_rect(ofd_page_box(nullptr, 0)));
}

TEST(OfdPageSize, BoxOriginIsIgnoredByBoundsButKeptByPageBox)
{
    TempDir dir;
    OfdFixture fixture = OfdFixture::a4(1);
    fixture.set("Doc_0/Pages/Page_0/Content.xml",
                ofd_part_xml("Page", "<ofd:Area><ofd:PhysicalBox>10 20 100 50</ofd:PhysicalBox></ofd:Area>"));
    TestDocument t = open_fixture(dir, fixture);
    ASSERT_NE(t->ofd, nullptr) << t->error;
    fz_rect bounds;
    ASSERT_EQ(ofd_test_bound_page(t.get(), 0, &bounds), 0) << t->error;
    EXPECT_NEAR(bounds.x1, 100 * 72 / 25.4, 1e-3);
    EXPECT_NEAR(bounds.y1, 50 * 72 / 25.4, 1e-3);
    fz_rect box = ofd_page_box(t->ofd, 0);
    EXPECT_FLOAT_EQ(box.x0, 10);
    EXPECT_FLOAT_EQ(box.y0, 20);
    EXPECT_FLOAT_EQ(box.x1, 110);
    EXPECT_FLOAT_EQ(box.y1, 70);
}

// Until page 1 is loaded, its box reports the document default width of 210. Bounding it loads its
// own Area, after which that page reports 148 while page 0 stays at 210.
TEST(OfdPageSize, OwnAreaReplacesTheDefaultOnceLoaded)
{
    TempDir dir;
    OfdFixture fixture = OfdFixture::a4(2);
    fixture.set("Doc_0/Pages/Page_1/Content.xml",
                ofd_part_xml("Page",
                             "<ofd:Area><ofd:PhysicalBox>0 0 148 210</ofd:PhysicalBox></ofd:Area><ofd:Content/>"));
    TestDocument t = open_fixture(dir, fixture);
    ASSERT_NE(t->ofd, nullptr) << t->error;
    EXPECT_FLOAT_EQ(ofd_page_box(t->ofd, 1).x1, 210);
    fz_rect bounds;
    ASSERT_EQ(ofd_test_bound_page(t.get(), 1, &bounds), 0) << t->error;
    EXPECT_NEAR(bounds.x1, 148 * 72 / 25.4, 1e-3);
    EXPECT_FLOAT_EQ(ofd_page_box(t->ofd, 1).x1, 148);
    EXPECT_FLOAT_EQ(ofd_page_box(t->ofd, 0).x1, 210);
}

// ofd_test_page_has_xml returns 1 for parsed content and 0 for a missing part. It returns -1 for a
// part that fails to parse or an index past the end. A missing part still bounds at the A4
// default.
TEST(OfdPageLoad, MissingBrokenAndOutOfRangePages)
{
    TempDir dir;
    OfdFixture fixture = OfdFixture::a4(3);
    fixture.remove("Doc_0/Pages/Page_1/Content.xml");
    fixture.set("Doc_0/Pages/Page_2/Content.xml", "<ofd:Page><ofd:Content>");
    TestDocument t = open_fixture(dir, fixture);
    ASSERT_NE(t->ofd, nullptr) << t->error;
    EXPECT_EQ(ofd_test_page_has_xml(t.get(), 0), 1);
    EXPECT_EQ(ofd_test_page_has_xml(t.get(), 1), 0); // draws nothing, keeps the default area
    fz_rect bounds;
    ASSERT_EQ(ofd_test_bound_page(t.get(), 1, &bounds), 0) << t->error;
    EXPECT_NEAR(bounds.x1, 595.2756, 1e-4);
    EXPECT_EQ(ofd_test_page_has_xml(t.get(), 2), -1);
    EXPECT_EQ(ofd_test_page_has_xml(t.get(), 3), -1);
}

// Index 4 is zero-based, while the error counts from one.
TEST(OfdPageLoad, IndexBeyondTheListNamesTheOneBasedPage)
{
    TempDir dir;
    TestDocument t = open_fixture(dir, OfdFixture::a4(1));
    ASSERT_NE(t->ofd, nullptr) << t->error;
    fz_rect bounds;
    EXPECT_EQ(ofd_test_bound_page(t.get(), 4, &bounds), -1);
    EXPECT_STREQ(t->error, "cannot find page 5");
}

// The nonexistent open is used only for its context. Recognition goes by name: .ofd in any case, a
// path ending in OFD.xml, or the application/ofd type.
TEST(OfdHandler, RecognisesExtensionAnyCaseAndOfdXmlPaths)
{
    TestDocument t(ofd_test_open("/nonexistent", nullptr));
    for (const char *name : {"a.ofd", "A.OFD", "x/b.Ofd", "pkg/OFD.xml", "application/ofd"})
        EXPECT_EQ(fz_recognize_document(t->ctx, name), &ofd_document_handler) << name;
    EXPECT_NE(fz_recognize_document(t->ctx, "a.pdf"), &ofd_document_handler);
}

// The lookup returns the full length, 3, even when the buffer is too small. A size of 2 leaves "O"
// plus its terminator. An absent key returns -1.
TEST(OfdHandler, DocumentKindAndFormatMetadata)
{
    TempDir dir;
    TestDocument t = open_fixture(dir, OfdFixture::a4(1), "Upper.OFD");
    ASSERT_NE(t->ofd, nullptr) << t->error;
    EXPECT_EQ(core_kind_of(t->ctx, t->doc), &core_ofd_kind);

    char buffer[8];
    EXPECT_EQ(fz_lookup_metadata(t->ctx, t->doc, "format", buffer, sizeof buffer), 3);
    EXPECT_STREQ(buffer, "OFD");
    EXPECT_EQ(fz_lookup_metadata(t->ctx, t->doc, "format", buffer, 2), 3);
    EXPECT_STREQ(buffer, "O");
    EXPECT_EQ(fz_lookup_metadata(t->ctx, t->doc, "info:Title", buffer, sizeof buffer), -1);
}

// Goes through the exported session API with an upper-case extension. Here open returns 0 and
// close returns 1, and dllVelinMExit takes the address of the session pointer.
TEST(OfdHandler, ExportsOpenAndCountAnUpperCaseOfdName)
{
    TempDir dir;
    OfdFixture::a4(3).write(dir.file("Doc.OFD"));
    core_session *session = dllVelinMInit();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(dllVelinMOpen(session, dir.file("Doc.OFD").c_str()), 0);
    EXPECT_EQ(dllVelinMPageCount(session), 3);
    EXPECT_EQ(dllVelinMClose(session), 1);
    dllVelinMExit(&session);
}

// A box needs exactly four finite numbers separated by any whitespace. A wrong count, empty text,
// inf or nan all end with four zeros. ofd_split_numbers returns how many numbers it found, 3 here,
// but fills only the given capacity of 2. Null text gives 0. ofd_atoi clamps overflow to
// 2147483647 and returns 0 for text that is not a number.
TEST(OfdBoxes, ParseAndSplit)
{
    struct Case {
        const char *text;
        ofd_box expected;
    } cases[] = {
        {"10 20 30 40", {10, 20, 30, 40}}, {"10  20 30 40", {10, 20, 30, 40}}, {" 1.5 -2 3e1 4 ", {1.5, -2, 30, 4}},
        {"0 0 210", {0, 0, 0, 0}},         {"1 2 3 4 5", {0, 0, 0, 0}},        {"", {0, 0, 0, 0}},
        {"1 2 inf 4", {0, 0, 0, 0}},       {"1 2 nan 4", {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ofd_box box{};
        ofd_parse_box(c.text, &box);
        EXPECT_EQ(box.x, c.expected.x);
        EXPECT_EQ(box.y, c.expected.y);
        EXPECT_EQ(box.w, c.expected.w);
        EXPECT_EQ(box.h, c.expected.h);
    }
    double values[2];
    EXPECT_EQ(ofd_split_numbers("1  2 3", values, 2), 3);
    EXPECT_EQ(values[1], 2);
    EXPECT_EQ(ofd_split_numbers(nullptr, values, 2), 0);
    EXPECT_EQ(ofd_atoi("99999999999"), 2147483647);
    EXPECT_EQ(ofd_atoi("x"), 0);
}

// The directory keeps its trailing slash. A path whose only slash is the leading one gives an
// empty string.
TEST(OfdPaths, Dirname)
{
    struct Case {
        const char *path;
        const char *dir;
    } cases[] = {
        {"/Doc_0/Document.xml", "/Doc_0/"},
        {"Doc_0/Signs/Signatures.xml", "Doc_0/Signs/"},
        {"/Document.xml", ""},
        {"Document.xml", ""},
        {"", ""},
    };
    char dir[OFD_DIRNAME_SIZE];
    for (const Case &c : cases) {
        ofd_dirname(dir, c.path);
        EXPECT_STREQ(dir, c.dir) << c.path;
    }
    // A directory of OFD_DIRNAME_SIZE - 2 characters (longest plus its slash) is kept. One more
    // character yields an empty string rather than a cut one.
    std::string longest(OFD_DIRNAME_SIZE - 3, 'a');
    ofd_dirname(dir, (longest + "/x").c_str());
    EXPECT_EQ(strlen(dir), longest.size() + 1);
    ofd_dirname(dir, (longest + "a/x").c_str());
    EXPECT_STREQ(dir, "");
}

// The three CJK names and Courier New map to their own files. Any other name, and null, fall back
// to SimSun.ttc.
TEST(OfdFonts, SubstituteNamesAndFallbacks)
{
    EXPECT_STREQ(ofd_substitute_file_name("宋体"), "SimSun.ttc");
    EXPECT_STREQ(ofd_substitute_file_name("楷体"), "simkai.ttf");
    EXPECT_STREQ(ofd_substitute_file_name("黑体"), "simhei.ttf");
    EXPECT_STREQ(ofd_substitute_file_name("Courier New"), "cour.ttf");
    EXPECT_STREQ(ofd_substitute_file_name("Arial"), "SimSun.ttc");
    EXPECT_STREQ(ofd_substitute_file_name(nullptr), "SimSun.ttc");
}

namespace {

int font_count(const ofd_doc_body *body)
{
    int count = 0;
    for (const ofd_font *font = body->fonts; font; font = font->next)
        count++;
    return count;
}

// A one-page package whose Document.xml declares PublicRes.xml, with res as that file's content.
OfdFixture with_public_res(const std::string &res)
{
    OfdFixture fixture = OfdFixture::a4(1);
    fixture.set("Doc_0/Document.xml",
                document_xml(page_xml(1, "Pages/Page_0/Content.xml"), "<ofd:PublicRes>PublicRes.xml</ofd:PublicRes>"));
    fixture.set("Doc_0/PublicRes.xml", res);
    return fixture;
}

} // namespace

// Returns the reader's built-in Courier data, or an empty string if none is found. Tests use it as
// a valid font file to embed.
std::string builtin_courier()
{
    TestDocument probe(ofd_test_open("/nonexistent", nullptr));
    int length = 0;
    const unsigned char *data = ofd_test_builtin_font(probe.get(), "Courier", &length);
    return data ? std::string(reinterpret_cast<const char *>(data), length) : std::string();
}

// Every resource file a body declares is read, each once however it is
// named, and its fonts loaded; an ID two resources share is known.
TEST(OfdResources, EveryFileDeclaredIsReadOnce)
{
    // The package declares A.xml twice, the second time as ./Res/../A.xml, with B.xml between
    // them. A.xml defines font ID 1 and second fills B.xml.
    const auto package = [](const std::string &second) {
        OfdFixture fixture = OfdFixture::a4(1);
        fixture.set("Doc_0/Document.xml",
                    document_xml(page_xml(1, "Pages/Page_0/Content.xml"),
                                 "<ofd:PublicRes>A.xml</ofd:PublicRes><ofd:DocumentRes>B.xml</ofd:DocumentRes>"
                                 "<ofd:PublicRes>./Res/../A.xml</ofd:PublicRes>"));
        fixture.set("Doc_0/A.xml",
                    ofd_part_xml("Res", "<ofd:Fonts><ofd:Font ID=\"1\" FontName=\"Courier New\"/></ofd:Fonts>"));
        return fixture.set("Doc_0/B.xml", ofd_part_xml("Res", second));
    };
    TempDir dir;
    TestDocument t = open_fixture(dir, package("<ofd:Fonts><ofd:Font ID=\"2\" FontName=\"Courier New\"/></ofd:Fonts>"));
    ASSERT_NE(t->ofd, nullptr) << t->error;
    const ofd_doc_body *body = t->ofd->bodies;
    std::vector<std::string> paths;
    for (const ofd_path_list *file = body->resources; file; file = file->next)
        paths.push_back(file->path);
    // The dotted path normalises to /Doc_0/A.xml, so each file appears once, in the order first
    // declared.
    EXPECT_EQ(paths, (std::vector<std::string>{"/Doc_0/A.xml", "/Doc_0/B.xml"}));
    EXPECT_EQ(font_count(body), 2);
    EXPECT_FALSE(body->resource_id_repeated);

    // IDs are the numbers drawing looks them up by, across kinds.
    TestDocument repeated = open_fixture(dir, package("<ofd:MultiMedias><ofd:MultiMedia ID=\"01\" Type=\"Image\">"
                                                      "<ofd:MediaFile>a.png</ofd:MediaFile></ofd:MultiMedia>"
                                                      "</ofd:MultiMedias>"));
    // The MultiMedia ID "01" reads as 1, which clashes with font ID 1 in A.xml even though the
    // kinds differ.
    ASSERT_NE(repeated->ofd, nullptr) << repeated->error;
    EXPECT_TRUE(repeated->ofd->bodies->resource_id_repeated);
}

// The Res BaseLoc of "Res" puts every FontFile under /Doc_0/Res/. A file that fails to load gives
// a warning, while a file absent from the package gives none; both fonts stay in the list with a
// null font.
TEST(OfdFonts, EmbeddedFontFilesUnderTheResourceBaseLoc)
{
    TempDir dir;
    OfdFixture fixture =
        with_public_res("<?xml version=\"1.0\"?><ofd:Res xmlns:ofd=\"" + std::string(kOfdNamespace) +
                        "\" BaseLoc=\"Res\"><ofd:Fonts>"
                        "<ofd:Font ID=\"1\" FontName=\"Embedded\"><ofd:FontFile>good.cff</ofd:FontFile></ofd:Font>"
                        "<ofd:Font ID=\"2\" FontName=\"Broken\"><ofd:FontFile>broken.ttf</ofd:FontFile></ofd:Font>"
                        "<ofd:Font ID=\"3\" FontName=\"Missing\"><ofd:FontFile>missing.ttf</ofd:FontFile></ofd:Font>"
                        "</ofd:Fonts></ofd:Res>");
    fixture.set("Doc_0/Res/good.cff", builtin_courier());
    fixture.set("Doc_0/Res/broken.ttf", "not a font");
    TestDocument t = open_fixture(dir, fixture);
    ASSERT_NE(t->ofd, nullptr) << t->error;
    const ofd_doc_body *body = t->ofd->bodies;
    // The broken and the missing file stay known, without a font.
    ASSERT_EQ(font_count(body), 3);
    EXPECT_EQ(body->fonts->id, 1);
    EXPECT_STREQ(body->fonts->path, "/Doc_0/Res/good.cff");
    EXPECT_STREQ(fz_font_name(t->ctx, body->fonts->font), "Embedded");
    EXPECT_STREQ(body->fonts->next->path, "/Doc_0/Res/broken.ttf");
    EXPECT_EQ(body->fonts->next->font, nullptr);
    EXPECT_STREQ(body->fonts->next->next->path, "/Doc_0/Res/missing.ttf");
    EXPECT_EQ(body->fonts->next->next->font, nullptr);
    EXPECT_NE(std::string(t->warnings).find("cannot load font resource '/Doc_0/Res/broken.ttf'"), std::string::npos)
        << t->warnings;
    EXPECT_EQ(std::string(t->warnings).find("missing.ttf"), std::string::npos) << t->warnings;
    EXPECT_EQ(t->ofd->page_count, 1);
}

// With QEL_FONT_DIR unset, the Arial entry has no path but still gets a fallback font, and so does
// Courier New.
TEST(OfdFonts, UnfoundSubstitutesFallBackAndTheBodyIsStillRead)
{
    TempDir dir;
    unsetenv("QEL_FONT_DIR");
    TestDocument t =
        open_fixture(dir,
                     with_public_res(ofd_part_xml("Res", "<ofd:Fonts><ofd:Font ID=\"3\" FontName=\"Arial\"/>"
                                                         "<ofd:Font ID=\"4\" FontName=\"Courier New\"/></ofd:Fonts>")));
    ASSERT_NE(t->ofd, nullptr) << t->error;
    const ofd_doc_body *body = t->ofd->bodies;
    ASSERT_EQ(font_count(body), 2);
    EXPECT_EQ(body->fonts->path, nullptr);
    EXPECT_NE(body->fonts->font, nullptr);
    EXPECT_NE(body->fonts->next->font, nullptr);
    EXPECT_EQ(t->ofd->page_count, 1);
}

// 楷体 maps to simkai.ttf, which is found in the configured folder even though it holds Courier
// data. The font keeps its declared name while its family comes from the file. QEL_FONT_DIR is
// cleared right after the open so later tests are unaffected.
TEST(OfdFonts, ConfiguredFolderIsSearchedFirst)
{
    TempDir dir;
    write_file(dir.file("simkai.ttf"), builtin_courier());
    setenv("QEL_FONT_DIR", dir.path().c_str(), 1);
    TestDocument t =
        open_fixture(dir, with_public_res(ofd_part_xml("Res", "<ofd:Fonts><ofd:Font ID=\"3\" FontName=\"楷体\"/>"
                                                              "<ofd:Font ID=\"4\" FontName=\"楷体\"/></ofd:Fonts>")));
    unsetenv("QEL_FONT_DIR");
    ASSERT_NE(t->ofd, nullptr) << t->error;
    const ofd_doc_body *body = t->ofd->bodies;
    ASSERT_EQ(font_count(body), 2);
    EXPECT_STREQ(fz_font_name(t->ctx, body->fonts->font), "楷体");
    EXPECT_STREQ(ofd_test_font_family(t.get(), body->fonts->font), "Nimbus Mono PS");
    EXPECT_STREQ(ofd_test_font_family(t.get(), body->fonts->next->font), "Nimbus Mono PS");
}
