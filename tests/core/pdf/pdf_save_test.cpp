// The core writes its saves through a file output of its own. The bytes it
// writes are those of MuPDF's own save of the same document, signer and
// second; large files are signed with little memory.
#include "tests/support/heap_peak.h"
#include "signed_file_check.h"
#include "stock_save.h"

#include <gtest/gtest.h>

#include <string>

namespace qel::test {
namespace {

struct SaveCase {
    const char *name;
    size_t payload; // 0: a small document of MuPDF's; else a stream of that many bytes
    bool sign;
    bool incremental;
};

std::string signing_time(const std::string &pdf)
{
    size_t at = pdf.rfind("/M(D:");
    return at == std::string::npos ? "" : pdf.substr(at, 21);
}

class SaveMatchesMuPdfsOwn : public ::testing::TestWithParam<SaveCase> {};

TEST_P(SaveMatchesMuPdfsOwn, ByteForByte)
{
    const SaveCase &c = GetParam();
    TempDir dir;
    FakeSigner signer;
    const std::string in = dir.file("in.pdf"), ours = dir.file("ours.pdf"), stock = dir.file("stock.pdf");
    if (c.payload)
        write_large_pdf(in, c.payload);
    else
        write_file(in, [] {
            Bytes pdf = make_pdf(2);
            return std::string(pdf.begin(), pdf.end());
        }());

    std::string mine, theirs;
    // The signing time is the clock's second: saved again when it ticked in between.
    for (int attempt = 0; attempt < 3; attempt++) {
        Document doc(in);
        if (c.sign) {
            ASSERT_EQ(doc.sign(signer, "Signature1"), 0);
        }
        ASSERT_EQ(dllVelinMSaveX(doc.get(), ours.c_str(), c.incremental), 1);
        write_file(stock, "");
        signer_params params = signer.params();
        ASSERT_EQ(stock_sign_and_save(in.c_str(), c.sign ? &params : nullptr, c.incremental, stock.c_str()), 0);
        mine = read_file(ours);
        theirs = read_file(stock);
        if (signing_time(mine) == signing_time(theirs))
            break;
    }
    ASSERT_EQ(mine.size(), theirs.size());
    EXPECT_TRUE(mine == theirs);
    if (c.sign)
        expect_signature_verifies(ours, signer);
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveMatchesMuPdfsOwn,
                         ::testing::Values(SaveCase{"SignedIncremental", 0, true, true},
                                           SaveCase{"SignedFull", 0, true, false},
                                           SaveCase{"UnchangedIncremental", 0, false, true},
                                           SaveCase{"UnchangedFull", 0, false, false},
                                           // Copy and signed ranges over several blocks of the output.
                                           SaveCase{"SignedAcrossBlocks", (3u << 20) + 12345, true, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PdfSave, SigningOneHundredMegabytesKeepsTheHeapSmall)
{
    if (!HeapPeak::available())
        GTEST_SKIP() << "the heap is measured through the sanitizer's hooks";
    TempDir dir;
    FakeSigner signer;
    write_large_pdf(dir.file("large.pdf"), 100u << 20);
    size_t peak = 0;
    {
        Document doc(dir.file("large.pdf"));
        HeapPeak heap;
        ASSERT_EQ(doc.sign(signer, "Signature1"), 0);
        ASSERT_EQ(doc.save(dir.file("signed.pdf")), 1);
        peak = heap.bytes();
    }
    EXPECT_LT(peak, 64u << 20);
    expect_signature_verifies(dir.file("signed.pdf"), signer);
}

} // namespace
} // namespace qel::test
