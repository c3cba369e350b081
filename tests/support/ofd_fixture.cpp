/*
 * Builds OFD packages as an ordered list of name and bytes entries. a4, text_pages and drawing
 * write the root OFD.xml, Doc_0/Document.xml and the page Content.xml texts, tests then change
 * entries with set and remove, and zip hands the list to the C writer in insertion order. The XML
 * texts are joined without escaping, so callers must pass text that is already valid markup.
 */
#include "ofd_fixture.h"

#include "ofd_fixture_writer.h"
#include "temp_dir.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace qel::test {

std::string ofd_part_xml(const std::string &root, const std::string &inner)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ofd:" + root + " xmlns:ofd=\"" + kOfdNamespace + "\">" +
           inner + "</ofd:" + root + ">\n";
}

std::string base14_font(const char *name)
{
    int length = 0;
    // The C side fills length; the bytes are copied into the returned string at once.
    const unsigned char *data = fixture_base14_font(name, &length);
    if (!data)
        throw std::runtime_error(std::string("no built-in font ") + name);
    return {reinterpret_cast<const char *>(data), static_cast<size_t>(length)};
}

int base14_glyph(const char *name, int unicode)
{
    return fixture_base14_glyph(name, unicode);
}

OfdFixture OfdFixture::a4(int pages)
{
    OfdFixture fixture;
    std::string list;
    fixture.set("OFD.xml", ofd_part_xml("OFD", "<ofd:DocBody><ofd:DocInfo><ofd:DocID>fixture</ofd:DocID></ofd:DocInfo>"
                                               "<ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot></ofd:DocBody>"));
    // Page IDs start at 1 while folders start at 0: with pages 2, ID 1 is Page_0 and ID 2 is
    // Page_1. With pages 0 the Pages list is empty and no content entries are written.
    for (int i = 0; i < pages; i++)
        list += "<ofd:Page ID=\"" + std::to_string(i + 1) + "\" BaseLoc=\"Pages/Page_" + std::to_string(i) +
                "/Content.xml\"/>\n";
    fixture.set("Doc_0/Document.xml",
                ofd_part_xml("Document", "<ofd:CommonData><ofd:MaxUnitID>1</ofd:MaxUnitID>"
                                         "<ofd:PageArea><ofd:PhysicalBox>0 0 210 297</ofd:PhysicalBox></ofd:PageArea>"
                                         "</ofd:CommonData>\n<ofd:Pages>\n" +
                                             list + "</ofd:Pages>"));
    for (int i = 0; i < pages; i++)
        fixture.set("Doc_0/Pages/Page_" + std::to_string(i) + "/Content.xml",
                    ofd_part_xml("Page", "<ofd:Content><ofd:Layer ID=\"1\"/></ofd:Content>"));
    return fixture;
}

OfdFixture OfdFixture::text_pages(const std::vector<std::vector<std::string>> &lines,
                                  const std::vector<std::vector<float>> &line_ys)
{
    // Positions arrive in points and are written in millimetres: x 50 points becomes 17.638889.
    // line_ys are converted without flipping, so they stay measured from the top.
    constexpr double kMmPerPoint = 25.4 / 72;
    OfdFixture fixture = a4(static_cast<int>(lines.size()));
    std::string document = fixture.entry("Doc_0/Document.xml");
    // Relies on a4's Document.xml holding exactly this closing tag; PublicRes goes in right after
    // it.
    document.insert(document.find("</ofd:PageArea>") + std::strlen("</ofd:PageArea>"),
                    "<ofd:PublicRes>PublicRes.xml</ofd:PublicRes>");
    fixture.set("Doc_0/Document.xml", document);
    fixture.set("Doc_0/PublicRes.xml",
                ofd_part_xml("Res", "<ofd:Fonts><ofd:Font ID=\"2\" FontName=\"SimSun\"/></ofd:Fonts>"));
    // Text object IDs start at 10 and keep counting across pages, so none repeats in the document.
    // line_ys[page] must have an entry for each line, because it is indexed without a check.
    int id = 10;
    for (size_t page = 0; page < lines.size(); page++) {
        std::string objects;
        for (size_t k = 0; k < lines[page].size(); k++)
            objects += "<ofd:TextObject ID=\"" + std::to_string(id++) +
                       "\" Boundary=\"0 0 210 297\" Font=\"2\" Size=\"4.2\"><ofd:TextCode X=\"" +
                       std::to_string(50 * kMmPerPoint) + "\" Y=\"" + std::to_string(line_ys[page][k] * kMmPerPoint) +
                       "\">" + lines[page][k] + "</ofd:TextCode></ofd:TextObject>";
        fixture.set("Doc_0/Pages/Page_" + std::to_string(page) + "/Content.xml",
                    ofd_part_xml("Page", "<ofd:Content><ofd:Layer ID=\"1\">" + objects + "</ofd:Layer></ofd:Content>"));
    }
    return fixture;
}

