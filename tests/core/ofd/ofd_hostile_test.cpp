/*
 * Feeds oversized, deeply nested, random, truncated and entity-laden packages to the OFD reader.
 * It checks that the reader refuses or bounds each one instead of exhausting memory or time.
 * Packages are either written to h.ofd in a TempDir and opened by path, or opened straight from
 * memory. Tests then load pages or walk the document as a reader would. The shared hostile table
 * runs under HeapPeak, with the peak compared against a 256 MB budget where the meter is
 * available.
 */
#include "tests/support/heap_peak.h"
#include "hostile_packages.h"
#include "tests/support/ofd_fixture.h"
#include "core/ofd/ofd_signatures.h"
#include "ofd_test_document.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <random>

using namespace qel::test;

namespace {

struct TestDocumentCloser {
    void operator()(ofd_test_document *t) const { ofd_test_close(t); }
};
using TestDocument = std::unique_ptr<ofd_test_document, TestDocumentCloser>;

// Each call overwrites h.ofd in dir.
TestDocument open_bytes(const TempDir &dir, const std::string &bytes)
{
    write_file(dir.file("h.ofd"), bytes);
    return TestDocument(ofd_test_open(dir.file("h.ofd").c_str(), nullptr));
}

// For example, nested("a", 2) gives <a><a></a></a>.
std::string nested(const std::string &name, int depth)
{
    std::string open, close;
    for (int i = 0; i < depth; i++) {
        open += "<" + name + ">";
        close += "</" + name + ">";
    }
    return open + close;
}

// Seeding mt19937 makes the bytes repeatable per seed. Each byte is the low eight bits of one
// draw.
std::string garbage(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, 0);
    for (char &c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

} // namespace

// The body is already OFD_XML_MAX_SIZE spaces, so the wrapper pushes the part past the limit.
// Losing OFD.xml fails the open.
TEST(OfdHostile, OversizedOfdXmlFailsTheOpen)
{
    TempDir dir;
    std::string huge = ofd_part_xml("OFD", std::string(OFD_XML_MAX_SIZE, ' '));
    TestDocument t = open_bytes(dir, OfdFixture::a4(1).set("OFD.xml", huge).zip());
    EXPECT_EQ(t->doc, nullptr);
}

TEST(OfdHostile, EntriesAreReadUpToThePartLimit)
{
    // Zeros deflate to a fraction of a megabyte: a compression bomb when
    // the reader trusts the data instead of bounding it.
    OfdFixture fixture = OfdFixture::a4(1);
    fixture.set("OFD.xml", ofd_part_xml("OFD", "<ofd:DocBody><ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot>"
                                               "<ofd:Signatures>Doc_0/Signatures.xml</ofd:Signatures></ofd:DocBody>"));
    fixture.set("Doc_0/Signatures.xml", ofd_part_xml("Signatures", "<ofd:Signature ID=\"1\" BaseLoc=\"S.xml\"/>"));
    fixture.set("Doc_0/S.xml", ofd_part_xml("Signature", "<ofd:SignedValue>V.dat</ofd:SignedValue>"));
    // At exactly OFD_MAX_PART_SIZE the signed value is read and the one signature is listed. One
    // byte more and the entry is refused with a "larger than" warning and no signature, while the
    // page still opens.
    for (size_t size : {static_cast<size_t>(OFD_MAX_PART_SIZE), static_cast<size_t>(OFD_MAX_PART_SIZE) + 1}) {
        SCOPED_TRACE(size);
        TempDir dir;
        fixture.set("Doc_0/V.dat", std::string(size, '\0'));
        TestDocument t = open_bytes(dir, fixture.zip());
        ASSERT_NE(t->ofd, nullptr) << t->error;
        EXPECT_EQ(t->ofd->page_count, 1);
        bool within = size <= static_cast<size_t>(OFD_MAX_PART_SIZE);
        EXPECT_EQ(ofd_list_signatures(t->ofd, nullptr), within ? 1 : 0);
        EXPECT_EQ(std::string(t->warnings).find("larger than") != std::string::npos, !within) << t->warnings;
    }
}

TEST(OfdHostile, DeepNestingIsRefused)
{
    TempDir dir;
    OfdFixture fixture = OfdFixture::a4(1);
    // Within the limit the document reads as usual.
    fixture.set("Doc_0/Pages/Page_0/Content.xml", ofd_part_xml("Page", nested("ofd:PageBlock", OFD_XML_MAX_DEPTH - 1)));
    TestDocument ok = open_bytes(dir, fixture.zip());
    ASSERT_NE(ok->ofd, nullptr) << ok->error;
    EXPECT_EQ(ofd_test_page_has_xml(ok.get(), 0), 1) << ok->error;

    // Over-deep page and signature parts do not stop the open. Loading the page returns -1 and
    // sets the nesting error.
    fixture.set("Doc_0/Pages/Page_0/Content.xml", ofd_part_xml("Page", nested("ofd:PageBlock", 200000)));
    fixture.set("Doc_0/Signs/Signatures.xml", ofd_part_xml("Signatures", nested("ofd:Signature", OFD_XML_MAX_DEPTH)));
    TestDocument deep = open_bytes(dir, fixture.zip());
    ASSERT_NE(deep->ofd, nullptr) << deep->error;
    EXPECT_EQ(ofd_test_page_has_xml(deep.get(), 0), -1);
    EXPECT_STREQ(deep->error, "XML nested too deeply");

    // The same fault in OFD.xml fails the open itself.
    fixture.set("OFD.xml", nested("ofd:OFD", 100000));
    TestDocument deep_entry = open_bytes(dir, fixture.zip());
    EXPECT_EQ(deep_entry->doc, nullptr);
}

TEST(OfdHostile, GarbageAndTruncatedPackagesFailCleanly)
{
    TempDir dir;
    std::string good = OfdFixture::a4(3).zip();
    // Outcomes for random, garbage-XML, truncated and flipped packages are not checked beyond
    // whether random bytes open. Opening and loading every page must simply return.
    for (unsigned seed = 0; seed < 8; seed++) {
        SCOPED_TRACE(seed);
        TestDocument random_bytes = open_bytes(dir, garbage(4096, seed));
        EXPECT_EQ(random_bytes->doc, nullptr);

        // Garbage XML in every part of an otherwise good package.
        OfdFixture fixture = OfdFixture::a4(2);
        for (const char *name : {"Doc_0/Document.xml", "Doc_0/Pages/Page_0/Content.xml"})
            fixture.set(name, garbage(512, seed));
        TestDocument garbage_xml = open_bytes(dir, fixture.zip());
        if (garbage_xml->ofd)
            for (int i = 0; i < garbage_xml->ofd->page_count; i++)
                ofd_test_page_has_xml(garbage_xml.get(), i);

        // The package cut short, and one byte of it flipped.
        TestDocument truncated = open_bytes(dir, good.substr(0, good.size() * (seed + 1) / 10));
        if (truncated->ofd)
            for (int i = 0; i < truncated->ofd->page_count; i++)
                ofd_test_page_has_xml(truncated.get(), i);
        std::string flipped = good;
        // seed × 977, modulo the size, picks the byte to corrupt.
        flipped[(seed * 977) % flipped.size()] ^= 0x5a;
        TestDocument corrupt = open_bytes(dir, flipped);
        if (corrupt->ofd)
            for (int i = 0; i < corrupt->ofd->page_count; i++)
                ofd_test_page_has_xml(corrupt.get(), i);
    }
}

// An internal DTD declaring entities fails the open. In the second package, the predefined &amp;
// and the character reference &#x41; are expanded, giving "&A".
TEST(OfdHostile, UndeclaredEntitiesAndDtdsAreNotExpanded)
{
    TempDir dir;
    OfdFixture fixture = OfdFixture::a4(1);
    fixture.set("OFD.xml",
                "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
                "<ofd:OFD><ofd:DocBody><ofd:DocRoot>&b;</ofd:DocRoot></ofd:DocBody></ofd:OFD>");
    TestDocument t = open_bytes(dir, fixture.zip());
    EXPECT_EQ(t->doc, nullptr);

    fixture.set("OFD.xml", "<ofd:OFD><ofd:DocBody><ofd:DocRoot>Doc_0/Document.xml&amp;&#x41;</ofd:DocRoot>"
                           "</ofd:DocBody></ofd:OFD>");
    TestDocument standard = open_bytes(dir, fixture.zip());
    ASSERT_NE(standard->ofd, nullptr) << standard->error;
    EXPECT_STREQ(standard->ofd->bodies->doc_root, "/Doc_0/Document.xml&A");
}

// 200000 page entries cycle through IDs 0 to 999. Only the first entry with each ID is kept,
// giving 1000 pages; the test checks that count, not the time taken.
TEST(OfdHostile, ManyRepeatedPagesAreSkippedWithoutQuadraticWork)
{
    TempDir dir;
    std::string pages;
    for (int i = 0; i < 200000; i++)
        pages += "<ofd:Page ID=\"" + std::to_string(i % 1000) + "\" BaseLoc=\"P" + std::to_string(i) + ".xml\"/>";
    OfdFixture fixture = OfdFixture::a4(1);
    fixture.set("Doc_0/Document.xml", ofd_part_xml("Document", "<ofd:Pages>" + pages + "</ofd:Pages>"));
    TestDocument t = open_bytes(dir, fixture.zip());
    ASSERT_NE(t->ofd, nullptr) << t->error;
    EXPECT_EQ(t->ofd->page_count, 1000);
}

// Each hostile package is opened and walked as a reader does (pages,
// signatures listed and verified, page 1 drawn) and must be refused, within
// 256 MB of heap; the processor time each took is printed, not checked
// (bench/core/ofd_hostile_bench times them).
class HostilePackage : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostilePackage, IsRefusedWithinTheMemoryBudget)
{
    // 256 << 20 is 268435456 bytes.
    const size_t budget = 256u << 20;
    std::string bytes = GetParam().package();
    std::string texts;
    size_t peak;
    std::clock_t start = std::clock();
    {
        HeapPeak heap;
        TestDocument t(ofd_test_open_bytes(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size()));
        ofd_test_walk(t.get(), nullptr);
        // error and warnings belong to t, so they are copied before t is reset. The peak is read
        // after the reset, still inside the HeapPeak scope.
        texts = std::string(t->error) + "\n" + t->warnings;
        t.reset();
        peak = heap.bytes();
    }
    double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    std::printf("%s: %zu bytes, %.2f s of CPU, %.1f MB\n", GetParam().name, bytes.size(), seconds, peak / 1048576.0);
    EXPECT_NE(texts.find(GetParam().refusal), std::string::npos) << texts;
    // The memory check is skipped where the heap meter is not available. The refusal text is
    // checked either way.
    if (HeapPeak::available()) {
        EXPECT_LT(peak, budget);
    }
}

// Test names are taken from the case names, so each name must be a valid gtest identifier.
INSTANTIATE_TEST_SUITE_P(Table, HostilePackage, ::testing::ValuesIn(hostile_packages()),
                         [](const ::testing::TestParamInfo<HostileCase> &info) {
                             return std::string(info.param.name);
                         });
