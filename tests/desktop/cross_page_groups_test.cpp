// Seals across pages: which pages each placement signs, and the names of
// the fields it signs.
#include "desktop/logic/signatures/CrossPageGroups.h"
#include "desktop/logic/signatures/SealFieldNames.h"
#include "tests/clients/support/ScopedTimeZone.h"

#include <gtest/gtest.h>

using namespace qel::desktop;

// Groups are inclusive zero-based page ranges. Whole-document mode starts at page 0 whatever the
// current page is. From-current mode gives one group starting at the current page and cut at the
// last page. A span over 5 is taken as 5 and a span of 0 as 2. No pages, or a current page past
// the end, give no groups.
TEST(CrossPageGroups, GroupsTable)
{
    using M = CrossPageMode;
    struct Case {
        const char *what;
        M mode;
        int current, count, span;
        std::vector<PageGroup> groups;
    } cases[] = {
        {"whole document, 5 pages, 2 per seal", M::wholeDocument, 2, 5, 2, {{0, 1}, {2, 3}, {4, 4}}},
        {"from page 4, 3 per seal", M::fromCurrentPage, 3, 5, 3, {{3, 4}}},
        {"from page 1, 3 per seal", M::fromCurrentPage, 0, 5, 3, {{0, 2}}},
        {"from the last page: one page", M::fromCurrentPage, 4, 5, 2, {{4, 4}}},
        {"whole document in one seal", M::wholeDocument, 0, 4, 5, {{0, 3}}},
        {"7 pages per seal are 5", M::wholeDocument, 0, 7, 7, {{0, 4}, {5, 6}}},
        {"0 pages per seal are 2, not an endless run", M::wholeDocument, 0, 3, 0, {{0, 1}, {2, 2}}},
        {"no pages", M::wholeDocument, 0, 0, 2, {}},
        {"a current page beyond the document", M::fromCurrentPage, 5, 5, 2, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CrossPageGroups(c.mode, c.current, c.count, c.span), c.groups) << c.what;
}

TEST(SealFieldNames, NamesOfSealsSlicesAndAnnotations)
{
    // In POSIX TZ syntax "UTC-8" is eight hours east of UTC, so 03:04:05 UTC becomes 11:04:05 in
    // the stamp.
    qel::test::ScopedTimeZone zone("UTC-8");
    // 2024-01-02 03:04:05 UTC
    const std::string stamp = FormatTimeStamp(1704164645);
    EXPECT_EQ(stamp, "20240102110405");
    // Each kind has its own prefix, followed by the number, a hyphen and the stamp; a slice name
    // adds an underscore and the slice index.
    EXPECT_EQ(FieldName(FieldKind::seal, 3, stamp), "sf_3-20240102110405");
    EXPECT_EQ(FieldName(FieldKind::textAnnotation, 1, "T"), "at_1-T");
    EXPECT_EQ(FieldName(FieldKind::timeStamp, 1, "T"), "as_1-T");
    EXPECT_EQ(FieldName(FieldKind::imageAnnotation, 12, "T"), "ai_12-T");
    EXPECT_EQ(SliceFieldName("sf_3-T", 0), "sf_3-T_0");
    EXPECT_EQ(SliceFieldName("sf_3-T", 1), "sf_3-T_1");
}
