// CUkeyDesc: one enumerated USB key (device name, DEVINFO serial number and
// the device kind's ids), and the list of such keys that an enumeration fills.
#ifndef QEL_SEAL_CUKEY_DESC_H
#define QEL_SEAL_CUKEY_DESC_H

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qel::seal {

struct CUkeyDesc {
    CUkeyDesc() = default;
    CUkeyDesc(std::string name, std::string serial) : deviceName(std::move(name)), serialNumber(std::move(serial)) {}

    uint32_t vendorId = 0;
    uint32_t productId = 0;
    std::string deviceName;                          // the name SKF_ConnectDev takes
    std::string serialNumber;                        // DEVINFO SerialNumber up to its first zero byte
    std::vector<std::shared_ptr<CUkeyDesc>> entries; // filled when the object holds an enumeration's result
};

} // namespace qel::seal

#endif
