/*
 * Builds the OFD packages the rendering tests open and runs them on the probe. package lays down
 * an A4 document with a public resource file, one_page and content put the given object XML into
 * page 0's single layer, and path_object, text_object and color produce that XML. record writes a
 * fixture to a temporary file, opens it and runs one page into a Recording, whose points points_mm
 * turns back into millimetres for expect_near_all. seal_from_value and stamp serve the seal tests.
 */
#include "ofd_render_fixture.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace qel::test {

// The probe's buffer is copied into a string and released with free, so callers get plain bytes to
// store in a fixture.
std::string png(unsigned rgb, int dpi, int size)
{
    size_t length = 0;
    unsigned char *data = probe_png(size, size, rgb, dpi, &length);
    std::string bytes(reinterpret_cast<const char *>(data), length);
    free(data);
    return bytes;
}

OfdFixture package(int pages, const std::string &templates)
{
    OfdFixture f = OfdFixture::a4(pages);
    std::string list;
    // Page IDs count from 1 while their folders count from 0, e.g. the second page is ID 2 in
    // Pages/Page_1.
    for (int i = 0; i < pages; i++)
        list += "<ofd:Page ID=\"" + std::to_string(i + 1) + "\" BaseLoc=\"Pages/Page_" + std::to_string(i) +
                "/Content.xml\"/>";
    f.set("Doc_0/Document.xml",
          ofd_part_xml("Document", "<ofd:CommonData><ofd:PageArea><ofd:PhysicalBox>0 0 210 297</ofd:PhysicalBox>"
                                   "</ofd:PageArea><ofd:PublicRes>PublicRes.xml</ofd:PublicRes>" +
                                       templates + "</ofd:CommonData><ofd:Pages>" + list + "</ofd:Pages>"));
    // Media 7 names absent.png, which is never written, and media 6 names bytes that are not an
    // image; the image tests rely on both.
    std::string res = ofd_part_xml(
        "Res", "<ofd:Fonts><ofd:Font ID=\"3\" FontName=\"Helvetica\"><ofd:FontFile>font.cff</ofd:FontFile></ofd:Font>"
               "</ofd:Fonts><ofd:MultiMedias>"
               "<ofd:MultiMedia ID=\"5\" Type=\"Image\"><ofd:MediaFile>red.png</ofd:MediaFile></ofd:MultiMedia>"
               "<ofd:MultiMedia ID=\"6\" Type=\"Image\"><ofd:MediaFile>junk.png</ofd:MediaFile></ofd:MultiMedia>"
               "<ofd:MultiMedia ID=\"7\" Type=\"Image\"><ofd:MediaFile>absent.png</ofd:MediaFile></ofd:MultiMedia>"
               "</ofd:MultiMedias>");
    // Adds BaseLoc="Res" to the Res element's opening tag so its files resolve under Doc_0/Res;
    // this needs the part to contain "<ofd:Res " with the trailing space.
    res.insert(res.find("<ofd:Res ") + std::strlen("<ofd:Res "), "BaseLoc=\"Res\" ");
    f.set("Doc_0/PublicRes.xml", res);
    f.set("Doc_0/Res/font.cff", base14_font("Helvetica"));
    f.set("Doc_0/Res/red.png", png(0xFF0000));
    f.set("Doc_0/Res/junk.png", "not an image");
    return f;
}

std::string content(const std::string &objects, const std::string &before)
{
    // before goes ahead of Content, where the template tests put their Template elements.
    return ofd_part_xml("Page", before + "<ofd:Content><ofd:Layer ID=\"1\">" + objects + "</ofd:Layer></ofd:Content>");
}

OfdFixture one_page(const std::string &objects, const std::string &before)
{
    return package(1).set("Doc_0/Pages/Page_0/Content.xml", content(objects, before));
}

std::string path_object(const std::string &data, const std::string &attrs, const std::string &children,
                        const std::string &boundary)
{
    // Children such as colours and clips come before AbbreviatedData.
    return "<ofd:PathObject ID=\"10\" Boundary=\"" + boundary + "\" " + attrs + ">" + children +
           "<ofd:AbbreviatedData>" + data + "</ofd:AbbreviatedData></ofd:PathObject>";
}

std::string text_object(const std::string &text, const std::string &attrs, const std::string &code_attrs,
                        const std::string &children)
{
    return "<ofd:TextObject ID=\"11\" Boundary=\"0 0 210 297\" Font=\"3\" Size=\"5\" " + attrs + ">" + children +
           "<ofd:TextCode " + code_attrs + ">" + text + "</ofd:TextCode></ofd:TextObject>";
}

std::string color(const std::string &element, const std::string &attrs)
{
    return "<ofd:" + element + " " + attrs + "/>";
}

std::unique_ptr<Recording> record(const OfdFixture &fixture, fz_matrix transform, bool via_list,
                                  ofd_seal_image_fn seal_image, int page)
{
    TempDir dir;
    fixture.write(dir.file("r.ofd"));
    auto r = std::make_unique<Recording>();
    r->t.reset(ofd_test_open(dir.file("r.ofd").c_str(), seal_image));
    // If opening fails, probe_record is not run and result keeps its initial -1, so tests
    // asserting 0 fail and print t->error.
    if (r->t->ofd)
        r->result = probe_record(r->t.get(), page, transform, via_list, &r->log);
    return r;
}

std::vector<double> points_mm(const probe_event *e)
{
    std::vector<double> mm;
    // point_count counts points, so the array holds twice as many floats.
    for (int i = 0; i < 2 * e->point_count; i++)
        mm.push_back(e->points[i] / kPt);
    return mm;
}

void expect_near_all(const std::vector<double> &got, const std::vector<double> &want, double tolerance)
{
    // An ASSERT here returns only from this helper, so a length mismatch skips the per-value
    // checks but not the rest of the calling test.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++)
        EXPECT_NEAR(got[i], want[i], tolerance) << "value " << i;
}

int seal_from_value(fz_context *, const unsigned char *value, int length, int *seal_type, unsigned char **seal,
                    int *seal_length)
{
    // A type digit and at least one seal byte are needed; e.g. "2AB" of length 3 gives type 2 and
    // the 2-byte malloc'd seal "AB", which the caller then owns.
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

std::string stamp(int page_ref, const std::string &boundary, const std::string &clip)
{
    // The Clip attribute is written only for a non-empty clip.
    return "<ofd:StampAnnot ID=\"1\" PageRef=\"" + std::to_string(page_ref) + "\" Boundary=\"" + boundary + "\"" +
           (clip.empty() ? "" : " Clip=\"" + clip + "\"") + "/>";
}

} // namespace qel::test
