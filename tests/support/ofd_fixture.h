// OFD packages for tests, built entry by entry from XML texts and zipped by
// MuPDF's ZIP writer (independent of the package code under test).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qel::test {

inline constexpr const char *kOfdNamespace = "http://www.ofdspec.org/2016";

// "<?xml ...?><ofd:ROOT xmlns:ofd=...>inner</ofd:ROOT>"
std::string ofd_part_xml(const std::string &root, const std::string &inner);

// MuPDF's own data of a base-14 font ("Helvetica"), and the glyph its
// character map gives a character (-1 when the font cannot be loaded).
std::string base14_font(const char *name);
int base14_glyph(const char *name, int unicode);

class OfdFixture {
public:
    // One document body (Doc_0) with `pages` pages of IDs 1.. in
    // Doc_0/Pages/Page_<i>/Content.xml and a default PhysicalBox of A4.
    static OfdFixture a4(int pages);
    // A4 pages holding each page's lines, UTF-8 text objects in a system
    // font placed as make_pdf places PdfPage::lines (x 50, baselines
    // line_ys points from the top), so the same page description gives a
    // PDF and an OFD that read alike.
    static OfdFixture text_pages(const std::vector<std::vector<std::string>> &lines,
                                 const std::vector<std::vector<float>> &line_ys);

    // One page of width x height millimetres whose layer holds objects, with
    // font 3, Helvetica, embedded.
    static OfdFixture drawing(const std::string &objects, double width, double height);

    // The bytes of the entry of that name; throws when there is none.
    const std::string &entry(const std::string &name) const;
    // Replaces the entry of that name, or appends it.
    OfdFixture &set(const std::string &name, std::string bytes);
    OfdFixture &remove(const std::string &name);
    // Entries are deflated unless stored(true).
    OfdFixture &stored(bool stored);

    std::string zip() const;
    void write(const std::string &path) const;

private:
    std::vector<std::pair<std::string, std::string>> entries_;
    bool stored_ = false;
};

} // namespace qel::test
