/*
 * Tests ReadWholeFile and FileSize against files the fixture writes into a temporary folder. A
 * regular file, even one with a zero byte inside it, is read in full and followed by a zero byte.
 * Missing files, folders, FIFOs, devices, empty files and files over WHOLE_FILE_MAX_SIZE give
 * nullptr with length set to 0. A file of exactly the cap is still read.
 */
#include "seal/der/WholeFile.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using qel::seal::FileSize;
using qel::seal::ReadWholeFile;
using qel::seal::WHOLE_FILE_MAX_SIZE;

class WholeFileTest : public ::testing::Test {
protected:
    std::string Make(const std::string &name, const std::string &content)
    {
        const std::string path = dir_.file(name);
        qel::test::write_file(path, content);
        return path;
    }
    std::string Sized(const std::string &name, uintmax_t size)
    {
        // Starts from an empty file and lets resize_file extend it with zero bytes, so files at or
        // past WHOLE_FILE_MAX_SIZE need no content held in memory.
        const std::string path = Make(name, "");
        fs::resize_file(path, size);
        return path;
    }

    qel::test::TempDir dir_;
};

TEST_F(WholeFileTest, ReadsARegularFileWithATerminator)
{
    // The length argument keeps the embedded NUL; from the literal alone the string would stop
    // after two characters, and the test checks that reading does not stop at a zero byte.
    const std::string content("ab\0c", 4);
    const std::string path = Make("cert.cer", content);
    EXPECT_EQ(FileSize(path.c_str()), 4);
    size_t length = 0;
    const auto data = ReadWholeFile(path.c_str(), length);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(data.get()), length), content);
    // One byte past the reported length is readable and zero, so the buffer also works as
    // terminated text.
    EXPECT_EQ(data[4], 0);
}

TEST_F(WholeFileTest, RefusesWhatIsNotASmallRegularFile)
{
    const std::string fifo = dir_.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string subdir = dir_.file("sub");
    fs::create_directory(subdir);

    const struct {
        const char *name;
        std::string path;
        long long size;
    } cases[] = {
        {"missing", dir_.file("none"), -1},
        {"directory", subdir, -1},
        {"fifo", fifo, -1},
        {"device", "/dev/null", -1},
        {"empty", Make("empty", ""), 0},
        {"over the cap", Sized("big", WHOLE_FILE_MAX_SIZE + 1), static_cast<long long>(WHOLE_FILE_MAX_SIZE) + 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileSize(c.path.c_str()), c.size);
        // Starts at 99 so the check below shows that each refusal writes zero to length rather
        // than leaving it untouched.
        size_t length = 99;
        EXPECT_EQ(ReadWholeFile(c.path.c_str(), length), nullptr);
        EXPECT_EQ(length, 0u);
    }
    size_t length = 99;
    EXPECT_EQ(ReadWholeFile(nullptr, length), nullptr);
    EXPECT_EQ(FileSize(nullptr), -1);
}

TEST_F(WholeFileTest, ReadsAFileOfExactlyTheCap)
{
    const std::string path = Sized("cap", WHOLE_FILE_MAX_SIZE);
    size_t length = 0;
    const auto data = ReadWholeFile(path.c_str(), length);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(length, WHOLE_FILE_MAX_SIZE);
    EXPECT_EQ(data[WHOLE_FILE_MAX_SIZE], 0);
}

} // namespace
