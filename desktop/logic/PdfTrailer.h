// Whether a PDF ends in a hybrid-reference section: a classic
// cross-reference table whose trailer also points at a cross-reference
// stream. Batch signing writes such files out whole before it signs them.
#ifndef QEL_DESKTOP_PDF_TRAILER_H
#define QEL_DESKTOP_PDF_TRAILER_H

#include <filesystem>

namespace desktop {

// The tail that is read: the last section must start inside it.
inline constexpr size_t kTrailerTail = 1024;

// 1 when the section that the last "startxref" of the file's last 1,024
// bytes names starts inside those bytes and its "trailer" carries both
// "Prev" and "XRefStm"; 0 otherwise; -1 when the file cannot be read.
int ReadPdfTrailerInfo(const std::filesystem::path &path);

} // namespace desktop

#endif
