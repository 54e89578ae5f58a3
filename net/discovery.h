#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "net/transport.h"

namespace qb::net {

// One CrossPoint reader found on the local network.
struct FoundReader {
    std::string ip;        // dotted-decimal IPv4 address
    std::string hostname;  // the name the reader gave; "crosspoint" from the HTTP probe
    int32_t wsPort = 81;   // port of the WebSocket upload
    std::string raw;       // the reply text, "http " + status body, or "mdns"
};

// Finds readers on the local IPv4 networks: a UDP "hello" (broadcasts and a sweep of the
// local subnets) answered within listenMs; when none answers, an HTTP probe of the sweep
// addresses; when that finds none, the reader's multicast-DNS name. Blocks the calling
// thread; never fails, the list may be empty. A cancel flag that turns true ends it early
// (within about a second) with what was found so far.
std::vector<FoundReader> discoverCrossPoint(int32_t listenMs, const CancelFlag* cancel = nullptr);

}  // namespace qb::net
