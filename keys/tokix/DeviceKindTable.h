// The USB device kinds whose vendor SKF libraries are known.
#pragma once

#include <cstdint>
#include <span>

namespace qel::tokix {

struct DeviceKind {
    uint32_t vendorId;
    uint32_t productId;
    const char *libraryName;
    int interactive; // keys of this kind have a display and buttons
};

// The kind of the pair, or null when the pair is unknown.
const DeviceKind *FindDeviceKind(uint32_t vendorId, uint32_t productId);

// Every known kind, in table order.
std::span<const DeviceKind> AllDeviceKinds();

} // namespace qel::tokix
