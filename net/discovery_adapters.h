#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "net/discovery_targets.h"

namespace qb::net::detail {

// One address of a network interface as the system lists it (host byte order).
struct InterfaceAddress {
    std::string name;
    unsigned flags = 0;  // IFF_* of the interface
    bool ipv4 = false;
    uint32_t address = 0;
    uint32_t netmask = 0;
};

// Leading one bits of a netmask.
int prefixFromNetmask(uint32_t netmask);

// The IPv4 addresses of interfaces that are up and running and not loopback, with the
// prefix taken from the netmask; prefixes 0 and 32 are left out. Order is kept.
std::vector<LocalNetwork> usableNetworks(const std::vector<InterfaceAddress>& addresses);

// The interface addresses of this computer (getifaddrs); empty on failure.
std::vector<InterfaceAddress> readInterfaceAddresses();

// usableNetworks(readInterfaceAddresses()).
std::vector<LocalNetwork> localNetworks();

}  // namespace qb::net::detail
