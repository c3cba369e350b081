// Saving: onto the document's own path or another, PDF and OFD; a save that
// fails leaves the file as it was and the document open.
#include "viewer/include/VelinDLL.h"
#include "tests/viewer/support/fake_host.h"
#include "tests/support/ofd_fixture.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/viewer/support/viewer_fixtures.h"
#include "viewer/src/viewer_session.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>

namespace qel::test {
namespace {

namespace fs = std::filesystem;

// Files written from now on may not grow beyond the limit (as on a full
// disk); the old limit comes back at the end.
class FileSizeLimit {
public:
    // SIGXFSZ is ignored first: otherwise a write past the limit would kill the test process
    // instead of failing with an error the save must report. Only the soft limit (rlim_cur) is
    // lowered, and the previous limit is kept in saved_.
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_);
        struct rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restoring at scope end lets the save that follows a failed one write the whole file.
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    // The limits in force before the constructor ran; zero-initialised in case getrlimit fails.
    struct rlimit saved_ {};
};

// Changes the open PDF so that a save has something to write.
void change_catalog(Session &session)
{
    // Reaches into the viewer's internal state to edit the PDF object tree directly with MuPDF.
    viewer_state &app = session.get()->state;
    pdf_document *pdf = pdf_specifics(app.ctx, app.core.doc);
    ASSERT_NE(pdf, nullptr);
    // Puts /Lang on the trailer's /Root catalog. The tests then find the marker "zh-CN" in the
    // saved bytes, which shows whether the change was written.
    pdf_dict_put_text_string(app.ctx, pdf_dict_get(app.ctx, pdf_trailer(app.ctx, pdf), PDF_NAME(Root)), PDF_NAME(Lang),
                             "zh-CN");
}

// Each test gets a fresh temporary directory, a host that records window titles and posted pages,
// and its own session.
struct Saving : ::testing::Test {
    TempDir dir;
    RecordingHost host;
    Session session;

