/*
 * Tests drive the core's C session API against files written into a temporary folder. Each test
 * gets its handle from new_session, and SessionCloser closes and exits it at scope end. Open
 * answers 0 whether or not the file opened, so success or failure is mostly read back through page
 * count, which answers -1 when nothing is open. Save, SaveX and ReadAll are checked for their
 * answers and for what they leave on disk. The last test points the process's stdout and stderr
 * descriptors at a file while failing calls run, and expects the file to stay empty.
 */
#include "core/include/dllVelinM.h"
#include "tests/support/ofd_fixture.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <thread>
#include <unistd.h>

using namespace qel::test;

namespace {

// Close runs before Exit, and Exit gets the address of the local copy of the pointer. Exit clears
// only that copy, which the unique_ptr drops anyway.
struct SessionCloser {
    void operator()(core_session *session) const
    {
        dllVelinMClose(session);
        dllVelinMExit(&session);
    }
};
using Session = std::unique_ptr<core_session, SessionCloser>;

// EXPECT rather than ASSERT is used here, because gtest's ASSERT macros only work in functions
// returning void. A null session is reported but still returned, so later calls on it go through
// the null-handle paths.
Session new_session()
{
    Session session(dllVelinMInit());
    EXPECT_NE(session, nullptr);
    return session;
}

// The path is dir's file of that name, holding make_pdf's bytes for the given page count. The
// bytes are turned into a std::string for write_file.
std::string write_pdf(const TempDir &dir, const std::string &name, int pages)
{
    std::string path = dir.file(name);
    Bytes bytes = make_pdf(pages);
    write_file(path, std::string(bytes.begin(), bytes.end()));
    return path;
}

// A one-page non-PDF document. It opens by path, but the tests below expect it to be refused from
// memory, not to save and to report no bytes.
const char kSvg[] = "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='50'>"
                    "<rect width='100' height='50' fill='red'/></svg>";

} // namespace

// After Exit the handle is null, so a second Exit sees null and answers -1, as does a null pointer
// to a handle.
TEST(SessionLifeCycle, ExitClearsTheCallersHandle)
{
    core_session *session = dllVelinMInit();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(dllVelinMExit(&session), 0);
    EXPECT_EQ(session, nullptr);
    EXPECT_EQ(dllVelinMExit(&session), -1);
    EXPECT_EQ(dllVelinMExit(nullptr), -1);
}

TEST(SessionLifeCycle, ExitWithADocumentStillOpenReleasesIt)
{
    TempDir dir;
    core_session *session = dllVelinMInit();
    dllVelinMOpen(session, write_pdf(dir, "a.pdf", 1).c_str());
    EXPECT_EQ(dllVelinMExit(&session), 0); // LeakSanitizer checks the rest
}

// Open and Close answer 0 even without a session, while page count, save and read answer -1. On a
// live session with nothing open, Close still answers 0 and the rest answer -1.
TEST(SessionLifeCycle, NullHandleAndEmptyHandleResults)
{
    int length = 0;
    EXPECT_EQ(dllVelinMOpen(nullptr, "x.pdf"), 0);
    EXPECT_EQ(dllVelinMOpenOn(nullptr, nullptr, 0), -1);
    EXPECT_EQ(dllVelinMClose(nullptr), 0);
    EXPECT_EQ(dllVelinMPageCount(nullptr), -1);
    EXPECT_EQ(dllVelinMSaveX(nullptr, "x.pdf", 1), -1);
    EXPECT_EQ(dllVelinMReadAll(nullptr, nullptr, &length), -1);

    Session session = new_session();
    EXPECT_EQ(dllVelinMClose(session.get()), 0);
    EXPECT_EQ(dllVelinMPageCount(session.get()), -1);
    EXPECT_EQ(dllVelinMSave(session.get(), "x.pdf"), -1);
    EXPECT_EQ(dllVelinMReadAll(session.get(), nullptr, &length), -1);
}

