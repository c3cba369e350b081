// Seals drawn over their stamps: pictures and seal packages, clips, cleared,
// broken and nested seals.
#include "ofd_render_fixture.h"
#include "core/ofd/ofd_signatures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qel::test;

namespace {

// One signature to build: id names both the Signature ID and its folder Sign_<id>, stamps is the
// XML placed inside SignedInfo, and value is written unchanged as SignedValue.dat. The tests put
// '1' before a PNG for a picture seal and '0' before a zipped OFD package for a package seal.
struct SealSpec {
    int id;
    std::string stamps;
    std::string value; // type digit + seal bytes
};

// Builds a package of `pages` pages with `objects` on page 0 and one Signature.xml plus
// SignedValue.dat per seal. Each Signature.xml names its value relative to its own folder, and the
// list gives each BaseLoc relative to Doc_0/Signs.
OfdFixture sealed(const std::vector<SealSpec> &seals, const std::string &objects = "", int pages = 2)
{
    OfdFixture f = package(pages);
    // OFD.xml is rewritten so the DocBody also names Doc_0/Signs/Signatures.xml next to the
    // document root.
    f.set("OFD.xml", ofd_part_xml("OFD", "<ofd:DocBody><ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot>"
                                         "<ofd:Signatures>Doc_0/Signs/Signatures.xml</ofd:Signatures></ofd:DocBody>"));
    f.set("Doc_0/Pages/Page_0/Content.xml", content(objects));
    std::string list;
    for (const SealSpec &s : seals) {
        std::string folder = "Doc_0/Signs/Sign_" + std::to_string(s.id) + "/";
        list += "<ofd:Signature ID=\"" + std::to_string(s.id) + "\" BaseLoc=\"Sign_" + std::to_string(s.id) +
                "/Signature.xml\"/>";
        f.set(folder + "Signature.xml",
              ofd_part_xml("Signature", "<ofd:SignedInfo>" + s.stamps +
                                            "</ofd:SignedInfo><ofd:SignedValue>SignedValue.dat</ofd:SignedValue>"));
        f.set(folder + "SignedValue.dat", s.value);
    }
    // The list is written after the loop, once every seal has appended its entry.
    f.set("Doc_0/Signs/Signatures.xml", ofd_part_xml("Signatures", list));
    return f;
}

// A seal given as an OFD package: one page with a line from (0, 0) to (10, 0).
std::string seal_package()
{
    return OfdFixture::a4(1).set("Doc_0/Pages/Page_0/Content.xml", content(path_object("M 0 0 L 10 0"))).zip();
}

// Scales millimetre corners by kPt into points. The stamp Boundary "50 60 40 40" (x, y, width,
// height) becomes mm_rect(50, 60, 90, 100).
fz_rect mm_rect(float x0, float y0, float x1, float y1)
{
    return fz_make_rect(x0 * kPt, y0 * kPt, x1 * kPt, y1 * kPt);
}

// Each edge is checked on its own, so a failure names the edge that is off.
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
    // stamp(1, ...) places the seal on page ID 1, the page drawn here; stamp(2, ...) puts a second
    // stamp of the same seal on page ID 2, which must not appear.
    OfdFixture f =
        sealed({{1, stamp(1, "50 60 40 40") + stamp(2, "0 0 5 5"), '1' + png(0xFF0000)}}, path_object("M 0 0 L 1 1"));
    // Boundary "50 60 40 40" as corners: 50 + 40 = 90 and 60 + 40 = 100.
    const fz_rect page_rect = mm_rect(50, 60, 90, 100);
    // Identity, a plain 2x scale, and a 1.5x scale followed by a shift of (30, 40). At 2x the
    // expected image x0 is 50 * kPt * 2.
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
    // The document is opened from a file because ofd_test_open takes a path.
    f.write(dir.file("s.ofd"));
    TestDocument t(ofd_test_open(dir.file("s.ofd").c_str(), seal_from_value));
    for (float zoom : {1.0f, 2.0f}) {
        SCOPED_TRACE(zoom);
        Pixels px;
        ASSERT_EQ(probe_render(t.get(), 0, zoom, 0, &px.p), 0) << t->error;
        // 52/62 and 88/98 lie 2 mm inside opposite corners of the 50..90 by 60..100 mm stamp; 48
        // and 92 lie 2 mm outside.
        EXPECT_EQ(px.rgb_at_mm(52, 62, zoom), 0xFF0000u);
        EXPECT_EQ(px.rgb_at_mm(88, 98, zoom), 0xFF0000u);
        EXPECT_EQ(px.rgb_at_mm(48, 62, zoom), 0xFFFFFFu);
        EXPECT_EQ(px.rgb_at_mm(92, 98, zoom), 0xFFFFFFu);
    }
}

