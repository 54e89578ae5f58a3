/*
 * Computes the addresses that discovery sends to, purely by arithmetic on host-order numbers. Both
 * lists skip networks with an unusable prefix and hold no address twice.
 */
#include "net/discovery_targets.h"

#include <algorithm>
#include <unordered_set>

namespace qb::net::detail {

namespace {

// Prefix 0 is handled apart because shifting a 32-bit value by 32 is undefined. Prefix 24 shifts
// by 8 and gives 0xFFFFFF00.
uint32_t maskOf(int prefix) { return prefix <= 0 ? 0u : (prefix >= 32 ? ~0u : ~0u << (32 - prefix)); }

bool usable(const LocalNetwork& n) { return n.prefix >= 1 && n.prefix <= 31; }

}  // namespace

std::vector<uint32_t> broadcastAddresses(const std::vector<LocalNetwork>& networks) {
    std::vector<uint32_t> out;
    const auto add = [&](uint32_t a) {
        if (std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
    };
    for (const auto& n : networks)
        if (usable(n)) add(n.address | ~maskOf(n.prefix));
    add(0xFFFFFFFFu);
    return out;
}

std::vector<uint32_t> sweepAddresses(const std::vector<LocalNetwork>& networks) {
    std::vector<uint32_t> out;
    std::unordered_set<uint32_t> seen;
    for (const auto& n : networks) {
        if (!usable(n)) continue;
        uint64_t first;
        uint64_t last;
        // A /22 has 1022 hosts between its network and broadcast addresses. Shorter prefixes would
        // be far larger, so only .1 to .254 around the own address are taken.
        if (n.prefix >= 22) {
            const uint32_t mask = maskOf(n.prefix);
            first = static_cast<uint64_t>(n.address & mask) + 1;
            last = static_cast<uint64_t>(n.address | ~mask) - 1;
        } else {
            const uint32_t base = n.address & 0xFFFFFF00u;
            first = base + 1;
            last = base + 254;
        }
        for (uint64_t c = first; c <= last; ++c) {
            // The limit covers all networks together, so those listed first get their addresses in
            // before later ones are cut.
            if (out.size() >= kMaxSweepAddresses) return out;
            const auto candidate = static_cast<uint32_t>(c);
            if (candidate == n.address || !seen.insert(candidate).second) continue;
            out.push_back(candidate);
        }
    }
    return out;
}

std::string ipv4Text(uint32_t a) {
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." +
           std::to_string((a >> 8) & 0xFF) + "." + std::to_string(a & 0xFF);
}

}  // namespace qb::net::detail
