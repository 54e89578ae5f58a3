#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "net/body_pace.h"
#include "net/socket_fd.h"

namespace qb::net::detail {

// Limits on the request head of one helper connection.
struct HeadLimits {
    std::chrono::milliseconds deadline{10000};  // from the connection to the head's empty line
    std::size_t maxBytes = 64 * 1024;           // a longer head is refused (431)
    std::size_t maxWaiting = 512;               // beyond this the oldest waiting connection goes
};

// The most body bytes that are read of a request before a worker takes it.
inline constexpr uint64_t kBodyReadAhead = 256 * 1024;

// A request whose head has come, with every byte received so far.
struct ArrivedRequest {
    UniqueFd socket;
    std::string received;                            // the head and the body bytes read ahead
    std::string method;                              // "" when the head has no request line
    std::string path;                                // as sent, without the query
    std::chrono::steady_clock::time_point headDone;  // when the head was whole
    std::chrono::steady_clock::duration waited{};    // how long it then waited for a worker
    bool takesBody = false;                          // its route takes a body
    bool continued = false;                          // "100 Continue" was sent
};

// The largest body the route of a request takes, from its method and its path as sent; 0
// when it takes none.
using BodyRoutes = std::function<uint64_t(std::string_view method, std::string_view path)>;

// Reads the request heads of new connections on one thread of its own, and then, for a
// route that takes a body, the body up to kBodyReadAhead bytes (or the route's limit), so
// that clients that send slowly hold no worker. A request that is read so far goes to
// `ready` (on this thread). A head that is not whole by its deadline, or a body that falls
// behind its pace, gets a 408 reply, a chunked body with a chunk line above kChunkLineLimit
// a 400, and the connection is closed.
class HeadReader {
public:
    using Ready = std::function<void(ArrivedRequest request)>;

    // closing: an event descriptor that, once readable, closes every waiting connection and
    // each that comes later (the server's stop).
    HeadReader(HeadLimits limits, BodyPace pace, BodyRoutes routes, int closing, Ready ready);
    ~HeadReader();  // stops the thread and closes what still waits
    HeadReader(const HeadReader&) = delete;
    HeadReader& operator=(const HeadReader&) = delete;

    // Takes the accepted socket over.
    void add(UniqueFd socket);

private:
    struct Waiting;
    enum class Progress { waiting, ready, headTooLarge, chunkLineTooLong };
    void run();
    void notify();
    // After new bytes came (from `before` on): whether the request is ready for a worker
    // (its head, and what is read ahead of its body, are there).
    Progress progress(Waiting& w, std::size_t before) const;

    HeadLimits limits_;
    BodyPace pace_;
    BodyRoutes routes_;
    int closing_;
    Ready ready_;
    UniqueFd notice_;  // an eventfd: new connections or the end
    std::mutex mutex_;
    std::vector<UniqueFd> incoming_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace qb::net::detail
