// Package locations as the document's structure resolves them, seen on
// the rendered pages.
#include "ofd_render_fixture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace qel::test;

// Locations that begin with "/" start from the package root wherever they
// stand: DocRoot, resource files, their BaseLoc and files, templates, pages,
// signatures and signature values. Every page is drawn whole.
TEST(OfdAbsoluteLocations, EveryPageIsDrawnWithItsTemplateResourcesAndSeal)
{
    // Starts from a package with no pages so every part that Document.xml references is written
    // below.
    OfdFixture f = OfdFixture::a4(0);
    // Both DocRoot and the signature list are given with a leading "/".
    f.set("OFD.xml", ofd_part_xml("OFD", "<ofd:DocBody><ofd:DocRoot>/Doc_0/Document.xml</ofd:DocRoot>"
                                         "<ofd:Signatures>/Doc_0/Signs/Signatures.xml</ofd:Signatures></ofd:DocBody>"));
    f.set("Doc_0/Document.xml",
          ofd_part_xml("Document",
                       "<ofd:CommonData><ofd:PageArea><ofd:PhysicalBox>0 0 210 297</ofd:PhysicalBox></ofd:PageArea>"
                       "<ofd:PublicRes>/Doc_0/PublicRes.xml</ofd:PublicRes>"
                       "<ofd:DocumentRes>/Doc_0/DocumentRes.xml</ofd:DocumentRes>"
                       "<ofd:TemplatePage ID=\"9\" BaseLoc=\"/Doc_0/Tpls/Tpl_0/Content.xml\"/></ofd:CommonData>"
                       "<ofd:Pages><ofd:Page ID=\"1\" BaseLoc=\"/Doc_0/Pages/Page_0/Content.xml\"/>"
                       "<ofd:Page ID=\"2\" BaseLoc=\"/Doc_0/Pages/Page_1/Content.xml\"/></ofd:Pages>"));
    // An absolute BaseLoc with a relative file, a relative BaseLoc with an absolute file.
    f.set("Doc_0/PublicRes.xml",
          ofd_part_xml("Res",
                       "<ofd:Fonts><ofd:Font ID=\"3\" FontName=\"Helvetica\"><ofd:FontFile>font.cff</ofd:FontFile>"
                       "</ofd:Font></ofd:Fonts>")
              .insert(std::strlen("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ofd:Res "), "BaseLoc=\"/Doc_0/Res\" "));
    // The attribute is inserted at the length of the XML declaration plus "<ofd:Res ". This puts
    // it inside the root start tag only while ofd_part_xml's output begins with exactly that text.
    f.set("Doc_0/DocumentRes.xml",
          ofd_part_xml("Res", "<ofd:MultiMedias><ofd:MultiMedia ID=\"5\" Type=\"Image\">"
                              "<ofd:MediaFile>/Doc_0/Media/red.png</ofd:MediaFile></ofd:MultiMedia></ofd:MultiMedias>")
              .insert(std::strlen("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ofd:Res "), "BaseLoc=\"Res\" "));
    // Only the absolute BaseLoc "/Doc_0/Res" joined with the relative FontFile leads here.
    f.set("Doc_0/Res/font.cff", base14_font("Helvetica"));
    // The absolute MediaFile wins over the relative BaseLoc "Res", so the image sits under
    // Doc_0/Media, not Doc_0/Res.
    f.set("Doc_0/Media/red.png", png(0xFF0000));
    // Blue rectangle from 10..60 by 10..40 mm, sampled at (35, 25) on both pages through the
    // Template reference.
    f.set("Doc_0/Tpls/Tpl_0/Content.xml",
          content(path_object("M 10 10 L 60 10 L 60 40 L 10 40 C", "Fill=\"true\" Stroke=\"false\"",
                              color("FillColor", "Value=\"0 0 255\""))));
    // The image covers 100..130 by 10..40 mm, sampled at (115, 25). The green H starts at (10,
    // 100), so (12.5, 95) lies just right of its origin, above the baseline.
    const std::string objects =
        "<ofd:ImageObject ResourceID=\"5\" Boundary=\"100 10 30 30\"/>"
        "<ofd:TextObject Boundary=\"0 0 210 297\" Font=\"3\" Size=\"20\"><ofd:FillColor Value=\"0 255 0\"/>"
        "<ofd:TextCode X=\"10\" Y=\"100\">H</ofd:TextCode></ofd:TextObject>";
    const std::string uses_template = "<ofd:Template TemplateID=\"9\"/>";
    f.set("Doc_0/Pages/Page_0/Content.xml", content(objects, uses_template));
    f.set("Doc_0/Pages/Page_1/Content.xml", content(objects, uses_template));
    f.set("Doc_0/Signs/Signatures.xml",
          ofd_part_xml("Signatures", "<ofd:Signature ID=\"1\" BaseLoc=\"/Doc_0/Signs/Sign_0/Signature.xml\"/>"));
    // Page ID 2 is the second page (index 1). (170, 220) lies inside 150..190 by 200..240 mm, so
    // only that page shows magenta.
    const std::string seal_stamp = stamp(2, "150 200 40 40");
    f.set("Doc_0/Signs/Sign_0/Signature.xml",
          ofd_part_xml("Signature", "<ofd:SignedInfo>" + seal_stamp +
                                        "</ofd:SignedInfo>"
                                        "<ofd:SignedValue>/Doc_0/Signs/Sign_0/SignedValue.dat</ofd:SignedValue>"));
    f.set("Doc_0/Signs/Sign_0/SignedValue.dat", '1' + png(0xFF00FF));

    TempDir dir;
    f.write(dir.file("absolute.ofd"));
    TestDocument t(ofd_test_open(dir.file("absolute.ofd").c_str(), seal_from_value));
    ASSERT_NE(t->ofd, nullptr) << t->error;
    ASSERT_EQ(t->ofd->page_count, 2);
    for (int page = 0; page < 2; page++) {
        SCOPED_TRACE(page);
        Pixels px;
        ASSERT_EQ(probe_render(t.get(), page, 1, 0, &px.p), 0) << t->error;
        EXPECT_EQ(px.rgb_at_mm(35, 25, 1), 0x0000FFu) << "template";
        EXPECT_EQ(px.rgb_at_mm(115, 25, 1), 0xFF0000u) << "image";
        EXPECT_EQ(px.rgb_at_mm(12.5, 95, 1), 0x00FF00u) << "text in the embedded font";
        EXPECT_EQ(px.rgb_at_mm(170, 220, 1), page == 1 ? 0xFF00FFu : 0xFFFFFFu) << "seal";
    }
    // An empty warning list shows every absolute location resolved without fallbacks.
    EXPECT_EQ(std::string(t->warnings), "");
}
