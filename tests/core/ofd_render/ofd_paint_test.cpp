// What fill and stroke colours paint with: colours, axial and radial
// shadings through the shape they fill, and nothing for what cannot be drawn.
#include "ofd_render_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qel::test;

namespace {

// A shading segment: its own attributes, such as Position, on the Segment, and its colour as a
// child Color.
std::string segment(const std::string &attrs, const std::string &color_attrs)
{
    return "<ofd:Segment " + attrs + "><ofd:Color " + color_attrs + "/></ofd:Segment>";
}

// Red at position 0 to blue at 1; the tests find red in the first sampled colour and blue in the
// last.
const std::string kRedToBlue =
    segment("Position=\"0\"", "Value=\"255 0 0\"") + segment("Position=\"1\"", "Value=\"0 0 255\"");

std::string axial(const std::string &attrs, const std::string &segments = kRedToBlue)
{
    return "<ofd:AxialShd " + attrs + ">" + segments + "</ofd:AxialShd>";
}

} // namespace

// A shading lies in the object's own space (its CTM, then its Boundary's
// origin) and is filled through the shape as a clip.
TEST(OfdPaint, ShadingsFillThroughTheShape)
{
    // A closed 80 by 40 rectangle, the size of the Boundary used below.
    const std::string line = "M 0 0 L 80 0 L 80 40 L 0 40 C";
    struct Case {
        const char *name;
        std::string objects;
        std::string kinds;
        int type;
        std::vector<double> points; // start and end, mm
        float radius[2];            // mm, in the shading's own space
        int extend[2];
    };
    // Each path object gets Boundary 10 20 80 40, so shading points move by (10, 20): StartPoint 0
    // 0 becomes (10, 20) and EndPoint 80 0 becomes (90, 20). The element argument picks fill or
    // stroke.
    auto path = [&](const std::string &attrs, const std::string &shading, const std::string &element = "FillColor") {
        return path_object(line, attrs, "<ofd:" + element + ">" + shading + "</ofd:" + element + ">", "10 20 80 40");
    };
    // Extend reads as bits: 1 extends beyond the start, 2 beyond the end, 3 both. Under CTM 0.5 0
    // 0 0.5 4 2 the end 80 0 goes to (44, 2), then the Boundary origin takes it to (54, 22). The
    // radial centre 40 20 lands at (50, 40), its radii kept as written.
    const std::vector<Case> cases = {
        {"axial fill",
         path("Fill=\"true\" Stroke=\"false\"", axial("StartPoint=\"0 0\" EndPoint=\"80 0\"")),
         "CGP",
         FZ_LINEAR,
         {10, 20, 90, 20},
         {0, 0},
         {0, 0}},
        {"Extend 1: beyond the start",
         path("Fill=\"true\" Stroke=\"false\"", axial("StartPoint=\"0 0\" EndPoint=\"80 0\" Extend=\"1\"")),
         "CGP",
         FZ_LINEAR,
         {10, 20, 90, 20},
         {0, 0},
         {1, 0}},
        {"Extend 3: both ways",
         path("Fill=\"true\" Stroke=\"false\"", axial("StartPoint=\"0 0\" EndPoint=\"80 0\" Extend=\"3\"")),
         "CGP",
         FZ_LINEAR,
         {10, 20, 90, 20},
         {0, 0},
         {1, 1}},
        {"the CTM moves the shading with the path",
         path("Fill=\"true\" Stroke=\"false\" CTM=\"0.5 0 0 0.5 4 2\"", axial("StartPoint=\"0 0\" EndPoint=\"80 0\"")),
         "CGP",
         FZ_LINEAR,
         {14, 22, 54, 22},
         {0, 0},
         {0, 0}},
        {"radial fill",
         path(
             "Fill=\"true\" Stroke=\"false\"",
             "<ofd:RadialShd StartPoint=\"40 20\" EndPoint=\"40 20\" StartRadius=\"2\" EndRadius=\"15\" Extend=\"2\">" +
                 kRedToBlue + "</ofd:RadialShd>"),
         "CGP",
         FZ_RADIAL,
         {50, 40, 50, 40},
         {2, 15},
         {0, 1}},
        {"stroke",
         path("", axial("StartPoint=\"0 0\" EndPoint=\"80 0\""), "StrokeColor"),
         "KGP",
         FZ_LINEAR,
         {10, 20, 90, 20},
         {0, 0},
         {0, 0}},
        {"text fill",
         "<ofd:TextObject ID=\"11\" Boundary=\"10 20 80 40\" Font=\"3\" Size=\"5\"><ofd:FillColor>" +
             axial("StartPoint=\"0 0\" EndPoint=\"80 0\"") +
             "</ofd:FillColor><ofd:TextCode X=\"0\" Y=\"10\">AB</ofd:TextCode></ofd:TextObject>",
         "XGP",
         FZ_LINEAR,
         {10, 20, 90, 20},
         {0, 0},
         {0, 0}},
        {"text outline",
         "<ofd:TextObject ID=\"11\" Boundary=\"10 20 80 40\" Font=\"3\" Size=\"5\" Fill=\"false\" Stroke=\"true\"><ofd:StrokeColor>" +
             axial("StartPoint=\"0 0\" EndPoint=\"80 0\"") +
             "</ofd:StrokeColor><ofd:TextCode X=\"0\" Y=\"10\">AB</ofd:TextCode></ofd:TextObject>",
         "KGP",
         FZ_LINEAR,
         {10, 20, 90, 20},
         {0, 0},
         {0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Records the events of a one-page document; kinds gives their sequence as one string,
        // compared whole.
        auto r = record(one_page(c.objects));
        ASSERT_EQ(r->kinds(), c.kinds) << r->t->error << r->warnings();
        // Checks that the recorded log is not marked unbalanced.
        EXPECT_FALSE(r->log.unbalanced);
        // The first fill-shading event; clip depth 1 shows it is drawn inside one clip, the
        // object's shape.
        const probe_event *shade = r->of(PROBE_FILL_SHADE)[0];
        EXPECT_EQ(shade->clip_depth, 1);
        EXPECT_EQ(shade->shade_type, c.type);
        // points_mm gives the event's points in millimetres for comparison with the case.
        expect_near_all(points_mm(shade), c.points, 1e-3);
        EXPECT_NEAR(shade->radius[0], c.radius[0], 1e-3);
        EXPECT_NEAR(shade->radius[1], c.radius[1], 1e-3);
        EXPECT_EQ(shade->extend[0], c.extend[0]);
        EXPECT_EQ(shade->extend[1], c.extend[1]);
        EXPECT_FLOAT_EQ(shade->shade_colors[0][0], 1); // red at the start
        EXPECT_FLOAT_EQ(shade->shade_colors[2][2], 1); // blue at the end
        EXPECT_FLOAT_EQ(shade->alpha, 1);
    }
}

// Segments without positions spread between the ends; colours of any space,
// their alphas and the shading's own Alpha come through.
TEST(OfdPaint, SegmentsAndAlpha)
{
    struct Case {
        const char *name;
        std::string fill_attrs, segments;
        float start[4], middle[4], end[4]; // RGB and alpha
        float alpha;
    };
    // Samples at start, middle and end. Unpositioned segments spread evenly at 0, 0.5 and 1, so
    // the middle is green. With red at 0.6 and blue at 0.9, the middle 0.5 lies before the first
    // stop and stays red. Gray 0 to 255 with end alpha 0 gives 0.5 gray at alpha 0.5. Alpha 51 on
    // FillColor becomes 51 / 255 = 0.2 for the whole shading, leaving the colours as they are.
    const std::vector<Case> cases = {
        {"three without positions",
         "",
         segment("", "Value=\"255 0 0\"") + segment("", "Value=\"0 255 0\"") + segment("", "Value=\"0 0 255\""),
         {1, 0, 0, 1},
         {0, 1, 0, 1},
         {0, 0, 1, 1},
         1},
        {"placed inside: the end colours beyond",
         "",
         segment("Position=\"0.6\"", "Value=\"255 0 0\"") + segment("Position=\"0.9\"", "Value=\"0 0 255\""),
         {1, 0, 0, 1},
         {1, 0, 0, 1},
         {0, 0, 1, 1},
         1},
        {"positions going back are held",
         "",
         segment("Position=\"0.7\"", "Value=\"255 0 0\"") + segment("Position=\"0.2\"", "Value=\"0 255 0\"") +
             segment("Position=\"1\"", "Value=\"0 0 255\""),
         {1, 0, 0, 1},
         {1, 0, 0, 1},
         {0, 0, 1, 1},
         1},
        {"gray and a segment alpha",
         "",
         segment("", "Value=\"0\"") + segment("", "Value=\"255\" Alpha=\"0\""),
         {0, 0, 0, 1},
         {0.5f, 0.5f, 0.5f, 0.5f},
         {1, 1, 1, 0},
         1},
        {"one segment: one colour",
         "",
         segment("Position=\"0.5\"", "Value=\"0 255 0\""),
         {0, 1, 0, 1},
         {0, 1, 0, 1},
         {0, 1, 0, 1},
         1},
        {"the shading's Alpha", "Alpha=\"51\"", kRedToBlue, {1, 0, 0, 1}, {0.5f, 0, 0.5f, 1}, {0, 0, 1, 1}, 0.2f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A small triangle filled with the case's shading running from (0, 0) to (10, 0).
        auto r = record(one_page(path_object("M 0 0 L 10 10 L 0 10 C", "Fill=\"true\" Stroke=\"false\"",
                                             "<ofd:FillColor " + c.fill_attrs + ">" +
                                                 axial("StartPoint=\"0 0\" EndPoint=\"10 0\"", c.segments) +
                                                 "</ofd:FillColor>")));
        ASSERT_EQ(r->kinds(), "CGP") << r->t->error;
        const probe_event *shade = r->of(PROBE_FILL_SHADE)[0];
        for (int i = 0; i < 4; i++) {
            // Each RGBA channel must come within 0.01.
            EXPECT_NEAR(shade->shade_colors[0][i], c.start[i], 0.01) << i;
            EXPECT_NEAR(shade->shade_colors[1][i], c.middle[i], 0.01) << i;
            EXPECT_NEAR(shade->shade_colors[2][i], c.end[i], 0.01) << i;
        }
        EXPECT_NEAR(shade->alpha, c.alpha, 1e-6);
    }
}

// Never black in place of what cannot be drawn: the object paints nothing,
// unless the element has a Value of its own.
TEST(OfdPaint, WhatCannotBeDrawnPaintsNothing)
{
    struct Case {
        const char *name;
        std::string fill;
        std::string kinds;
    };
    // Each colour element fills both a path and a text object below.
    const std::vector<Case> cases = {
        {"Gouraud shading", "<ofd:FillColor><ofd:GouraudShd/></ofd:FillColor>", ""},
        {"lattice Gouraud shading", "<ofd:FillColor><ofd:LaGouraudShd/></ofd:FillColor>", ""},
        {"pattern", "<ofd:FillColor><ofd:Pattern/></ofd:FillColor>", ""},
        {"axial shading without its end", "<ofd:FillColor>" + axial("StartPoint=\"0 0\"") + "</ofd:FillColor>", ""},
        {"axial shading of one point",
         "<ofd:FillColor>" + axial("StartPoint=\"1 1\" EndPoint=\"1 1\"") + "</ofd:FillColor>", ""},
        {"axial shading without segments",
         "<ofd:FillColor>" + axial("StartPoint=\"0 0\" EndPoint=\"9 0\"", "") + "</ofd:FillColor>", ""},
        {"radial shading of no radius",
         "<ofd:FillColor><ofd:RadialShd StartPoint=\"0 0\" EndPoint=\"9 0\">" + kRedToBlue +
             "</ofd:RadialShd></ofd:FillColor>",
         ""},
        {"a pattern beside a Value: the Value", "<ofd:FillColor Value=\"0 255 0\"><ofd:Pattern/></ofd:FillColor>", "F"},
        {"an empty colour: black as before", "<ofd:FillColor/>", "F"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto r = record(one_page(path_object("M 0 0 L 10 10 L 0 10 C", "Fill=\"true\" Stroke=\"false\"", c.fill) +
                                 text_object("AB", "", "X=\"10\" Y=\"20\"", c.fill)));
        // Result 0: the page renders without error even when nothing paints.
        ASSERT_EQ(r->result, 0) << r->t->error;
        // When the path paints, its "F" is followed by the text object's "T"; when nothing can be
        // drawn, neither object adds an event.
        EXPECT_EQ(r->kinds(), c.kinds + (c.kinds.empty() ? "" : "T")) << r->warnings();
    }
}
