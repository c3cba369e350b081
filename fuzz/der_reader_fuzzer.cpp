// libFuzzer target: walks arbitrary bytes the way the seal library's parsers
// do, compares the time texts it meets, and decodes the bytes as an SM2
// signature value. Any read past the input is reported by AddressSanitizer.
#include "der/CASN.h"
#include "der/DerReader.h"
#include "der/DerTime.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr int kMaxDepth = 64;
constexpr unsigned char kUtcTime = 0x17;
constexpr unsigned char kGeneralizedTime = 0x18;

void Walk(seal::DerReader& reader, const unsigned char* p, size_t available, int depth)
{
    while (available > 0 && depth < kMaxDepth) {
        size_t total = 0, content = 0;
        const bool constructed = p[0] >= seal::DER_FIRST_CONSTRUCTED_TAG;
        // The wrong kind of read must always be refused.
        if ((constructed ? reader.ReadPrimitive(p, available, total, content)
                         : reader.ReadConstructed(p, available, total, content)) == 0)
            std::abort();
        const int rc = constructed ? reader.ReadConstructed(p, available, total, content)
                                   : reader.ReadPrimitive(p, available, total, content);
        if (rc != 0)
            return;
        if (total > available || content >= total)
            std::abort();
        const unsigned char* body = p + total - content;
        if (constructed)
            Walk(reader, body, content, depth + 1);
        else if (p[0] == kUtcTime || p[0] == kGeneralizedTime)
            seal::CompareTime("20240615120000Z", reinterpret_cast<const char*>(body), content);
        p += total;
        available -= total;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    seal::DerReader reader;
    Walk(reader, data, size, 0);

    seal::CASN casn(nullptr, 0, false);
    unsigned char blob[seal::SM2_SIGNATURE_BLOB_LENGTH];
    casn.DecodeSm2Signature(blob, sizeof blob, data, size);
    return 0;
}
