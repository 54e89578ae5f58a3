/*
 * Searches for readers in three steps, each tried only when the one before found nothing: a UDP
 * hello, an HTTP probe by a pool of threads, and a timed lookup of the reader's host name. The
 * sweep list is computed once and serves the first two steps. The cancel flag is looked at between
 * steps and also handed into each of them.
 */
#include "net/discovery.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "net/discovery_adapters.h"
#include "net/discovery_sockets.h"
#include "net/discovery_targets.h"
#include "net/reader_http.h"
#include "net/socket_fd.h"
#include "net/transfer.h"

namespace qb::net {

namespace {

constexpr char kHello[] = "hello";
constexpr int kMaxProbeWorkers = 32;
constexpr int kMdnsWaitMs = 1000;

void sendHello(int fd, uint32_t address) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(detail::kHelloPort));
    to.sin_addr.s_addr = htonl(address);
    (void)::sendto(fd, kHello, sizeof kHello - 1, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

std::vector<FoundReader> helloPhase(const detail::UniqueFd& fd, const std::vector<uint32_t>& sweep, int listenMs,
                                   const CancelFlag* cancel) {
    // Without SO_BROADCAST the system refuses to send to a broadcast address.
    const int on = 1;
    (void)::setsockopt(fd.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    // Port 0 lets the system pick a free port; the replies are read from this same socket.
    any.sin_port = 0;
    (void)::bind(fd.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any);

    // UDP may lose a datagram, so the broadcasts go out both before and after the sweep. A reader
    // that answers more than once is still listed once, because listenForReplies keeps one entry
    // per address.
    const auto broadcasts = detail::broadcastAddresses(detail::localNetworks());
    for (const auto b : broadcasts) sendHello(fd.get(), b);
    for (const auto a : sweep) sendHello(fd.get(), a);
    for (const auto b : broadcasts) sendHello(fd.get(), b);
    return detail::listenForReplies(fd.get(), listenMs, cancel);
}

std::vector<FoundReader> probePhase(const std::vector<uint32_t>& sweep, const CancelFlag* cancel) {
    std::atomic<uint64_t> next{0};
    std::mutex mutex;
    std::set<std::string> seen;
    std::vector<FoundReader> found;

    const auto worker = [&] {
        for (;;) {
            // Hands each index to one worker only. With 3 addresses and 3 workers the counter
            // gives out 0, 1 and 2, and any later value ends the worker that draws it.
            const uint64_t i = next.fetch_add(1);
            if (i >= sweep.size() || detail::isCancelled(cancel)) return;
            std::string body;
            if (!detail::probeHttpStatus(sweep[i], body)) continue;
            FoundReader reader;
            reader.ip = detail::ipv4Text(sweep[i]);
            reader.hostname = "crosspoint";
            reader.wsPort = 81;
            reader.raw = "http " + body;
            // Taken only after the probe, so the slow network waits run in parallel. The list is
            // therefore in the order the probes finish, not in sweep order.
            const std::lock_guard<std::mutex> lock(mutex);
            if (seen.insert(reader.ip).second) found.push_back(std::move(reader));
        }
    };

    const size_t count = std::min<size_t>(kMaxProbeWorkers, sweep.size());
    std::vector<std::thread> workers;
    // Reserved up front so that emplace_back cannot fail on memory while started threads are still
    // unjoined, which would end the program.
    workers.reserve(count);
    try {
        for (size_t i = 0; i < count; ++i) workers.emplace_back(worker);
    } catch (const std::system_error&) {
        // Fewer workers then; the ones started share the whole list.
    }
    if (workers.empty()) worker();
    // The workers use this function's locals by reference, so all must end before it returns.
    for (auto& w : workers) w.join();
    return found;
}

}  // namespace

std::vector<FoundReader> discoverCrossPoint(int32_t listenMs, const CancelFlag* cancel) {
    detail::ignoreSigpipeOnce();
    std::vector<uint32_t> sweep;
    std::vector<FoundReader> found;
    {
        const detail::UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        if (!fd.valid()) return {};
        sweep = detail::sweepAddresses(detail::localNetworks());
        found = helloPhase(fd, sweep, listenMs, cancel);
    }
    if (!found.empty() || detail::isCancelled(cancel)) return found;

    if (!sweep.empty()) {
        found = probePhase(sweep, cancel);
        if (!found.empty() || detail::isCancelled(cancel)) return found;
    }

    const std::string name = detail::readerHostName();
    // The lambda holds its own copy of name because the detached resolver thread may outlive this
    // call.
    const std::string address = detail::resolveWithin([name] { return detail::resolveIpv4(name); }, kMdnsWaitMs, cancel);
    if (!address.empty()) {
        FoundReader reader;
        reader.ip = address;
        reader.hostname = name;
        reader.wsPort = 81;
        reader.raw = "mdns";
        found.push_back(std::move(reader));
    }
    return found;
}

}  // namespace qb::net
