// The plain parts of the client's document: its signature table, the checks
// and touches of the file it saves to, and the seal drawn for a stored OFD
// signature.
#include "desktop/logic/document/DocumentFiles.h"
#include "desktop/logic/signatures/OfdSealPicture.h"
#include "desktop/logic/signatures/SignatureTable.h"
#include "wire/Utf8Text.h"
#include "tests/support/temp_dir.h"

#include "tests/seal/kit/SealKit.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

using namespace qel::desktop;
using qel::kit::Bytes;
using qel::test::TempDir;
namespace fs = std::filesystem;

// TakeListed marks the first three slots as signatures found at open, so they count toward both
// totals and are not unsaved. HasSignature also checks the address: a sign_info outside the table
// fails even with inUse set.
TEST(SignatureTable, SlotsTakenAtOpenAndSincePlaced)
{
    SignatureTable table;
    for (int k = 0; k < 3; ++k)
        qel::wire::copy_to_field(table.At(k).name, "listed" + std::to_string(k));
    table.TakeListed(3);
    EXPECT_EQ(table.SignatureCount(), 3);
    EXPECT_EQ(table.CountAtOpen(), 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(table.HasSignature(&table.At(k)));
        EXPECT_EQ(GetSlotWord(table.At(k), SlotWord::notYetSaved), 0);
    }
    EXPECT_FALSE(table.HasSignature(&table.At(3)));
    sign_info elsewhere{};
    SetSlotWord(elsewhere, SlotWord::inUse, 1);
    EXPECT_FALSE(table.HasSignature(&elsewhere));

    // A placed signature takes the next slot, unsaved and changed; a removal
    // frees its slot but never lowers the count.
    SetSlotWord(table.At(3), SlotWord::verified, 1);
    // AllocSignature resets the slot it hands out and marks it unsaved and changed, which is why
    // the verified word set just before reads 0 afterwards.
    sign_info *placed = table.AllocSignature();
    ASSERT_EQ(placed, &table.At(3));
    EXPECT_EQ(GetSlotWord(*placed, SlotWord::notYetSaved), 1);
    EXPECT_EQ(GetSlotWord(*placed, SlotWord::verified), 0);
    EXPECT_EQ(placed->verify.changed, 1);
    EXPECT_EQ(table.SignatureCount(), 4);
    EXPECT_TRUE(table.FreeSignature("listed1"));
    // The first free removed the name, so a second free finds nothing to remove.
    EXPECT_FALSE(table.FreeSignature("listed1"));
    EXPECT_EQ(table.SignatureCount(), 4);
    // The lowest free slot is handed out first, so freed slot 1 comes before slot 4.
    EXPECT_EQ(table.AllocSignature(), &table.At(1));
    EXPECT_EQ(table.SignatureCount(), 5);
    EXPECT_EQ(table.CountAtOpen(), 3);

    table.MarkSaved();
    EXPECT_EQ(GetSlotWord(*placed, SlotWord::notYetSaved), 0);

    // A full table gives no slot.
    while (table.AllocSignature()) {
    }
    // Each allocation raises the count by one until AllocSignature returns null, which gives 5
    // plus the kSlots - 4 slots that were still free.
    EXPECT_EQ(table.SignatureCount(), 5 + (SignatureTable::kSlots - 4)); // then slots 4 to 1023
    // Clear zeroes the count, frees every slot and blanks the slot names.
    table.Clear();
    EXPECT_EQ(table.SignatureCount(), 0);
    EXPECT_FALSE(table.HasSignature(&table.At(0)));
    EXPECT_EQ(table.At(0).name[0], 0);
}

// CanWriteFile accepts an empty path, an existing file and a new file in an existing folder. It
// refuses a folder and a path with a missing parent. The folder is named .pdf so that the
// extension cannot decide the answer.
TEST(DocumentFiles, WhatCanBeWrittenIsNeverCreatedByTheCheck)
{
    TempDir dir;
    const std::string existing = dir.file("a.pdf");
    std::ofstream(existing) << "%PDF";
    fs::create_directory(dir.path() / "folder.pdf");
    struct Case {
        std::string path;
        bool writable;
    } cases[] = {
        {"", true},
        {existing, true},
        {dir.file("new.pdf"), true},
        {(dir.path() / "folder.pdf").string(), false},
        {(dir.path() / "missing" / "new.pdf").string(), false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CanWriteFile(c.path), c.writable) << c.path;
    }
    EXPECT_FALSE(fs::exists(dir.file("new.pdf")));
}

TEST(DocumentFiles, TouchSetsTheTimesToNow)
{
    TempDir dir;
    const std::string path = dir.file("saved.pdf");
    std::ofstream(path) << "%PDF";
    // Both times are set to a fixed past value so that a touch shows up.
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    // This allows one second of slack, because from_time_t of st_mtime drops the sub-second part
    // and could otherwise land before a now taken mid-second.
    const auto before = std::chrono::system_clock::now() - std::chrono::seconds(1);
    ASSERT_TRUE(TouchFile(path));
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_GE(std::chrono::system_clock::from_time_t(info.st_mtime), before);
    EXPECT_GE(std::chrono::system_clock::from_time_t(info.st_atime), before);
    // A missing file is reported as a failure rather than being created.
    EXPECT_FALSE(TouchFile(dir.file("missing.pdf")));
}

// The picture type's three bytes decide isImage: png and jpg give 1, and OFD in either case gives
// 0. The picture is a copy that the caller owns and releases with std::free.
TEST(OfdSealPicture, HandsThePictureOverAndTellsAnOfdSealFromAnImage)
{
    qel::kit::SealWorld world;
    struct Case {
        const char *type;
        int isImage;
    } cases[] = {{"png", 1}, {"OFD", 0}, {"ofd", 0}, {"jpg", 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        qel::kit::SealSpec seal = world.DefaultSealSpec();
        seal.pictureType = Bytes(c.type, c.type + 3);
        seal.pictureData = Bytes{1, 2, 3, 4, 5};
        qel::kit::SignatureSpec spec = world.DefaultSignatureSpec();
        spec.seal = world.Seal(seal);
        const Bytes signature = world.Signature(spec);
        // The -1 sentinels show which outputs the call wrote.
        int isImage = -1, length = -1;
        unsigned char *picture = nullptr;
        EXPECT_EQ(OfdSealPicture(nullptr, signature.data(), static_cast<int>(signature.size()), &isImage, &picture,
                                 &length),
                  0);
        EXPECT_EQ(isImage, c.isImage);
        ASSERT_TRUE(picture);
        EXPECT_EQ(Bytes(picture, picture + length), seal.pictureData);
        std::free(picture);
    }

    // No seal, or nowhere to put it: nothing is set.
    const Bytes garbage(64, 0x30);
    int isImage = -1, length = -1;
    unsigned char *picture = nullptr;
    // A buffer of 0x30 bytes holds no signature, and a null picture pointer gives nowhere to
    // write. In both cases the call still returns 0 and leaves every output untouched.
    EXPECT_EQ(OfdSealPicture(nullptr, garbage.data(), 64, &isImage, &picture, &length), 0);
    const Bytes signature = world.Signature(world.DefaultSignatureSpec());
    EXPECT_EQ(OfdSealPicture(nullptr, signature.data(), static_cast<int>(signature.size()), &isImage, nullptr, &length),
              0);
    EXPECT_EQ(isImage, -1);
    EXPECT_EQ(length, -1);
    EXPECT_EQ(picture, nullptr);
}
