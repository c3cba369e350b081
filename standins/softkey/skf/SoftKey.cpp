#include "SoftKey.h"

#include <cstring>

namespace qel::softkey {

const DeviceKind kLibraryKind = DeviceKind::QEL_SOFTKEY_KIND;

std::mutex &LibraryLock()
{
    // Never destroyed: another thread may still be inside the library at exit.
    static std::mutex *lock = new std::mutex;
    return *lock;
}

ULONG CopyOut(const void *data, ULONG size, void *buffer, ULONG *bufferSize)
{
    if (!bufferSize)
        return SAR_INVALIDPARAMERR;
    if (!buffer) {
        *bufferSize = size;
        return SAR_OK;
    }
    if (*bufferSize < size) {
        *bufferSize = size;
        return SAR_BUFFER_TOO_SMALL;
    }
    if (size > 0)
        std::memcpy(buffer, data, size);
    *bufferSize = size;
    return SAR_OK;
}

} // namespace qel::softkey