TEST(SessionOpen, OpensByPathAndReportsFailureThroughPageCount)
{
    TempDir dir;
    Session session = new_session();

    EXPECT_EQ(dllVelinMOpen(session.get(), dir.file("missing.pdf").c_str()), 0);
    EXPECT_EQ(dllVelinMPageCount(session.get()), -1);
    EXPECT_EQ(dllVelinMClose(session.get()), 0);

    write_file(dir.file("garbage.pdf"), "this is not a document");
    EXPECT_EQ(dllVelinMOpen(session.get(), dir.file("garbage.pdf").c_str()), 0);
    EXPECT_EQ(dllVelinMPageCount(session.get()), -1);

    EXPECT_EQ(dllVelinMOpen(session.get(), write_pdf(dir, "three.pdf", 3).c_str()), 0);
    EXPECT_EQ(dllVelinMPageCount(session.get()), 3);
    EXPECT_EQ(dllVelinMOpen(session.get(), write_pdf(dir, "five.pdf", 5).c_str()), 0);
    EXPECT_EQ(dllVelinMPageCount(session.get()), 5);
    EXPECT_EQ(dllVelinMClose(session.get()), 1);
    EXPECT_EQ(dllVelinMPageCount(session.get()), -1);
}

TEST(SessionOpen, OpensOtherKindsThroughTheirHandlers)
{
    TempDir dir;
    Session session = new_session();
    write_file(dir.file("picture.svg"), kSvg);
    dllVelinMOpen(session.get(), dir.file("picture.svg").c_str());
    EXPECT_EQ(dllVelinMPageCount(session.get()), 1);
}

// The path's bytes are read in the charset named by QEL_ANSI_CHARSET, and the variable is changed
// between opens of one session. With GB18030 set, the 4 GB18030 bytes of the name reach the UTF-8
// file on disk, while the 6 UTF-8 bytes no longer name it. Both counts are taken before the
// variable is cleared and checked afterwards, so the setting is gone before any check runs.
TEST(SessionOpen, PathsArriveInTheAnsiCharset)
{
    TempDir dir;
    std::string utf8_name = "\xe5\x90\x88\xe5\x90\x8c.pdf"; // 合同.pdf
    std::string gb18030_name = "\xba\xcf\xcd\xac.pdf";      // the same in GB18030
    std::string directory = dir.path().string() + "/";
    write_pdf(dir, utf8_name, 2);
    Session session = new_session();

    dllVelinMOpen(session.get(), (directory + utf8_name).c_str());
    EXPECT_EQ(dllVelinMPageCount(session.get()), 2);

    setenv("QEL_ANSI_CHARSET", "GB18030", 1);
    dllVelinMOpen(session.get(), (directory + gb18030_name).c_str());
    int gb18030_pages = dllVelinMPageCount(session.get());
    dllVelinMOpen(session.get(), (directory + utf8_name).c_str());
    int utf8_as_gb18030_pages = dllVelinMPageCount(session.get());
    unsetenv("QEL_ANSI_CHARSET");

    EXPECT_EQ(gb18030_pages, 2);
    EXPECT_EQ(utf8_as_gb18030_pages, -1);
}

// One component of 4200 characters is longer than Linux's 4096-byte PATH_MAX, and the open must
// leave nothing open.
TEST(SessionOpen, OverlongPathIsNotOpened)
{
    Session session = new_session();
    std::string path = "/" + std::string(4200, 'a') + ".pdf";
    dllVelinMOpen(session.get(), path.c_str());
    EXPECT_EQ(dllVelinMPageCount(session.get()), -1);
}

// Only PDF bytes open from memory. SVG bytes, and a valid pointer given with a length of 0, both
// answer 0 yet leave page count at -1.
TEST(SessionOpenOn, OpensPdfBytes)
{
    Session session = new_session();
    Bytes pdf = make_pdf(4);
    EXPECT_EQ(dllVelinMOpenOn(session.get(), pdf.data(), static_cast<int>(pdf.size())), 0);
    EXPECT_EQ(dllVelinMPageCount(session.get()), 4);

    std::string svg = kSvg; // only PDF is read from memory
    EXPECT_EQ(dllVelinMOpenOn(session.get(), reinterpret_cast<const unsigned char *>(svg.data()),
                              static_cast<int>(svg.size())),
              0);
    EXPECT_EQ(dllVelinMPageCount(session.get()), -1);
    EXPECT_EQ(dllVelinMOpenOn(session.get(), pdf.data(), 0), 0);
    EXPECT_EQ(dllVelinMPageCount(session.get()), -1);
}

