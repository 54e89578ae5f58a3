/*
 * Turns the system's interface list into the networks that discovery searches. One function copies
 * the list into plain records, another filters those without any system call, and localNetworks
 * chains the two.
 */
#include "net/discovery_adapters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <memory>

namespace qb::net::detail {

int prefixFromNetmask(uint32_t netmask) {
    // Counts from the top bit and stops at the first zero: 0xFFFFFF00 gives 24. Testing prefix <
    // 32 first keeps the shift below the width of the type.
    int prefix = 0;
    while (prefix < 32 && (netmask & (0x80000000u >> prefix)) != 0) ++prefix;
    return prefix;
}

std::vector<LocalNetwork> usableNetworks(const std::vector<InterfaceAddress>& addresses) {
    std::vector<LocalNetwork> out;
    for (const auto& a : addresses) {
        if (!a.ipv4) continue;
        if ((a.flags & IFF_UP) == 0 || (a.flags & IFF_RUNNING) == 0 || (a.flags & IFF_LOOPBACK) != 0) continue;
        const int prefix = prefixFromNetmask(a.netmask);
        if (prefix < 1 || prefix > 31) continue;
        out.push_back({a.address, prefix});
    }
    return out;
}

std::vector<InterfaceAddress> readInterfaceAddresses() {
    ifaddrs* raw = nullptr;
    if (::getifaddrs(&raw) != 0) return {};
    // Frees the system's list on every way out, also when a copy below throws.
    const std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> list(raw, ::freeifaddrs);
    std::vector<InterfaceAddress> out;
    for (const ifaddrs* i = list.get(); i != nullptr; i = i->ifa_next) {
        InterfaceAddress a;
        a.name = i->ifa_name ? i->ifa_name : "";
        a.flags = i->ifa_flags;
        // An entry may have no address at all. Those and other address families keep ipv4 false,
        // and a missing netmask stays 0, which gives prefix 0; usableNetworks drops both.
        if (i->ifa_addr != nullptr && i->ifa_addr->sa_family == AF_INET) {
            a.ipv4 = true;
            a.address = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
            if (i->ifa_netmask != nullptr)
                a.netmask = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
        }
        out.push_back(std::move(a));
    }
    return out;
}

std::vector<LocalNetwork> localNetworks() { return usableNetworks(readInterfaceAddresses()); }

}  // namespace qb::net::detail
