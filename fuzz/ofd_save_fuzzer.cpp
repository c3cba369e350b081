// libFuzzer target: bytes opened as an OFD package, sealed with a software key,
// saved in place and read back (save_probe.h).
#include "save_probe.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qel::fuzz::probe_save(qel::fuzz::SavedKind::ofd, data, size);
    return 0;
}
