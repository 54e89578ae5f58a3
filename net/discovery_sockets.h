#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/discovery.h"

namespace qb::net::detail {

// The UDP port readers listen on for the hello.
inline constexpr int kHelloPort = 8134;

// Reads hello replies from the UDP socket fd for listenMs milliseconds (nothing when it
// is 0 or less). Datagrams longer than 511 bytes and non-CrossPoint replies are skipped;
// the first accepted reply of each address wins. Replies in the order they arrived. A set
// cancel flag ends the listening early.
std::vector<FoundReader> listenForReplies(int fd, int listenMs, const CancelFlag* cancel = nullptr);

// True when port (80 unless a test says otherwise) of address (host byte order) answers
// "GET /api/status" like a CrossPoint reader; then body holds the trimmed status body.
bool probeHttpStatus(uint32_t address, std::string& body, int port = 80);

// Runs resolve on a detached thread and waits at most waitMs (polling every 20 ms) for
// its answer; "" when it did not come in time, was empty or the cancel flag was set. The
// thread may finish later.
std::string resolveWithin(std::function<std::string()> resolve, int waitMs, const CancelFlag* cancel = nullptr);

// The first IPv4 address of name through the system resolver, as text; "" on failure.
std::string resolveIpv4(const std::string& name);

}  // namespace qb::net::detail
