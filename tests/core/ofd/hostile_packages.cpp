/*
 * Builds the shared table of hostile OFD packages. Each case starts from a fresh one-page A4
 * fixture. Its change lambda replaces a single part with XML that is malformed, huge, deeply
 * nested, over-attributed or spread across several resource files. package() then zips the result.
 * Each multi-megabyte string is produced inside change, so it is built only when that case's
 * package() runs, not when the table is made.
 */
#include "hostile_packages.h"

#include "core/ofd/ofd_xml.h"

namespace qel::test {

std::string repeat(const std::string &piece, size_t count)
{
    // Reserving up front avoids repeated growth. For "<a/>" repeated 7000000 times, 28000000 bytes
    // are reserved once. A count of zero gives an empty string.
    std::string out;
    out.reserve(piece.size() * count);
    for (size_t i = 0; i < count; i++)
        out += piece;
    return out;
}

namespace {

// Gives one self-closing element with exactly OFD_XML_MAX_ATTRIBUTES empty attributes, a0, a1 and
// so on. This keeps each element at the attribute limit, not over it, so only the total across
// many copies can trip a refusal.
std::string wide_element()
{
    std::string element = "<e";
    for (int i = 0; i < OFD_XML_MAX_ATTRIBUTES; i++)
        element += " a" + std::to_string(i) + "=\"\"";
    return element + "/>";
}

} // namespace

std::string HostileCase::package() const
{
    // change runs on a new fixture at every call, so cases never share state and two calls give
    // two separate builds.
    OfdFixture fixture = OfdFixture::a4(1);
    change(fixture);
    return fixture.zip();
}

const std::vector<HostileCase> &hostile_packages()
{
    // A function-local static, built once on first call. Its initialisation is thread-safe under
    // C++11.
    static const std::vector<HostileCase> cases = {
        {"EmptyEndTagAsOfdXml", [](OfdFixture &f) { f.set("OFD.xml", "<a/></>"); }, "bad end tag"},
        {"LoneEndTagOpenerAsOfdXml", [](OfdFixture &f) { f.set("OFD.xml", "<a/></"); }, "bad end tag"},
        {"EmptyEndTagInPageContent",
         [](OfdFixture &f) {
             f.set("Doc_0/Pages/Page_0/Content.xml", ofd_part_xml("Page", "<ofd:Content></></ofd:Content>"));
         },
         "bad end tag"},
        {"SevenMillionSiblings",
         [](OfdFixture &f) { f.set("Doc_0/Pages/Page_0/Content.xml", ofd_part_xml("Page", repeat("<a/>", 7000000))); },
         "too many elements"},
        {"EightMillionUnclosedTags",
         [](OfdFixture &f) { f.set("Doc_0/Document.xml", ofd_part_xml("Document", repeat("<a>", 8000000))); },
         "nested too deeply"},
        {"FourMillionLevels", [](OfdFixture &f) { f.set("OFD.xml", repeat("<a>", 4000000) + repeat("</a>", 4000000)); },
         "nested too deeply"},
        {"AnElementOfTwoMillionAttributes",
         [](OfdFixture &f) {
             std::string attributes;
             for (int i = 0; i < 2000000; i++)
                 attributes += " a" + std::to_string(i) + "=\"\"";
             f.set("Doc_0/Pages/Page_0/Content.xml", ofd_part_xml("Page", "<a" + attributes + "/>"));
         },
         "too many attributes"},
        {"ElementsOf256Attributes",
         [](OfdFixture &f) {
             // No single element breaks the attribute limit here. 16000 of them together must make
             // the tree too large.
             f.set("Doc_0/Pages/Page_0/Content.xml", ofd_part_xml("Page", repeat(wide_element(), 16000)));
         },
         "XML tree too large"},
        {"AnXmlPartBeyondItsSize",
         [](OfdFixture &f) { f.set("Doc_0/Pages/Page_0/Content.xml", std::string(OFD_XML_MAX_SIZE + 1, ' ')); },
         "larger than"},
        // A file named again is read once: each of these is read.
        {"ThreeResourcesOf900000Elements",
         [](OfdFixture &f) {
             // A.xml, B.xml and C.xml each get 900000 elements. The trio of PublicRes declarations
             // is then repeated 700 times, giving 2100 entries that name only three distinct
             // paths. The refusal expected is the shared budget, not a per-file limit.
             std::string lists;
             for (const char *name : {"A.xml", "B.xml", "C.xml"}) {
                 lists += std::string("<ofd:PublicRes>") + name + "</ofd:PublicRes>";
                 f.set(std::string("Doc_0/") + name, ofd_part_xml("Res", repeat("<a/>", 900000)));
             }
             f.set(
                 "Doc_0/Document.xml",
                 ofd_part_xml("Document",
                              "<ofd:CommonData>" + repeat(lists, 700) +
                                  "</ofd:CommonData>"
                                  "<ofd:Pages><ofd:Page ID=\"1\" BaseLoc=\"Pages/Page_0/Content.xml\"/></ofd:Pages>"));
         },
         "budget"},
    };
    // The reference stays valid for the whole program, which ValuesIn in the test relies on.
    return cases;
}

} // namespace qel::test
