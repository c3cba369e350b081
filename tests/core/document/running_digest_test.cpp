// The digest made while a file is written equals SM3 with Z over the file's
// two ranges as they stand at the end, whatever was written again, cut or
// skipped after the bytes were hashed.
#include "core/document/core_running_digest.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

// One action replayed both on the real file and on the in-memory copy `file`; a write fills bytes
// with fill + i (wrapping at 256), so a rewrite over a hashed range changes those bytes.
struct Step {
    enum Kind { Write, Cut } kind;
    int64_t offset; // Write: where; Cut: the new length
    size_t length;  // Write: how many bytes
    unsigned char fill;
};

// first is the length of the range starting at offset 0; second and secondLength are the start and
// length of the other range, so [first, second) is left out of the digest.
struct Case {
    const char *name;
    std::vector<Step> steps;
    int64_t first, second, secondLength;
};

constexpr size_t kChunk = 1000;

// Both the running digest and Expected take this same key: a leading 0x04, then each byte i * 7
// reduced mod 256 (key[40] = 280 - 256 = 24).
std::array<unsigned char, SM2_PUBLIC_KEY_LENGTH> Key()
{
    std::array<unsigned char, SM2_PUBLIC_KEY_LENGTH> key{};
    key[0] = 0x04;
    for (size_t i = 1; i < key.size(); i++)
        key[i] = static_cast<unsigned char>(i * 7);
    return key;
}

std::array<unsigned char, 32> Expected(const std::string &file, int64_t first, int64_t second, int64_t secondLength)
{
    const auto key = Key();
    sm3_ctx sm3;
    // Z is made from the key's bytes after the leading one, split at offset 33.
    sm3_init_z(&sm3, nullptr, key.data() + 1, key.data() + 33);
    sm3_update(&sm3, reinterpret_cast<const unsigned char *>(file.data()), static_cast<size_t>(first));
    // In "written in order" the final file has 2500 bytes, so this hashes bytes 0..1200 and then
    // 1300..2500.
    sm3_update(&sm3, reinterpret_cast<const unsigned char *>(file.data()) + second, static_cast<size_t>(secondLength));
    std::array<unsigned char, 32> digest;
    sm3_final(&sm3, digest.data());
    return digest;
}

TEST(RunningDigest, EqualsTheDigestOfTheFileAsWritten)
{
    // In every case second + secondLength equals the final file length. In "cut and written
    // again", the file is cut to 1500 and 1000 bytes are written at 1500, giving 2500 = 2100 +
    // 400.
    const Case cases[] = {
        {"written in order",
         {{Step::Write, 0, kChunk, 1}, {Step::Write, 1000, kChunk, 2}, {Step::Write, 2000, 500, 3}},
         1200,
         1300,
         1200},
        {"a byte of the first chunk written again",
         {{Step::Write, 0, kChunk, 1},
          {Step::Write, 1000, kChunk, 2},
          {Step::Write, 2000, kChunk, 3},
          {Step::Write, 10, 1, 9}},
         2500,
         2600,
         400},
        {"the gap filled in the last chunk",
         {{Step::Write, 0, kChunk, 1},
          {Step::Write, 1000, kChunk, 2},
          {Step::Write, 2000, kChunk, 3},
          {Step::Write, 2100, 50, 7}},
         2100,
         2150,
         850},
        {"written after a gap",
         {{Step::Write, 0, kChunk, 1}, {Step::Write, 1500, kChunk, 2}, {Step::Write, 1000, 500, 3}},
         2000,
         2200,
         300},
        {"cut and written again",
         {{Step::Write, 0, kChunk, 1},
          {Step::Write, 1000, kChunk, 2},
          {Step::Cut, 1500, 0, 0},
          {Step::Write, 1500, kChunk, 4}},
         2000,
         2100,
         400},
        {"nothing hashed is in the first range",
         {{Step::Write, 0, kChunk, 1}, {Step::Write, 1000, kChunk, 2}},
         0,
         500,
         1500},
        {"one write over several of the hashing thread's chunks, its middle written again",
         {{Step::Write, 0, 600000, 1}, {Step::Write, 300000, 1, 9}},
         550000,
         560000,
         40000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        qel::test::TempDir dir;
        const std::string path = dir.file("out");
        // O_TRUNC gives each case an empty file, matching the empty `file` string.
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        fz_context *ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
        core_running_digest *digest = core_running_digest_new(ctx, Key().data());
        // The digest gets the descriptor before any step runs.
        core_running_digest_read_from(digest, fd);
        std::string file;
        for (const Step &step : c.steps) {
            if (step.kind == Step::Cut) {
                // The file is cut, the copy shrinks to match, and the digest is told the new
                // length.
                ASSERT_EQ(ftruncate(fd, step.offset), 0);
                file.resize(static_cast<size_t>(step.offset));
                core_running_digest_cut(digest, step.offset);
                continue;
            }
            std::vector<unsigned char> bytes(step.length);
            for (size_t i = 0; i < bytes.size(); i++)
                bytes[i] = static_cast<unsigned char>(step.fill + i);
            // A write past the end leaves a hole that reads as zeros. In "written after a gap",
            // bytes 1000..1500 stay zero until the third step; the resize below zero-fills the
            // copy the same way.
            ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), step.offset), static_cast<ssize_t>(bytes.size()));
            if (file.size() < step.offset + bytes.size())
                file.resize(step.offset + bytes.size());
            std::copy(bytes.begin(), bytes.end(), file.begin() + step.offset);
            core_running_digest_wrote(digest, step.offset, bytes.data(), bytes.size());
        }
        std::array<unsigned char, 32> got{};
        // The result is checked against a fresh SM3 over the copy, which holds the file's bytes as
        // they stand at the end.
        core_running_digest_finish(ctx, digest, c.first, c.second, c.secondLength, got.data());
        EXPECT_EQ(got, Expected(file, c.first, c.second, c.secondLength));
        // The digest is dropped before the context it was made with.
        core_running_digest_drop(ctx, digest);
        fz_drop_context(ctx);
        close(fd);
    }
}

} // namespace
