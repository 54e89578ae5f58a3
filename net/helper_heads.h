#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/socket_fd.h"

namespace qb::net::detail {

// Limits on the request head of one helper connection.
struct HeadLimits {
    std::chrono::milliseconds deadline{10000};  // from the connection to the head's empty line
    std::size_t maxBytes = 64 * 1024;           // a longer head is refused (431)
    std::size_t maxWaiting = 512;               // beyond this the oldest waiting connection goes
};

// Reads the request heads of new connections on one thread of its own, so that clients that
// send their heads slowly hold no worker. A connection whose head is whole goes to `ready`
// (on this thread) with every byte received so far, the head and any body bytes after it;
// one whose head is not whole by the deadline gets a 408 reply and is closed.
class HeadReader {
public:
    using Ready = std::function<void(UniqueFd socket, std::string received)>;

    // closing: an event descriptor that, once readable, closes every waiting connection and
    // each that comes later (the server's stop).
    HeadReader(HeadLimits limits, int closing, Ready ready);
    ~HeadReader();  // stops the thread and closes what still waits
    HeadReader(const HeadReader&) = delete;
    HeadReader& operator=(const HeadReader&) = delete;

    // Takes the accepted socket over.
    void add(UniqueFd socket);

private:
    struct Waiting;
    void run();
    void notify();

    HeadLimits limits_;
    int closing_;
    Ready ready_;
    UniqueFd notice_;  // an eventfd: new connections or the end
    std::mutex mutex_;
    std::vector<UniqueFd> incoming_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace qb::net::detail
