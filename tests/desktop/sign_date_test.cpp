/*
 * Checks how signature times are rendered and how a verify result becomes display texts, with the
 * machine's zone set per scope by ScopedTimeZone. FormatSignDate accepts times ending in Z,
 * two-digit years and PDF "D:" dates with apostrophe offsets, and always prints "YYYY-MM-DD
 * HH:MM:SS±hhmm". UTC instants are shown in the machine's zone, offset times keep the signer's
 * offset, times without a zone are local, empty input stays empty and anything out of range prints
 * "Invalid DateTime". DescribeVerifyResult turns result codes, a changed flag and fixed-size text
 * fields into strings, and a null result into all-empty strings.
 */
#include "desktop/logic/text/SignDate.h"
#include "desktop/logic/signatures/SignatureProperties.h"
#include "wire/Utf8Text.h"

#include "tests/clients/support/ScopedTimeZone.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qel::desktop;

using TimeZone = qel::test::ScopedTimeZone;

TEST(FormatSignDate, UtcTimesShowInTheMachinesZoneAndOffsetTimesAsTheSignerWroteThem)
{
    // POSIX TZ signs are inverted: "UTC-8" is eight hours ahead of UTC and "<+0530>-5:30" names a
    // zone 5:30 ahead, so 03:04:05 UTC shows as 11:04:05+0800 and in EST5 as 22:04:05 the day
    // before.
    struct Zone {
        const char *tz;
        const char *utc_shown; // 2024-01-02 03:04:05 UTC in that zone
    } zones[] = {
        {"UTC-8", "2024-01-02 11:04:05+0800"},
        {"UTC0", "2024-01-02 03:04:05+0000"},
        {"EST5", "2024-01-01 22:04:05-0500"},
        {"<+0530>-5:30", "2024-01-02 08:34:05+0530"},
    };
    // Lowercase "d:" and "z00'00'" are accepted, as is "+0800" without apostrophes; month 13, 29
    // February 2023, hour 25 and offset +24'00' are all rejected.
    struct Case {
        const char *text;
        const char *shown; // null: the zone's rendering of the UTC instant
    } cases[] = {
        {"20240102030405Z", nullptr},
        {"240102030405Z", nullptr},
        {"D:20240102030405Z", nullptr},
        {"d:20240102030405z00'00'", nullptr},
        {"D:20240102030405+08'00'", "2024-01-02 03:04:05+0800"},
        {"D:20240102030405+05'30'", "2024-01-02 03:04:05+0530"},
        {"D:20240102030405-05'00'", "2024-01-02 03:04:05-0500"},
        {"D:20240102030405+0800", "2024-01-02 03:04:05+0800"},
        {"", ""},
        {"D:20241302030405Z", "Invalid DateTime"},
        {"D:20230229000000+08'00'", "Invalid DateTime"},
        {"D:20240102250405+08'00'", "Invalid DateTime"},
        {"D:20240102030405+24'00'", "Invalid DateTime"},
        {"not a date", "Invalid DateTime"},
    };
    // Every case runs under every zone, so the offset and invalid rows must print the same in
    // each.
    for (const Zone &zone : zones) {
        TimeZone tz(zone.tz);
        for (const Case &c : cases)
            EXPECT_EQ(FormatSignDate(c.text), c.shown ? c.shown : zone.utc_shown) << zone.tz << " " << c.text;
    }
}

// A time without a zone takes the local offset, and missing fields default to the start of the
// period, so "D:2024" becomes 1 January 00:00:00; 29 February is valid in 2024.
TEST(FormatSignDate, ATimeWithoutZoneIsTheMachinesLocalTime)
{
    TimeZone tz("<+0530>-5:30");
    EXPECT_EQ(FormatSignDate("D:20240229235959"), "2024-02-29 23:59:59+0530");
    EXPECT_EQ(FormatSignDate("D:2024"), "2024-01-01 00:00:00+0530");
}

// Validity comes from the digest code first and then the certificate code, a nonzero digest code
// always reading invalid; the modified text follows only the changed flag.
TEST(SignatureProperties, ValidityAndModifiedTexts)
{
    struct Case {
        int digest, cert, changed;
        const char *validity, *modified;
    } cases[] = {
        {0, 0, 0, "有效", "否"},
        {0, 0, 1, "有效，但文件有修改", "被修改"},
        {0, 4, 0, "自签名有效性未知", "否"},
        {0, 6, 1, "颁发机构未知", "被修改"},
        {0, 7, 0, "无效", "否"},
        {0, 2, 0, "无效", "否"},
        // "Modified" follows the changed flag alone (a check whose digest
        // fails sets it); an untrusted issuer changes nothing.
        {3, 0, 0, "无效", "否"},
        {3, 6, 1, "无效", "被修改"},
        {0, 6, 0, "颁发机构未知", "否"},
    };
    for (const Case &c : cases) {
        // Value-initialised so every field the case does not set is zero or empty.
        verify_result r{};
        r.digest_result = c.digest;
        r.cert_result = c.cert;
        r.changed = c.changed;
        const SignatureProperties p = DescribeVerifyResult(&r);
        EXPECT_EQ(p.validity, c.validity) << c.digest << "," << c.cert << "," << c.changed;
        EXPECT_EQ(p.modified, c.modified) << c.digest << "," << c.cert << "," << c.changed;
    }
}

// The signer name fills cn without a terminating NUL and must be read up to the field's size and
// no further; the time keeps the signer's offset in a zone of the same offset.
TEST(SignatureProperties, TextsOfTheRecordAndNoRecord)
{
    TimeZone tz("UTC-8");
    verify_result r{};
    std::memset(r.cn, 'n', sizeof r.cn); // a name that fills its field, without NUL
    qel::wire::copy_to_field(r.m, "D:20240102030405+08'00'");
    qel::wire::copy_to_field(r.reason, "同意");
    qel::wire::copy_to_field(r.location, "北京");
    const SignatureProperties p = DescribeVerifyResult(&r);
    EXPECT_EQ(p.signer, std::string(sizeof r.cn, 'n'));
    EXPECT_EQ(p.time, "2024-01-02 03:04:05+0800");
    EXPECT_EQ(p.reason, "同意");
    EXPECT_EQ(p.location, "北京");

    // A null result yields every text empty.
    const SignatureProperties empty = DescribeVerifyResult(nullptr);
    for (const std::string *text :
         {&empty.validity, &empty.signer, &empty.reason, &empty.time, &empty.location, &empty.modified})
        EXPECT_EQ(*text, "");
    // An empty time field gives an empty time, not "Invalid DateTime".
    r.m[0] = 0;
    EXPECT_EQ(DescribeVerifyResult(&r).time, "");
}
