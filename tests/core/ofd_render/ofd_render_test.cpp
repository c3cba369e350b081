// A page's content as it is run: colours, page blocks and layers,
// templates, image objects and the pixels of them all.
#include "ofd_render_fixture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace qel::test;

TEST(OfdColor, ValuesAndAlpha)
{
    // Each case: the FillColor attributes, the expected component count and values, and the alpha,
    // all scaled from 0..255 to 0..1.
    struct Case {
        const char *name, *attrs;
        int n;
        std::vector<float> components;
        float alpha;
    };
    // Anything malformed, from a bad hex digit to just two numbers, leaves the whole colour
    // three-component black, never a partial value; Alpha 51 gives 51 / 255 = 0.2.
    const std::vector<Case> cases = {
        {"hexadecimal red", "Value=\"#FF #00 #00\"", 3, {1, 0, 0}, 1},
        {"one number is gray", "Value=\"128\"", 1, {128 / 255.f}, 1},
        {"three decimals are RGB", "Value=\"0 51 255\"", 3, {0, 0.2f, 1}, 1},
        {"four numbers are CMYK", "Value=\"0 0 0 255\"", 4, {0, 0, 0, 1}, 1},
        {"hexadecimal CMYK", "Value=\"#00 #80 #00 #FF\"", 4, {0, 128 / 255.f, 0, 1}, 1},
        {"a bad hexadecimal digit stays black", "Value=\"#8G\"", 3, {0, 0, 0}, 1},
        {"a hexadecimal sign stays black", "Value=\"#FF #-1 #00\"", 3, {0, 0, 0}, 1},
        {"a hexadecimal 0x stays black", "Value=\"#0xFF #00 #00\"", 3, {0, 0, 0}, 1},
        {"hexadecimal without digits stays black", "Value=\"# #00 #00\"", 3, {0, 0, 0}, 1},
        {"two numbers stay black", "Value=\"1 2\"", 3, {0, 0, 0}, 1},
        {"no Value is black", "", 3, {0, 0, 0}, 1},
        {"values beyond 255 are clamped", "Value=\"300 -5 0\"", 3, {1, 0, 0}, 1},
        {"Alpha", "Value=\"255 0 0\" Alpha=\"51\"", 3, {1, 0, 0}, 0.2f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto r = record(one_page(path_object("M 0 0 L 10 10", "Fill=\"true\"", color("FillColor", c.attrs))));
        auto fills = r->of(PROBE_FILL_PATH);
        ASSERT_EQ(fills.size(), 1u) << r->t->error;
        ASSERT_EQ(fills[0]->n, c.n);
        for (int i = 0; i < c.n; i++)
            EXPECT_NEAR(fills[0]->color[i], c.components[i], 1e-6);
        EXPECT_NEAR(fills[0]->alpha, c.alpha, 1e-6);
    }
}

TEST(OfdPageContent, PageBlocksLayersAndUnknownElements)
{
    // Three objects in a PageBlock, an unknown element beside it, and a fourth object two
    // PageBlocks deep in a second layer.
    const std::string three = path_object("M 1 1 L 2 2") + path_object("M 3 3 L 4 4") + path_object("M 5 5 L 6 6");
    auto r = record(package(1).set(
        "Doc_0/Pages/Page_0/Content.xml",
        ofd_part_xml(
            "Page", "<ofd:Content><ofd:Layer ID=\"1\"><ofd:PageBlock ID=\"2\">" + three +
                        "</ofd:PageBlock><ofd:Unknown/></ofd:Layer><ofd:Layer ID=\"3\"><ofd:PageBlock><ofd:PageBlock>" +
                        path_object("M 7 7 L 8 8") + "</ofd:PageBlock></ofd:PageBlock></ofd:Layer></ofd:Content>")));
    ASSERT_EQ(r->result, 0) << r->t->error;
    auto strokes = r->of(PROBE_STROKE_PATH);
    ASSERT_EQ(strokes.size(), 4u);
    // The objects start at x = 1, 3, 5, 7 mm, so the strokes must come in document order with none
    // lost to the nesting or the unknown element.
    for (int i = 0; i < 4; i++)
        EXPECT_NEAR(strokes[i]->points[0] / kPt, 1 + 2 * i, 1e-3);
}

// Templates lie under the page content; cycles and deep chains end.
TEST(OfdPageContent, Templates)
{
    // A TemplatePage entry for CommonData whose part lives at Tpls/Tpl_<id>.xml.
    auto tpl = [](int id) {
        return "<ofd:TemplatePage ID=\"" + std::to_string(id) + "\" BaseLoc=\"Tpls/Tpl_" + std::to_string(id) +
               ".xml\"/>";
    };
    // A page part whose single path starts at x mm, so each stroke tells which template or page
    // drew it; uses holds its Template elements.
    auto tpl_page = [](int x, const std::string &uses) {
        return ofd_part_xml("Page", uses + "<ofd:Content><ofd:Layer>" +
                                        path_object("M " + std::to_string(x) + " 0 L 1 1") +
                                        "</ofd:Layer></ofd:Content>");
    };
    auto use = [](int id) { return "<ofd:Template TemplateID=\"" + std::to_string(id) + "\"/>"; };
    // The first x of every stroke, rounded to whole mm, in drawing order.
    auto first_x = [](const Recording &r) {
        std::vector<int> xs;
        for (const probe_event *e : r.of(PROBE_STROKE_PATH))
            xs.push_back(static_cast<int>(std::lround(e->points[0] / kPt)));
        return xs;
    };

    {
        SCOPED_TRACE("template under the content, whatever the order");
        OfdFixture f = package(1, tpl(1));
        f.set("Doc_0/Tpls/Tpl_1.xml", tpl_page(50, ""));
        // The Template elements follow Content and one names an undeclared ID 42; template 1 is
        // still drawn first and 42 draws nothing.
        f.set("Doc_0/Pages/Page_0/Content.xml",
              ofd_part_xml("Page", "<ofd:Content><ofd:Layer>" + path_object("M 99 0 L 1 1") +
                                       "</ofd:Layer></ofd:Content>" + use(1) + use(42)));
        auto r = record(f);
        EXPECT_EQ(first_x(*r), (std::vector<int>{50, 99}));
    }
    {
        SCOPED_TRACE("templates using each other in a cycle");
        OfdFixture f = package(1, tpl(1) + tpl(2));
        f.set("Doc_0/Tpls/Tpl_1.xml", tpl_page(1, use(2)));
        f.set("Doc_0/Tpls/Tpl_2.xml", tpl_page(2, use(1) + use(2)));
        // The page uses 1 twice, 1 uses 2, and 2 uses both 1 and 2.
        f.set("Doc_0/Pages/Page_0/Content.xml", content(path_object("M 99 0 L 1 1"), use(1) + use(1)));
        auto r = record(f);
        ASSERT_EQ(r->result, 0) << r->t->error;
        // A template's own templates are drawn before it, so 2 comes before 1; the uses that would
        // close the cycle are skipped and the page's second use of 1 adds no stroke.
        EXPECT_EQ(first_x(*r), (std::vector<int>{2, 1, 99}));
        EXPECT_NE(r->warnings().find("skipping template"), std::string::npos);
    }
    {
        SCOPED_TRACE("a chain deeper than the limit is cut");
        std::string list;
        for (int i = 1; i <= 20; i++)
            list += tpl(i);
        OfdFixture f = package(1, list);
        for (int i = 1; i <= 20; i++)
            f.set("Doc_0/Tpls/Tpl_" + std::to_string(i) + ".xml", tpl_page(i, i < 20 ? use(i + 1) : ""));
        f.set("Doc_0/Pages/Page_0/Content.xml", content(path_object("M 99 0 L 1 1"), use(1)));
        auto r = record(f);
        ASSERT_EQ(r->result, 0) << r->t->error;
        std::vector<int> xs = first_x(*r);
        // Templates 1 to 16 are drawn, deepest first, then the page: 16 + 1 = 17 strokes, so 17 to
        // 20 are cut.
        ASSERT_EQ(xs.size(), 17u);
        EXPECT_EQ(xs.front(), 16);
        EXPECT_EQ(xs.back(), 99);
    }
    {
        SCOPED_TRACE("a missing template file is skipped with a warning");
        // Template 1 is declared but its file is never written.
        auto r = record(package(1, tpl(1)).set("Doc_0/Pages/Page_0/Content.xml",
                                               content(path_object("M 99 0 L 1 1"), use(1))));
        EXPECT_EQ(first_x(*r), (std::vector<int>{99}));
        EXPECT_NE(r->warnings().find("cannot find template page"), std::string::npos);
    }
}

// Without a CTM the image fills its Boundary whatever its resolution; a CTM
// maps the image's unit square into the Boundary's space as it maps a path.
TEST(OfdImageObject, FillsItsBoundary)
{
    // mm is the expected image rectangle in page mm; unit_square_mm is the expected image CTM
    // divided by kPt.
    struct Case {
        const char *name;
        int dpi;
        const char *ctm;
        fz_rect mm;
        fz_matrix unit_square_mm; // where the image's unit square goes, page mm
    };
    // Boundary 20 30 40 20 spans 20..60 by 30..50; CTM 3 0 0 3 5 6 makes a 3 mm square moved 5, 6
    // from the Boundary's origin, so 25..28 by 36..39; the rotated CTM 0 20 -40 0 40 0 gets e = 40
    // + 20 = 60 and f = 0 + 30 = 30 once the origin is added.
    const std::vector<Case> cases = {
        {"96 dpi", 96, "", {20, 30, 60, 50}, {40, 0, 0, 20, 20, 30}},
        {"no resolution", 0, "", {20, 30, 60, 50}, {40, 0, 0, 20, 20, 30}},
        {"300 dpi", 300, "", {20, 30, 60, 50}, {40, 0, 0, 20, 20, 30}},
        {"CTM of the Boundary's size", 96, "CTM=\"40 0 0 20 0 0\"", {20, 30, 60, 50}, {40, 0, 0, 20, 20, 30}},
        {"CTM offset moves", 96, "CTM=\"40 0 0 20 5 6\"", {25, 36, 65, 56}, {40, 0, 0, 20, 25, 36}},
        {"CTM scale applies", 96, "CTM=\"3 0 0 3 5 6\"", {25, 36, 28, 39}, {3, 0, 0, 3, 25, 36}},
        {"90-degree CTM rotates", 96, "CTM=\"0 20 -40 0 40 0\"", {20, 30, 60, 50}, {0, 20, -40, 0, 60, 30}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OfdFixture f = one_page(std::string("<ofd:ImageObject ID=\"4\" ResourceID=\"5\" Boundary=\"20 30 40 20\" ") +
                                c.ctm + "/>");
        // Replaces the package's 8-pixel PNG with a 30-pixel one at the case's resolution, which
        // must not change the placement.
        f.set("Doc_0/Res/red.png", png(0xFF0000, c.dpi, 30));
        auto r = record(f);
        auto images = r->of(PROBE_FILL_IMAGE);
        ASSERT_EQ(images.size(), 1u) << r->t->error;
        EXPECT_NEAR(images[0]->image.x0 / kPt, c.mm.x0, 1e-3);
        EXPECT_NEAR(images[0]->image.y0 / kPt, c.mm.y0, 1e-3);
        EXPECT_NEAR(images[0]->image.x1 / kPt, c.mm.x1, 1e-3);
        EXPECT_NEAR(images[0]->image.y1 / kPt, c.mm.y1, 1e-3);
        const fz_matrix &m = images[0]->ctm;
        expect_near_all({m.a / kPt, m.b / kPt, m.c / kPt, m.d / kPt, m.e / kPt, m.f / kPt},
                        {c.unit_square_mm.a, c.unit_square_mm.b, c.unit_square_mm.c, c.unit_square_mm.d,
                         c.unit_square_mm.e, c.unit_square_mm.f},
                        1e-3);
        EXPECT_FLOAT_EQ(images[0]->alpha, 1);
    }
}

TEST(OfdImageObject, MissingOrBrokenResourcesAreSkipped)
{
    struct Case {
        const char *resource, *warning;
    };
    // ID 7 names an absent file, 99 no resource at all and 6 undecodable bytes; each skips the
    // image but keeps the path after it.
    for (const Case &c : {Case{"7", "cannot find image source"}, Case{"99", "cannot find image source"},
                          Case{"6", "cannot decode image resource"}}) {
        SCOPED_TRACE(c.resource);
        auto r = record(one_page(std::string("<ofd:ImageObject ResourceID=\"") + c.resource +
                                 "\" Boundary=\"0 0 10 10\"/>" + path_object("M 0 0 L 1 1")));
        ASSERT_EQ(r->result, 0) << r->t->error;
        EXPECT_EQ(r->kinds(), "S");
        EXPECT_NE(r->warnings().find(c.warning), std::string::npos) << r->warnings();
    }
}

// Pixels: fill colour, stroke and image land where the objects say.
TEST(OfdRenderPixels, PathsImagesAndText)
{
    TempDir dir;
    // A blue rectangle over 10..60 by 10..40 mm, a 30 mm red image at 100, 10, a rotated red image
    // at 150, 10 and a green H at x 10 on a 100 mm baseline.
    one_page(path_object("M 10 10 L 60 10 L 60 40 L 10 40 C", "Fill=\"true\" Stroke=\"false\"",
                         color("FillColor", "Value=\"0 0 255\"")) +
             "<ofd:ImageObject ResourceID=\"5\" Boundary=\"100 10 30 30\"/>" +
             "<ofd:ImageObject ResourceID=\"5\" Boundary=\"150 10 30 30\" CTM=\"0 30 -10 0 10 0\"/>" +
             "<ofd:TextObject Boundary=\"0 0 210 297\" Font=\"3\" Size=\"20\"><ofd:FillColor Value=\"0 255 0\"/>"
             "<ofd:TextCode X=\"10\" Y=\"100\">H</ofd:TextCode></ofd:TextObject>")
        .write(dir.file("p.ofd"));
    // One opened document is rendered twice, directly and through a display list, and both must
    // give the same pixels.
    TestDocument t(ofd_test_open(dir.file("p.ofd").c_str(), nullptr));
    ASSERT_NE(t->ofd, nullptr) << t->error;
    for (bool via_list : {false, true}) {
        SCOPED_TRACE(via_list ? "display list" : "direct");
        Pixels px;
        ASSERT_EQ(probe_render(t.get(), 0, 2, via_list, &px.p), 0) << t->error;
        // 210 × kPt × 2 ≈ 1190.55, rounded to 1191 pixels.
        EXPECT_EQ(px.p.width, static_cast<int>(std::lround(210 * kPt * 2)));
        EXPECT_EQ(px.rgb_at_mm(35, 25, 2), 0x0000FFu);
        EXPECT_EQ(px.rgb_at_mm(115, 25, 2), 0xFF0000u);
        // 80 mm lies between the rectangle and the first image; 135 mm is past that image's right
        // edge at 130 mm.
        EXPECT_EQ(px.rgb_at_mm(80, 25, 2), 0xFFFFFFu);
        EXPECT_EQ(px.rgb_at_mm(135, 25, 2), 0xFFFFFFu);
        EXPECT_EQ(px.rgb_at_mm(155, 25, 2), 0xFF0000u); // the rotated image: 10 mm wide, 30 mm tall
        // CTM 0 30 -10 0 10 0 maps the unit square to x 0..10 and y 0..30 from the origin 150, 10,
        // so 170 mm is clear.
        EXPECT_EQ(px.rgb_at_mm(170, 25, 2), 0xFFFFFFu);
        EXPECT_EQ(px.rgb_at_mm(12.5, 95, 2), 0x00FF00u);  // the left stem of the H
        EXPECT_EQ(px.rgb_at_mm(12.5, 102, 2), 0xFFFFFFu); // below the baseline
    }
}
