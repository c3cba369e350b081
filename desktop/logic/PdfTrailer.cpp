/*
 * Reads at most the last kTrailerTail bytes of a file, takes the offset after the last "startxref"
 * and checks the section it names for a trailer carrying both "Prev" and "XRefStm".
 */
#include "PdfTrailer.h"

#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace desktop {

namespace {

// The six characters PDF treats as white space, NUL included.
bool IsPdfWhiteSpace(char c)
{
    return c == '\0' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// The decimal number at the start of text, 0 when none starts there or it
// does not fit a file offset.
long long LeadingOffset(std::string_view text)
{
    long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            break;
        // Stops before value * 10 + 9 could pass LLONG_MAX; the 0 returned then is rejected as no
        // offset.
        if (value > (LLONG_MAX - 9) / 10)
            return 0;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

int ReadPdfTrailerInfo(const std::filesystem::path &path)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return -1;
    const std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file || std::fseek(file.get(), 0, SEEK_END) != 0)
        return -1;
    const long size = std::ftell(file.get());
    if (size < 0)
        return -1;
    // A 5,000-byte file gives start 3,976 and a 1,024-byte tail; a 600-byte file is read whole
    // from 0.
    const long start = size > static_cast<long>(kTrailerTail) ? size - static_cast<long>(kTrailerTail) : 0;
    std::string tail(static_cast<size_t>(size - start), '\0');
    if (std::fseek(file.get(), start, SEEK_SET) != 0 ||
        std::fread(tail.data(), 1, tail.size(), file.get()) != tail.size())
        return -1;

    // A tail without "startxref" gives 0, not -1: the file was read, it just does not qualify.
    const size_t mark = tail.rfind("startxref");
    if (mark == std::string::npos)
        return 0;
    // 9 skips the keyword itself.
    size_t at = mark + 9;
    while (at < tail.size() && IsPdfWhiteSpace(tail[at]))
        ++at;
    const long long offset = LeadingOffset(std::string_view(tail).substr(at));
    // A section at 0, before the tail or past the end of the file cannot be checked from the tail
    // alone.
    if (offset == 0 || offset < start || offset >= size)
        return 0;

    // The keys of a dictionary come in any order: both must follow "trailer".
    const std::string_view section = std::string_view(tail).substr(static_cast<size_t>(offset - start));
    const size_t trailer = section.find("trailer");
    if (trailer == std::string_view::npos)
        return 0;
    const std::string_view dictionary = section.substr(trailer + 7);
    return dictionary.find("Prev") != std::string_view::npos && dictionary.find("XRefStm") != std::string_view::npos;
}

} // namespace desktop
