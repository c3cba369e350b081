// Annotation pictures: a text or the date rendered to a PNG in the client's
// temporary folder under a name made from the time, at sizes given in
// window pixels at the view's resolution.
#ifndef QEL_DESKTOP_ANNOTATIONS_H
#define QEL_DESKTOP_ANNOTATIONS_H

#include "viewer/include/VelinDLL.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

namespace qel::desktop {

// Sizes in window pixels.
struct TextImageSize {
    int fontSize = 20, lineHeight = 21, width = 222, height = 25;
    bool operator==(const TextImageSize &) const = default;
};

// The time stamp's sizes: the defaults, or with a time-stamp hint (a line
// in page space) its height at the resolution for the font and the line,
// two pixels more for the picture, and 120 pixels at 96 dpi wide.
TextImageSize TimestampImageSize(const std::optional<velinm_rect> &hint, int resolution);

// "YYYY年MM月DD日" of the local date, in full-width digits.
std::string TimestampText(const std::tm &local);

// Window pixels at the resolution as points, truncated.
int PixelsToPoints(int pixels, int resolution);

// "YYYYMMDDhhmmssmmm" of the instant, in universal or local time.
std::string AnnotationName(std::chrono::system_clock::time_point when, bool universal);

// The text (UTF-8) drawn in colour (0xBBGGRR) at the sizes, written as
// "<folder>/<name>.png"; nothing when no picture was made or written.
std::optional<std::filesystem::path> MakeTextAnnotationImage(viewer_session *viewer, const std::string &text,
                                                             const TextImageSize &size, int resolution, int colour,
                                                             const std::filesystem::path &folder,
                                                             const std::string &name);

} // namespace qel::desktop

#endif
