/*
 * Reads a page's text lines through the viewer and keeps those holding the job's keywords, with
 * their rectangles in page space. HintLineInWindow maps a kept rectangle into window pixels, which
 * SealHintBox and TimestampHintBox then turn into the dashed boxes. PageTextLines feeds
 * FindKeywordHints.
 */
#include "KeywordHints.h"

#include "FullWidth.h"

#include <cstring>

namespace qel::desktop {

namespace {
constexpr int kLineBytes = 1020;
constexpr double kSealHintMm = 40.0;
constexpr double kMmPerInch = 25.4;
constexpr double kTimestampOffsetPx = 100.0;
constexpr double kTimestampWidthPx = 120.0;
constexpr double kBaseResolution = 96.0;

// Releases the viewer's text page on every return path of PageTextLines.
struct TextPage {
    viewer_session *viewer;
    velinm_text_page *page;
    ~TextPage()
    {
        if (page)
            VelinDllTextPageRelease(viewer, page);
    }
};
} // namespace

std::vector<TextLine> PageTextLines(viewer_session *viewer, int page, int resolution)
{
    std::vector<TextLine> lines;
    const TextPage text{viewer, VelinDllTextPageCreate(viewer, page, resolution, 0)};
    if (!text.page)
        return lines;
    const int blocks = VelinDllGetTextBlockCount(viewer, text.page);
    for (int b = 1; b <= blocks; ++b) {
        const int count = VelinDllGetTextBlockLineCount(viewer, text.page, b);
        for (int l = 1; l <= count; ++l) {
            TextLine line{};
            // The buffer is one byte longer than the length passed and starts zeroed, so strnlen
            // stops by kLineBytes even when the viewer fills it. A call returning zero or less
            // skips the line.
            char buffer[kLineBytes + 1] = {};
            if (VelinDllGetTextBlockLine(viewer, text.page, b, l, &line.rect, buffer, kLineBytes) <= 0)
                continue;
            line.text.assign(buffer, strnlen(buffer, kLineBytes));
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

KeywordHints FindKeywordHints(const std::vector<TextLine> &lines, const std::string &seal_keyword,
                              const std::string &timestamp_keyword)
{
    KeywordHints hints;
    // The keywords are not converted here, so they must already be in keyword form to match.
    if (seal_keyword.empty())
        return hints;
    for (const TextLine &line : lines) {
        const std::string text = KeywordForm(line.text);
        // A line holding both keywords counts only as a seal hint, even past the eighth. Later
        // time-stamp lines overwrite earlier ones.
        if (text.find(seal_keyword) != std::string::npos) {
            if (hints.seals.size() < KeywordHints::kMaxSealHints)
                hints.seals.push_back(line.rect);
        } else if (!timestamp_keyword.empty() && text.find(timestamp_keyword) != std::string::npos) {
            hints.timestamp = line.rect;
        }
    }
    return hints;
}

HintBox SealHintBox(const velinm_rect &line, int resolution)
{
    // At 96 dpi the side is 96 × 40 / 25.4 ≈ 151.2. For a line from y 100 to 120, the middle is
    // 110 and the box spans y 34 to 185 after truncation.
    const double side = resolution * kSealHintMm / kMmPerInch;
    const double middle = (line.y0 + line.y1) / 2;
    return {static_cast<int>(line.x0), static_cast<int>(middle - side / 2), static_cast<int>(line.x0 + side),
            static_cast<int>(middle + side / 2)};
}

HintBox TimestampHintBox(const velinm_rect &line, int resolution)
{
    // At 192 dpi the scale is 2, so the box starts at x0 + 200 and is 240 wide.
    const double scale = resolution / kBaseResolution;
    const int left = static_cast<int>(line.x0 + scale * kTimestampOffsetPx);
    return {left, static_cast<int>(line.y0), static_cast<int>(left + scale * kTimestampWidthPx),
            static_cast<int>(line.y1)};
}

velinm_rect HintLineInWindow(viewer_session *viewer, int page, const velinm_rect &line, int resolution, bool ofd)
{
    if (ofd) {
        // OFD text rectangles in points become millimetres at 25.4/72 mm per point. A PDF line's y
        // values are flipped against the page's top, y1.
        constexpr float kMmPerPoint = static_cast<float>(kMmPerInch / 72);
        return VelinDllGetRectXM(viewer, page, line.x0 * kMmPerPoint, line.y0 * kMmPerPoint, line.x1 * kMmPerPoint,
                                 line.y1 * kMmPerPoint, resolution, 1);
    }
    const float top = VelinDllPageSize(viewer, page).y1;
    return VelinDllGetRectXM(viewer, page, line.x0, top - line.y0, line.x1, top - line.y1, resolution, 1);
}

} // namespace qel::desktop
