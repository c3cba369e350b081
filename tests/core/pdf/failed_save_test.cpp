// A PDF save that fails, at any step, leaves the target file and the open
// document as they were: the next save writes a whole file that qpdf,
// pdfsig and our verification accept, whose /Prev chain is whole.
#include "signed_file_check.h"

#include "core/include/qel_core.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <signal.h>
#include <sys/resource.h>

namespace qel::test {
namespace {

struct FailedSaveCase {
    const char *name;
    int failures;   // saves that fail before the one that succeeds
    bool in_place;  // the target is the source file itself
    int signatures; // signatures of the one save (the second waits for it)
};

size_t files_in(const TempDir &dir)
{
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir.path()),
                                             std::filesystem::directory_iterator()));
}

// Signs the source once or twice and saves it with the key failing as
// often as the case says, then with the key back; returns the final file.
std::string sign_fail_and_save(const FailedSaveCase &c, TempDir &dir, FakeSigner &signer, FakeSigner &second)
{
    const std::string source = dir.file("contract.pdf");
    const std::string target = c.in_place ? source : dir.file("signed.pdf");
    const Bytes pdf = make_pdf(2);
    write_file(source, std::string(pdf.begin(), pdf.end()));
    if (!c.in_place)
        write_file(target, "previous contents");
    const std::string source_before = read_file(source), target_before = read_file(target);

    Document doc(source);
    EXPECT_EQ(doc.sign(signer, "First", 1), 0);
    if (c.signatures > 1) {
        EXPECT_EQ(doc.sign(second, "Second", 2), 0);
    }
    signer.fail(FakeSigner::SignDigest);
    for (int k = 0; k < c.failures; ++k) {
        EXPECT_EQ(doc.save(target), 0);
        EXPECT_EQ(read_file(source), source_before);
        EXPECT_EQ(read_file(target), target_before);
        EXPECT_EQ(files_in(dir), c.in_place ? 1u : 2u) << "no temporary file stays";
        EXPECT_EQ(doc.list().size(), 1u) << "the signed field stays; a second waits for the save";
    }
    signer.recover(FakeSigner::SignDigest);
    EXPECT_EQ(doc.save(target), 1);
    return target;
}

class FailedSaves : public ::testing::TestWithParam<FailedSaveCase> {};