// The third stamp argument is a clip relative to the Boundary origin. "0 0 20 40" on a Boundary at
// (50, 60) keeps 50..70 by 60..100 mm, checked at 2x.
TEST(OfdSeals, ClipLimitsThePicture)
{
    auto r = record(sealed({{1, stamp(1, "50 60 40 40", "0 0 20 40"), '1' + png(0xFF0000)}}), fz_scale(2, 2), false,
                    seal_from_value);
    ASSERT_EQ(r->result, 0) << r->t->error;
    EXPECT_EQ(r->kinds(), "CIP");
    fz_rect clip = fz_empty_rect;
    const probe_event &c = r->log.events[0];
    // Points are stored as x, y pairs. Growing fz_empty_rect by each point gives their bounding
    // box.
    for (int i = 0; i < c.point_count; i++)
        clip = fz_include_point_in_rect(clip, fz_make_point(c.points[2 * i], c.points[2 * i + 1]));
    expect_rect_near(clip, fz_transform_rect(mm_rect(50, 60, 70, 100), fz_scale(2, 2)), 1e-2);
    EXPECT_EQ(r->log.events[1].clip_depth, 1);
}

TEST(OfdSeals, SealGivenAsAnOfdPackage)
{
    // The package's line from (0, 0) to (10, 0) mm is expected at (50, 60) to (60, 60): it is
    // moved to the Boundary origin and not scaled to the 40 mm box.
    OfdFixture f = sealed({{1, stamp(1, "50 60 40 40"), '0' + seal_package()}});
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
    // Seals 1 and 4 are valid pictures at x = 10 and x = 130 mm. Seal 2 has picture type with
    // bytes that are not an image, and seal 3 has package type with bytes that are not a package.
    OfdFixture f = sealed({{1, stamp(1, "10 10 20 20"), '1' + png(0xFF0000)},
                           {2, stamp(1, "50 10 20 20"), "1not a picture"},
                           {3, stamp(1, "90 10 20 20"), "0not a package"},
                           {4, stamp(1, "130 10 20 20"), '1' + png(0x00FF00)}});
    {
        auto r = record(f, fz_identity, false, seal_from_value);
        ASSERT_EQ(r->result, 0) << r->t->error;
        auto images = r->of(PROBE_FILL_IMAGE);
        ASSERT_EQ(images.size(), 2u);
        // The second image is seal 4's, so the broken seals 2 and 3 in between did not stop it.
        EXPECT_NEAR(images[1]->image.x0 / kPt, 130, 1e-3);
        EXPECT_NE(r->warnings().find("cannot draw the seal of signature 2"), std::string::npos);
        EXPECT_NE(r->warnings().find("cannot draw the seal of signature 3"), std::string::npos);
        // A failed seal must leave no clip or group open.
        EXPECT_FALSE(r->log.unbalanced);
    }
    {
        SCOPED_TRACE("cleared");
        TempDir dir;
        f.write(dir.file("c.ofd"));
        Recording r;
        r.t.reset(ofd_test_open(dir.file("c.ofd").c_str(), seal_from_value));
        // Once signature 1 is cleared, seals 2 and 3 still fail, so seal 4 is the only image left.
        ASSERT_EQ(ofd_clear_signature(r.t->ofd, "1"), 1);
        ASSERT_EQ(probe_record(r.t.get(), 0, fz_identity, 0, &r.log), 0) << r.t->error;
        auto images = r.of(PROBE_FILL_IMAGE);
        ASSERT_EQ(images.size(), 1u);
        EXPECT_NEAR(images[0]->image.x0 / kPt, 130, 1e-3);
    }
    {
        SCOPED_TRACE("no seal-image callback");
        // With the default content empty and no seal callback, the device receives no events at
        // all.
        auto r = record(f);
        EXPECT_EQ(r->log.count, 0);
    }
}

// A seal package whose own signature carries the same package as its seal:
// the nesting stops.
TEST(OfdSeals, NestedSealPackagesStop)
{
    // Three levels of packages: the page's seal is outer, outer's seal is inner, and inner's seal
    // is seal_package. Each level has its own line.
    std::string inner =
        sealed({{1, stamp(1, "0 0 10 10"), '0' + seal_package()}}, path_object("M 0 0 L 10 0"), 1).zip();
    std::string outer = sealed({{1, stamp(1, "0 0 10 10"), "0" + inner}}, path_object("M 0 0 L 10 0"), 1).zip();
    auto r = record(sealed({{1, stamp(1, "20 20 10 10"), "0" + outer}}), fz_identity, false, seal_from_value);
    ASSERT_EQ(r->result, 0) << r->t->error;
    // Only outer's line and inner's line are stroked; seal_package's line under inner is not
    // drawn.
    EXPECT_EQ(r->of(PROBE_STROKE_PATH).size(), 2u); // the outer seal and its own seal, then no deeper
    EXPECT_NE(r->warnings().find("seal documents nested too deeply"), std::string::npos);
}
