/*
 * Tests for the desktop program's per-user folders and for its single-instance handover. The
 * fixture makes a fresh temporary directory. Inside it, it makes an owner-only runtime folder and
 * a shared folder, and it points QEL_RUNTIME_DIR and TMPDIR at them. TempFolder::ForProgram is
 * then checked to resolve inside the runtime folder. The leftover test pins down which files
 * RemoveLeftovers deletes and which it keeps. The seal test checks that any serial maps to one
 * file directly inside the seals folder. The two SingleInstance tests pass text from a later start
 * to the first one, through the first one's listening descriptor.
 */
#include "desktop/logic/app/SingleInstance.h"
#include "desktop/logic/app/TempFolder.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <cstdlib>
#include <filesystem>
#include <future>

using namespace qel::desktop;
using namespace qel::test;
namespace fs = std::filesystem;

namespace {

// The runtime folder of these tests, and a folder that stands for the
// temporary folder every user shares.
class UserFolders : public ::testing::Test {
protected:
    // The runtime folder is made owner-only before any program folder is created in it. The final
    // 1 given to setenv overwrites any value the test process inherited.
    void SetUp() override
    {
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        fs::create_directories(shared);
        setenv("QEL_RUNTIME_DIR", runtime.c_str(), 1);
        setenv("TMPDIR", shared.c_str(), 1);
    }
    void TearDown() override
    {
        // Both variables are removed so that later tests in the same process do not resolve into
        // this test's folders.
        unsetenv("QEL_RUNTIME_DIR");
        unsetenv("TMPDIR");
    }

    // Members are initialised in declaration order, so dir already exists when runtime and shared
    // are built from its path. Moving dir below them would read an unconstructed TempDir.
    TempDir dir;
    fs::path runtime = dir.path() / "runtime";
    fs::path shared = dir.path() / "shared";
};

} // namespace

// Only leftovers in the program's own folder go: a top-level $tmp_ PDF, any picture under seals,
// and a $tmp_ symlink. Same-named files in the shared folder stay, as do a $tmp_ JSON and a
// timestamp-named PNG.
TEST_F(UserFolders, LeftoversGoOnlyFromTheProgramsPrivateFolder)
{
    const auto temp = TempFolder::ForProgram("VelinMSignTool");
    ASSERT_TRUE(temp);
    EXPECT_EQ(temp->Path(), runtime / "VelinMSignTool");
    // Masking with perms::all drops the set-uid, set-gid and sticky bits, so only the nine rwx
    // bits are compared.
    EXPECT_EQ(fs::status(temp->Path()).permissions() & fs::perms::all, fs::perms::owner_all);

    fs::create_directories(temp->Path() / "seals");
    const fs::path outside = dir.path() / "precious.pdf";
    for (const fs::path &file : {temp->Path() / "$tmp_1a2b3c4d.pdf", temp->Path() / "seals" / "SN0001.png",
                                 temp->Path() / "$tmp_1a2b3c4d.json", temp->Path() / "20240102030405123.png",
                                 shared / "$tmp_other_user.pdf", shared / "SN0001.png", outside})
        write_file(file, "x");
    // The link points outside the program's folder. The checks below expect the link itself to be
    // removed and its target to be kept.
    fs::create_symlink(outside, temp->Path() / "$tmp_link.pdf");

    temp->RemoveLeftovers();
    EXPECT_FALSE(fs::exists(temp->Path() / "$tmp_1a2b3c4d.pdf"));
    EXPECT_FALSE(fs::exists(temp->Path() / "seals" / "SN0001.png"));
    EXPECT_FALSE(fs::is_symlink(temp->Path() / "$tmp_link.pdf"));
    EXPECT_TRUE(fs::exists(outside));                                // what the link pointed to stays
    EXPECT_TRUE(fs::exists(temp->Path() / "$tmp_1a2b3c4d.json"));    // jobs clean their own files
    EXPECT_TRUE(fs::exists(temp->Path() / "20240102030405123.png")); // annotation pictures stay
    EXPECT_TRUE(fs::exists(shared / "$tmp_other_user.pdf"));
    EXPECT_TRUE(fs::exists(shared / "SN0001.png"));
}

