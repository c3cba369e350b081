// Bounds on the pictures a request may make the service draw or decode, so
// that no request allocates more than a few hundred megabytes or holds the
// network loop for long. Page images are bounded by the document core as
// well (the same resolution, 2^26 pixels).
#ifndef QEL_DOCSERVICE_REQUEST_LIMITS_H
#define QEL_DOCSERVICE_REQUEST_LIMITS_H

#include <cstddef>
#include <cstdint>

namespace qel::docservice {

inline constexpr int max_dpi = 1200;
// Pictures sent in (stamps, seal images) and text images.
inline constexpr int64_t max_picture_pixels = int64_t(1) << 24;
// Rectangles on pages, in page units (PDF's own limit on coordinates).
inline constexpr double max_page_coordinate = 32767;
// Text sizes, line heights and offsets of text images, in points.
inline constexpr int max_text_measure = 1 << 15;
// The text of a text image, in bytes of UTF-8: a few lines of a seal's or a
// stamp's.
inline constexpr size_t max_image_text = 4096;

inline bool within_picture_pixels(int64_t width, int64_t height)
{
	return width > 0 && height > 0 && width <= max_picture_pixels && width * height <= max_picture_pixels;
}

} // namespace qel::docservice

#endif
