// Path objects: abbreviated data, fill and stroke, arcs, and the clips
// pushed around an object.
#include "ofd_render_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qel::test;

namespace {

// Evaluates the cubic Bezier that starts at p0 and keeps its two control points and end point
// packed in c as six floats, in Bernstein form; t = 0 gives p0 and t = 1 gives (c[4], c[5]).
fz_point cubic_at(const float *p0, const float *c, double t)
{
    double u = 1 - t;
    return fz_make_point(static_cast<float>(u * u * u * p0[0] + 3 * u * u * t * c[0] + 3 * u * t * t * c[2] +
                                            t * t * t * c[4]),
                         static_cast<float>(u * u * u * p0[1] + 3 * u * u * t * c[1] + 3 * u * t * t * c[3] +
                                            t * t * t * c[5]));
}

// Points sampled along every curve of a path made of M then C segments, in mm.
std::vector<fz_point> sample_curves(const probe_event *e)
{
    std::vector<fz_point> samples;
    // p advances two floats per M or L and six per C, so at a C, p - 2 is the end of the previous
    // segment and thus the curve's start; ops such as Z take no points.
    const float *p = e->points;
    for (const char *op = e->ops; *op; op++) {
        if (*op == 'M' || *op == 'L') {
            p += 2;
            continue;
        }
        if (*op != 'C')
            continue;
        // Nine samples per curve, t = 0, 1/8, ..., 1, include both end points; dividing by kPt
        // turns device points back into millimetres, e.g. 28.35 gives 10.
        for (int k = 0; k <= 8; k++) {
            fz_point q = cubic_at(p - 2, p, k / 8.0);
            samples.push_back(fz_make_point(static_cast<float>(q.x / kPt), static_cast<float>(q.y / kPt)));
        }
        p += 6;
    }
    return samples;
}

fz_rect bounds_of(const std::vector<fz_point> &points)
{
    // An empty sample list gives back fz_empty_rect.
    fz_rect r = fz_empty_rect;
    for (fz_point p : points)
        r = fz_include_point_in_rect(r, p);
    return r;
}

} // namespace

