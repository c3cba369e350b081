// Where the seals across pages go: the page groups one placement signs, one
// seal per group, each slice of a group on a page of its own.
#ifndef QEL_DESKTOP_CROSS_PAGE_GROUPS_H
#define QEL_DESKTOP_CROSS_PAGE_GROUPS_H

#include <vector>

namespace qel::desktop {

enum class CrossPageMode { fromCurrentPage = 0, wholeDocument = 1 };

// 0-based pages, first to last.
struct PageGroup {
    int first = 0, last = 0;
    int Count() const { return last - first + 1; }
    bool operator==(const PageGroup &) const = default;
};

inline constexpr int kFewestPagesPerSeal = 2, kMostPagesPerSeal = 5;

// The pages one seal spans as typed into the settings, kept to 2 to 5.
int PagesPerSeal(int typed);

// From the current page: one group from it; whole document: groups from
// the first page to the last. A group is cut short by the document's end,
// so the last one may hold a single page. None for an empty document or a
// current page outside it.
std::vector<PageGroup> CrossPageGroups(CrossPageMode mode, int current_page, int page_count, int pages_per_seal);

} // namespace qel::desktop

#endif
