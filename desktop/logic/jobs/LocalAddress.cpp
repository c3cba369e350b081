/*
 * Lists the machine's network adapters from getifaddrs, merging each interface's IPv4 and
 * link-layer entries into one NetworkAdapter by name. Each adapter is marked virtual or not from
 * its sysfs entry. ChooseLocalAddress then walks that list to pick the IPv4 address and MAC to
 * report.
 */
#include "LocalAddress.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

namespace qel::desktop {

namespace {
constexpr char kNoAddress[] = "0.0.0.0";

// Physical adapters have a device behind their entry in sysfs; Bluetooth
// network adapters do too, but say so in their uevent.
bool IsVirtualAdapter(const std::string &name)
{
    const std::filesystem::path entry = std::filesystem::path("/sys/class/net") / name;
    std::error_code error;
    // An error from exists also counts as no device, so an entry that cannot be read is treated as
    // virtual.
    if (!std::filesystem::exists(entry / "device", error))
        return true;
    // A uevent file that cannot be opened yields no lines, which leaves the adapter physical.
    std::ifstream uevent(entry / "uevent");
    std::string line;
    while (std::getline(uevent, line))
        if (line == "DEVTYPE=bluetooth")
            return true;
    return false;
}
} // namespace

LocalAddress ChooseLocalAddress(const std::vector<NetworkAdapter> &adapters)
{
    LocalAddress chosen;
    for (const NetworkAdapter &adapter : adapters) {
        if (adapter.loopback || adapter.isVirtual)
            continue;
        chosen.ip = adapter.ip;
        // Cleared so that an adapter without a 6-byte address does not keep the previous adapter's
        // MAC.
        chosen.mac.clear();
        if (adapter.mac.size() == 6) {
            // Six bytes as two hex digits each, plus five dashes, make 17 characters; with the NUL
            // that is 18.
            char text[18];
            std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", adapter.mac[0], adapter.mac[1],
                          adapter.mac[2], adapter.mac[3], adapter.mac[4], adapter.mac[5]);
            chosen.mac = text;
        }
        if (adapter.ip != kNoAddress) {
            chosen.found = true;
            break;
        }
    }
    return chosen;
}

std::vector<NetworkAdapter> ListNetworkAdapters()
{
    std::vector<NetworkAdapter> adapters;
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return adapters;
    // Maps an interface name to its position in adapters, because getifaddrs yields one entry per
    // address and names repeat.
    std::map<std::string, size_t> index;
    auto adapter = [&](const ifaddrs *entry) -> NetworkAdapter & {
        // Loopback and virtual status come from the first entry seen for a name. The returned
        // reference is used before the next call, since a later push_back may move the elements.
        auto [at, added] = index.try_emplace(entry->ifa_name, adapters.size());
        if (added) {
            NetworkAdapter fresh;
            fresh.name = entry->ifa_name;
            fresh.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
            fresh.isVirtual = IsVirtualAdapter(fresh.name);
            fresh.ip = kNoAddress;
            adapters.push_back(std::move(fresh));
        }
        return adapters[at->second];
    };
    for (const ifaddrs *entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr)
            continue;
        if (entry->ifa_addr->sa_family == AF_INET) {
            NetworkAdapter &a = adapter(entry);
            // Only the first IPv4 address of an interface is kept.
            if (a.ip == kNoAddress) {
                char text[INET_ADDRSTRLEN];
                const auto *in = reinterpret_cast<const sockaddr_in *>(entry->ifa_addr);
                if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
                    a.ip = text;
            }
        } else if (entry->ifa_addr->sa_family == AF_PACKET) {
            const auto *link = reinterpret_cast<const sockaddr_ll *>(entry->ifa_addr);
            // The length is clamped to the 8 bytes of sll_addr; ChooseLocalAddress uses the MAC
            // only when it is exactly 6 bytes long.
            adapter(entry).mac.assign(link->sll_addr, link->sll_addr + std::min<size_t>(link->sll_halen, 8));
        }
    }
    freeifaddrs(list);
    return adapters;
}

} // namespace qel::desktop
