// Device management: the list of plugged-in keys, connecting and the device information.
#include <cstring>
#include <string>

#include "DeviceEvents.h"
#include "Handles.h"
#include "standins/softkey/store/ProvenPins.h"
#include "SoftKey.h"

using namespace qel::softkey;

namespace {

// Zero-fills the field and copies at most size - 1 bytes, so the result stays terminated; a
// 20-character text in a 16-byte field keeps its first 15 characters. size must be at least 1.
void CopyText(char *field, size_t size, const std::string &text)
{
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

} // namespace

extern "C" ULONG SKF_EnumDev(BOOL bPresent, LPSTR szNameList, ULONG *pulSize)
{
    return Entry([&] {
        StartWatching();
        std::string list;
        // The list is a series of zero-terminated names ended by one more zero. Names a and bc
        // give a, zero, bc, zero, zero: six bytes. No names give a single zero byte.
        if (bPresent) {
            for (const PresentKey &key : PresentKeys(StoreFolder(), kLibraryKind))
                list += key.name + '\0';
        } else {
            for (const std::string &name : AllKeys(StoreFolder(), kLibraryKind))
                list += name + '\0';
        }
        list += '\0';
        return CopyOut(list.data(), static_cast<ULONG>(list.size()), szNameList, pulSize);
    });
}

extern "C" ULONG SKF_ConnectDev(LPSTR szName, DEVHANDLE *phDev)
{
    return Entry([&]() -> ULONG {
        if (!szName || !phDev)
            return SAR_INVALIDPARAMERR;
        StartWatching();
        // A malformed name is reported as a removed device, not as a parameter error.
        if (!IsValidDeviceName(szName))
            return SAR_DEVICE_REMOVED;
        KeyFolder key(StoreFolder(), szName);
        std::optional<KeyInfo> info = key.ReadInfo();
        std::string plugId = key.PlugId();
        // The key must exist, be of this library's kind and be plugged in. Its plug id is stored
        // with the handle, so later use fails once the key is pulled or plugged in again under
        // another id.
        if (!info || info->kind != kLibraryKind || plugId.empty())
            return SAR_DEVICE_REMOVED;
        *phDev = AddHandle(std::make_shared<Device>(Device{key, plugId}));
        return SAR_OK;
    });
}

extern "C" ULONG SKF_DisConnectDev(DEVHANDLE hDev)
{
    return Entry([&] {
        ForgetPulledKeys();
        return CloseHandleOf<Device>(hDev) ? SAR_OK : SAR_INVALIDHANDLEERR;
    });
}

extern "C" ULONG SKF_GetDevInfo(DEVHANDLE hDev, DEVINFO *pDevInfo)
{
    return Entry([&]() -> ULONG {
        std::shared_ptr<Device> device;
        if (ULONG rv = FindHandle(hDev, device); rv != SAR_OK)
            return rv;
        if (!pDevInfo)
            return SAR_INVALIDPARAMERR;
        std::optional<KeyInfo> info = device->key.ReadInfo();
        if (!info)
            return SAR_READFILEERR;
        // Unset fields stay zero. Versions, capabilities and buffer sizes are fixed; only the
        // label and serial come from the key.
        std::memset(pDevInfo, 0, sizeof *pDevInfo);
        pDevInfo->Version = {1, 0};
        CopyText(pDevInfo->Manufacturer, sizeof pDevInfo->Manufacturer, "qel software key");
        CopyText(pDevInfo->Issuer, sizeof pDevInfo->Issuer, "qel software key");
        CopyText(pDevInfo->Label, sizeof pDevInfo->Label, device->key.name);
        CopyText(pDevInfo->SerialNumber, sizeof pDevInfo->SerialNumber, info->serial);
        pDevInfo->HWVersion = {1, 0};
        pDevInfo->FirmwareVersion = {1, 0};
        pDevInfo->AlgAsymCap = SGD_SM2_1;
        pDevInfo->AlgHashCap = SGD_SM3;
        pDevInfo->MaxECCBufferSize = 32;
        pDevInfo->MaxBufferSize = 65536;
        return SAR_OK;
    });
}
