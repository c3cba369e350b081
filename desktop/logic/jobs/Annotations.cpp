/*
 * Helpers for text annotations drawn as pictures: a size for a resolution, a full-width date text,
 * a 17-digit time-stamp name, and MakeTextAnnotationImage, which renders text to PNG through the
 * viewer and writes it into a folder under that name. Sizes stay in pixels and are turned into
 * points only when the renderer is called.
 */
#include "Annotations.h"

#include "FullWidth.h"
#include "desktop/logic/app/TempFolder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace qel::desktop {

namespace {
constexpr double kBaseResolution = 96.0;
constexpr int kTimestampWidthPx = 120;
constexpr int kPictureResolution = 150;
} // namespace

TextImageSize TimestampImageSize(const std::optional<velinm_rect> &hint, int resolution)
{
    TextImageSize size;
    if (hint) {
        // Sizes scale from 96-dpi units. For example, a hint 20 high at resolution 144 gives 30
        // for the font and line, 32 for the picture height, and a width of 180.
        const int h = static_cast<int>((hint->y1 - hint->y0) * resolution / kBaseResolution);
        size.fontSize = size.lineHeight = h;
        size.height = h + 2;
        size.width = static_cast<int>(resolution / kBaseResolution * kTimestampWidthPx);
    }
    return size;
}

std::string TimestampText(const std::tm &local)
{
    char text[64];
    std::snprintf(text, sizeof text, "%02d年%02d月%02d日", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return FullWidthText(text);
}

int PixelsToPoints(int pixels, int resolution)
{
    // A point is 1/72 inch, so 150 pixels at 300 dpi give 36 points; a resolution of 0 or less
    // gives 0 instead of dividing by it.
    return resolution > 0 ? static_cast<int>(static_cast<double>(pixels) * 72 / resolution) : 0;
}

std::string AnnotationName(std::chrono::system_clock::time_point when, bool universal)
{
    using namespace std::chrono;
    const std::time_t seconds = system_clock::to_time_t(when);
    // The milliseconds within the second are written as three digits, so the name is 4+2+2+2+2+2+3
    // = 17 digits long.
    const auto millis = duration_cast<milliseconds>(when.time_since_epoch()).count() % 1000;
    std::tm parts{};
    if (universal)
        gmtime_r(&seconds, &parts);
    else
        localtime_r(&seconds, &parts);
    char name[40];
    std::snprintf(name, sizeof name, "%04d%02d%02d%02d%02d%02d%03d", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(millis));
    return name;
}

std::optional<std::filesystem::path> MakeTextAnnotationImage(viewer_session *viewer, const std::string &text,
                                                             const TextImageSize &size, int resolution, int colour,
                                                             const std::filesystem::path &folder,
                                                             const std::string &name)
{
    unsigned char *png = nullptr;
    int length = 0;
    VelinDllText2Image(viewer, text.c_str(), PixelsToPoints(size.fontSize, resolution), colour, 0,
                       PixelsToPoints(size.lineHeight, resolution), PixelsToPoints(size.width, resolution),
                       PixelsToPoints(size.height, resolution), kPictureResolution, &png, &length);
    // A missing or empty picture is freed and nothing is returned.
    if (!png || length <= 0) {
        std::free(png);
        return std::nullopt;
    }
    const std::filesystem::path path = folder / (name + ".png");
    // O_NOFOLLOW refuses to write through a symbolic link at the path, O_TRUNC replaces an earlier
    // file of the same name, and mode 0600 limits a new file to its owner.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    const bool written = fd >= 0 && WriteAll(fd, png, static_cast<size_t>(length));
    const bool closed = fd >= 0 && close(fd) == 0;
    std::free(png);
    // A partial write or a failed close removes the file, so no truncated picture is left behind;
    // the error_code overload keeps remove from throwing.
    if (!written || !closed) {
        std::error_code error;
        std::filesystem::remove(path, error);
        return std::nullopt;
    }
    return path;
}

} // namespace qel::desktop
