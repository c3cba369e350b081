/*
 * Splits pages into groups for a cross-page seal, each group at most the clamped pages-per-seal
 * long.
 */
#include "CrossPageGroups.h"

#include <algorithm>

namespace qel::desktop {

int PagesPerSeal(int typed)
{
    return std::clamp(typed, kFewestPagesPerSeal, kMostPagesPerSeal);
}

// Whole-document mode starts at page 0 and repeats; any other mode makes one group starting at
// current_page. E.g. with 10 pages and a span of 4, the groups are 0-3, 4-7 and 8-9, and a current
// page of 8 gives 8-9. An out-of-range start, or zero pages, gives no groups.
std::vector<PageGroup> CrossPageGroups(CrossPageMode mode, int current_page, int page_count, int pages_per_seal)
{
    std::vector<PageGroup> groups;
    const int span = PagesPerSeal(pages_per_seal);
    int first = mode == CrossPageMode::wholeDocument ? 0 : current_page;
    if (first < 0 || first >= page_count)
        return groups;
    do {
        const int count = std::min(page_count - first, span);
        groups.push_back({first, first + count - 1});
        first += count;
    } while (mode == CrossPageMode::wholeDocument && first < page_count);
    return groups;
}

} // namespace qel::desktop
