// What every entry point of the software key shares: the kind of key this
// build serves and the library lock under which handles and keys are used.
#pragma once

#include <mutex>

#include "standins/softkey/store/KeyStore.h"
#include "platform/barrier/exception_barrier.h"
#include "keys/skf/skf.h"

namespace qel::softkey {

// The keys this build serves (plain USB keys or keys with a display).
extern const DeviceKind kLibraryKind;

std::mutex &LibraryLock();

// Runs an entry point's body under the library lock; nothing escapes the C boundary.
template <typename Body>
ULONG Entry(Body body)
{
    return qel::RunGuarded(
        [&] {
            std::lock_guard<std::mutex> guard(LibraryLock());
            return body();
        },
        [](qel::Fault fault) noexcept -> ULONG {
            return fault == qel::Fault::OutOfMemory ? SAR_MEMORYERR : SAR_UNKNOWNERR;
        });
}

// The two-call size protocol: with no buffer report the size; with one too small
// report the size and SAR_BUFFER_TOO_SMALL; otherwise copy.
ULONG CopyOut(const void *data, ULONG size, void *buffer, ULONG *bufferSize);

} // namespace qel::softkey
