// The display kind's extension: showing a text and reading the holder's answer,
// which the key's confirmation sequence scripts. Remote unblocking is exported
// as the vendor's library does, but the software key does not support it.
#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <string>

#include "standins/softkey/store/AtomicFile.h"
#include "Handles.h"
#include "SoftKey.h"

using namespace qel::softkey;

namespace {

// The key's status words (hexadecimal, blank-separated); nothing when malformed.
std::optional<std::vector<uint16_t>> Confirmation(const KeyFolder &key)
{
    std::vector<uint16_t> words;
    std::ifstream in(key.Confirmation());
    for (std::string word; in >> word;) {
        uint16_t value = 0;
        auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value, 16);
        if (ec != std::errc() || end != word.data() + word.size())
            return std::nullopt;
        words.push_back(value);
    }
    if (words.empty())
        words = {EPS_STATUS_WAITING, EPS_STATUS_CONFIRMED};
    return words;
}

} // namespace

// The shown text is kept in the key's folder, where a test can read it.
extern "C" ULONG EPS_Dispaly(HCONTAINER hContainer, BYTE *pbText, ULONG ulTextLen)
{
    return Entry([&]() -> ULONG {
        std::shared_ptr<Container> container;
        if (ULONG rv = FindHandle(hContainer, container); rv != SAR_OK)
            return rv;
        if (!pbText || ulTextLen == 0)
            return SAR_INVALIDPARAMERR;
        const KeyFolder &key = container->application->device->key;
        if (!WriteFileAtomic(key.Display(), std::string_view(reinterpret_cast<char *>(pbText), ulTextLen), 0644))
            return SAR_WRITEFILEERR;
        std::optional<std::vector<uint16_t>> confirmation = Confirmation(key);
        if (!confirmation)
            return SAR_READFILEERR;
        container->confirmation = std::move(*confirmation);
        container->nextStatus = 0;
        return SAR_OK;
    });
}

extern "C" ULONG EPS_ScanKey(HCONTAINER hContainer, BYTE *pbStatus, ULONG *pulStatusLen)
{
    return Entry([&]() -> ULONG {
        std::shared_ptr<Container> container;
        if (ULONG rv = FindHandle(hContainer, container); rv != SAR_OK)
            return rv;
        if (!pbStatus || !pulStatusLen)
            return SAR_INVALIDPARAMERR;
        if (container->confirmation.empty())
            return SAR_FAIL; // nothing is shown
        size_t index = std::min(container->nextStatus, container->confirmation.size() - 1);
        ++container->nextStatus;
        pbStatus[0] = static_cast<BYTE>(container->confirmation[index] >> 8);
        pbStatus[1] = static_cast<BYTE>(container->confirmation[index]);
        *pulStatusLen = 2;
        return SAR_OK;
    });
}

extern "C" ULONG SKF_GenRemoteUnblockRequest(HAPPLICATION hApplication, BYTE *, ULONG)
{
    return Entry([&]() -> ULONG {
        std::shared_ptr<Application> application;
        ULONG rv = FindHandle(hApplication, application);
        return rv != SAR_OK ? rv : SAR_NOTSUPPORTYETERR;
    });
}

extern "C" ULONG SKF_RemoteUnblockPIN(HAPPLICATION hApplication, BYTE *, ULONG, ULONG *)
{
    return Entry([&]() -> ULONG {
        std::shared_ptr<Application> application;
        ULONG rv = FindHandle(hApplication, application);
        return rv != SAR_OK ? rv : SAR_NOTSUPPORTYETERR;
    });
}