OfdFixture OfdFixture::drawing(const std::string &objects, double width, double height)
{
    OfdFixture fixture = a4(1);
    // std::to_string gives six decimals, so 100 by 50 becomes "0 0 100.000000 50.000000".
    // Document.xml and the page content are rewritten whole, so only OFD.xml is kept from a4(1).
    const std::string box = "0 0 " + std::to_string(width) + " " + std::to_string(height);
    fixture.set("Doc_0/Document.xml",
                ofd_part_xml("Document",
                             "<ofd:CommonData><ofd:MaxUnitID>1</ofd:MaxUnitID><ofd:PageArea><ofd:PhysicalBox>" + box +
                                 "</ofd:PhysicalBox></ofd:PageArea><ofd:PublicRes>PublicRes.xml</ofd:PublicRes>"
                                 "</ofd:CommonData><ofd:Pages><ofd:Page ID=\"1\" BaseLoc=\"Pages/Page_0/Content.xml\"/>"
                                 "</ofd:Pages>"));
    fixture.set("Doc_0/PublicRes.xml",
                ofd_part_xml("Res", "<ofd:Fonts><ofd:Font ID=\"3\" FontName=\"Helvetica\"><ofd:FontFile>Res/font.cff"
                                    "</ofd:FontFile></ofd:Font></ofd:Fonts>"));
    // base14_font throws when MuPDF has no such font, so the fixture is never built without it.
    fixture.set("Doc_0/Res/font.cff", base14_font("Helvetica"));
    fixture.set("Doc_0/Pages/Page_0/Content.xml",
                ofd_part_xml("Page", "<ofd:Content><ofd:Layer ID=\"2\">" + objects + "</ofd:Layer></ofd:Content>"));
    return fixture;
}

const std::string &OfdFixture::entry(const std::string &name) const
{
    // A linear search; names are unique because set replaces an entry instead of adding a second
    // one.
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto &e) { return e.first == name; });
    if (it == entries_.end())
        throw std::out_of_range("no entry " + name);
    return it->second;
}

OfdFixture &OfdFixture::set(const std::string &name, std::string bytes)
{
    // Replacing keeps the entry's place, so edits do not change the order of the archive.
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto &e) { return e.first == name; });
    if (it != entries_.end())
        it->second = std::move(bytes);
    else
        entries_.emplace_back(name, std::move(bytes));
    return *this;
}

OfdFixture &OfdFixture::remove(const std::string &name)
{
    // Removing a name that is absent does nothing.
    std::erase_if(entries_, [&](const auto &e) { return e.first == name; });
    return *this;
}

OfdFixture &OfdFixture::stored(bool stored)
{
    stored_ = stored;
    return *this;
}

std::string OfdFixture::zip() const
{
    std::vector<fixture_entry> entries;
    // The fixture_entry records point into entries_, which must stay unchanged until the writer
    // returns.
    for (const auto &[name, bytes] : entries_)
        entries.push_back({name.c_str(), reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size()});
    size_t length = 0;
    // The archive is malloc'd by the C side, hence free as the deleter; deflate is the inverse of
    // stored_.
    std::unique_ptr<unsigned char, decltype(&free)> archive(write_fixture_zip(entries.data(),
                                                                              static_cast<int>(entries.size()),
                                                                              !stored_, &length),
                                                            &free);
    if (!archive)
        throw std::runtime_error("cannot write the OFD fixture");
    return {reinterpret_cast<const char *>(archive.get()), length};
}

void OfdFixture::write(const std::string &path) const
{
    write_file(path, zip());
}

} // namespace qel::test
