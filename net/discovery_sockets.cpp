/*
 * Does the blocking network work of discovery, with a time limit on listening, on probing and on
 * waiting for a name. Waits are cut into short slices or polls where a cancel flag has to be
 * noticed. Received bytes go through the parsers of discovery_reply, and only accepted replies
 * reach the caller.
 */
#include "net/discovery_sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "net/discovery_reply.h"
#include "net/discovery_targets.h"
#include "net/elapsed.h"
#include "net/socket_fd.h"
#include "net/transfer.h"

namespace qb::net::detail {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCancelCheckMs = 50;

}  // namespace

std::vector<FoundReader> listenForReplies(int fd, int listenMs, const CancelFlag* cancel) {
    std::vector<FoundReader> found;
    std::set<std::string> seen;
    const auto start = Clock::now();
    for (;;) {
        // Recomputed in each round, so skipped datagrams and early wake-ups do not extend the
        // total time.
        const int remaining = listenMs - elapsedMs(start);
        if (remaining <= 0 || isCancelled(cancel)) break;
        // Short waits, so that a cancel is seen soon.
        if (!waitReadable(fd, std::min(remaining, kCancelCheckMs))) continue;

        char buffer[511];
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        // MSG_TRUNC reports the datagram's real length, so an oversized one is seen and skipped.
        const ssize_t n = ::recvfrom(fd, buffer, sizeof buffer, MSG_TRUNC | MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &fromLen);
        // A 600-byte datagram reports n = 600 although the buffer holds only 511 bytes, so it must
        // be dropped before n is used as a length below.
        if (n <= 0 || static_cast<size_t>(n) > sizeof buffer) continue;
        if (from.sin_family != AF_INET) continue;

        FoundReader reader;
        if (!parseHelloReply(std::string(buffer, static_cast<size_t>(n)), reader)) continue;
        char text[INET_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text) == nullptr) continue;
        // The address comes from the datagram's sender, not from the reply text, which carries
        // none that is used.
        reader.ip = text;
        if (seen.insert(reader.ip).second) found.push_back(std::move(reader));
    }
    return found;
}

bool probeHttpStatus(uint32_t address, std::string& body, int port) {
    ignoreSigpipeOnce();
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) return false;

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(address);
    (void)::connect(fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to);
    // The connect is non-blocking, and the socket becomes writable when it succeeds as well as
    // when it fails. SO_ERROR below tells the two apart.
    if (!waitWritable(fd.get(), 400)) return false;
    int error = 0;
    socklen_t errorLen = sizeof error;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &errorLen) != 0 || error != 0) return false;

    const std::string request = "GET /api/status HTTP/1.0\r\nHost: " + ipv4Text(address) +
                                "\r\nConnection: close\r\n\r\n";
    (void)::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL);

    std::string reply;
    // Reading has its own 400 ms after the connect wait, so a silent host holds a worker for about
    // 800 ms at most.
    const auto deadline = Clock::now() + std::chrono::milliseconds(400);
    // The size is tested before each read, so the reply can grow to 8191 + 2048 = 10239 bytes
    // before the loop stops.
    while (Clock::now() < deadline && reply.size() <= 8191) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Waits between 1 and 100 ms: with 250 ms left it waits 100, with 40 left it waits 40. The
        // lower bound covers a deadline that passes between the loop test and this line.
        if (!waitReadable(fd.get(), static_cast<int>(std::min<long long>(100, std::max<long long>(1, left))))) continue;
        char chunk[2048];
        const ssize_t n = ::recv(fd.get(), chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        // Zero means the peer closed the connection, the normal end after "Connection: close".
        // After an error, whatever has arrived is still judged.
        if (n <= 0) break;
        reply.append(chunk, static_cast<size_t>(n));
    }
    return acceptStatusReply(reply, body);
}

std::string resolveWithin(std::function<std::string()> resolve, int waitMs, const CancelFlag* cancel) {
    struct State {
        std::mutex mutex;
        std::string address;
        bool finished = false;
    };
    // Shared by the caller and the thread, so it stays alive for whichever finishes last. The
    // caller may give up while the system resolver is still blocked.
    auto state = std::make_shared<State>();
    try {
        std::thread([state, resolve = std::move(resolve)] {
            std::string address;
            try {
                // Runs without the lock, so the polling caller is not held up by a slow lookup. An
                // exception must not leave the thread, as that would end the program; it becomes
                // an empty address.
                address = resolve();
            } catch (...) {
                address.clear();
            }
            const std::lock_guard<std::mutex> lock(state->mutex);
            state->address = std::move(address);
            state->finished = true;
        }).detach();
    } catch (const std::system_error&) {
        return {};
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    while (Clock::now() < deadline && !isCancelled(cancel)) {
        {
            const std::lock_guard<std::mutex> lock(state->mutex);
            if (state->finished) return state->address;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
}

std::string resolveIpv4(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* raw = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &raw) != 0 || raw == nullptr) return {};
    // Copied to text before the list is freed on return.
    const std::unique_ptr<addrinfo, void (*)(addrinfo*)> list(raw, ::freeaddrinfo);
    if (list->ai_family != AF_INET || list->ai_addr == nullptr) return {};
    char text[22] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(list->ai_addr);
    if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) return {};
    return text;
}

}  // namespace qb::net::detail
