// The signing time as the signature listing shows it, on machines in
// Shanghai (UTC+8 all year) and in Berlin (UTC+1, +2 in summer).
#include "tests/clients/support/ScopedTimeZone.h"
#include "clients/avouch/SigningTime.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    const char *zone;
    const char *stored;
    const char *listed;
};

TEST(SigningTime, IsListedWithItsZone)
{
    const Case cases[] = {
        {"Asia/Shanghai", "D:20240615120000+08'00'", "2024-06-15 12:00:00+0800"},
        {"Asia/Shanghai", "D:20240615120000-03'30'", "2024-06-15 12:00:00-0330"},
        {"Asia/Shanghai", "D:20240615120000+08", "2024-06-15 12:00:00+0800"},
        {"Asia/Shanghai", "d:20240615120000+08'00'", "2024-06-15 12:00:00+0800"},
        {"Asia/Shanghai", "D:20240601000000Z", "2024-06-01 08:00:00+0800"},
        {"Asia/Shanghai", "D:20241231200000Z", "2025-01-01 04:00:00+0800"},
        {"Asia/Shanghai", "240601000000Z", "2024-06-01 08:00:00+0800"},   // UTCTime
        {"Asia/Shanghai", "20240601000000Z", "2024-06-01 08:00:00+0800"}, // GeneralizedTime
        {"Asia/Shanghai", "D:20240615120000", "2024-06-15 12:00:00"},
        {"Asia/Shanghai", "", "0000-00-00 00:00:00"},
        {"Asia/Shanghai", "D:2024", "2024-00-00 00:00:00"},
        {"Asia/Shanghai", "D:2024061Z", "2024-06-00 00:00:00"},
        {"Asia/Shanghai", "yesterday", "0000-00-00 00:00:00"},
        // The zone of the moment shown, whatever the season now.
        {"Europe/Berlin", "D:20240115120000Z", "2024-01-15 13:00:00+0100"},
        {"Europe/Berlin", "D:20240715120000Z", "2024-07-15 14:00:00+0200"},
        {"America/St_Johns", "D:20240115120000Z", "2024-01-15 08:30:00-0330"},
    };
    qel::test::ScopedTimeZone zone("UTC");
    for (const Case &c : cases) {
        zone.Set(c.zone);
        EXPECT_EQ(qel::avouch::FormatSigningTime(c.stored), c.listed) << c.zone << " " << c.stored;
    }
}

} // namespace
