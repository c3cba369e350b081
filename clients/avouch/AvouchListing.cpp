// The signature-listing exports of Avouch, behind the exception barrier:
// what C++ throws inside answers as a PDF without signature fields.
#include "Avouch.h"

#include "SignatureListing.h"
#include "platform/barrier/exception_barrier.h"
#include "platform/textconv/textconv.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

namespace {

// Releases the path converted by utf8_to_ansi with std::free.
struct FreeDeleter {
    void operator()(char *text) const { std::free(text); }
};

} // namespace

extern "C" {

int AVO_DoX(const char *pdf, int length, char *out, int outSize)
{
    return qel::RunGuardedOr(0, [&] {
        if (!pdf || length <= 0)
            return 0;
        const qel::avouch::SignatureListing listing =
            qel::avouch::ListSignatures(std::string_view(pdf, static_cast<size_t>(length)));
        // Copies only when the JSON and its terminator fit: a 100-byte listing needs outSize of at
        // least 101. A negative outSize counts as 0, so nothing is copied, yet the count is still
        // returned.
        if (out && !listing.json.empty() && listing.json.size() < static_cast<size_t>(std::max(outSize, 0)))
            std::memcpy(out, listing.json.c_str(), listing.json.size() + 1);
        return listing.count;
    });
}

int AVO_DoFile(const char *path, char *out, int outSize)
{
    return qel::RunGuardedOr(0, [&] {
        // A null path or a failed conversion returns 0 without opening anything.
        const std::unique_ptr<char, FreeDeleter> ansiPath(path ? utf8_to_ansi(path) : nullptr);
        if (!ansiPath)
            return 0;
        std::ifstream file(ansiPath.get(), std::ios::binary);
        std::string bytes;
        char chunk[65536];
        while (file && bytes.size() <= INT_MAX) {
            file.read(chunk, sizeof chunk);
            bytes.append(chunk, static_cast<size_t>(file.gcount()));
        }
        if (bytes.empty() || bytes.size() > INT_MAX || file.bad())
            return 0;
        return AVO_DoX(bytes.data(), static_cast<int>(bytes.size()), out, outSize);
    });
}

} // extern "C"