// Abbreviated path data and the object's CTM and Boundary: segments and their
// points in page millimetres.
TEST(OfdPathObject, SegmentsAndPoints)
{
    // Each case: the AbbreviatedData, extra object attributes, the object's Boundary, the op
    // letters the probe should log and the expected points in page mm, two numbers per point.
    struct Case {
        const char *name, *data, *attrs, *boundary, *ops;
        std::vector<double> points;
    };
    // Worked numbers: with CTM 2 0 0 2 5 5, M 1 1 goes to 2 × 1 + 5 = 7, 7 and L 3 1 to 11, 7; a
    // Boundary at 20 30 adds its origin, so L 10 0 lands at 30, 30. The last three cases show an
    // unfinished number or an overflowing 1e999 ends the path, while extra numbers after a close
    // are only skipped.
    const std::vector<Case> cases = {
        {"page corner to corner", "M 0 0 L 210 297", "", "0 0 210 297", "ML", {0, 0, 210, 297}},
        {"numbers repeat the last command",
         "M 10 10 L 20 10 30 10",
         "",
         "0 0 210 297",
         "MLL",
         {10, 10, 20, 10, 30, 10}},
        {"unknown letter skipped", "M 0 0 X L 5 5", "", "0 0 210 297", "ML", {0, 0, 5, 5}},
        {"CTM scales and moves", "M 1 1 L 3 1", "CTM=\"2 0 0 2 5 5\"", "0 0 210 297", "ML", {7, 7, 11, 7}},
        {"CTM rotates by 90 degrees", "M 0 0 L 10 0", "CTM=\"0 1 -1 0 0 0\"", "0 0 210 297", "ML", {0, 0, 0, 10}},
        {"Boundary origin moves", "M 0 0 L 10 0", "", "20 30 50 50", "ML", {20, 30, 30, 30}},
        {"quadratic curve", "M 0 0 Q 10 0 10 10", "", "0 0 210 297", "MQ", {0, 0, 10, 0, 10, 10}},
        {"cubic curve and close", "M 0 0 B 1 2 3 4 5 6 C", "", "0 0 210 297", "MCZ", {0, 0, 1, 2, 3, 4, 5, 6}},
        {"start of subpath S", "S 4 4 L 8 8", "", "0 0 210 297", "ML", {4, 4, 8, 8}},
        {"exponents", "M 1e1 0 L 2E1 -1.5e1", "", "0 0 210 297", "ML", {10, 0, 20, -15}},
        {"incomplete numbers end the path", "M 0 0 L 10 10 L 5 Q 1 1 2 2", "", "0 0 210 297", "ML", {0, 0, 10, 10}},
        {"numbers after a close are skipped", "M 0 0 L 5 0 C 7 7 L 1 1", "", "0 0 210 297", "MLZL", {0, 0, 5, 0, 1, 1}},
        {"infinite number ends the path", "M 0 0 L 1e999 0 L 5 5", "", "0 0 210 297", "M", {0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // No Fill attribute is given, so the only drawing is the default stroke, and its logged
        // ops and points are what each case checks.
        auto r = record(one_page(path_object(c.data, c.attrs, "", c.boundary)));
        ASSERT_EQ(r->result, 0) << r->t->error;
        auto strokes = r->of(PROBE_STROKE_PATH);
        ASSERT_EQ(strokes.size(), 1u);
        EXPECT_STREQ(strokes[0]->ops, c.ops);
        // At the identity transform one millimetre is kPt device units, which points_mm divides
        // back out.
        expect_near_all(points_mm(strokes[0]), c.points, 1e-3);
    }
    // The stray X of the third case must also be reported in the warnings text.
    auto r = record(one_page(path_object("M 0 0 X L 5 5")));
    EXPECT_NE(r->warnings().find("ignoring invalid command 'X'"), std::string::npos);
}

// Which of fill and stroke a path object gets, with what colour, width, alpha
// and rule.
TEST(OfdPathObject, FillAndStrokeChoices)
{
    // Each case: object attributes and colour children, whether a fill and a stroke are expected,
    // the stroke's component count and colour, its width in points and the fill rule flag.
    struct Case {
        const char *name, *attrs;
        std::string children;
        bool fill, stroke;
        int stroke_n;
        std::vector<float> stroke_color;
        double width; // points
        int even_odd;
    };
    // LineWidth 2 gives 2 × kPt points, so this default equals a 0.75 mm line, about 2.126 points.
    const double mm = 0.75 * kPt; // the default width
    const std::string red = color("FillColor", "Value=\"255 0 0\"");
    const std::string blue = color("StrokeColor", "Value=\"0 0 255\"");
    // From the cases: a fill needs both Fill="true" and a FillColor, a stroke is drawn unless
    // Stroke="false", and without StrokeColor it is one-component black.
    const std::vector<Case> cases = {
        {"defaults: black stroke of 72 / 25.4 drawing units", "", "", false, true, 1, {0}, 72 / 25.4 * 0.75, 0},
        {"Stroke false", "Stroke=\"false\"", "", false, false, 0, {}, 0, 0},
        {"FillColor without Fill", "", red, false, true, 1, {0}, mm, 0},
        {"Fill true without FillColor", "Fill=\"true\"", "", false, true, 1, {0}, mm, 0},
        {"Fill true with FillColor", "Fill=\"true\"", red, true, true, 1, {0}, mm, 0},
        {"even-odd rule", "Fill=\"true\" Rule=\"EvenOdd\"", red, true, true, 1, {0}, mm, 1},
        {"StrokeColor and LineWidth in millimetres",
         "Stroke=\"true\" LineWidth=\"2\"",
         blue,
         false,
         true,
         3,
         {0, 0, 1},
         2 * kPt,
         0},
        {"StrokeColor ignored when Stroke is false", "Stroke=\"false\"", blue, false, false, 0, {}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The closing C makes a closed triangle, giving a fill an area to cover.
        auto r = record(one_page(path_object("M 0 0 L 10 10 L 0 10 C", c.attrs, c.children)));
        ASSERT_EQ(r->result, 0) << r->t->error;
        auto fills = r->of(PROBE_FILL_PATH);
        auto strokes = r->of(PROBE_STROKE_PATH);
        ASSERT_EQ(fills.size(), c.fill ? 1u : 0u);
        ASSERT_EQ(strokes.size(), c.stroke ? 1u : 0u);
        if (c.fill) {
            EXPECT_EQ(fills[0]->even_odd, c.even_odd);
            EXPECT_EQ(fills[0]->n, 3);
            // Every filling case uses red, so the first component alone identifies it.
            EXPECT_FLOAT_EQ(fills[0]->color[0], 1);
        }
        if (c.stroke) {
            EXPECT_NEAR(strokes[0]->line_width, c.width, 1e-5);
            EXPECT_FLOAT_EQ(strokes[0]->alpha, 1);
            ASSERT_EQ(strokes[0]->n, c.stroke_n);
            for (int i = 0; i < c.stroke_n; i++)
                EXPECT_FLOAT_EQ(strokes[0]->color[i], c.stroke_color[i]);
        }
    }
    // Fill comes before stroke; the page runs under 0.75 x the caller's scale,
    // objects in millimetres of their own space.
    auto r = record(one_page(path_object("M 0 0 L 10 10", "Fill=\"true\"", red)), fz_scale(2, 2));
    // For one object the fill is logged before its stroke.
    EXPECT_EQ(r->kinds(), "FS");
    // With a caller's scale of 2, a = 2 × 0.75 × 96 / 25.4 ≈ 5.669, which equals 2 × kPt.
    EXPECT_NEAR(r->log.events[0].ctm.a, 1.5 * 96 / 25.4, 1e-5);
}

// Arcs become cubic curves on the SVG arc of the given radii and flags.
TEST(OfdPathObject, ArcsFollowTheSvgRules)
{
    // Each case: path data, object attributes and Boundary, then the ellipse centre and radii in
    // page mm that every sample must lie on, and the arc's expected bounds.
    struct Case {
        const char *name, *data, *attrs, *boundary;
        fz_point centre;
        double rx, ry;
        fz_rect bounds; // of the arc, mm
    };
    // Traces: A 10 10 0 0 1 20 0 has end points 20 mm apart, so the centre is (10, 0) and sweep 1
    // bulges to y = -10; radii of 1 are too small for that chord and grow to 10; CTM 2 0 0 1
    // doubles x, giving rx 20 and centre (20, 0); rx 20 rotated by 90 degrees becomes the vertical
    // radius, so (0, 0) to (0, 40) has centre (0, 20).
    const std::vector<Case> cases = {
        {"half circle, sweep 1 goes up",
         "M 0 0 A 10 10 0 0 1 20 0",
         "",
         "0 0 210 297",
         {10, 0},
         10,
         10,
         {0, -10, 20, 0}},
        {"half circle, sweep 0 goes down",
         "M 0 0 A 10 10 0 0 0 20 0",
         "",
         "0 0 210 297",
         {10, 0},
         10,
         10,
         {0, 0, 20, 10}},
        {"radii too small are grown", "M 0 0 A 1 1 0 0 1 20 0", "", "0 0 210 297", {10, 0}, 10, 10, {0, -10, 20, 0}},
        {"small quarter arc", "M 0 0 A 10 10 0 0 1 10 10", "", "0 0 210 297", {0, 10}, 10, 10, {0, 0, 10, 10}},
        {"large three-quarter arc", "M 0 0 A 10 10 0 1 1 10 10", "", "0 0 210 297", {10, 0}, 10, 10, {0, -10, 20, 10}},
        {"same radii at a Boundary origin of 100 100",
         "M 0 0 A 10 10 0 0 1 20 0",
         "",
         "100 100 50 50",
         {110, 100},
         10,
         10,
         {100, 90, 120, 100}},
        {"CTM scales the radii",
         "M 0 0 A 10 10 0 0 1 20 0",
         "CTM=\"2 0 0 1 0 0\"",
         "0 0 210 297",
         {20, 0},
         20,
         10,
         {0, -10, 40, 0}},
        {"rotated ellipse", "M 0 0 A 20 10 90 0 1 0 40", "", "0 0 210 297", {0, 20}, 10, 20, {0, 0, 10, 40}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto r = record(one_page(path_object(c.data, c.attrs, "", c.boundary)));
        auto strokes = r->of(PROBE_STROKE_PATH);
        ASSERT_EQ(strokes.size(), 1u) << r->t->error;
        std::string ops = strokes[0]->ops;
        ASSERT_GE(ops.size(), 2u);
        // Index 0 is the M; every op after it must be a cubic, as arcs are logged only as curves.
        EXPECT_EQ(ops.find_first_not_of('C', 1), std::string::npos) << ops;
        // Normalising by the radii puts a point of the ellipse at dx² + dy² = 1; 2e-3 leaves room
        // for the cubic approximation.
        for (fz_point p : sample_curves(strokes[0])) {
            double dx = (p.x - c.centre.x) / c.rx, dy = (p.y - c.centre.y) / c.ry;
            EXPECT_NEAR(dx * dx + dy * dy, 1, 2e-3) << p.x << "," << p.y;
        }
        // The bounds tell which side the arc bulges to and how much of the ellipse it covers,
        // which the ellipse check alone cannot.
        fz_rect b = bounds_of(sample_curves(strokes[0]));
        EXPECT_NEAR(b.x0, c.bounds.x0, 0.3);
        EXPECT_NEAR(b.y0, c.bounds.y0, 0.3);
        EXPECT_NEAR(b.x1, c.bounds.x1, 0.3);
        EXPECT_NEAR(b.y1, c.bounds.y1, 0.3);
    }
    // Zero radius: a straight line; same end points: nothing.
    auto r = record(one_page(path_object("M 0 0 A 0 5 0 0 1 20 0 A 5 5 0 0 1 20 0")));
    // The zero-radius arc becomes an L to (20, 0); the second arc starts and ends there, so it
    // adds no op.
    auto strokes = r->of(PROBE_STROKE_PATH);
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_STREQ(strokes[0]->ops, "ML");
}

// Every clip pushed for a text or path object is popped after it.
TEST(OfdClips, BalancedAroundTextObjects)
{
    // One Clip whose Area holds a path with Boundary 0 0 100 100, the given data and an optional
    // rule attribute.
    auto clip = [](const std::string &data, const std::string &rule = "") {
        return "<ofd:Clip><ofd:Area><ofd:Path Boundary=\"0 0 100 100\" " + rule + "><ofd:AbbreviatedData>" + data +
               "</ofd:AbbreviatedData></ofd:Path></ofd:Area></ofd:Clip>";
    };
    // A nonzero triangle and a small even-odd triangle, so the second pushed clip can be told
    // apart by its even_odd flag.
    const std::string two = "<ofd:Clips>" + clip("M 0 0 L 50 0 L 50 50 C") +
                            clip("M 5 5 L 9 5 L 9 9 C", "Rule=\"EvenOdd\"") + "</ofd:Clips>";
    {
        auto r = record(one_page(text_object("AB", "", "X=\"10\" Y=\"20\"", two) + path_object("M 0 0 L 1 1")));
        ASSERT_EQ(r->result, 0) << r->t->error;
        // Both clips, the text, two pops, then the stroke of the unclipped path object.
        EXPECT_EQ(r->kinds(), "CCTPPS");
        // The text is drawn inside both clips and the next object at depth zero, so both pops come
        // before it.
        EXPECT_EQ(r->log.events[2].clip_depth, 2);
        EXPECT_EQ(r->log.events[5].clip_depth, 0);
        EXPECT_EQ(r->log.events[1].even_odd, 1);
        // The first clip's points come back unchanged because the text object's Boundary starts at
        // the page origin; the closing C adds no point.
        expect_near_all(points_mm(&r->log.events[0]), {0, 0, 50, 0, 50, 50}, 1e-3);
        EXPECT_FALSE(r->log.unbalanced);
    }
    {
        SCOPED_TRACE("empty text: clips pushed and popped, nothing drawn");
        auto r = record(one_page(text_object("", "", "X=\"10\" Y=\"20\"", two)));
        // Empty text still pushes and pops both clips but logs no text event.
        EXPECT_EQ(r->kinds(), "CCPP");
    }
    {
        SCOPED_TRACE("clips beyond the limit are ignored");
        // Of 40 clips only the first 32 are pushed, and each pushed one is popped.
        std::string many = "<ofd:Clips>";
        for (int i = 0; i < 40; i++)
            many += clip("M 0 0 L 50 0 L 50 50 C");
        many += "</ofd:Clips>";
        auto r = record(one_page(text_object("AB", "", "X=\"10\" Y=\"20\"", many)));
        EXPECT_EQ(r->of(PROBE_CLIP_PATH).size(), 32u);
        EXPECT_EQ(r->of(PROBE_POP_CLIP).size(), 32u);
        EXPECT_EQ(r->log.max_clip_depth, 32);
        EXPECT_FALSE(r->log.unbalanced);
        EXPECT_NE(r->warnings().find("ignoring clips beyond 32"), std::string::npos);
    }
    {
        SCOPED_TRACE("path objects are clipped too");
        // The clipped path object's stroke sits between the clips and their pops; the second
        // object is stroked after both pops.
        auto r = record(one_page(path_object("M 0 0 L 1 1", "", two) + path_object("M 0 0 L 1 1")));
        EXPECT_EQ(r->kinds(), "CCSPPS");
        EXPECT_EQ(r->log.events[2].clip_depth, 2);
        EXPECT_FALSE(r->log.unbalanced);
    }
}

// Clips lie in their object's space: from its Boundary's origin, through its
// CTM only when ofd:Clips says TransFlag="true"; a clip path goes through its
// own CTM and its Area's, but its own Boundary does not move it.
TEST(OfdClips, LieInTheObjectsSpace)
{
    struct Case {
        const char *name, *object_attrs, *clips_attrs, *area_attrs, *path_attrs;
        std::vector<double> points; // mm
    };
    // For the clip M 0 0 L 10 0 L 10 5 in an object at Boundary origin 30 40: by default 30,40
    // 40,40 40,45; with TransFlag and CTM 2 0 0 2 5 5, (10, 5) becomes (25, 15) then (55, 55);
    // with path CTM 2 0 0 1 then Area CTM 1 0 0 1 3 4, (10, 0) becomes (20, 0), (23, 4), then (53,
    // 44).
    const std::vector<Case> cases = {
        {"the Boundary's origin", "", "", "", "", {30, 40, 40, 40, 40, 45}},
        {"not the object's CTM", "CTM=\"2 0 0 2 5 5\"", "", "", "", {30, 40, 40, 40, 40, 45}},
        {"TransFlag true: the object's CTM too",
         "CTM=\"2 0 0 2 5 5\"",
         "TransFlag=\"true\"",
         "",
         "",
         {35, 45, 55, 45, 55, 55}},
        {"the Area's CTM", "", "", "CTM=\"1 0 0 1 3 4\"", "", {33, 44, 43, 44, 43, 49}},
        {"the path's CTM, then the Area's",
         "",
         "",
         "CTM=\"1 0 0 1 3 4\"",
         "CTM=\"2 0 0 1 0 0\"",
         {33, 44, 53, 44, 53, 49}},
        {"not the path's Boundary", "", "", "", "Boundary=\"7 7 10 10\"", {30, 40, 40, 40, 40, 45}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string clips = std::string("<ofd:Clips ") + c.clips_attrs + "><ofd:Clip><ofd:Area " + c.area_attrs +
                            "><ofd:Path " + c.path_attrs +
                            "><ofd:AbbreviatedData>M 0 0 L 10 0 L 10 5</ofd:AbbreviatedData></ofd:Path>"
                            "</ofd:Area></ofd:Clip></ofd:Clips>";
        // Each case runs on a text object and on a path object with the same Boundary and
        // attributes, so both must place clips alike.
        for (bool text : {true, false}) {
            SCOPED_TRACE(text ? "text object" : "path object");
            // Written out here rather than with text_object because it needs the Boundary 30 40
            // 100 100.
            std::string object = text ? "<ofd:TextObject ID=\"11\" Boundary=\"30 40 100 100\" Font=\"3\" Size=\"5\" " +
                                            std::string(c.object_attrs) + ">" + clips +
                                            "<ofd:TextCode X=\"1\" Y=\"4\">AB</ofd:TextCode></ofd:TextObject>"
                                      : path_object("M 1 1 L 2 2", c.object_attrs, clips, "30 40 100 100");
            auto r = record(one_page(object));
            // One clip, the object's drawing, one pop; event 0 is the clip.
            ASSERT_EQ(r->kinds(), text ? "CTP" : "CSP") << r->t->error;
            expect_near_all(points_mm(&r->log.events[0]), c.points, 1e-3);
        }
    }
}
