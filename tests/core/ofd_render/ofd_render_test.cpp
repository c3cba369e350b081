#include "ofd_fixture.h"
#include "ofd_signatures.h"
#include "render_probe.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace qel::test;

namespace {

constexpr double kPt = 72.0 / 25.4; // points per millimetre

struct TestDocumentCloser {
    void operator()(ofd_test_document *t) const { ofd_test_close(t); }
};
using TestDocument = std::unique_ptr<ofd_test_document, TestDocumentCloser>;

// One page run on the recording device.
struct Recording {
    TestDocument t;
    probe_log log{};
    int result = -1;
    ~Recording() { probe_log_clear(&log); }

    std::vector<const probe_event *> of(probe_kind kind) const
    {
        std::vector<const probe_event *> found;
        for (int i = 0; i < log.count; i++)
            if (log.events[i].kind == kind)
                found.push_back(&log.events[i]);
        return found;
    }
    std::string kinds() const
    {
        static const char letters[] = "FSCPTtIo"; // fill, stroke, clip, pop, text fill/stroke, image, other
        std::string s;
        for (int i = 0; i < log.count; i++)
            s += letters[log.events[i].kind];
        return s;
    }
    std::string warnings() const { return t->warnings; }
};

struct Pixels {
    probe_pixels p{};
    ~Pixels() { free(p.samples); }
    // RGB at a page position in millimetres, for a rendering at zoom.
    unsigned rgb_at_mm(double x, double y, double zoom) const
    {
        int px = static_cast<int>(x * kPt * zoom), py = static_cast<int>(y * kPt * zoom);
        const unsigned char *s = p.samples + (static_cast<size_t>(py) * p.width + px) * 3;
        return (s[0] << 16) | (s[1] << 8) | s[2];
    }
};

std::string png(unsigned rgb, int dpi = 96, int size = 8)
{
    size_t length = 0;
    unsigned char *data = probe_png(size, size, rgb, dpi, &length);
    std::string bytes(reinterpret_cast<const char *>(data), length);
    free(data);
    return bytes;
}

std::string base14(const char *name)
{
    int length = 0;
    const unsigned char *data = probe_base14_font(name, &length);
    return std::string(reinterpret_cast<const char *>(data), length);
}

// Doc_0 with `pages` A4 pages, a public resource file (font 3: Helvetica
// embedded; media 5: a red PNG) and the given template pages.
OfdFixture package(int pages, const std::string &templates = "")
{
    OfdFixture f = OfdFixture::a4(pages);
    std::string list;
    for (int i = 0; i < pages; i++)
        list += "<ofd:Page ID=\"" + std::to_string(i + 1) + "\" BaseLoc=\"Pages/Page_" + std::to_string(i) +
                "/Content.xml\"/>";
    f.set("Doc_0/Document.xml",
          ofd_part_xml("Document", "<ofd:CommonData><ofd:PageArea><ofd:PhysicalBox>0 0 210 297</ofd:PhysicalBox>"
                                   "</ofd:PageArea><ofd:PublicRes>PublicRes.xml</ofd:PublicRes>" + templates +
                                   "</ofd:CommonData><ofd:Pages>" + list + "</ofd:Pages>"));
    std::string res = ofd_part_xml(
        "Res", "<ofd:Fonts><ofd:Font ID=\"3\" FontName=\"Helvetica\"><ofd:FontFile>font.cff</ofd:FontFile></ofd:Font>"
               "</ofd:Fonts><ofd:MultiMedias>"
               "<ofd:MultiMedia ID=\"5\" Type=\"Image\"><ofd:MediaFile>red.png</ofd:MediaFile></ofd:MultiMedia>"
               "<ofd:MultiMedia ID=\"6\" Type=\"Image\"><ofd:MediaFile>junk.png</ofd:MediaFile></ofd:MultiMedia>"
               "<ofd:MultiMedia ID=\"7\" Type=\"Image\"><ofd:MediaFile>absent.png</ofd:MediaFile></ofd:MultiMedia>"
               "</ofd:MultiMedias>");
    res.insert(res.find("<ofd:Res ") + std::strlen("<ofd:Res "), "BaseLoc=\"Res\" ");
    f.set("Doc_0/PublicRes.xml", res);
    f.set("Doc_0/Res/font.cff", base14("Helvetica"));
    f.set("Doc_0/Res/red.png", png(0xFF0000));
    f.set("Doc_0/Res/junk.png", "not an image");
    return f;
}

std::string content(const std::string &objects, const std::string &before = "")
{
    return ofd_part_xml("Page", before + "<ofd:Content><ofd:Layer ID=\"1\">" + objects + "</ofd:Layer></ofd:Content>");
}

OfdFixture one_page(const std::string &objects, const std::string &before = "")
{
    return package(1).set("Doc_0/Pages/Page_0/Content.xml", content(objects, before));
}

std::string path_object(const std::string &data, const std::string &attrs = "", const std::string &children = "",
                        const std::string &boundary = "0 0 210 297")
{
    return "<ofd:PathObject ID=\"10\" Boundary=\"" + boundary + "\" " + attrs + ">" + children +
           "<ofd:AbbreviatedData>" + data + "</ofd:AbbreviatedData></ofd:PathObject>";
}

std::string text_object(const std::string &text, const std::string &attrs = "", const std::string &code_attrs = "X=\"10\" Y=\"20\"",
                        const std::string &children = "")
{
    return "<ofd:TextObject ID=\"11\" Boundary=\"0 0 210 297\" Font=\"3\" Size=\"5\" " + attrs + ">" + children +
           "<ofd:TextCode " + code_attrs + ">" + text + "</ofd:TextCode></ofd:TextObject>";
}

std::string color(const std::string &element, const std::string &attrs)
{
    return "<ofd:" + element + " " + attrs + "/>";
}

std::unique_ptr<Recording> record(const OfdFixture &fixture, fz_matrix transform = fz_identity, bool via_list = false,
                                  ofd_seal_image_fn seal_image = nullptr, int page = 0)
{
    TempDir dir;
    fixture.write(dir.file("r.ofd"));
    auto r = std::make_unique<Recording>();
    r->t.reset(ofd_test_open(dir.file("r.ofd").c_str(), seal_image));
    if (r->t->ofd)
        r->result = probe_record(r->t.get(), page, transform, via_list, &r->log);
    return r;
}

std::vector<double> points_mm(const probe_event *e)
{
    std::vector<double> mm;
    for (int i = 0; i < 2 * e->point_count; i++)
        mm.push_back(e->points[i] / kPt);
    return mm;
}

void expect_near_all(const std::vector<double> &got, const std::vector<double> &want, double tolerance)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++)
        EXPECT_NEAR(got[i], want[i], tolerance) << "value " << i;
}

