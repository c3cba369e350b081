/*
 * Tests the desktop text helpers with table-driven cases: single-character and whole-text
 * full-width conversion, the keyword form, atoi-style number reading that clamps instead of
 * overflowing, and the check that only lets web addresses through.
 */
#include "desktop/logic/jobs/FullWidth.h"
#include "desktop/logic/text/LeadingNumber.h"
#include "desktop/logic/text/WebAddress.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

using namespace qel::desktop;

// Printable ASCII moves by 0xFEE0 ('A' 0x41 becomes 0xFF21), space becomes U+3000, and anything
// else yields 0.
TEST(FullWidth, PrintableAsciiMapsToItsFullWidthForm)
{
    struct Case {
        char32_t in, out;
    } cases[] = {
        {U'A', U'\uFF21'}, {U'0', U'\uFF10'}, {U'!', U'\uFF01'}, {U'$', U'\uFF04'},
        {U'~', U'\uFF5E'}, {U' ', U'\u3000'}, {U'\t', 0},        {0x7F, 0},
        {0xB0, 0},         {U'签', 0},        {U'\uFF21', 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ToFullWidth(c.in), c.out) << std::hex << static_cast<unsigned>(c.in);
}

// Both forms convert what they can; the keyword form also drops the spaces, so "a b" gives "ａｂ".
TEST(FullWidth, TextsKeepWhatHasNoFullWidthForm)
{
    struct Case {
        std::string in, text, keyword;
    } cases[] = {
        {"ab", "ａｂ", "ａｂ"},
        {"a b", "ａ　ｂ", "ａｂ"},
        {"签章 A1$", "签章　Ａ１＄", "签章Ａ１＄"},
        {"\xB0z\xFF", "\xB0ｚ\xFF", "\xB0ｚ\xFF"}, // broken UTF-8 bytes stay as they are
        {"", "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FullWidthText(c.in), c.text) << c.in;
        EXPECT_EQ(KeywordForm(c.in), c.keyword) << c.in;
    }
}

// "0x10" gives 0 because reading stops at the 'x'; out-of-range values clamp to INT_MAX or
// INT_MIN.
TEST(LeadingNumber, ReadsLikeAtoiWithoutOverflow)
{
    struct Case {
        const char *text;
        int value;
    } cases[] = {
        {"7", 7},
        {" 12abc", 12},
        {"-3", -3},
        {"+4", 4},
        {"x", 0},
        {"", 0},
        {"5 pages", 5},
        {"0x10", 0},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LeadingNumber(c.text), c.value) << c.text;
}

// The scheme matches in any case, but an empty host, a space in the host or another scheme is
// rejected.
TEST(WebAddress, OnlyHttpAndHttpsWithAHostAreOpened)
{
    struct Case {
        const char *address;
        bool web;
    } cases[] = {
        {"http://example.com/", true},
        {"HTTPS://example.com/download?v=2", true},
        {"https://", false},
        {"https:///etc/passwd", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"/usr/bin/xterm", false},
        {"ftp://example.com", false},
        {"http://exa mple.com", false},
        {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsWebAddress(c.address), c.web) << c.address;
}
