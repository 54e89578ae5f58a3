#pragma once
#include <cstdint>
#include <vector>

#include "net/transport.h"

namespace qb::net {

// The transport of a method: 1 CrossPoint HTTP, 2 CrossPoint WebSocket, 3 folder,
// 4 simulated BLE, and WebDAV for 0 and every other value.
Transport& transportFor(int method);

// 0, 1, 2, 3, 4: the order of a method chooser.
std::vector<int32_t> allMethods();

}  // namespace qb::net