TEST_P(FailedSaves, LeaveNothingBehindAndTheNextSaveIsWhole)
{
    const FailedSaveCase &c = GetParam();
    TempDir dir;
    FakeSigner signer(FakeSigner::Form::SealSignature), second(FakeSigner::Form::SealSignature, "cn=Second Signer");
    const std::string target = sign_fail_and_save(c, dir, signer, second);
    ASSERT_FALSE(HasFailure());

    const Bytes saved = to_bytes_of(target);
    EXPECT_EQ(xref_chain(saved).size(), static_cast<size_t>(1 + c.signatures)) << "one revision per signature";
    EXPECT_TRUE(qpdf_accepts(target));
    EXPECT_TRUE(pdfsig_accepts(target));
    expect_signature_verifies(target, c.signatures > 1 ? second : signer);

    // The same save without failures writes as much.
    TempDir clean_dir;
    FakeSigner clean_signer(FakeSigner::Form::SealSignature),
        clean_second(FakeSigner::Form::SealSignature, "cn=Second Signer");
    const FailedSaveCase clean{c.name, 0, c.in_place, c.signatures};
    EXPECT_EQ(saved.size(), to_bytes_of(sign_fail_and_save(clean, clean_dir, clean_signer, clean_second)).size());

    Document reopened(target);
    const std::pair<FakeSigner *, const char *> signatures[] = {{&signer, "First"}, {&second, "Second"}};
    for (int k = 0; k < c.signatures; ++k) {
        int status = -1;
        verify_result result = reopened.verify(*signatures[k].first, signatures[k].second, &status);
        EXPECT_EQ(status, 0) << signatures[k].second;
        EXPECT_EQ(result.digest_result, 0) << signatures[k].second;
        EXPECT_EQ(result.changed, 0) << signatures[k].second;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedSaves,
                         ::testing::Values(FailedSaveCase{"NoneInPlace", 0, true, 1},
                                           FailedSaveCase{"NoneElsewhere", 0, false, 1},
                                           FailedSaveCase{"OneInPlace", 1, true, 1},
                                           FailedSaveCase{"OneElsewhere", 1, false, 1},
                                           FailedSaveCase{"TwoInPlace", 2, true, 1},
                                           FailedSaveCase{"TwoElsewhere", 2, false, 1},
                                           FailedSaveCase{"TwoWithAWaitingSignature", 2, true, 2}),
                         [](const auto &info) { return std::string(info.param.name); });

// A write that fails half-way (a full disk, here the file size limit) is
// a failed save like any other.
TEST(FailedSaves, AWriteErrorHalfWayLeavesTheDocumentAsItWas)
{
    TempDir dir;
    FakeSigner signer;
    const std::string path = dir.file("contract.pdf");
    write_large_pdf(path, 4u << 20);
    const std::string before = read_file(path);
    Document doc(path);
    ASSERT_EQ(doc.sign(signer, "First"), 0);

    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit small{before.size() / 2, limit.rlim_max};
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    setrlimit(RLIMIT_FSIZE, &small);
    const int failed = doc.save(path);
    setrlimit(RLIMIT_FSIZE, &limit);
    sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_EQ(failed, 0);
    EXPECT_TRUE(read_file(path) == before);
    EXPECT_EQ(files_in(dir), 1u);
    ASSERT_EQ(doc.save(path), 1);
    EXPECT_EQ(xref_chain(to_bytes_of(path)).size(), 2u);
    expect_signature_verifies(path, signer);
}

// A document that holds a signature is never written anew, which would
// break it: such a save is refused with its reason and the file stays; the
// same seal saved incrementally keeps both.
TEST(FailedSaves, AWholeSaveOfASignedDocumentIsRefusedWithItsReason)
{
    TempDir dir;
    FakeSigner signer;
    const std::string path = dir.file("contract.pdf");
    const Bytes pdf = make_pdf(1);
    write_file(path, std::string(pdf.begin(), pdf.end()));
    {
        Document doc(path);
        ASSERT_EQ(doc.sign(signer, "First"), 0);
        ASSERT_EQ(doc.save(path), 1);
    }
    const std::string before = read_file(path);
    Document doc(path);
    ASSERT_EQ(doc.sign(signer, "Second", 1, {300, 100, 400, 200}), 0);

    EXPECT_EQ(dllVelinMSaveX(doc.get(), path.c_str(), 0), 0);
    char why[256] = "";
    EXPECT_EQ(qelCoreFailure(doc.get(), why, sizeof why), QEL_SAVE_SIGNED_WHOLE);
    EXPECT_STREQ(why, "a signed document is saved only by adding to it: written anew, its seals would break");
    EXPECT_EQ(qelCoreSave(doc.get(), dir.file("copy.pdf").c_str(), 0), QEL_SAVE_SIGNED_WHOLE);
    EXPECT_EQ(read_file(path), before);
    EXPECT_EQ(files_in(dir), 1u);

    ASSERT_EQ(doc.save(path), 1);
    for (const char *name : {"First", "Second"}) {
        int status = -1;
        const verify_result result = doc.verify(signer, name, &status);
        EXPECT_EQ(status, 0) << name;
        EXPECT_EQ(result.digest_result, 0) << name;
        EXPECT_EQ(result.changed, 0) << name;
    }
}

// What an interrupted save left beside the target goes at the next save; a
// person's file of a like name stays.
TEST(FailedSaves, TheNextSaveRemovesWhatAnInterruptedOneLeft)
{
    TempDir dir;
    FakeSigner signer;
    const std::string path = dir.file("big.pdf"), leftover = dir.file(".big.pdf.qel-save.Ab3xZ9Ab3xZ9");
    const std::string backup = dir.file(".big.pdf.backup");
    const Bytes pdf = make_pdf(1);
    write_file(path, std::string(pdf.begin(), pdf.end()));
    for (const std::string &file : {leftover, backup}) {
        write_file(file, "half a save");
        std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    }
    Document doc(path);
    ASSERT_EQ(doc.sign(signer, "First"), 0);

    ASSERT_EQ(doc.save(path), 1);

    EXPECT_FALSE(std::filesystem::exists(leftover));
    EXPECT_EQ(read_file(backup), "half a save");
    EXPECT_EQ(files_in(dir), 2u);
}

} // namespace
} // namespace qel::test
