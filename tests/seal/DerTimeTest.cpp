#include "seal/der/DerTime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <string>

namespace {

using qel::seal::CompareTime;
using qel::seal::TIME_OUT_OF_RANGE;

// A text in a heap block of exactly its characters, without a terminator,
// as time contents lie inside DER.
std::unique_ptr<char[]> Unterminated(const std::string &text)
{
    std::unique_ptr<char[]> block(new char[text.size()]);
    std::memcpy(block.get(), text.data(), text.size());
    return block;
}

TEST(CompareTime, OrdersStoredTimesOfEachForm)
{
    const char *now = "20240615120000Z";
    const struct {
        std::string other;
        int order;
    } cases[] = {
        // UTCTime: the century of now is dropped.
        {"240615120000Z", 0},
        {"240615115959Z", 1},
        {"240615120001Z", -1},
        {"990101000000Z", -1},
        // GeneralizedTime.
        {"20240615120000Z", 0},
        {"20240615120001Z", -1},
        {"20230101000000Z", 1},
        {"21000101000000Z", -1},
        // 20 characters: digits and 'Z' only, 15 or 13 of them.
        {"2024-06-15 12:00:00Z", 0},
        {"2024-06-15T12:00:01Z", -1},
        {"24/06/15  11:00:00 Z", 1},
        {"24/06/15  12:00:00 Z", 0},
        // Any byte order is -1, 0 or 1, never the out-of-range value.
        {std::string("2\x93") + "0000000000000", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.other);
        const auto other = Unterminated(c.other);
        EXPECT_EQ(CompareTime(now, other.get(), c.other.size()), c.order);
    }
}

TEST(CompareTime, UnsupportedLengthsAreOutOfRange)
{
    const std::string text(32, '1');
    for (size_t length : {0, 1, 12, 14, 16, 19, 21, 32}) {
        SCOPED_TRACE(length);
        EXPECT_EQ(CompareTime("20240615120000Z", text.c_str(), length), TIME_OUT_OF_RANGE);
    }
    EXPECT_EQ(CompareTime(nullptr, "240615120000Z", 13), TIME_OUT_OF_RANGE);
    EXPECT_EQ(CompareTime("20240615120000Z", nullptr, 13), TIME_OUT_OF_RANGE);
}

// A "now" shorter than the form it is compared in is read only up to its end.
TEST(CompareTime, ShortNowIsNotReadPastItsEnd)
{
    for (const std::string now : {"", "2", "2024"}) {
        SCOPED_TRACE(now);
        std::unique_ptr<char[]> exact(new char[now.size() + 1]);
        std::memcpy(exact.get(), now.c_str(), now.size() + 1);
        EXPECT_EQ(CompareTime(exact.get(), "240615120000Z", 13), -1);
        EXPECT_EQ(CompareTime(exact.get(), "20240615120000Z", 15), -1);
        EXPECT_EQ(CompareTime(exact.get(), "2024-06-15T12:00:00Z", 20), -1);
    }
}

TEST(FormatNowTime, NeedsRoomForTheTerminator)
{
    char small[15];
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(qel::seal::FormatNowTime(small, sizeof small), 0u);
    EXPECT_EQ(std::string(small, sizeof small), std::string(15, 'x'));
    EXPECT_EQ(qel::seal::FormatNowTime(nullptr, 64), 0u);

    const std::time_t before = std::time(nullptr);
    char text[16];
    ASSERT_EQ(qel::seal::FormatNowTime(text, sizeof text), 15u);
    const std::time_t after = std::time(nullptr);
    EXPECT_EQ(std::strlen(text), 15u);

    char bound[2][16];
    for (int i = 0; i < 2; ++i) {
        std::tm utc{};
        const std::time_t t = i == 0 ? before : after;
        gmtime_r(&t, &utc);
        std::strftime(bound[i], sizeof bound[i], "%Y%m%d%H%M%SZ", &utc);
    }
    EXPECT_GE(CompareTime(text, bound[0], 15), 0);
    EXPECT_LE(CompareTime(text, bound[1], 15), 0);
}

} // namespace
