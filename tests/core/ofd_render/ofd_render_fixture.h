// What the OFD rendering tests share: OFD packages with a page of the
// given objects, pages run on the recording device or rendered to pixels, and
// the objects' XML.
#pragma once

#include "tests/support/ofd_fixture.h"
#include "render_probe.h"

#include <memory>
#include <string>
#include <vector>

namespace qel::test {

inline constexpr double kPt = 72.0 / 25.4; // points per millimetre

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
        // fill, stroke, clip, pop, text fill/stroke, image, text clip, stroke clip, shading, other
        static const char letters[] = "FSCPTtIXKGo";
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

std::string png(unsigned rgb, int dpi = 96, int size = 8);

// Doc_0 with `pages` A4 pages, a public resource file (font 3: Helvetica
// embedded; media 5: a red PNG) and the given template pages.
OfdFixture package(int pages, const std::string &templates = "");
std::string content(const std::string &objects, const std::string &before = "");
OfdFixture one_page(const std::string &objects, const std::string &before = "");

std::string path_object(const std::string &data, const std::string &attrs = "", const std::string &children = "",
                        const std::string &boundary = "0 0 210 297");
std::string text_object(const std::string &text, const std::string &attrs = "",
                        const std::string &code_attrs = "X=\"10\" Y=\"20\"", const std::string &children = "");
std::string color(const std::string &element, const std::string &attrs);

std::unique_ptr<Recording> record(const OfdFixture &fixture, fz_matrix transform = fz_identity, bool via_list = false,
                                  ofd_seal_image_fn seal_image = nullptr, int page = 0);

std::vector<double> points_mm(const probe_event *e);
void expect_near_all(const std::vector<double> &got, const std::vector<double> &want, double tolerance);

// The SignedValue.dat of the seal fixtures holds the seal type as one digit
// followed by the seal bytes.
int seal_from_value(fz_context *, const unsigned char *value, int length, int *seal_type, unsigned char **seal,
                    int *seal_length);
std::string stamp(int page_ref, const std::string &boundary, const std::string &clip = "");

} // namespace qel::test
