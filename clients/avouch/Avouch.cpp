// The registry exports of Avouch, behind the exception barrier: what C++
// throws inside answers as a query that got no token.
#include "Avouch.h"

#include "RegistryQuery.h"
#include "platform/barrier/exception_barrier.h"
#include "platform/textconv/textconv.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct FreeDeleter {
    void operator()(char *text) const { std::free(text); }
};

// text, cut to fit room bytes with its terminating zero.
void CopyTerminated(const char *text, char *out, int room)
{
    if (!out || room <= 0)
        return;
    const size_t length = std::min(std::strlen(text), static_cast<size_t>(room) - 1);
    std::memcpy(out, text, length);
    out[length] = '\0';
}

} // namespace

extern "C" {

const char *AVO_Ver(void)
{
    return "AVO_20210416";
}

int AVO_Do(const char *orgCode, const char *sealName, int *status, int *found, int *valid, char *msg, int msgSize)
{
    if (found)
        *found = 0;
    if (valid)
        *valid = 0;
    return qel::RunGuardedOr(-1, [&] {
        const qel::avouch::RegistryAnswer answer =
            qel::avouch::QueryRegistry(orgCode ? orgCode : "", sealName ? sealName : "");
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
    });
}

} // extern "C"
