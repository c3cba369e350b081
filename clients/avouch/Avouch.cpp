// The exported functions of Avouch over the registry query and the
// signature listing.
#include "Avouch.h"

#include "RegistryQuery.h"
#include "SignatureListing.h"
#include "textconv.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

namespace {

struct FreeDeleter {
    void operator()(char* text) const { std::free(text); }
};

// text, cut to fit room bytes with its terminating zero.
void CopyTerminated(const char* text, char* out, int room)
{
    if (!out || room <= 0)
        return;
    const size_t length = std::min(std::strlen(text), static_cast<size_t>(room) - 1);
    std::memcpy(out, text, length);
    out[length] = '\0';
}

} // namespace

extern "C" {

const char* AVO_Ver(void)
{
    return "AVO_20210416";
}

int AVO_Do(const char* orgCode, const char* sealName, int* status, int* found, int* valid, char* msg, int msgSize)
{
    if (found)
        *found = 0;
    if (valid)
        *valid = 0;
    const avouch::RegistryAnswer answer = avouch::QueryRegistry(orgCode ? orgCode : "", sealName ? sealName : "");
    if (status && answer.statusSet)
        *status = answer.status;
    if (found)
        *found = answer.found;
    if (valid)
        *valid = answer.valid;
    if (answer.hasMessage) {
        const std::unique_ptr<char, FreeDeleter> ansi(utf8_to_ansi(answer.message.c_str()));
        CopyTerminated(ansi ? ansi.get() : "", msg, msgSize);
    }
    return answer.result;
}

int AVO_DoX(const char* pdf, int length, char* out, int outSize)
{
    if (!pdf || length <= 0)
        return 0;
    const avouch::SignatureListing listing = avouch::ListSignatures(std::string_view(pdf, static_cast<size_t>(length)));
    if (out && !listing.json.empty() && listing.json.size() < static_cast<size_t>(std::max(outSize, 0)))
        std::memcpy(out, listing.json.c_str(), listing.json.size() + 1);
    return listing.count;
}

int AVO_DoFile(const char* path, char* out, int outSize)
{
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
}

} // extern "C"
