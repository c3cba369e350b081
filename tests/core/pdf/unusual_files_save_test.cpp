// Files that MuPDF reads in its own way are signed all the same: one it had
// to repair (a linearized file with bytes before "%PDF-") is signed in a
// whole new file, a page typed /XRef, which MuPDF's writer would write as
// free, stays in every save, and a page tree that names a page twice is
// signed. One whose page tree loops is refused before signing, with why.
#include "signed_file_check.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace qel::test {
namespace {

std::string text_of(const Bytes &pdf)
{
    return std::string(pdf.begin(), pdf.end());
}

Bytes with_prefix(const Bytes &pdf)
{
    Bytes out = to_bytes("mail gateway banner\r\n");
    out.insert(out.end(), pdf.begin(), pdf.end());
    return out;
}

struct RepairedCase {
    const char *name;
    bool normalized_first; // the callers' way: a full save when CanDoSign says 0
};

class RepairedFiles : public ::testing::TestWithParam<RepairedCase> {};

TEST_P(RepairedFiles, AreSignedInAWholeFile)
{
    TempDir dir;
    FakeSigner signer;
    const std::string path = dir.file("report.pdf");
    write_file(path, text_of(with_prefix(linearize_pdf(make_pdf(30)))));
    Document doc(path);
    ASSERT_EQ(dllVelinMPageCount(doc.get()), 30);
    EXPECT_EQ(dllVelinMCanDoSign(doc.get()), 0);
    if (GetParam().normalized_first) {
        ASSERT_EQ(dllVelinMSaveX(doc.get(), path.c_str(), 0), 1);
        EXPECT_EQ(dllVelinMCanDoSign(doc.get()), 1);
    }

    ASSERT_EQ(doc.sign(signer, "Seal", 12), 0);
    ASSERT_EQ(doc.save(path), 1);

    expect_signature_verifies(path, signer);
    Document reopened(path);
    EXPECT_EQ(dllVelinMPageCount(reopened.get()), 30);
    ASSERT_EQ(reopened.list().size(), 1u);
    EXPECT_EQ(reopened.list()[0].page, 11);
    const verify_result result = reopened.verify(signer, "Seal");
    EXPECT_EQ(result.digest_result, 0);
    EXPECT_EQ(result.changed, 0);
    EXPECT_EQ(dllVelinMCanDoSign(reopened.get()), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, RepairedFiles,
                         ::testing::Values(RepairedCase{"SignedAsOpened", false},
                                           RepairedCase{"NormalizedFirst", true}),
                         [](const auto &info) { return std::string(info.param.name); });

// A whole new file would break the signature the repaired file holds: the
// save is refused and the file stays as it was.
TEST(RepairedFiles, HoldingASignatureAreNotRewrittenToSign)
{
    TempDir dir;
    FakeSigner first, second("cn=Second Signer");
    const std::string path = dir.file("signed.pdf");
    {
        Document made(make_pdf(2));
        ASSERT_EQ(made.sign(first, "First", 1), 0);
        ASSERT_EQ(made.save(path), 1);
    }
    write_file(path, text_of(with_prefix(to_bytes_of(path))));
    const std::string before = read_file(path);
    Document doc(path);
    ASSERT_EQ(dllVelinMCanDoSign(doc.get()), 0);
    ASSERT_EQ(doc.sign(second, "Second", 2), 0);

    EXPECT_EQ(doc.save(path), 0);
    EXPECT_TRUE(read_file(path) == before);
}

// Both pages typed /XRef (the same length as /Page: the offsets hold).
Bytes pages_typed_xref()
{
    std::string text = text_of(make_pdf(2));
    for (size_t at = text.find("/Type/Page/"); at != std::string::npos; at = text.find("/Type/Page/", at))
        text.replace(at, 11, "/Type/XRef/");
    return to_bytes(text);
}

class PagesTypedXref : public ::testing::TestWithParam<int> {};

// The second signature of the save is made on the saved file, in a
// revision of its own: each page is written there as a /Page.
TEST_P(PagesTypedXref, StayInTheSignedFile)
{
    const bool incremental = GetParam() != 0;
    TempDir dir;
    FakeSigner first(FakeSigner::Form::SealSignature), second(FakeSigner::Form::SealSignature, "cn=Second Signer");
    const std::string path = dir.file("typed.pdf"), signed_path = dir.file("signed.pdf");
    write_file(path, text_of(pages_typed_xref()));
    Document doc(path);
    ASSERT_EQ(dllVelinMPageCount(doc.get()), 2);
    if (!incremental) {
        ASSERT_EQ(dllVelinMSaveX(doc.get(), path.c_str(), 0), 1);
    }

    ASSERT_EQ(doc.sign(first, "First", 1), 0);
    ASSERT_EQ(doc.sign(second, "Second", 2), 0);
    ASSERT_EQ(doc.save(signed_path), 1);

    expect_signature_verifies(signed_path, second);
    Document reopened(signed_path);
    EXPECT_EQ(dllVelinMPageCount(reopened.get()), 2);
    const std::vector<sign_info> listed = reopened.list();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].page, 0);
    EXPECT_EQ(listed[1].page, 1);
    for (const auto &[signer, name] : {std::pair{&first, "First"}, std::pair{&second, "Second"}}) {
        const verify_result result = reopened.verify(*signer, name);
        EXPECT_EQ(result.digest_result, 0) << name;
        EXPECT_EQ(result.changed, 0) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Saves, PagesTypedXref, ::testing::Values(1, 0),
                         [](const auto &info) { return info.param ? "Incremental" : "WholeFirst"; });

// A two-page file (pages 6 and 9 under the root node 2) whose page tree
// later revisions redefine.
struct PageTreeCase {
    const char *name;
    std::vector<std::pair<int, std::string>> objects;
    int signable; // what CanDoSign answers
};

class PageTrees : public ::testing::TestWithParam<PageTreeCase> {};

// Either the seal goes on page 1 and verifies, or CanDoSign refuses the
// document and SignDo with it: never a yes, then a failure.
TEST_P(PageTrees, AreSealedOrRefusedBeforeSigning)
{
    TempDir dir;
    FakeSigner signer;
    const std::string path = dir.file("tree.pdf"), signed_path = dir.file("signed.pdf");
    Bytes pdf = make_pdf(2);
    for (const auto &[num, body] : GetParam().objects)
        pdf = append_object(pdf, num, body);
    write_file(path, text_of(pdf));
    Document doc(path);
    ASSERT_EQ(dllVelinMPageCount(doc.get()), 2);
    ASSERT_EQ(dllVelinMCanDoSign(doc.get()), GetParam().signable);

    if (GetParam().signable != 1) {
        EXPECT_EQ(doc.sign(signer, "Seal", 1), -2);
        EXPECT_TRUE(doc.list().empty());
        return;
    }
    ASSERT_EQ(doc.sign(signer, "Seal", 1), 0);
    ASSERT_EQ(doc.save(signed_path), 1);
    // qpdf reads a page named twice as an error of the file: the signature
    // is checked without it.
    const Bytes saved = to_bytes_of(signed_path);
    const std::vector<long long> ranges = last_byte_range(saved);
    ASSERT_EQ(ranges.size(), 4u);
    EXPECT_EQ(static_cast<size_t>(ranges[2] + ranges[3]), saved.size());
    EXPECT_TRUE(signer.key().verify_message(ranged_bytes(saved, ranges), gap_signature(saved, ranges)));
    Document reopened(signed_path);
    EXPECT_EQ(dllVelinMPageCount(reopened.get()), 2);
    const verify_result result = reopened.verify(signer, "Seal");
    EXPECT_EQ(result.digest_result, 0);
    EXPECT_EQ(result.changed, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, PageTrees,
                         ::testing::Values(PageTreeCase{"OnePageNamedTwice",
                                                        {{2, "<</Type/Pages/Count 2/Kids[6 0 R 6 0 R]>>"}},
                                                        1},
                                           PageTreeCase{"OneNodeNamedTwice",
                                                        {{2, "<</Type/Pages/Count 2/Kids[12 0 R 12 0 R]>>"},
                                                         {12, "<</Type/Pages/Parent 2 0 R/Count 1/Kids[6 0 R]>>"}},
                                                        1},
                                           PageTreeCase{"TheRootNamesItself",
                                                        {{2, "<</Type/Pages/Count 2/Kids[6 0 R 2 0 R]>>"}},
                                                        SIGNING_INCOMPLETE},
                                           PageTreeCase{"ANodeBelowNamesItself",
                                                        {{2, "<</Type/Pages/Count 2/Kids[6 0 R 12 0 R]>>"},
                                                         {12, "<</Type/Pages/Parent 2 0 R/Count 1/Kids[12 0 R]>>"}},
                                                        SIGNING_INCOMPLETE}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace qel::test
