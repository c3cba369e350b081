/*
 * Finds the user PIN tries of the key whose serial number matches, across every device kind in the
 * table. key_pin_tries asks each kind's Tokix driver for its device names, then connects to each
 * device in turn and reads its serial. The first match ends the search, and the PIN info of that
 * device's SM2 application gives the tries left and the most allowed. key_pin_tries_left reduces
 * the result to a count capped at 1000.
 */
#include "KeyPinTries.h"

#include "keys/tokix/DeviceKindTable.h"
#include "keys/tokix/Tokix.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace qel::keys {

namespace {

constexpr char application_name[] = "SM2";

// The names of the kind's present devices, in list order.
std::vector<std::string> device_names(Tokix &kind)
{
    ULONG size = 0;
    // The first call only sizes the list; sizes below 2 or above 65536 are treated as no devices.
    if (kind.SKF_EnumDev(TRUE, nullptr, &size) != SAR_OK || size < 2 || size > 65536)
        return {};
    std::vector<char> list(size, '\0');
    if (kind.SKF_EnumDev(TRUE, list.data(), &size) != SAR_OK)
        return {};
    // Forces a terminator so the name walk cannot run past the buffer; an empty name ends the
    // list.
    list.back() = '\0';
    std::vector<std::string> names;
    for (const char *name = list.data(); *name && name < list.data() + list.size(); name += std::strlen(name) + 1)
        names.emplace_back(name);
    return names;
}

std::optional<PinTries> tries_of(Tokix &kind, DEVHANDLE device)
{
    std::string application = application_name;
    HAPPLICATION opened = nullptr;
    if (kind.SKF_OpenApplication(device, application.data(), &opened) != SAR_OK)
        return std::nullopt;
    ULONG most = 0, left = 0;
    BOOL default_pin = 0;
    const ULONG rc = kind.SKF_GetPINInfo(opened, USER_TYPE, &most, &left, &default_pin);
    kind.SKF_CloseHandle(opened);
    // A reading where left exceeds most is rejected as unreadable.
    if (rc != SAR_OK || left > most)
        return std::nullopt;
    return PinTries{left, most};
}

// The tries of the device when it is the key with the serial.
std::optional<PinTries> tries_if_serial(Tokix &kind, std::string name, std::string_view serial, bool &found)
{
    DEVHANDLE device = nullptr;
    if (kind.SKF_ConnectDev(name.data(), &device) != SAR_OK)
        return std::nullopt;
    DEVINFO info{};
    std::optional<PinTries> tries;
    if (kind.SKF_GetDevInfo(device, &info) == SAR_OK &&
        std::string_view(info.SerialNumber, strnlen(info.SerialNumber, sizeof info.SerialNumber)) == serial) {
        // found is set on a serial match even when the tries cannot be read, so the caller stops
        // at this key and returns nullopt for it.
        found = true;
        tries = tries_of(kind, device);
    }
    kind.SKF_DisConnectDev(device);
    return tries;
}

} // namespace

std::optional<PinTries> key_pin_tries(std::string_view serial)
{
    // An empty serial matches no key.
    if (serial.empty())
        return std::nullopt;
    for (const tokix::DeviceKind &known : tokix::AllDeviceKinds()) {
        const std::shared_ptr<Tokix> kind = Tokix::GetTokixInstance(known.vendorId, known.productId);
        if (!kind)
            continue;
        for (const std::string &name : device_names(*kind)) {
            bool found = false;
            const auto tries = tries_if_serial(*kind, name, serial, found);
            if (found)
                return tries;
        }
    }
    return std::nullopt;
}

std::optional<int> key_pin_tries_left(std::string_view serial)
{
    const auto tries = key_pin_tries(serial);
    // The count is clamped to 1000 before the cast to int, so 3 stays 3 and 5000 becomes 1000.
    return tries ? std::optional<int>(static_cast<int>(std::min<uint32_t>(tries->left, 1000))) : std::nullopt;
}

} // namespace qel::keys
