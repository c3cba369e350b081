// Saves of a sealed PDF and OFD with a second seal waiting, through the
// core's own entry set, under each file call failing in turn and under a
// file another program changed meanwhile. A save that says it saved left
// every seal in the file, each verifying as the file reads back; one that
// failed names its cause, leaves the target as it was and nothing beside it,
// and the next save signs.
#include "core/include/qel_core.h"
#include "tests/support/fake_signer.h"
#include "tests/support/file_faults.h"
#include "tests/support/ofd_fixture.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace qel::test {
namespace {

namespace fs = std::filesystem;

constexpr const char *kMethod = "SM2SM3-QEL";
constexpr velinm_rect kRect{20, 20, 60, 60};
// Large enough that a save reads and writes it in many calls.
constexpr size_t kPayload = 300 << 10;

std::string FailureText(core_session *session)
{
    char text[512] = "?";
    qelCoreFailure(session, text, sizeof text);
    return text;
}

size_t EntriesIn(const TempDir &dir)
{
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()));
}

// A document kind under test: its file with a first seal made and saved.
class Kind {
public:
    explicit Kind(std::string extension) : extension_(std::move(extension)) {}

    const std::string &extension() const { return extension_; }

    // The bytes of a document of this kind sealed once.
    const std::string &SealedOnce()
    {
        if (sealed_.empty()) {
            TempDir dir;
            const std::string path = dir.file("first" + extension_), seal = dir.file("seal.png");
            write_png(seal, 20, 20, {200, 0, 0});
            WriteBlank(path);
            core_session *session = dllVelinMInit();
            qelCoreOpen(session, path.c_str());
            signer_params params = signer_.params();
            EXPECT_EQ(dllVelinMSignDo(session, kMethod, &params, nullptr, 1, kRect, "First", seal.c_str()), 0);
            EXPECT_EQ(qelCoreSave(session, path.c_str(), QEL_SAVE_INCREMENTAL), QEL_SAVED);
            dllVelinMClose(session);
            dllVelinMExit(&session);
            sealed_ = read_file(path);
        }
        return sealed_;
    }

    // Another document of this kind, as another program would write it.
    std::string Other() const
    {
        TempDir dir;
        const std::string path = dir.file("other" + extension_);
        if (extension_ == ".pdf") {
            const Bytes pdf = make_pdf(3);
            write_file(path, std::string(pdf.begin(), pdf.end()));
        } else {
            OfdFixture::a4(3).write(path);
        }
        return read_file(path);
    }

    FakeSigner &signer() { return signer_; }

private:
    // One page with a payload of noise.
    void WriteBlank(const std::string &path) const
    {
        if (extension_ == ".pdf") {
            write_large_pdf(path, kPayload);
            return;
        }
        std::string noise(kPayload, 0);
        for (size_t i = 0; i < noise.size(); ++i)
            noise[i] = static_cast<char>((i * 2654435761u) >> 13);
        OfdFixture::a4(1).set("Doc_0/Res/noise.bin", noise).write(path);
    }

    std::string extension_;
    std::string sealed_;
    FakeSigner signer_;
};

Kind &KindOf(const std::string &extension)
{
    static std::map<std::string, Kind> kinds;
    return kinds.try_emplace(extension, extension).first->second;
}

// The sealed document opened from its file, with a second seal waiting.
class Scene {
public:
    explicit Scene(Kind &kind) : kind_(kind), path_(dir_.file("contract" + kind.extension()))
    {
        write_file(path_, kind.SealedOnce());
        write_png(seal_, 20, 20, {0, 0, 200});
        session_ = dllVelinMInit();
        EXPECT_EQ(qelCoreOpen(session_, path_.c_str()), 1);
        EXPECT_EQ(dllVelinMSignDo(session_, kMethod, &params_, nullptr, 1, {80, 20, 120, 60}, "Second", seal_.c_str()),
                  0);
        before_ = read_file(path_);
        entries_ = EntriesIn(dir_);
    }
    ~Scene()
    {
        dllVelinMClose(session_);
        dllVelinMExit(&session_);
    }

