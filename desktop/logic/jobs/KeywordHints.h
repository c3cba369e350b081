// Where a signing job wants its seals and its time stamp: the lines of the
// shown page that hold the job's keywords, and the dashed boxes drawn for
// them in window pixels.
#ifndef QEL_DESKTOP_KEYWORD_HINTS_H
#define QEL_DESKTOP_KEYWORD_HINTS_H

#include "viewer/include/VelinDLL.h"

#include <optional>
#include <string>
#include <vector>

namespace qel::desktop {

struct TextLine {
    std::string text; // UTF-8
    velinm_rect rect; // page space, y growing downward
};

struct KeywordHints {
    static constexpr int kMaxSealHints = 8;
    std::vector<velinm_rect> seals;       // at most kMaxSealHints
    std::optional<velinm_rect> timestamp; // the last line with the time-stamp keyword
};

// The lines of a 1-based page, block by block, as the viewer reads them at
// the resolution.
std::vector<TextLine> PageTextLines(viewer_session *viewer, int page, int resolution);

// Lines are compared in keyword form (blanks dropped, full width). A line
// holding the seal keyword is a seal hint (the first eight), else one holding
// the time-stamp keyword is the time-stamp hint. No seal keyword, no hints.
KeywordHints FindKeywordHints(const std::vector<TextLine> &lines, const std::string &seal_keyword,
                              const std::string &timestamp_keyword);

struct HintBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const HintBox &) const = default;
};

// A seal hint: 40 mm square at the resolution, its left edge at the line's
// left, centred on the line's height. line: the line in window pixels.
HintBox SealHintBox(const velinm_rect &line, int resolution);
// The time-stamp hint: 120 pixels at 96 dpi wide, 100 pixels (at 96 dpi)
// right of the line's left edge, as high as the line.
HintBox TimestampHintBox(const velinm_rect &line, int resolution);

// A line of 1-based page mapped into window pixels at the resolution, as
// the hint boxes take it. The viewer takes a PDF page's rectangles in user
// space (y upward) and an OFD page's in millimetres (y downward) from the
// corner of its physical box, where the text's page space starts.
velinm_rect HintLineInWindow(viewer_session *viewer, int page, const velinm_rect &line, int resolution, bool ofd);

} // namespace qel::desktop

#endif
