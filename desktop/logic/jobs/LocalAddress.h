// The machine's address as the client reports it to the document service
// and to a job's signature list: the IPv4 address and MAC of the first
// physical network adapter that has an address.
#ifndef QEL_DESKTOP_LOCAL_ADDRESS_H
#define QEL_DESKTOP_LOCAL_ADDRESS_H

#include <string>
#include <vector>

namespace qel::desktop {

struct NetworkAdapter {
    std::string name;
    bool loopback = false;
    bool isVirtual = false; // no device behind it (bridges, tunnels, veth, ...) or Bluetooth
    std::string ip;         // first IPv4 address, "0.0.0.0" when none
    std::vector<unsigned char> mac;
};

struct LocalAddress {
    bool found = false;
    std::string ip;
    std::string mac; // "%02X-%02X-%02X-%02X-%02X-%02X", empty unless 6 bytes
};

// Walks the adapters in order, skipping loopback and virtual ones, and stops
// at the first whose address is not 0.0.0.0. When none qualifies, found is
// false and the texts are those of the last adapter looked at.
LocalAddress ChooseLocalAddress(const std::vector<NetworkAdapter> &adapters);

// The machine's adapters in interface order.
std::vector<NetworkAdapter> ListNetworkAdapters();

inline LocalAddress GetLocalAddress()
{
    return ChooseLocalAddress(ListNetworkAdapters());
}

} // namespace qel::desktop

#endif