    int Save(int flags = QEL_SAVE_INCREMENTAL | QEL_SAVE_IN_PLACE)
    {
        return qelCoreSave(session_, path_.c_str(), flags);
    }
    core_session *session() const { return session_; }
    const std::string &path() const { return path_; }
    bool Unchanged() const { return read_file(path_) == before_ && EntriesIn(dir_) == entries_; }

    // Both seals in the file as it reads back, each verifying, the pages as
    // they were.
    void ExpectBothSeals() const
    {
        core_session *check = dllVelinMInit();
        qelCoreOpen(check, path_.c_str());
        EXPECT_EQ(dllVelinMPageCount(check), 1);
        const int count = dllVelinMSignList(check, nullptr);
        EXPECT_EQ(count, 2);
        std::vector<sign_info> records(static_cast<size_t>(count > 0 ? count : 0));
        dllVelinMSignList(check, records.data());
        signer_params params = kind_.signer().params();
        for (const sign_info &record : records) {
            verify_result result{};
            EXPECT_EQ(dllVelinMSignVerify(check, kMethod, &params, record.name, &result), 0) << record.name;
            EXPECT_EQ(result.digest_result, 0) << record.name;
            EXPECT_EQ(result.changed, 0) << record.name;
        }
        dllVelinMClose(check);
        dllVelinMExit(&check);
    }

    TempDir &dir() { return dir_; }

private:
    Kind &kind_;
    TempDir dir_;
    std::string path_;
    std::string seal_ = dir_.file("seal.png");
    signer_params params_ = kind_.signer().params();
    core_session *session_ = nullptr;
    std::string before_;
    size_t entries_ = 0;
};

struct Fault {
    FileCall call;
    int error;
    int cause; // the cause told; 0: any but the general one
};

class SaveFaults : public ::testing::TestWithParam<const char *> {};

// Every call of each kind fails in turn, until none of that kind is left (an
// OFD save reads nothing back before the file is whole, so it makes no
// fdatasync).
TEST_P(SaveFaults, EachFailingCallIsToldAndTheNextSaveSigns)
{
    const Fault faults[] = {
        {FileCall::read, EIO, QEL_SAVE_READ_ERROR},
        {FileCall::write, EIO, QEL_SAVE_WRITE_ERROR},
        {FileCall::write, ENOSPC, QEL_SAVE_DISK_FULL},
        {FileCall::write, EFBIG, QEL_SAVE_TOO_LARGE},
        {FileCall::fsync, EIO, QEL_SAVE_SYNC_ERROR},
        {FileCall::fdatasync, EIO, QEL_SAVE_SYNC_ERROR},
        {FileCall::rename, EIO, QEL_SAVE_WRITE_ERROR},
        {FileCall::rename, EBUSY, QEL_SAVE_MOUNTED},
        {FileCall::rename, EROFS, QEL_SAVE_READ_ONLY_FOLDER},
        {FileCall::link, ENOSPC, QEL_SAVE_DISK_FULL},
        {FileCall::open, EACCES, 0},
        {FileCall::close, EIO, 0},
    };
    Kind &kind = KindOf(GetParam());
    for (const Fault &fault : faults) {
        bool fired = true;
        int nth = 1;
        for (; fired && nth < 400; ++nth) {
            SCOPED_TRACE(testing::Message() << NameOf(fault.call) << " " << nth << " fails with " << fault.error);
            Scene scene(kind);
            int saved;
            {
                const FileFault armed(fault.call, nth, fault.error);
                saved = scene.Save();
                fired = armed.Fired();
            }

            if (saved == QEL_SAVED) {
                scene.ExpectBothSeals();
            } else {
                EXPECT_TRUE(fired) << "failed without a fault: " << FailureText(scene.session());
                if (fault.cause) {
                    EXPECT_EQ(saved, fault.cause) << FailureText(scene.session());
                } else {
                    EXPECT_NE(saved, QEL_SAVE_FAILED) << FailureText(scene.session());
                }
                EXPECT_EQ(qelCoreFailure(scene.session(), nullptr, 0), saved);
                EXPECT_FALSE(FailureText(scene.session()).empty());
                if (saved == QEL_SAVE_SYNC_ERROR && !scene.Unchanged()) {
                    scene.ExpectBothSeals(); // the folder did not sync after the rename
                } else {
                    EXPECT_TRUE(scene.Unchanged());
                }
                EXPECT_EQ(scene.Save(), QEL_SAVED) << FailureText(scene.session());
                EXPECT_EQ(scene.Save(), QEL_SAVED) << "and again: " << FailureText(scene.session());
                scene.ExpectBothSeals();
            }
            if (HasFailure())
                return;
        }
        EXPECT_FALSE(fired) << NameOf(fault.call) << ": more calls than the table walks";
        if (fault.call != FileCall::fdatasync || kind.extension() == ".pdf") {
            EXPECT_GT(nth, 2) << NameOf(fault.call) << ": no call failed, so none was tried";
        }
    }
}

