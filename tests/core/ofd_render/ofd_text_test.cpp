// Text objects: glyph placement, text codes, glyph matrices and indexes,
// fonts and styles.
#include "ofd_render_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace qel::test;

// Glyph origins from X, Y, the spacing lists, the CTM and the Boundary.
TEST(OfdTextObject, GlyphPlacement)
{
    // attrs go on the TextObject and code_attrs on its TextCode. origins holds the expected glyph
    // origins as x, y pairs in mm.
    struct Case {
        const char *name, *text, *attrs, *code_attrs;
        std::vector<double> origins; // x y per glyph, mm
    };
    // The default size is 5 mm, so "ABC" at X 10 steps to 15 and 20. "g 3 4.5" repeats 4.5 three
    // times: 10, 14.5, 19, 23.5. "1 g 2 3 4" gives gaps 1, 3, 3, so x is 0, 1, 4, 7. A DeltaX
    // shorter than the text falls back to the size: 10, 12, 17. With only DeltaY, x stays at X.
    // The CTM maps (10, 20) to (25, 45). A Boundary at (30, 40) shifts (10, 20) to (40, 60). The
    // six UTF-8 bytes are two characters, so two glyphs 5 mm apart.
    const std::vector<Case> cases = {
        {"advance by the size", "ABC", "", "X=\"10\" Y=\"20\"", {10, 20, 15, 20, 20, 20}},
        {"g N v repeats", "ABCD", "", "X=\"10\" Y=\"20\" DeltaX=\"g 3 4.5\"", {10, 20, 14.5, 20, 19, 20, 23.5, 20}},
        {"both lists", "ABC", "", "X=\"10\" Y=\"20\" DeltaX=\"1 2\" DeltaY=\"3 4\"", {10, 20, 11, 23, 13, 27}},
        {"huge g count is capped", "AB", "", "X=\"10\" Y=\"20\" DeltaX=\"g 99999999999 1\"", {10, 20, 11, 20}},
        {"g with numbers around", "ABCD", "", "X=\"0\" Y=\"0\" DeltaX=\"1 g 2 3 4\"", {0, 0, 1, 0, 4, 0, 7, 0}},
        {"short DeltaX then the size", "ABC", "", "X=\"10\" Y=\"20\" DeltaX=\"2\"", {10, 20, 12, 20, 17, 20}},
        {"DeltaY only keeps x", "ABC", "", "X=\"10\" Y=\"20\" DeltaY=\"3 3\"", {10, 20, 10, 23, 10, 26}},
        {"CTM", "AB", "CTM=\"2 0 0 2 5 5\"", "X=\"10\" Y=\"20\"", {25, 45, 35, 45}},
        {"Boundary origin", "AB", "Boundary=\"30 40 100 100\"", "X=\"10\" Y=\"20\"", {40, 60, 45, 60}},
        {"HScale leaves origins", "AB", "HScale=\"0.5\"", "X=\"10\" Y=\"20\"", {10, 20, 15, 20}},
        {"UTF-8, one glyph per character", "\xE4\xB8\xAD\xE6\x96\x87", "", "X=\"1\" Y=\"2\"", {1, 2, 6, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string attrs = c.attrs;
        std::string object = text_object(c.text, attrs, c.code_attrs);
        // A case with its own Boundary drops the default one text_object writes, so the object
        // carries only one.
        if (attrs.find("Boundary") != std::string::npos)
            object.replace(object.find("Boundary=\"0 0 210 297\" "), std::strlen("Boundary=\"0 0 210 297\" "), "");
        auto r = record(one_page(object));
        auto texts = r->of(PROBE_FILL_TEXT);
        ASSERT_EQ(texts.size(), 1u) << r->t->error;
        std::vector<double> got;
        for (int i = 0; i < texts[0]->glyph_count; i++) {
            // Glyph origins come back in points and are divided by kPt to compare in mm.
            got.push_back(texts[0]->glyphs[i].x / kPt);
            got.push_back(texts[0]->glyphs[i].y / kPt);
        }
        expect_near_all(got, c.origins, 1e-3);
    }
}

// Every TextCode of an object, in document order, with its own X, Y and
// spacing lists, into one text; a CGTransform's glyph list runs on across them.
TEST(OfdTextObject, SeveralTextCodes)
{
    struct Case {
        const char *name;
        std::string children;
        std::vector<double> origins; // x y per glyph, mm
        std::string chars;
        // When gids is empty, glyph ids are not compared, because they then come from the font's
        // character map.
        std::vector<int> gids; // empty: from the character map
    };
    auto code = [](const std::string &attrs, const std::string &text) {
        return "<ofd:TextCode " + attrs + ">" + text + "</ofd:TextCode>";
    };
    // An empty TextCode adds no glyph, and a TextCode without X and Y places its glyph at (0, 0).
    // A huge g count is capped by each code's own text. In the last case one CGTransform with
    // CodeCount 3 spans both codes, so C gets glyph 9.
    const std::vector<Case> cases = {
        {"two lines",
         code("X=\"10\" Y=\"20\"", "AB") + code("X=\"50\" Y=\"60\"", "CD"),
         {10, 20, 15, 20, 50, 60, 55, 60},
         "ABCD",
         {}},
        {"own spacing lists",
         code("X=\"10\" Y=\"20\" DeltaX=\"1\"", "AB") + code("X=\"50\" Y=\"60\" DeltaX=\"7\" DeltaY=\"2\"", "CD"),
         {10, 20, 11, 20, 50, 60, 57, 62},
         "ABCD",
         {}},
        {"g N v capped per code",
         code("X=\"10\" Y=\"20\" DeltaX=\"g 99999999999 1\"", "AB") + code("X=\"50\" Y=\"60\" DeltaX=\"g 3 2\"", "CDE"),
         {10, 20, 11, 20, 50, 60, 52, 60, 54, 60},
         "ABCDE",
         {}},
        {"empty and absent X Y",
         code("X=\"10\" Y=\"20\"", "A") + code("X=\"30\" Y=\"30\"", "") + code("", "B"),
         {10, 20, 0, 0},
         "AB",
         {}},
        {"glyph list runs on",
         "<ofd:CGTransform CodePosition=\"0\" CodeCount=\"3\" GlyphCount=\"3\"><ofd:Glyphs>7 8 9</ofd:Glyphs></ofd:CGTransform>" +
             code("X=\"10\" Y=\"20\"", "AB") + code("X=\"50\" Y=\"60\"", "C"),
         {10, 20, 15, 20, 50, 60},
         "ABC",
         {7, 8, 9}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto r = record(one_page("<ofd:TextObject ID=\"11\" Boundary=\"0 0 210 297\" Font=\"3\" Size=\"5\">" +
                                 c.children + "</ofd:TextObject>"));
        ASSERT_EQ(r->kinds(), "T") << r->t->error;
        const probe_event *text = r->of(PROBE_FILL_TEXT)[0];
        std::vector<double> got;
        std::string chars;
        std::vector<int> gids;
        for (int i = 0; i < text->glyph_count; i++) {
            got.push_back(text->glyphs[i].x / kPt);
            got.push_back(text->glyphs[i].y / kPt);
            chars += static_cast<char>(text->glyphs[i].ucs);
            gids.push_back(text->glyphs[i].gid);
            // Each glyph's matrix scale is the object's size of 5 mm in points, whichever code it
            // came from.
            EXPECT_NEAR(text->glyphs[i].trm.a, 5 * kPt, 1e-3); // one size and font for all
        }
        expect_near_all(got, c.origins, 1e-3);
        EXPECT_EQ(chars, c.chars);
        if (!c.gids.empty()) {
            EXPECT_EQ(gids, c.gids);
        }
    }
}

// Each CGTransform maps CodeCount characters from CodePosition (counted over
// the object's text codes) to its glyphs, each glyph at a place of its own:
// a character left without a glyph keeps its text (glyph -1) where the
// cluster's last glyph stands, and glyphs left over carry none (-1).
TEST(OfdTextObject, GlyphClusters)
{
    auto cg = [](int position, int codes, int glyphs, const std::string &list) {
        return "<ofd:CGTransform CodePosition=\"" + std::to_string(position) + "\" CodeCount=\"" +
               std::to_string(codes) + "\" GlyphCount=\"" + std::to_string(glyphs) + "\"><ofd:Glyphs>" + list +
               "</ofd:Glyphs></ofd:CGTransform>";
    };
    auto code = [](const std::string &text, const std::string &x = "10") {
        return "<ofd:TextCode X=\"" + x + "\" Y=\"20\">" + text + "</ofd:TextCode>";
    };
    // Glyph ids from the embedded Helvetica's character map, used for characters that no
    // CGTransform covers.
    const int A = base14_glyph("Helvetica", 'A'), B = base14_glyph("Helvetica", 'B'),
              C = base14_glyph("Helvetica", 'C');
    // A positive id keeps the expected map glyphs apart from the -1 that marks a character or
    // glyph with no partner.
    ASSERT_GT(A, 0);
    struct Glyph {
        int gid, ucs;
        double x; // origin, mm
        // x is compared within 1e-3 mm, gid and ucs exactly.
        bool operator==(const Glyph &o) const { return gid == o.gid && ucs == o.ucs && std::abs(x - o.x) < 1e-3; }
    };
    struct Case {
        const char *name;
        std::string children;
        std::vector<Glyph> glyphs;
    };
    // In "two characters, one glyph", B and C share glyph 7 at 15 mm, and C keeps its text with
    // gid -1 at that same spot. In "one character, two glyphs", glyph 8 takes its own 5 mm step,
    // so B moves to 20. In "GlyphCount caps the list", only 7 is used and B becomes -1 at 10. A
    // CGTransform starting at position 5, past the three characters, changes nothing.
    const std::vector<Case> cases = {
        {"two characters, one glyph", cg(1, 2, 1, "7") + code("ABC"), {{A, 'A', 10}, {7, 'B', 15}, {-1, 'C', 15}}},
        {"one character, two glyphs", cg(0, 1, 2, "7 8") + code("AB"), {{7, 'A', 10}, {8, -1, 15}, {B, 'B', 20}}},
        {"in any order", cg(2, 1, 1, "9") + cg(0, 1, 1, "7") + code("ABC"), {{7, 'A', 10}, {B, 'B', 15}, {9, 'C', 20}}},
        {"of one position the last", cg(0, 1, 1, "7") + cg(0, 1, 1, "8") + code("AB"), {{8, 'A', 10}, {B, 'B', 15}}},
        {"one starting inside another is passed over",
         cg(0, 2, 2, "7 8") + cg(1, 2, 1, "9") + code("ABC"),
         {{7, 'A', 10}, {8, 'B', 15}, {C, 'C', 20}}},
        {"across text codes",
         cg(1, 2, 2, "7 8") + code("AB") + code("C", "50"),
         {{A, 'A', 10}, {7, 'B', 15}, {8, 'C', 50}}},
        {"GlyphCount caps the list", cg(0, 2, 1, "7 8") + code("AB"), {{7, 'A', 10}, {-1, 'B', 10}}},
        {"a short list gives what it has", cg(0, 1, 3, "7") + code("AB"), {{7, 'A', 10}, {B, 'B', 15}}},
        {"no glyphs listed: the character map", cg(0, 1, 1, "") + code("AB"), {{A, 'A', 10}, {B, 'B', 15}}},
        {"beyond the text: nothing", cg(5, 1, 1, "7") + code("AB"), {{A, 'A', 10}, {B, 'B', 15}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto r = record(one_page("<ofd:TextObject ID=\"11\" Boundary=\"0 0 210 297\" Font=\"3\" Size=\"5\">" +
                                 c.children + "</ofd:TextObject>"));
        auto texts = r->of(PROBE_FILL_TEXT);
        ASSERT_EQ(texts.size(), 1u) << r->t->error;
        std::vector<Glyph> got;
        for (int i = 0; i < texts[0]->glyph_count; i++)
            got.push_back({texts[0]->glyphs[i].gid, texts[0]->glyphs[i].ucs, texts[0]->glyphs[i].x / kPt});
        ASSERT_EQ(got.size(), c.glyphs.size());
        for (size_t i = 0; i < got.size(); i++)
            EXPECT_TRUE(got[i] == c.glyphs[i])
                << "glyph " << i << ": " << got[i].gid << " " << got[i].ucs << " " << got[i].x;
    }
}

TEST(OfdTextObject, GlyphMatrixAndIndexes)
{
    // The glyphs are copied out because the recording r is released when the lambda returns.
    auto glyphs_of = [](const std::string &object) {
        auto r = record(one_page(object));
        auto texts = r->of(PROBE_FILL_TEXT);
        EXPECT_EQ(texts.size(), 1u) << r->t->error;
        return texts.empty() ? std::vector<probe_glyph>{}
                             : std::vector<probe_glyph>(texts[0]->glyphs, texts[0]->glyphs + texts[0]->glyph_count);
    };
    const double k = kPt;
    std::vector<probe_glyph> plain = glyphs_of(text_object("AB"));
    ASSERT_EQ(plain.size(), 2u);
    // The glyph matrix scales by size times kPt. d is negative because the page's y axis points
    // down.
    EXPECT_NEAR(plain[0].trm.a, 5 * k, 1e-3); // size x units, upright in a y-down page
    EXPECT_NEAR(plain[0].trm.d, -5 * k, 1e-3);
    EXPECT_GT(plain[0].gid, 0);
    EXPECT_NE(plain[0].gid, plain[1].gid);
    EXPECT_EQ(plain[0].ucs, 'A');

    std::vector<probe_glyph> narrow = glyphs_of(text_object("AB", "HScale=\"0.5\""));
    ASSERT_EQ(narrow.size(), 2u);
    EXPECT_NEAR(narrow[0].trm.a, 2.5 * k, 1e-3);
    EXPECT_NEAR(narrow[0].trm.d, -5 * k, 1e-3);

    // HScale narrows a glyph along its own baseline, also when the CTM turns it.
    std::vector<probe_glyph> turned = glyphs_of(text_object("AB", "HScale=\"0.5\" CTM=\"0 1 -1 0 0 0\""));
    ASSERT_EQ(turned.size(), 2u);
    EXPECT_NEAR(turned[0].trm.a, 0, 1e-3);
    EXPECT_NEAR(turned[0].trm.b, 2.5 * k, 1e-3);
    EXPECT_NEAR(turned[0].trm.c, 5 * k, 1e-3);
    EXPECT_NEAR(turned[0].trm.d, 0, 1e-3);

    // 7 is taken as listed, and 99999 becomes 0 as out of the font's range. After the two listed
    // characters, 'C' falls back to the character map.
    std::vector<probe_glyph> listed = glyphs_of(text_object(
        "ABC", "", "X=\"10\" Y=\"20\"",
        "<ofd:CGTransform CodePosition=\"0\" CodeCount=\"2\" GlyphCount=\"2\"><ofd:Glyphs>7 99999</ofd:Glyphs></ofd:CGTransform>"));
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].gid, 7);
    EXPECT_EQ(listed[1].gid, 0);                // beyond the font's glyphs
    // This expects 'A', 'B' and 'C' to have consecutive glyph ids in the embedded font.
    EXPECT_EQ(listed[2].gid, plain[0].gid + 2); // list used up: the character map ('C')

    // Neither "abc" nor "1e-400" gives a usable size. In both cases the glyph matrix is built with
    // a size of 1 mm, so trm.a is kPt.
    for (const char *size : {"abc", "1e-400"}) {
        std::vector<probe_glyph> odd =
            glyphs_of(text_object("A", std::string("Size=\"") + size + "\"")
                          .replace(std::strlen("<ofd:TextObject ID=\"11\" Boundary=\"0 0 210 297\" Font=\"3\" "),
                                   std::strlen("Size=\"5\" "), ""));
        ASSERT_EQ(odd.size(), 1u);
        EXPECT_NEAR(odd[0].trm.a, 1 * k, 1e-3) << size;
    }
}

// Fonts, synthetic styles, fill, stroke, alpha.
TEST(OfdTextObject, FontStyleFillStrokeAndAlpha)
{
    struct Case {
        const char *name, *attrs;
        std::string children;
        const char *kinds, *font;
        int bold, italic;
        float alpha;
    };
    const std::string red = color("FillColor", "Value=\"255 0 0\"");
    const std::string outline = color("StrokeColor", "Value=\"0 0 255\"");
    // Weight 700 turns on synthetic bold and 400 does not. An unknown Font ID falls back to
    // Times-Roman. Stroke needs a StrokeColor to draw an outline. Alpha 128 becomes 128 / 255 of
    // full opacity.
    const std::vector<Case> cases = {
        {"Weight 700 is synthetic bold", "Weight=\"700\"", "", "T", "Helvetica", 1, 0, 1},
        {"Weight 400 is not", "Weight=\"400\"", "", "T", "Helvetica", 0, 0, 1},
        {"Italic", "Italic=\"true\"", "", "T", "Helvetica", 0, 1, 1},
        {"unknown font: Times-Roman", "Font=\"77\"", "", "T", "Times-Roman", 0, 0, 1},
        {"outline only", "Fill=\"false\" Stroke=\"true\"", outline, "t", "Helvetica", 0, 0, 1},
        {"Stroke without StrokeColor: no outline", "Stroke=\"true\"", "", "T", "Helvetica", 0, 0, 1},
        {"fill and outline", "Stroke=\"true\"", red + outline, "Tt", "Helvetica", 0, 0, 1},
        {"Alpha 128", "Alpha=\"128\"", red, "T", "Helvetica", 0, 0, 128 / 255.f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string object = text_object("AB", c.attrs, "X=\"10\" Y=\"20\"", c.children);
        // A case that names its own Font drops the default Font="3" from the object.
        if (std::strstr(c.attrs, "Font="))
            object.replace(object.find("Font=\"3\" "), std::strlen("Font=\"3\" "), "");
        // A filled red path after the text shows whether the text's alpha leaks into later
        // drawing; F and S are its fill and stroke.
        auto r = record(one_page(object + path_object("M 0 0 L 1 1", "Fill=\"true\"", red)));
        ASSERT_EQ(r->result, 0) << r->t->error;
        EXPECT_EQ(r->kinds(), std::string(c.kinds) + "FS");
        const probe_event &text = r->log.events[0];
        EXPECT_STREQ(text.font, c.font);
        EXPECT_EQ(text.fake_bold, c.bold);
        EXPECT_EQ(text.fake_italic, c.italic);
        EXPECT_NEAR(text.alpha, c.alpha, 1e-6);
        EXPECT_FLOAT_EQ(r->of(PROBE_FILL_PATH)[0]->alpha, 1); // the opacity is restored
        if (text.kind == PROBE_STROKE_TEXT) {
            EXPECT_NEAR(text.line_width, 0.75, 1e-5); // one drawing unit
        } else {
            // Filled text expects n to be 1 when the case gives no colour child and 3 when it
            // gives colours.
            EXPECT_EQ(text.n, c.children.empty() ? 1 : 3);
        }
    }
}

// LineWidth is millimetres, as for paths; without it outlines are one
// drawing unit (0.75 points) wide.
TEST(OfdTextObject, OutlineWidth)
{
    const std::string outline = color("StrokeColor", "Value=\"0 0 255\"");
    // With no LineWidth the outline is 0.75 points. LineWidth 0.5 means 0.5 mm, which is 0.5 * kPt
    // points.
    for (auto [attrs, width] : {std::pair<std::string, double>{"", 0.75}, {"LineWidth=\"0.5\"", 0.5 * kPt}}) {
        SCOPED_TRACE(attrs);
        auto r = record(one_page(text_object("AB", "Fill=\"false\" Stroke=\"true\" " + attrs, "X=\"10\" Y=\"20\"",
                                             outline)));
        ASSERT_EQ(r->kinds(), "t") << r->t->error;
        EXPECT_NEAR(r->log.events[0].line_width, width, 1e-5);
    }
}

// Bold and regular text of one font keep their styles when the page is
// recorded first and replayed later.
TEST(OfdTextObject, StylesSurviveDisplayLists)
{
    // Three objects with the same Font="3" (bold, italic, plain) must keep distinct styles. The
    // display-list path records them first and replays them later.
    OfdFixture f =
        one_page(text_object("AB", "Weight=\"700\"") + text_object("AB", "Italic=\"true\"") + text_object("AB"));
    for (bool via_list : {false, true}) {
        SCOPED_TRACE(via_list ? "display list" : "direct");
        auto r = record(f, fz_identity, via_list);
        auto texts = r->of(PROBE_FILL_TEXT);
        ASSERT_EQ(texts.size(), 3u) << r->t->error;
        EXPECT_EQ(texts[0]->fake_bold, 1);
        EXPECT_EQ(texts[1]->fake_italic, 1);
        EXPECT_EQ(texts[1]->fake_bold, 0);
        EXPECT_EQ(texts[2]->fake_bold, 0);
        EXPECT_EQ(texts[2]->fake_italic, 0);
    }
}