// SaveX answers 1 for an incremental save and for a whole one. The source stays open at 2 pages,
// and each target reopens with 2 pages.
TEST(SessionSave, PdfSavesToANewFileAndReopensIt)
{
    TempDir dir;
    Session session = new_session();
    Bytes pdf = make_pdf(2);
    dllVelinMOpenOn(session.get(), pdf.data(), static_cast<int>(pdf.size()));

    for (int incremental : {1, 0}) {
        std::string target = dir.file("saved" + std::to_string(incremental) + ".pdf");
        EXPECT_EQ(dllVelinMSaveX(session.get(), target.c_str(), incremental), 1);
        EXPECT_EQ(dllVelinMPageCount(session.get()), 2);

        Session reopened = new_session();
        dllVelinMOpen(reopened.get(), target.c_str());
        EXPECT_EQ(dllVelinMPageCount(reopened.get()), 2) << "incremental " << incremental;
    }
    // Only the targets are left: no temporary file beside them.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

// Saving over the file the document was read from, incrementally and then whole, answers 1 and
// keeps all 3 pages open in the session.
TEST(SessionSave, SaveInPlaceKeepsTheDocumentOpen)
{
    TempDir dir;
    std::string path = write_pdf(dir, "doc.pdf", 3);
    Session session = new_session();
    dllVelinMOpen(session.get(), path.c_str());
    EXPECT_EQ(dllVelinMSave(session.get(), path.c_str()), 1);
    EXPECT_EQ(dllVelinMPageCount(session.get()), 3);
    EXPECT_EQ(dllVelinMSaveX(session.get(), path.c_str(), 0), 1);
    EXPECT_EQ(dllVelinMPageCount(session.get()), 3);
}

// A missing folder, a directory and a symlink as target each answer 0. The symlink is not
// followed, so its target never appears. An SVG session saves nothing either. The final 3 entries
// are a-folder, link.pdf and picture.svg.
TEST(SessionSave, FailuresWriteNothing)
{
    TempDir dir;
    Session session = new_session();
    Bytes pdf = make_pdf(1);
    dllVelinMOpenOn(session.get(), pdf.data(), static_cast<int>(pdf.size()));
    EXPECT_EQ(dllVelinMSaveX(session.get(), dir.file("no/such/folder/out.pdf").c_str(), 1), 0);
    std::filesystem::create_directory(dir.file("a-folder"));
    EXPECT_EQ(dllVelinMSaveX(session.get(), dir.file("a-folder").c_str(), 1), 0);
    std::filesystem::create_symlink(dir.file("elsewhere.pdf"), dir.file("link.pdf"));
    EXPECT_EQ(dllVelinMSaveX(session.get(), dir.file("link.pdf").c_str(), 1), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("elsewhere.pdf")));

    write_file(dir.file("picture.svg"), kSvg);
    dllVelinMOpen(session.get(), dir.file("picture.svg").c_str());
    EXPECT_EQ(dllVelinMSaveX(session.get(), dir.file("picture-copy.svg").c_str(), 1), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("picture-copy.svg")));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);
}

// A null buffer asks only for the length. A buffer of that length then receives exactly the bytes
// on disk.
TEST(SessionReadAll, TwoCallsReturnTheFileBytes)
{
    TempDir dir;
    std::string path = write_pdf(dir, "doc.pdf", 2);
    std::string on_disk = read_file(path);
    Session session = new_session();
    dllVelinMOpen(session.get(), path.c_str());

    int length = 0;
    ASSERT_EQ(dllVelinMReadAll(session.get(), nullptr, &length), 0);
    ASSERT_EQ(length, static_cast<int>(on_disk.size()));
    std::string buffer(length, '\0');
    EXPECT_EQ(dllVelinMReadAll(session.get(), reinterpret_cast<unsigned char *>(buffer.data()), &length), 0);
    EXPECT_EQ(buffer, on_disk);
}