// Another program rewrote, replaced or appended to the file after it was
// opened: the save is refused (also through the fixed exports, which do not
// say in place), the other program's file stays, and the document can be
// opened again and saved.
TEST_P(SaveFaults, AFileChangedSinceItWasOpenedIsNotSavedFrom)
{
    Kind &kind = KindOf(GetParam());
    const std::string other = kind.Other();
    const struct {
        const char *name;
        std::function<void(const std::string &path)> change;
    } changes[] = {
        {"rewritten in place", [&](const std::string &path) { write_file(path, other); }},
        {"rewritten in place, same size and times",
         [&](const std::string &path) {
             struct stat st {};
             ASSERT_EQ(stat(path.c_str(), &st), 0);
             std::string bytes = read_file(path);
             bytes[bytes.size() / 2] ^= 0x20;
             const int fd = open(path.c_str(), O_WRONLY);
             ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
             const timespec times[2] = {st.st_atim, st.st_mtim};
             futimens(fd, times);
             close(fd);
         }},
        {"replaced",
         [&](const std::string &path) {
             write_file(path + ".new", other);
             fs::rename(path + ".new", path);
         }},
        {"appended to",
         [&](const std::string &path) {
             const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
             ASSERT_EQ(write(fd, "\n%another tool's update\n", 24), 24);
             close(fd);
         }},
    };
    for (const auto &change : changes) {
        for (const bool in_place : {true, false}) {
            SCOPED_TRACE(testing::Message() << change.name << (in_place ? ", in place" : ", fixed export"));
            Scene scene(kind);
            change.change(scene.path());
            const std::string changed = read_file(scene.path());
            const int saved = in_place ? scene.Save() : dllVelinMSaveX(scene.session(), scene.path().c_str(), 1);
            EXPECT_EQ(qelCoreFailure(scene.session(), nullptr, 0), QEL_SAVE_SOURCE_CHANGED);
            EXPECT_EQ(FailureText(scene.session()),
                      "the file was changed by another program since it was opened: open it again");
            if (in_place) {
                EXPECT_EQ(saved, QEL_SAVE_SOURCE_CHANGED);
            }
            EXPECT_EQ(read_file(scene.path()), changed);
            EXPECT_EQ(EntriesIn(scene.dir()), 2u) << "the file and its seal picture";
        }
    }
}

// Two handles on one file, each with a seal: the first save wins, the
// second is refused instead of dropping the first one's seal.
TEST_P(SaveFaults, TheSecondOfTwoSavesOfOneFileIsRefused)
{
    Kind &kind = KindOf(GetParam());
    Scene first(kind);
    const std::string path = first.path();
    core_session *second = dllVelinMInit();
    ASSERT_EQ(qelCoreOpen(second, path.c_str()), 1);
    signer_params params = kind.signer().params();
    const std::string seal = first.dir().file("seal.png");
    ASSERT_EQ(dllVelinMSignDo(second, kMethod, &params, nullptr, 1, {140, 20, 180, 60}, "Third", seal.c_str()), 0);

    EXPECT_EQ(first.Save(), QEL_SAVED);
    EXPECT_EQ(qelCoreSave(second, path.c_str(), QEL_SAVE_INCREMENTAL | QEL_SAVE_IN_PLACE), QEL_SAVE_SOURCE_CHANGED);
    first.ExpectBothSeals();
    dllVelinMClose(second);
    dllVelinMExit(&second);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SaveFaults, ::testing::Values(".pdf", ".ofd"),
                         [](const auto &info) { return std::string(info.param + 1); });

} // namespace
} // namespace qel::test
