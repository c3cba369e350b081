#include "TrustFiles.h"

#include "TrustFolder.h"
#include "seal/der/WholeFile.h"

#include <ctime>
#include <map>
#include <mutex>

namespace qel::seal {

namespace {

struct Kept {
    FileIdentity identity;
    std::shared_ptr<const TrustFileBytes> bytes;
    // A file changed within a second before it was read may change again
    // without its time changing (time stamps are coarse): such a file is read
    // each time until it has been left alone for a second.
    bool settled;
};

timespec Now()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

bool SettledBefore(const timespec &modified, const timespec &read)
{
    return read.tv_sec - modified.tv_sec > 1 ||
           (read.tv_sec - modified.tv_sec == 1 && read.tv_nsec >= modified.tv_nsec);
}

std::mutex keptLock;
std::map<std::string, Kept> kept; // a handful of paths: the trust files by name

} // namespace

std::shared_ptr<const TrustFileBytes> ReadTrustFile(const std::string &path)
{
    const FileIdentity now = IdentityOf(path.c_str());
    {
        std::lock_guard<std::mutex> lock(keptLock);
        const auto it = kept.find(path);
        if (it != kept.end() && it->second.settled && now.size >= 0 && it->second.identity == now)
            return it->second.bytes;
    }
    auto bytes = std::make_shared<TrustFileBytes>();
    const timespec readAt = Now();
    FileIdentity read;
    bytes->data = ReadWholeFile(path.c_str(), bytes->length, TRUST_FILE_MAX_SIZE, &read);
    std::lock_guard<std::mutex> lock(keptLock);
    if (!bytes->data) {
        kept.erase(path);
        return nullptr;
    }
    kept[path] = {read, bytes, SettledBefore(read.modified, readAt)};
    return bytes;
}

} // namespace qel::seal
