/*
 * Holds the known id pairs with their library names and display flag. AllDeviceKinds returns the
 * static table whole, and FindDeviceKind scans it in order, returning a pointer valid for the
 * program's life, or null.
 */
#include "DeviceKindTable.h"

namespace qel::tokix {

namespace {
constexpr DeviceKind kDeviceKindTable[] = {
    {0x22FB, 0x1611, "libUSK217_GM.so", 0},
    {0x1780, 0x0410, "libDornak.so", 1},
};
} // namespace

std::span<const DeviceKind> AllDeviceKinds()
{
    return kDeviceKindTable;
}

const DeviceKind *FindDeviceKind(uint32_t vendorId, uint32_t productId)
{
    for (const DeviceKind &kind : kDeviceKindTable)
        if (kind.vendorId == vendorId && kind.productId == productId)
            return &kind;
    return nullptr;
}

} // namespace qel::tokix