TEST_F(UserFolders, SealPicturesStayInsideWhateverTheSerial)
{
    TempFolder temp(runtime / "VelinMSignTool");
    EXPECT_EQ(temp.SealPicturePath("SN-0001_a.b"), runtime / "VelinMSignTool" / "seals" / "SN-0001_a.b.png");
    // The serials cover traversal, an absolute path, a bare "..", a leading dot, an empty string,
    // a space and non-ASCII text. Each must still name a file directly in seals, with no slash and
    // no leading dot.
    for (const char *serial : {"../../etc/passwd", "/etc/passwd", "..", ".hidden", "", "a b", "序列号"}) {
        const fs::path path = temp.SealPicturePath(serial);
        EXPECT_EQ(path.parent_path(), runtime / "VelinMSignTool" / "seals") << serial;
        EXPECT_EQ(path.filename().string().find('/'), std::string::npos) << serial;
        EXPECT_NE(path.filename().string()[0], '.') << serial;
    }
    // Making names file-safe must not merge distinct serials. "a/b" and "a_b" must get different
    // pictures.
    EXPECT_NE(temp.SealPicturePath("a/b"), temp.SealPicturePath("a_b"));
}

TEST_F(UserFolders, ASecondStartHandsItsDocumentToTheFirst)
{
    // The first instance to claim the name becomes primary and gets a listening descriptor. A
    // later one with the same name gets -1 and can only hand over.
    auto first = std::make_unique<SingleInstance>("$QEL_VELINM_SIGNTOOL_APP$");
    ASSERT_TRUE(first->IsPrimary());
    ASSERT_GE(first->ListenFd(), 0);

    SingleInstance second("$QEL_VELINM_SIGNTOOL_APP$");
    EXPECT_FALSE(second.IsPrimary());
    EXPECT_EQ(second.ListenFd(), -1);
    // HandOver runs on another thread, so the main thread can poll and Receive while the handover
    // is pending. The 5-second poll keeps the test from hanging if nothing arrives.
    auto handed = std::async(std::launch::async, [&] { return second.HandOver("/home/me/My Documents/a b.pdf"); });

    pollfd wait{first->ListenFd(), POLLIN, 0};
    ASSERT_EQ(poll(&wait, 1, 5000), 1);
    EXPECT_EQ(first->Receive(), "/home/me/My Documents/a b.pdf");
    EXPECT_TRUE(handed.get());

    // Once the first is gone, the next start runs on its own.
    first.reset();
    // Once the primary is destroyed, handing over fails, and a new instance with the same name
    // becomes primary itself.
    EXPECT_FALSE(second.HandOver("/doc.pdf"));
    SingleInstance third("$QEL_VELINM_SIGNTOOL_APP$");
    EXPECT_TRUE(third.IsPrimary());
}

TEST_F(UserFolders, TheFirstTakesNoMoreThanAPathsWorth)
{
    SingleInstance first("app");
    SingleInstance second("app");
    // kMaxText bytes is the most accepted. One byte more is refused by HandOver, and exactly
    // kMaxText arrives whole at Receive.
    EXPECT_FALSE(second.HandOver(std::string(SingleInstance::kMaxText + 1, 'a')));
    auto handed =
        std::async(std::launch::async, [&] { return second.HandOver(std::string(SingleInstance::kMaxText, 'a')); });
    pollfd wait{first.ListenFd(), POLLIN, 0};
    ASSERT_EQ(poll(&wait, 1, 5000), 1);
    EXPECT_EQ(first.Receive()->size(), SingleInstance::kMaxText);
    EXPECT_TRUE(handed.get());
}