fz_point cubic_at(const float *p0, const float *c, double t)
{
    double u = 1 - t;
    return fz_make_point(static_cast<float>(u * u * u * p0[0] + 3 * u * u * t * c[0] + 3 * u * t * t * c[2] + t * t * t * c[4]),
                         static_cast<float>(u * u * u * p0[1] + 3 * u * u * t * c[1] + 3 * u * t * t * c[3] + t * t * t * c[5]));
}

// Points sampled along every curve of a path made of M then C segments, in mm.
std::vector<fz_point> sample_curves(const probe_event *e)
{
    std::vector<fz_point> samples;
    const float *p = e->points;
    for (const char *op = e->ops; *op; op++) {
        if (*op == 'M' || *op == 'L') {
            p += 2;
            continue;
        }
        if (*op != 'C')
            continue;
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
    struct Case {
        const char *name, *data, *attrs, *boundary, *ops;
        std::vector<double> points;
    };
    const std::vector<Case> cases = {
        {"page corner to corner", "M 0 0 L 210 297", "", "0 0 210 297", "ML", {0, 0, 210, 297}},
        {"numbers repeat the last command", "M 10 10 L 20 10 30 10", "", "0 0 210 297", "MLL", {10, 10, 20, 10, 30, 10}},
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
        auto r = record(one_page(path_object(c.data, c.attrs, "", c.boundary)));
        ASSERT_EQ(r->result, 0) << r->t->error;
        auto strokes = r->of(PROBE_STROKE_PATH);
        ASSERT_EQ(strokes.size(), 1u);
        EXPECT_STREQ(strokes[0]->ops, c.ops);
        expect_near_all(points_mm(strokes[0]), c.points, 1e-3);
    }
    auto r = record(one_page(path_object("M 0 0 X L 5 5")));
    EXPECT_NE(r->warnings().find("ignoring invalid command 'X'"), std::string::npos);
}

// Which of fill and stroke a path object gets, with what colour, width, alpha
// and rule.
TEST(OfdPathObject, FillAndStrokeChoices)
{
    struct Case {
        const char *name, *attrs;
        std::string children;
        bool fill, stroke;
        int stroke_n;
        std::vector<float> stroke_color;
        double width; // drawing units
        int even_odd;
    };
    const double mm = 72 / 25.4; // LineWidth mm x 72 / 25.4, used as drawing units
    const std::string red = color("FillColor", "Value=\"255 0 0\"");
    const std::string blue = color("StrokeColor", "Value=\"0 0 255\"");
    const std::vector<Case> cases = {
        {"defaults: black stroke of 1 mm x 72 / 25.4", "", "", false, true, 1, {0}, 2.8346457, 0},
        {"Stroke false", "Stroke=\"false\"", "", false, false, 0, {}, 0, 0},
        {"FillColor without Fill", "", red, false, true, 1, {0}, mm, 0},
        {"Fill true without FillColor", "Fill=\"true\"", "", false, true, 1, {0}, mm, 0},
        {"Fill true with FillColor", "Fill=\"true\"", red, true, true, 1, {0}, mm, 0},
        {"even-odd rule", "Fill=\"true\" Rule=\"EvenOdd\"", red, true, true, 1, {0}, mm, 1},
        {"StrokeColor and LineWidth", "Stroke=\"true\" LineWidth=\"2\"", blue, false, true, 3, {0, 0, 1}, 2 * mm, 0},
        {"StrokeColor ignored when Stroke is false", "Stroke=\"false\"", blue, false, false, 0, {}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto r = record(one_page(path_object("M 0 0 L 10 10 L 0 10 C", c.attrs, c.children)));
        ASSERT_EQ(r->result, 0) << r->t->error;
        auto fills = r->of(PROBE_FILL_PATH);
        auto strokes = r->of(PROBE_STROKE_PATH);
        ASSERT_EQ(fills.size(), c.fill ? 1u : 0u);
        ASSERT_EQ(strokes.size(), c.stroke ? 1u : 0u);
        if (c.fill) {
            EXPECT_EQ(fills[0]->even_odd, c.even_odd);
            EXPECT_EQ(fills[0]->n, 3);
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
    // Fill comes before stroke; the page runs under 0.75 x the caller's scale.
    auto r = record(one_page(path_object("M 0 0 L 10 10", "Fill=\"true\"", red)), fz_scale(2, 2));
    EXPECT_EQ(r->kinds(), "FS");
    EXPECT_FLOAT_EQ(r->log.events[0].ctm.a, 1.5f);
}

TEST(OfdColor, ValuesAndAlpha)
{
    struct Case {
        const char *name, *attrs;
        int n;
        std::vector<float> components;
        float alpha;
    };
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

// Arcs become cubic curves on the SVG arc of the given radii and flags.
TEST(OfdPathObject, ArcsFollowTheSvgRules)
{
    struct Case {
        const char *name, *data, *attrs, *boundary;
        fz_point centre;
        double rx, ry;
        fz_rect bounds; // of the arc, mm
    };
    const std::vector<Case> cases = {
        {"half circle, sweep 1 goes up", "M 0 0 A 10 10 0 0 1 20 0", "", "0 0 210 297", {10, 0}, 10, 10, {0, -10, 20, 0}},
        {"half circle, sweep 0 goes down", "M 0 0 A 10 10 0 0 0 20 0", "", "0 0 210 297", {10, 0}, 10, 10, {0, 0, 20, 10}},
        {"radii too small are grown", "M 0 0 A 1 1 0 0 1 20 0", "", "0 0 210 297", {10, 0}, 10, 10, {0, -10, 20, 0}},
        {"small quarter arc", "M 0 0 A 10 10 0 0 1 10 10", "", "0 0 210 297", {0, 10}, 10, 10, {0, 0, 10, 10}},
        {"large three-quarter arc", "M 0 0 A 10 10 0 1 1 10 10", "", "0 0 210 297", {10, 0}, 10, 10, {0, -10, 20, 10}},
        {"same radii at a Boundary origin of 100 100", "M 0 0 A 10 10 0 0 1 20 0", "", "100 100 50 50", {110, 100}, 10, 10, {100, 90, 120, 100}},
        {"CTM scales the radii", "M 0 0 A 10 10 0 0 1 20 0", "CTM=\"2 0 0 1 0 0\"", "0 0 210 297", {20, 0}, 20, 10, {0, -10, 40, 0}},
        {"rotated ellipse", "M 0 0 A 20 10 90 0 1 0 40", "", "0 0 210 297", {0, 20}, 10, 20, {0, 0, 10, 40}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto r = record(one_page(path_object(c.data, c.attrs, "", c.boundary)));
        auto strokes = r->of(PROBE_STROKE_PATH);
        ASSERT_EQ(strokes.size(), 1u) << r->t->error;
        std::string ops = strokes[0]->ops;
        ASSERT_GE(ops.size(), 2u);
        EXPECT_EQ(ops.find_first_not_of('C', 1), std::string::npos) << ops;
        for (fz_point p : sample_curves(strokes[0])) {
            double dx = (p.x - c.centre.x) / c.rx, dy = (p.y - c.centre.y) / c.ry;
            EXPECT_NEAR(dx * dx + dy * dy, 1, 2e-3) << p.x << "," << p.y;
        }
        fz_rect b = bounds_of(sample_curves(strokes[0]));
        EXPECT_NEAR(b.x0, c.bounds.x0, 0.3);
        EXPECT_NEAR(b.y0, c.bounds.y0, 0.3);
        EXPECT_NEAR(b.x1, c.bounds.x1, 0.3);
        EXPECT_NEAR(b.y1, c.bounds.y1, 0.3);
    }
    // Zero radius: a straight line; same end points: nothing.
    auto r = record(one_page(path_object("M 0 0 A 0 5 0 0 1 20 0 A 5 5 0 0 1 20 0")));
    auto strokes = r->of(PROBE_STROKE_PATH);
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_STREQ(strokes[0]->ops, "ML");
}

TEST(OfdPageContent, PageBlocksLayersAndUnknownElements)
{
    const std::string three = path_object("M 1 1 L 2 2") + path_object("M 3 3 L 4 4") + path_object("M 5 5 L 6 6");
    auto r = record(package(1).set("Doc_0/Pages/Page_0/Content.xml",
        ofd_part_xml("Page", "<ofd:Content><ofd:Layer ID=\"1\"><ofd:PageBlock ID=\"2\">" + three +
                             "</ofd:PageBlock><ofd:Unknown/></ofd:Layer><ofd:Layer ID=\"3\"><ofd:PageBlock><ofd:PageBlock>" +
                             path_object("M 7 7 L 8 8") + "</ofd:PageBlock></ofd:PageBlock></ofd:Layer></ofd:Content>")));
    ASSERT_EQ(r->result, 0) << r->t->error;
    auto strokes = r->of(PROBE_STROKE_PATH);
    ASSERT_EQ(strokes.size(), 4u);
    for (int i = 0; i < 4; i++)
        EXPECT_NEAR(strokes[i]->points[0] / kPt, 1 + 2 * i, 1e-3);
}

// Templates lie under the page content; cycles and deep chains end.
TEST(OfdPageContent, Templates)
{
    auto tpl = [](int id) {
        return "<ofd:TemplatePage ID=\"" + std::to_string(id) + "\" BaseLoc=\"Tpls/Tpl_" + std::to_string(id) + ".xml\"/>";
    };
    auto tpl_page = [](int x, const std::string &uses) {
        return ofd_part_xml("Page", uses + "<ofd:Content><ofd:Layer>" + path_object("M " + std::to_string(x) + " 0 L 1 1") +
                                        "</ofd:Layer></ofd:Content>");
    };
    auto use = [](int id) { return "<ofd:Template TemplateID=\"" + std::to_string(id) + "\"/>"; };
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
        f.set("Doc_0/Pages/Page_0/Content.xml",
              ofd_part_xml("Page", "<ofd:Content><ofd:Layer>" + path_object("M 99 0 L 1 1") + "</ofd:Layer></ofd:Content>" +
                                       use(1) + use(42)));
        auto r = record(f);
        EXPECT_EQ(first_x(*r), (std::vector<int>{50, 99}));
    }
    {
        SCOPED_TRACE("templates using each other in a cycle");
        OfdFixture f = package(1, tpl(1) + tpl(2));
        f.set("Doc_0/Tpls/Tpl_1.xml", tpl_page(1, use(2)));
        f.set("Doc_0/Tpls/Tpl_2.xml", tpl_page(2, use(1) + use(2)));
        f.set("Doc_0/Pages/Page_0/Content.xml", content(path_object("M 99 0 L 1 1"), use(1) + use(1)));
        auto r = record(f);
        ASSERT_EQ(r->result, 0) << r->t->error;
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
        ASSERT_EQ(xs.size(), 17u);
        EXPECT_EQ(xs.front(), 16);
        EXPECT_EQ(xs.back(), 99);
    }
    {
        SCOPED_TRACE("a missing template file is skipped with a warning");
        auto r = record(package(1, tpl(1)).set("Doc_0/Pages/Page_0/Content.xml", content(path_object("M 99 0 L 1 1"), use(1))));
        EXPECT_EQ(first_x(*r), (std::vector<int>{99}));
        EXPECT_NE(r->warnings().find("cannot find template page"), std::string::npos);
    }
}

// Without a CTM the image fills its Boundary whatever its resolution; a CTM
// maps the image's unit square into the Boundary's space as it maps a path.
TEST(OfdImageObject, FillsItsBoundary)
{
    struct Case {
        const char *name;
        int dpi;
        const char *ctm;
        fz_rect mm;
        fz_matrix unit_square_mm; // where the image's unit square goes, page mm
    };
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
        OfdFixture f = one_page(std::string("<ofd:ImageObject ID=\"4\" ResourceID=\"5\" Boundary=\"20 30 40 20\" ") + c.ctm + "/>");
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
                         c.unit_square_mm.e, c.unit_square_mm.f}, 1e-3);
        EXPECT_FLOAT_EQ(images[0]->alpha, 1);
    }
}

TEST(OfdImageObject, MissingOrBrokenResourcesAreSkipped)
{
    struct Case {
        const char *resource, *warning;
    };
    for (const Case &c : {Case{"7", "cannot find image source"}, Case{"99", "cannot find image source"},
                          Case{"6", "cannot decode image resource"}}) {
        SCOPED_TRACE(c.resource);
        auto r = record(one_page(std::string("<ofd:ImageObject ResourceID=\"") + c.resource + "\" Boundary=\"0 0 10 10\"/>" +
                                 path_object("M 0 0 L 1 1")));
        ASSERT_EQ(r->result, 0) << r->t->error;
        EXPECT_EQ(r->kinds(), "S");
        EXPECT_NE(r->warnings().find(c.warning), std::string::npos) << r->warnings();
    }
}

// Glyph origins from X, Y, the spacing lists, the CTM and the Boundary.
TEST(OfdTextObject, GlyphPlacement)
{
    struct Case {
        const char *name, *text, *attrs, *code_attrs;
        std::vector<double> origins; // x y per glyph, mm
    };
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
        if (attrs.find("Boundary") != std::string::npos)
            object.replace(object.find("Boundary=\"0 0 210 297\" "), std::strlen("Boundary=\"0 0 210 297\" "), "");
        auto r = record(one_page(object));
        auto texts = r->of(PROBE_FILL_TEXT);
        ASSERT_EQ(texts.size(), 1u) << r->t->error;
        std::vector<double> got;
        for (int i = 0; i < texts[0]->glyph_count; i++) {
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
        std::vector<int> gids; // empty: from the character map
    };
    auto code = [](const std::string &attrs, const std::string &text) {
        return "<ofd:TextCode " + attrs + ">" + text + "</ofd:TextCode>";
    };
    const std::vector<Case> cases = {
        {"two lines", code("X=\"10\" Y=\"20\"", "AB") + code("X=\"50\" Y=\"60\"", "CD"),
         {10, 20, 15, 20, 50, 60, 55, 60}, "ABCD", {}},
        {"own spacing lists", code("X=\"10\" Y=\"20\" DeltaX=\"1\"", "AB") + code("X=\"50\" Y=\"60\" DeltaX=\"7\" DeltaY=\"2\"", "CD"),
         {10, 20, 11, 20, 50, 60, 57, 62}, "ABCD", {}},
        {"g N v capped per code", code("X=\"10\" Y=\"20\" DeltaX=\"g 99999999999 1\"", "AB") + code("X=\"50\" Y=\"60\" DeltaX=\"g 3 2\"", "CDE"),
         {10, 20, 11, 20, 50, 60, 52, 60, 54, 60}, "ABCDE", {}},
        {"empty and absent X Y", code("X=\"10\" Y=\"20\"", "A") + code("X=\"30\" Y=\"30\"", "") + code("", "B"),
         {10, 20, 0, 0}, "AB", {}},
        {"glyph list runs on", "<ofd:CGTransform CodePosition=\"0\" CodeCount=\"3\" GlyphCount=\"3\"><ofd:Glyphs>7 8 9</ofd:Glyphs></ofd:CGTransform>" +
             code("X=\"10\" Y=\"20\"", "AB") + code("X=\"50\" Y=\"60\"", "C"),
         {10, 20, 15, 20, 50, 60}, "ABC", {7, 8, 9}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto r = record(one_page("<ofd:TextObject ID=\"11\" Boundary=\"0 0 210 297\" Font=\"3\" Size=\"5\">" + c.children +
                                 "</ofd:TextObject>"));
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
            EXPECT_NEAR(text->glyphs[i].trm.a, 5 * 96 / 25.4, 1e-3); // one size and font for all
        }
        expect_near_all(got, c.origins, 1e-3);
        EXPECT_EQ(chars, c.chars);
        if (!c.gids.empty()) {
            EXPECT_EQ(gids, c.gids);
        }
    }
}

TEST(OfdTextObject, GlyphMatrixAndIndexes)
{
    auto glyphs_of = [](const std::string &object) {
        auto r = record(one_page(object));
        auto texts = r->of(PROBE_FILL_TEXT);
        EXPECT_EQ(texts.size(), 1u) << r->t->error;
        return texts.empty() ? std::vector<probe_glyph>{} : std::vector<probe_glyph>(texts[0]->glyphs, texts[0]->glyphs + texts[0]->glyph_count);
    };
    const double k = 96 / 25.4;
    std::vector<probe_glyph> plain = glyphs_of(text_object("AB"));
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_NEAR(plain[0].trm.a, 5 * k, 1e-3); // size x units, upright in a y-down page
    EXPECT_NEAR(plain[0].trm.d, -5 * k, 1e-3);
    EXPECT_GT(plain[0].gid, 0);
    EXPECT_NE(plain[0].gid, plain[1].gid);
    EXPECT_EQ(plain[0].ucs, 'A');

    std::vector<probe_glyph> narrow = glyphs_of(text_object("AB", "HScale=\"0.5\""));
    ASSERT_EQ(narrow.size(), 2u);
    EXPECT_NEAR(narrow[0].trm.a, 2.5 * k, 1e-3);
    EXPECT_NEAR(narrow[0].trm.d, -5 * k, 1e-3);

    std::vector<probe_glyph> listed = glyphs_of(text_object("ABC", "", "X=\"10\" Y=\"20\"",
        "<ofd:CGTransform CodePosition=\"0\" CodeCount=\"2\" GlyphCount=\"2\"><ofd:Glyphs>7 99999</ofd:Glyphs></ofd:CGTransform>"));
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].gid, 7);
    EXPECT_EQ(listed[1].gid, 0); // beyond the font's glyphs
    EXPECT_EQ(listed[2].gid, plain[0].gid + 2); // list used up: the character map ('C')

    for (const char *size : {"abc", "1e-400"}) {
        std::vector<probe_glyph> odd = glyphs_of(text_object("A", std::string("Size=\"") + size + "\"").replace(
            std::strlen("<ofd:TextObject ID=\"11\" Boundary=\"0 0 210 297\" Font=\"3\" "), std::strlen("Size=\"5\" "), ""));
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
        if (std::strstr(c.attrs, "Font="))
            object.replace(object.find("Font=\"3\" "), std::strlen("Font=\"3\" "), "");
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
            EXPECT_FLOAT_EQ(text.line_width, 1);
        } else {
            EXPECT_EQ(text.n, c.children.empty() ? 1 : 3);
        }
    }
}

