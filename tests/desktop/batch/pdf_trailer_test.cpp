// Which files batch signing writes out whole before it signs them.
#include "BatchFixtures.h"
#include "core/include/pdf_trailer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace qel::desktop::test {
namespace {

// Copies the bytes into a string, so built PDFs and literal texts fit the same case table.
std::string Text(const Bytes &bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Both trailers carry /Prev; only kHybrid adds /XRefStm, which together make a hybrid section.
const std::string kHybrid = "xref\n0 1\n0000000000 65535 f \ntrailer\n<</Size 9/Prev 17/XRefStm 400>>\n";
const std::string kClassic = "xref\n0 1\n0000000000 65535 f \ntrailer\n<</Size 9/Prev 17>>\n";

// A file whose last section starts at offset and is padded so that it
// runs for `length` bytes to the end of the file; startxref names `named`
// (the offset itself unless given).
std::string Sectioned(size_t offset, const std::string &section, size_t length, std::string named = "")
{
    if (named.empty())
        named = std::to_string(offset);
    const std::string end = "startxref\n" + named + "\n%%EOF\n";
    // Worked example: Sectioned(100, kHybrid, 200) writes 9 header bytes and 91 '%' so the section
    // starts at byte 100, then pads so the file ends at byte 300. Needs offset ≥ 9 and length at
    // least the section's size plus the startxref lines.
    std::string text = "%PDF-1.5\n" + std::string(offset - 9, '%') + section;
    text += std::string(length - section.size() - end.size(), ' ');
    return text + end;
}

// Sectioned(3000, kHybrid, 1024) makes a 4024-byte file whose section starts exactly 1024 bytes
// from the end; 1025 moves the start one byte earlier and gives 0, so only the last 1024 bytes are
// searched, and smaller files are read whole.
TEST(PdfTrailer, HybridOnlyWhenTheLastSectionInTheTailCarriesBothKeys)
{
    const struct {
        const char *name;
        std::string bytes;
        int expected;
    } cases[] = {
        {"hybrid update written after a MuPDF file", Text(HybridPdf(PlainPdf(1))), 1},
        {"its two keys in the other order", Text(HybridPdf(PlainPdf(1), true)), 1},
        {"hybrid file under 1 KiB, read whole", Sectioned(100, kHybrid, 200), 1},
        {"section starting at the first byte of the tail", Sectioned(3000, kHybrid, 1024), 1},
        {"section starting one byte before the tail", Sectioned(3000, kHybrid, 1025), 0},
        {"no startxref", "%PDF-1.5\n" + kHybrid, 0},
        {"offset past the end", Sectioned(100, kHybrid, 200, "999"), 0},
        {"offset 0", Sectioned(100, kHybrid, 200, "0"), 0},
        {"no number after startxref", Sectioned(100, kHybrid, 200, "x100"), 0},
        {"cross-reference stream only", Text(qel::test::make_xref_stream_pdf()), 0},
        {"classic table without XRefStm", Text(PlainPdf(1)), 0},
        {"classic update without XRefStm", Sectioned(100, kClassic, 200), 0},
        {"both keys only before the trailer", Sectioned(100, "<</XRefStm 4/Prev 3>>\nxref\ntrailer\n<<>>\n", 200), 0},
        {"empty file", "", 0},
    };
    qel::test::TempDir dir;
    for (const auto &c : cases) {
        const std::string path = dir.file("case.pdf");
        qel::test::write_file(path, c.bytes);
        EXPECT_EQ(qel_pdf_file_has_hybrid_trailer(path.c_str()), c.expected) << c.name;
    }
    // -1 is returned for paths that cannot be read as a regular file.
    EXPECT_EQ(qel_pdf_file_has_hybrid_trailer(dir.file("missing.pdf").c_str()), -1) << "a file that does not exist";
    EXPECT_EQ(qel_pdf_file_has_hybrid_trailer(dir.path().c_str()), -1) << "a folder";
    const std::string fifo = dir.file("fifo.pdf");
    // Opening a FIFO for reading would block until a writer appeared, so the check must refuse it
    // without opening it to read.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(qel_pdf_file_has_hybrid_trailer(fifo.c_str()), -1) << "a FIFO, not waited on";
}

} // namespace
} // namespace qel::desktop::test
