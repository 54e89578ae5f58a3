#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qb::net::detail {

// One IPv4 address of this computer with its on-link prefix length (host byte order).
struct LocalNetwork {
    uint32_t address = 0;
    int prefix = 0;
};

// The sweep never holds more addresses than this.
inline constexpr std::size_t kMaxSweepAddresses = 2048;

// The distinct directed broadcasts of the networks (prefix 1 to 31) and 255.255.255.255.
std::vector<uint32_t> broadcastAddresses(const std::vector<LocalNetwork>& networks);

// The unicast sweep: every host of a network of prefix 22 to 31, only the own /24 for a
// shorter prefix; own addresses of each entry and duplicates skipped; at most
// kMaxSweepAddresses, in the order the networks are given.
std::vector<uint32_t> sweepAddresses(const std::vector<LocalNetwork>& networks);

// Dotted-decimal text of an address in host byte order.
std::string ipv4Text(uint32_t address);

}  // namespace qb::net::detail
