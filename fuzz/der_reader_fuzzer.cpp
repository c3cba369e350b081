// libFuzzer target: walks arbitrary bytes the way the seal library's parsers
// do, compares the time texts it meets, and decodes the bytes as an SM2
// signature value. Any read past the input is reported by AddressSanitizer.
#include "seal/der/CASN.h"
#include "seal/der/DerCursor.h"
#include "seal/der/DerTime.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr int kMaxDepth = 64;
constexpr unsigned char kUtcTime = 0x17;
constexpr unsigned char kGeneralizedTime = 0x18;

void Walk(qel::seal::Bytes bytes, int depth)
{
    qel::seal::DerCursor cursor(bytes);
    while (!cursor.AtEnd() && depth < kMaxDepth) {
        const qel::seal::Bytes before = cursor.Rest();
        const bool constructed = before[0] >= qel::seal::DER_FIRST_CONSTRUCTED_TAG;
        qel::seal::DerElement element;
        // The wrong kind of read must always be refused, and leave the cursor.
        if ((constructed ? cursor.Primitive(element) : cursor.Constructed(element)) ||
            cursor.Rest().data() != before.data())
            std::abort();
        if (!(constructed ? cursor.Constructed(element) : cursor.Primitive(element)))
            return;
        if (element.whole.data() != before.data() || element.whole.size() > before.size() ||
            element.content.size() >= element.whole.size() ||
            element.content.data() + element.content.size() != element.whole.data() + element.whole.size())
            std::abort();
        if (constructed)
            Walk(element.content, depth + 1);
        else if (element.tag == kUtcTime || element.tag == kGeneralizedTime)
            qel::seal::CompareTime("20240615120000Z", reinterpret_cast<const char *>(element.content.data()),
                                   element.content.size());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Walk(qel::seal::Bytes(data, size), 0);

    qel::seal::CASN casn(nullptr, 0, false);
    unsigned char blob[qel::seal::SM2_SIGNATURE_BLOB_LENGTH];
    casn.DecodeSm2Signature(blob, sizeof blob, data, size);
    return 0;
}