    void open(const std::string &path)
    {
        VelinDllOpen(session, host.view(), path.c_str());
        // A positive page count is taken as proof that the open succeeded.
        ASSERT_GT(VelinDllPageCount(session), 0);
    }
};

TEST_F(Saving, OntoItsOwnPathReopensOnTheSamePage)
{
    const std::string path = write_pdf(dir.file("five.pdf"), make_pdf(5));
    open(path);
    VelinDllToPage(session, 3);
    change_catalog(session);
    EXPECT_EQ(VelinDllSave(session, path.c_str()), 0);
    EXPECT_NE(read_file(path).find("zh-CN"), std::string::npos);
    EXPECT_EQ(VelinDllPageCount(session), 5);
    EXPECT_EQ(VelinDllPageNo(session), 3);
    // Pages posted to the host are one-based: page index 3 is posted as 4.
    EXPECT_EQ(host.pages_posted().back(), 4);
    // Only five.pdf may be left in the directory: a save leaves no extra file behind, even when it
    // succeeds.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "no temporary file";
}

TEST_F(Saving, AFailedSaveLeavesTheFileAndTheDocument)
{
    const std::string path = write_pdf(dir.file("five.pdf"), make_pdf(5));
    const std::string before = read_file(path);
    open(path);
    VelinDllToPage(session, 2);
    change_catalog(session);
    {
        // Half the original size is too small for any rewrite of a five-page file, so the write
        // fails, and the save reports -2.
        FileSizeLimit full(before.size() / 2);
        EXPECT_EQ(VelinDllSaveX(session, path.c_str(), 0), -2);
    }
    // Byte for byte the file on disk is unchanged, and the open document keeps its page count and
    // page.
    EXPECT_EQ(read_file(path), before);
    EXPECT_EQ(VelinDllPageCount(session), 5);
    EXPECT_EQ(VelinDllPageNo(session), 2);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "no temporary file";

    EXPECT_EQ(VelinDllSave(session, path.c_str()), 0) << "the document is still there to save";
    EXPECT_NE(read_file(path).find("zh-CN"), std::string::npos);
}

TEST_F(Saving, ToAnotherPathTheDocumentMovesThere)
{
    const std::string path = write_pdf(dir.file("five.pdf"), make_pdf(5));
    const std::string before = read_file(path);
    open(path);
    VelinDllToPage(session, 1);
    change_catalog(session);
    // The original file keeps its old bytes, and the change goes only into copy.pdf.
    EXPECT_EQ(VelinDllSaveX(session, dir.file("copy.pdf").c_str(), 0), 0);
    EXPECT_EQ(read_file(path), before);
    EXPECT_NE(read_file(dir.file("copy.pdf")).find("zh-CN"), std::string::npos);
    EXPECT_EQ(VelinDllPageNo(session), 1);
    // The title now names copy.pdf. Page index 1 shows as "2/5".
    EXPECT_EQ(host.titles.back(), u"copy.pdf - 2/5 (96 dpi)");
}

TEST_F(Saving, OfdPackagesAreRewrittenBesideTheTarget)
{
    const std::string path = dir.file("three.ofd");
    OfdFixture::a4(3).write(path);
    open(path);
    VelinDllToPage(session, 2);
    const std::string before = read_file(path);
    {
        // 100 bytes cannot hold any OFD package, so this save must fail, and the file and page
        // must be left as they were.
        FileSizeLimit full(100);
        EXPECT_EQ(VelinDllSave(session, path.c_str()), -2);
    }
    EXPECT_EQ(read_file(path), before);
    EXPECT_EQ(VelinDllPageNo(session), 2);

    EXPECT_EQ(VelinDllSave(session, path.c_str()), 0);
    EXPECT_EQ(VelinDllPageCount(session), 3);
    EXPECT_EQ(VelinDllPageNo(session), 2);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "no temporary file";
}

TEST_F(Saving, WhatCanBeSignedAndSaved)
{
    write_pdf(dir.file("plain.pdf"), make_pdf(1));
    write_pdf(dir.file("stream.pdf"), make_xref_stream_pdf());
    // Replacing the "xref" keyword with "junk" breaks the cross-reference table, so the file only
    // opens after MuPDF repairs it.
    std::string broken(reinterpret_cast<const char *>(make_pdf(1).data()), make_pdf(1).size());
    broken.replace(broken.find("xref"), 4, "junk");
    write_file(dir.file("repaired.pdf"), broken);
    OfdFixture::a4(1).write(dir.file("one.ofd"));
    write_file(
        dir.file("other.svg"),
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"50\" height=\"60\"><rect width=\"5\" height=\"5\"/></svg>");

    Bytes junk = make_pdf(1);
    const std::string mail = "Content-Type: application/pdf\r\n\r\n";
    // A mail header in front of the PDF moves its first byte away from the start of the file.
    junk.insert(junk.begin(), mail.begin(), mail.end());
    write_pdf(dir.file("junk.pdf"), junk);

    // can_sign is what VelinDllCanDoSign returns. The two save columns are the expected results of
    // an incremental save and of a full save, each made on a freshly opened document.
    struct Case {
        const char *file;
        int can_sign;
        int incremental; // VelinDllSave
        int full;        // VelinDllSaveX with 0, on the document as opened
    } cases[] = {
        {"plain.pdf", 1, 0, 0},
        {"stream.pdf", 0, 0, 0},
        // A repaired file is written anew, never incrementally.
        {"repaired.pdf", 0, -1, 0},
        {"junk.pdf", 0, -1, 0},
        {"one.ofd", 1, 0, 0},
        {"other.svg", 0, -2, -2},
    };
    for (const Case &c : cases) {
        // The document is reopened before each save so that neither save sees what the other one
        // did.
        VelinDllClose(session);
        open(dir.file(c.file));
        EXPECT_EQ(VelinDllCanDoSign(session), c.can_sign) << c.file;
        EXPECT_EQ(VelinDllSave(session, dir.file(std::string("incremental-") + c.file).c_str()), c.incremental)
            << c.file;
        VelinDllClose(session);
        open(dir.file(c.file));
        EXPECT_EQ(VelinDllSaveX(session, dir.file(std::string("saved-") + c.file).c_str(), 0), c.full) << c.file;
    }
    VelinDllClose(session);
    open(dir.file("saved-junk.pdf"));
    // The full save of junk.pdf dropped the leading header, so the copy written from its first
    // byte can be signed.
    EXPECT_EQ(VelinDllCanDoSign(session), 1) << "written anew from its first byte";
    VelinDllClose(session);
    // With the document closed, CanDoSign gives 0 and a save gives -1, just as with a null
    // session.
    EXPECT_EQ(VelinDllCanDoSign(session), 0);
    EXPECT_EQ(VelinDllSave(session, dir.file("none.pdf").c_str()), -1);
    EXPECT_EQ(VelinDllCanDoSign(nullptr), 0);
    EXPECT_EQ(VelinDllSaveX(nullptr, "x.pdf", 1), -1);
}

} // namespace
} // namespace qel::test