// The length argument carries the buffer's capacity in and the needed size out. For a document of
// N bytes and a capacity of N-1, the call answers -2, sets the length to N and leaves every 0xAB
// byte in place.
TEST(SessionReadAll, ShortBufferIsRefusedAndLeftUntouched)
{
    Session session = new_session();
    Bytes pdf = make_pdf(1);
    dllVelinMOpenOn(session.get(), pdf.data(), static_cast<int>(pdf.size()));

    Bytes buffer(pdf.size(), 0xAB);
    int capacity = static_cast<int>(pdf.size()) - 1;
    EXPECT_EQ(dllVelinMReadAll(session.get(), buffer.data(), &capacity), -2);
    EXPECT_EQ(capacity, static_cast<int>(pdf.size()));
    EXPECT_EQ(buffer, Bytes(pdf.size(), 0xAB));
}

// For a non-PDF document the call answers 0 but leaves the length at its sentinel 12345 rather
// than setting it.
TEST(SessionReadAll, OtherKindsReportNothing)
{
    TempDir dir;
    write_file(dir.file("picture.svg"), kSvg);
    Session session = new_session();
    dllVelinMOpen(session.get(), dir.file("picture.svg").c_str());
    int length = 12345;
    EXPECT_EQ(dllVelinMReadAll(session.get(), nullptr, &length), 0);
    EXPECT_EQ(length, 12345);
}

namespace {

// What the calls write to stdout and stderr while f runs.
template <typename F>
std::string printed_by(F f)
{
    TempDir dir;
    std::string path = dir.file("printed");
    // Both C streams are flushed before the descriptors are swapped, so output buffered earlier
    // does not land in the file.
    std::fflush(stdout);
    std::fflush(stderr);
    int saved_out = dup(1), saved_err = dup(2);
    // The file is created or truncated, with owner-only permissions.
    int sink = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(sink, 1);
    dup2(sink, 2);
    // Descriptors 1 and 2 now refer to the file, so the extra descriptor can go.
    close(sink);
    f();
    // Flushing again before restoring sends whatever f buffered into the file rather than to the
    // real terminal.
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    close(saved_out);
    close(saved_err);
    return read_file(path);
}

} // namespace

// MuPDF's own messages of failing calls (cannot open, repairing, no such
// page, unknown image format, signer failures) and the XML reader's
// complaints about a broken part stay inside the library.
TEST(SessionOutput, FailingCallsPrintNothing)
{
    TempDir dir;
    std::string path = write_pdf(dir, "doc.pdf", 1);
    // OFD.xml is replaced by markup cut off before its closing tags, so the OFD's XML cannot be
    // parsed.
    OfdFixture::a4(1).set("OFD.xml", "<ofd:OFD xmlns:ofd=\"x\"><ofd:DocBody>").write(dir.file("broken.ofd"));
    std::string printed = printed_by([&] {
        Session session = new_session();
        dllVelinMOpen(session.get(), dir.file("missing.pdf").c_str());
        // sizeof counts the trailing NUL, so the garbage carries one extra byte.
        const unsigned char garbage[] = "%PDF-1.7 not really";
        dllVelinMOpenOn(session.get(), garbage, sizeof garbage);
        dllVelinMOpen(session.get(), path.c_str());
        unsigned char *image = nullptr;
        int length = 0;
        // Page 9 of a one-page document.
        dllVelinMSavePageAs(session.get(), 9, dir.file("page.png").c_str(), 72, 0, &image, &length);
        dllVelinMSignDo(session.get(), "SM2SM3-QEL", nullptr, nullptr, 1, {10, 10, 50, 50}, "f", "missing.png");
        dllVelinMSignDo(session.get(), "SHA1", dir.file("missing.pfx").c_str(), "", 1, {10, 10, 50, 50}, "f", "");
        dllVelinMGenAlphaPNG(garbage, sizeof garbage, 0xFFFFFF, dir.file("out.png").c_str());
        // The image file given is a PDF, not a picture.
        dllVelinMImageAdd(session.get(), 1, 100, 100, "stamp", path.c_str());
        // The image pointer starts as null, and std::free of null does nothing, so this is sound
        // whatever SavePageAs did.
        std::free(image);
        // The XML reader's silence is set per thread: read on a fresh one.
        std::thread([&] { dllVelinMOpen(new_session().get(), dir.file("broken.ofd").c_str()); }).join();
    });
    EXPECT_EQ(printed, "");
}