// Bold and regular text of one font keep their styles when the page is
// recorded first and replayed later.
TEST(OfdTextObject, StylesSurviveDisplayLists)
{
    OfdFixture f = one_page(text_object("AB", "Weight=\"700\"") + text_object("AB", "Italic=\"true\"") + text_object("AB"));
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

// Every clip pushed for a text object is popped after it.
TEST(OfdClips, BalancedAroundTextObjects)
{
    auto clip = [](const std::string &data, const std::string &rule = "") {
        return "<ofd:Clip><ofd:Area><ofd:Path Boundary=\"0 0 100 100\" " + rule + "><ofd:AbbreviatedData>" + data +
               "</ofd:AbbreviatedData></ofd:Path></ofd:Area></ofd:Clip>";
    };
    const std::string two = "<ofd:Clips>" + clip("M 0 0 L 50 0 L 50 50 C") + clip("M 5 5 L 9 5 L 9 9 C", "Rule=\"EvenOdd\"") + "</ofd:Clips>";
    {
        auto r = record(one_page(text_object("AB", "", "X=\"10\" Y=\"20\"", two) + path_object("M 0 0 L 1 1")));
        ASSERT_EQ(r->result, 0) << r->t->error;
        EXPECT_EQ(r->kinds(), "CCTPPS");
        EXPECT_EQ(r->log.events[2].clip_depth, 2);
        EXPECT_EQ(r->log.events[5].clip_depth, 0);
        EXPECT_EQ(r->log.events[1].even_odd, 1);
        expect_near_all(points_mm(&r->log.events[0]), {0, 0, 50, 0, 50, 50}, 1e-3);
        EXPECT_FALSE(r->log.unbalanced);
    }
    {
        SCOPED_TRACE("empty text: clips pushed and popped, nothing drawn");
        auto r = record(one_page(text_object("", "", "X=\"10\" Y=\"20\"", two)));
        EXPECT_EQ(r->kinds(), "CCPP");
    }
    {
        SCOPED_TRACE("clips beyond the limit are ignored");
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
        SCOPED_TRACE("path objects ignore their own clips");
        auto r = record(one_page(path_object("M 0 0 L 1 1", "", two)));
        EXPECT_EQ(r->kinds(), "S");
    }
}

// Pixels: fill colour, stroke and image land where the objects say.
TEST(OfdRenderPixels, PathsImagesAndText)
{
    TempDir dir;
    one_page(path_object("M 10 10 L 60 10 L 60 40 L 10 40 C", "Fill=\"true\" Stroke=\"false\"", color("FillColor", "Value=\"0 0 255\"")) +
             "<ofd:ImageObject ResourceID=\"5\" Boundary=\"100 10 30 30\"/>" +
             "<ofd:ImageObject ResourceID=\"5\" Boundary=\"150 10 30 30\" CTM=\"0 30 -10 0 10 0\"/>" +
             "<ofd:TextObject Boundary=\"0 0 210 297\" Font=\"3\" Size=\"20\"><ofd:FillColor Value=\"0 255 0\"/>"
             "<ofd:TextCode X=\"10\" Y=\"100\">H</ofd:TextCode></ofd:TextObject>")
        .write(dir.file("p.ofd"));
    TestDocument t(ofd_test_open(dir.file("p.ofd").c_str(), nullptr));
    ASSERT_NE(t->ofd, nullptr) << t->error;
    for (bool via_list : {false, true}) {
        SCOPED_TRACE(via_list ? "display list" : "direct");
        Pixels px;
        ASSERT_EQ(probe_render(t.get(), 0, 2, via_list, &px.p), 0) << t->error;
        EXPECT_EQ(px.p.width, static_cast<int>(std::lround(210 * kPt * 2)));
        EXPECT_EQ(px.rgb_at_mm(35, 25, 2), 0x0000FFu);
        EXPECT_EQ(px.rgb_at_mm(115, 25, 2), 0xFF0000u);
        EXPECT_EQ(px.rgb_at_mm(80, 25, 2), 0xFFFFFFu);
        EXPECT_EQ(px.rgb_at_mm(135, 25, 2), 0xFFFFFFu);
        EXPECT_EQ(px.rgb_at_mm(155, 25, 2), 0xFF0000u); // the rotated image: 10 mm wide, 30 mm tall
        EXPECT_EQ(px.rgb_at_mm(170, 25, 2), 0xFFFFFFu);
        EXPECT_EQ(px.rgb_at_mm(12.5, 95, 2), 0x00FF00u); // the left stem of the H
        EXPECT_EQ(px.rgb_at_mm(12.5, 102, 2), 0xFFFFFFu); // below the baseline
    }
}

namespace {

// The SignedValue.dat of the seal fixtures holds the seal type as one digit
// followed by the seal bytes.
int seal_from_value(fz_context *, const unsigned char *value, int length, int *seal_type, unsigned char **seal, int *seal_length)
{
    if (length < 2)
        return -1;
    *seal_type = value[0] - '0';
    *seal = static_cast<unsigned char *>(malloc(length - 1));
    std::memcpy(*seal, value + 1, length - 1);
    *seal_length = length - 1;
    return 0;
}

struct SealSpec {
    int id;
    std::string stamps;
    std::string value; // type digit + seal bytes
};

std::string stamp(int page_ref, const std::string &boundary, const std::string &clip = "")
{
    return "<ofd:StampAnnot ID=\"1\" PageRef=\"" + std::to_string(page_ref) + "\" Boundary=\"" + boundary + "\"" +
           (clip.empty() ? "" : " Clip=\"" + clip + "\"") + "/>";
}

OfdFixture sealed(const std::vector<SealSpec> &seals, const std::string &objects = "", int pages = 2)
{
    OfdFixture f = package(pages);
    f.set("OFD.xml", ofd_part_xml("OFD", "<ofd:DocBody><ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot>"
                                         "<ofd:Signatures>Doc_0/Signs/Signatures.xml</ofd:Signatures></ofd:DocBody>"));
    f.set("Doc_0/Pages/Page_0/Content.xml", content(objects));
    std::string list;
    for (const SealSpec &s : seals) {
        std::string folder = "Doc_0/Signs/Sign_" + std::to_string(s.id) + "/";
        list += "<ofd:Signature ID=\"" + std::to_string(s.id) + "\" BaseLoc=\"Sign_" + std::to_string(s.id) + "/Signature.xml\"/>";
        f.set(folder + "Signature.xml", ofd_part_xml("Signature", "<ofd:SignedInfo>" + s.stamps +
                                                                  "</ofd:SignedInfo><ofd:SignedValue>SignedValue.dat</ofd:SignedValue>"));
        f.set(folder + "SignedValue.dat", s.value);
    }
    f.set("Doc_0/Signs/Signatures.xml", ofd_part_xml("Signatures", list));
    return f;
}

// A seal given as an OFD package: one page with a line from (0, 0) to (10, 0).
std::string seal_package()
{
    return OfdFixture::a4(1)
        .set("Doc_0/Pages/Page_0/Content.xml", content(path_object("M 0 0 L 10 0")))
        .zip();
}

fz_rect mm_rect(float x0, float y0, float x1, float y1)
{
    return fz_make_rect(x0 * kPt, y0 * kPt, x1 * kPt, y1 * kPt);
}

void expect_rect_near(fz_rect got, fz_rect want, double tolerance)
{
    EXPECT_NEAR(got.x0, want.x0, tolerance);
    EXPECT_NEAR(got.y0, want.y0, tolerance);
    EXPECT_NEAR(got.x1, want.x1, tolerance);
    EXPECT_NEAR(got.y1, want.y1, tolerance);
}

} // namespace

// A picture seal fills its stamp's Boundary on the page at every transform,
// directly and through a display list.
TEST(OfdSeals, PictureLandsOnItsBoundaryAtEveryScale)
{
    OfdFixture f = sealed({{1, stamp(1, "50 60 40 40") + stamp(2, "0 0 5 5"), "1" + png(0xFF0000)}},
                          path_object("M 0 0 L 1 1"));
    const fz_rect page_rect = mm_rect(50, 60, 90, 100);
    for (fz_matrix m : {fz_identity, fz_scale(2, 2), fz_concat(fz_scale(1.5f, 1.5f), fz_translate(30, 40))}) {
        for (bool via_list : {false, true}) {
            SCOPED_TRACE(std::to_string(m.a) + (via_list ? " display list" : " direct"));
            auto r = record(f, m, via_list, seal_from_value);
            ASSERT_EQ(r->result, 0) << r->t->error;
            EXPECT_EQ(r->kinds(), "SI"); // after the content; the stamp of page 2 is not here
            auto images = r->of(PROBE_FILL_IMAGE);
            ASSERT_EQ(images.size(), 1u);
            expect_rect_near(images[0]->image, fz_transform_rect(page_rect, m), 1e-2);
            EXPECT_FLOAT_EQ(images[0]->alpha, 1);
        }
    }
    // Pixels at 1x and 2x: red at the same page position.
    TempDir dir;
    f.write(dir.file("s.ofd"));
    TestDocument t(ofd_test_open(dir.file("s.ofd").c_str(), seal_from_value));
    for (float zoom : {1.0f, 2.0f}) {
        SCOPED_TRACE(zoom);
        Pixels px;
        ASSERT_EQ(probe_render(t.get(), 0, zoom, 0, &px.p), 0) << t->error;
        EXPECT_EQ(px.rgb_at_mm(52, 62, zoom), 0xFF0000u);
        EXPECT_EQ(px.rgb_at_mm(88, 98, zoom), 0xFF0000u);
        EXPECT_EQ(px.rgb_at_mm(48, 62, zoom), 0xFFFFFFu);
        EXPECT_EQ(px.rgb_at_mm(92, 98, zoom), 0xFFFFFFu);
    }
}

TEST(OfdSeals, ClipLimitsThePicture)
{
    auto r = record(sealed({{1, stamp(1, "50 60 40 40", "0 0 20 40"), "1" + png(0xFF0000)}}), fz_scale(2, 2), false, seal_from_value);
    ASSERT_EQ(r->result, 0) << r->t->error;
    EXPECT_EQ(r->kinds(), "CIP");
    fz_rect clip = fz_empty_rect;
    const probe_event &c = r->log.events[0];
    for (int i = 0; i < c.point_count; i++)
        clip = fz_include_point_in_rect(clip, fz_make_point(c.points[2 * i], c.points[2 * i + 1]));
    expect_rect_near(clip, fz_transform_rect(mm_rect(50, 60, 70, 100), fz_scale(2, 2)), 1e-2);
    EXPECT_EQ(r->log.events[1].clip_depth, 1);
}

TEST(OfdSeals, SealGivenAsAnOfdPackage)
{
    OfdFixture f = sealed({{1, stamp(1, "50 60 40 40"), "0" + seal_package()}});
    for (fz_matrix m : {fz_identity, fz_scale(2, 2)}) {
        SCOPED_TRACE(m.a);
        auto r = record(f, m, false, seal_from_value);
        auto strokes = r->of(PROBE_STROKE_PATH);
        ASSERT_EQ(strokes.size(), 1u) << r->t->error << r->warnings();
        expect_near_all(points_mm(strokes[0]), {50 * m.a, 60 * m.a, 60 * m.a, 60 * m.a}, 1e-3);
    }
}

// A cleared signature draws no seal; a seal that cannot be drawn does not stop
// the others; without the callback there is nothing to draw.
TEST(OfdSeals, ClearedBrokenAndMissingSeals)
{
    OfdFixture f = sealed({{1, stamp(1, "10 10 20 20"), "1" + png(0xFF0000)},
                           {2, stamp(1, "50 10 20 20"), "1not a picture"},
                           {3, stamp(1, "90 10 20 20"), "0not a package"},
                           {4, stamp(1, "130 10 20 20"), "1" + png(0x00FF00)}});
    {
        auto r = record(f, fz_identity, false, seal_from_value);
        ASSERT_EQ(r->result, 0) << r->t->error;
        auto images = r->of(PROBE_FILL_IMAGE);
        ASSERT_EQ(images.size(), 2u);
        EXPECT_NEAR(images[1]->image.x0 / kPt, 130, 1e-3);
        EXPECT_NE(r->warnings().find("cannot draw the seal of signature 2"), std::string::npos);
        EXPECT_NE(r->warnings().find("cannot draw the seal of signature 3"), std::string::npos);
        EXPECT_FALSE(r->log.unbalanced);
    }
    {
        SCOPED_TRACE("cleared");
        TempDir dir;
        f.write(dir.file("c.ofd"));
        Recording r;
        r.t.reset(ofd_test_open(dir.file("c.ofd").c_str(), seal_from_value));
        ASSERT_EQ(ofd_clear_signature(r.t->ofd, "1"), 1);
        ASSERT_EQ(probe_record(r.t.get(), 0, fz_identity, 0, &r.log), 0) << r.t->error;
        auto images = r.of(PROBE_FILL_IMAGE);
        ASSERT_EQ(images.size(), 1u);
        EXPECT_NEAR(images[0]->image.x0 / kPt, 130, 1e-3);
    }
    {
        SCOPED_TRACE("no seal-image callback");
        auto r = record(f);
        EXPECT_EQ(r->log.count, 0);
    }
}

// A seal package whose own signature carries the same package as its seal:
// the nesting stops.
TEST(OfdSeals, NestedSealPackagesStop)
{
    std::string inner = sealed({{1, stamp(1, "0 0 10 10"), "0" + seal_package()}}, path_object("M 0 0 L 10 0"), 1).zip();
    std::string outer = sealed({{1, stamp(1, "0 0 10 10"), "0" + inner}}, path_object("M 0 0 L 10 0"), 1).zip();
    auto r = record(sealed({{1, stamp(1, "20 20 10 10"), "0" + outer}}), fz_identity, false, seal_from_value);
    ASSERT_EQ(r->result, 0) << r->t->error;
    EXPECT_EQ(r->of(PROBE_STROKE_PATH).size(), 2u); // the outer seal and its own seal, then no deeper
    EXPECT_NE(r->warnings().find("seal documents nested too deeply"), std::string::npos);
}

// Locations that begin with "/" start from the package root wherever they
// stand: DocRoot, resource files, their BaseLoc and files, templates, pages,
// signatures and signature values. Every page is drawn whole.
TEST(OfdAbsoluteLocations, EveryPageIsDrawnWithItsTemplateResourcesAndSeal)
{
    OfdFixture f = OfdFixture::a4(0);
    f.set("OFD.xml", ofd_part_xml("OFD", "<ofd:DocBody><ofd:DocRoot>/Doc_0/Document.xml</ofd:DocRoot>"
                                         "<ofd:Signatures>/Doc_0/Signs/Signatures.xml</ofd:Signatures></ofd:DocBody>"));
    f.set("Doc_0/Document.xml",
          ofd_part_xml("Document", "<ofd:CommonData><ofd:PageArea><ofd:PhysicalBox>0 0 210 297</ofd:PhysicalBox></ofd:PageArea>"
                                   "<ofd:PublicRes>/Doc_0/PublicRes.xml</ofd:PublicRes>"
                                   "<ofd:DocumentRes>/Doc_0/DocumentRes.xml</ofd:DocumentRes>"
                                   "<ofd:TemplatePage ID=\"9\" BaseLoc=\"/Doc_0/Tpls/Tpl_0/Content.xml\"/></ofd:CommonData>"
                                   "<ofd:Pages><ofd:Page ID=\"1\" BaseLoc=\"/Doc_0/Pages/Page_0/Content.xml\"/>"
                                   "<ofd:Page ID=\"2\" BaseLoc=\"/Doc_0/Pages/Page_1/Content.xml\"/></ofd:Pages>"));
    // An absolute BaseLoc with a relative file, a relative BaseLoc with an absolute file.
    f.set("Doc_0/PublicRes.xml",
          ofd_part_xml("Res", "<ofd:Fonts><ofd:Font ID=\"3\" FontName=\"Helvetica\"><ofd:FontFile>font.cff</ofd:FontFile>"
                              "</ofd:Font></ofd:Fonts>")
              .insert(std::strlen("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ofd:Res "), "BaseLoc=\"/Doc_0/Res\" "));
    f.set("Doc_0/DocumentRes.xml",
          ofd_part_xml("Res", "<ofd:MultiMedias><ofd:MultiMedia ID=\"5\" Type=\"Image\">"
                              "<ofd:MediaFile>/Doc_0/Media/red.png</ofd:MediaFile></ofd:MultiMedia></ofd:MultiMedias>")
              .insert(std::strlen("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ofd:Res "), "BaseLoc=\"Res\" "));
    f.set("Doc_0/Res/font.cff", base14("Helvetica"));
    f.set("Doc_0/Media/red.png", png(0xFF0000));
    f.set("Doc_0/Tpls/Tpl_0/Content.xml",
          content(path_object("M 10 10 L 60 10 L 60 40 L 10 40 C", "Fill=\"true\" Stroke=\"false\"",
                              color("FillColor", "Value=\"0 0 255\""))));
    const std::string objects = "<ofd:ImageObject ResourceID=\"5\" Boundary=\"100 10 30 30\"/>"
                                "<ofd:TextObject Boundary=\"0 0 210 297\" Font=\"3\" Size=\"20\"><ofd:FillColor Value=\"0 255 0\"/>"
                                "<ofd:TextCode X=\"10\" Y=\"100\">H</ofd:TextCode></ofd:TextObject>";
    const std::string uses_template = "<ofd:Template TemplateID=\"9\"/>";
    f.set("Doc_0/Pages/Page_0/Content.xml", content(objects, uses_template));
    f.set("Doc_0/Pages/Page_1/Content.xml", content(objects, uses_template));
    f.set("Doc_0/Signs/Signatures.xml",
          ofd_part_xml("Signatures", "<ofd:Signature ID=\"1\" BaseLoc=\"/Doc_0/Signs/Sign_0/Signature.xml\"/>"));
    f.set("Doc_0/Signs/Sign_0/Signature.xml",
          ofd_part_xml("Signature", "<ofd:SignedInfo>" + stamp(2, "150 200 40 40") + "</ofd:SignedInfo>"
                                    "<ofd:SignedValue>/Doc_0/Signs/Sign_0/SignedValue.dat</ofd:SignedValue>"));
    f.set("Doc_0/Signs/Sign_0/SignedValue.dat", "1" + png(0xFF00FF));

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
    EXPECT_EQ(std::string(t->warnings), "");
}
