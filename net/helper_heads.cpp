/*
 * Collects request heads, and the first part of the bodies that routes take, for many connections
 * on one thread, so that a slow client holds no worker. add() queues a socket under the mutex and
 * wakes the thread through an eventfd; run() moves it to a list that only the thread touches,
 * polls it and lets progress() judge what has come. A connection leaves that list when it is
 * handed to the ready callback, refused with a short reply, or dropped.
 */
#include "net/helper_heads.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>

#include "net/request_head.h"

namespace qb::net::detail {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kChunk = 16384;

// A short reply to a client that is being closed; it may be lost, which is fine.
void replyAndClose(UniqueFd& socket, const char* statusLine) {
    // Sent without blocking and without SIGPIPE: it runs on the one thread that reads for all
    // waiting connections.
    const std::string reply = std::string("HTTP/1.1 ") + statusLine + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    (void)::send(socket.get(), reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    socket.reset();
}

}  // namespace

struct HeadReader::Waiting {
    UniqueFd socket;
    std::string received;
    Clock::time_point deadline;  // of the head, then of the body's pace
    std::size_t headBytes = 0;   // 0 while the head is not whole
    Clock::time_point headDone;
    std::string method;
    std::string path;
    uint64_t bodyLimit = 0;  // of the route; 0: it takes no body
    // Dereferenced in progress() only for a body that is not chunked, after a missing or zero
    // length has already returned.
    std::optional<uint64_t> length;
    bool chunked = false;
    ChunkedBodyEnd chunks;
    bool continued = false;
};

HeadReader::HeadReader(HeadLimits limits, BodyPace pace, BodyRoutes routes, int closing, Ready ready)
    : limits_(limits),
      pace_(pace),
      routes_(std::move(routes)),
      closing_(closing),
      ready_(std::move(ready)),
      notice_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    // Started in the body, once every member is initialised, because run() uses them at once.
    thread_ = std::thread([this] { run(); });
}

HeadReader::~HeadReader() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    notify();
    if (thread_.joinable()) thread_.join();
}

void HeadReader::add(UniqueFd socket) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        incoming_.push_back(std::move(socket));
    }
    notify();
}

void HeadReader::notify() {
    const uint64_t one = 1;
    // The eventfd stays readable until it is read, so a notice written before the thread reaches
    // poll() is not lost.
    if (notice_.valid()) (void)!::write(notice_.get(), &one, sizeof one);
}

// before is the size of received ahead of the latest read. If 17 bytes end in "\r\n\r" and "\n"
// follows, the search starts at 15, finds the end there and gives a head of 18 bytes.
HeadReader::Progress HeadReader::progress(Waiting& w, std::size_t before) const {
    if (w.headBytes == 0) {
        // A line end and an empty line end the head; only the new bytes and the two before
        // them can hold that end.
        const std::size_t end = w.received.find("\n\r\n", before >= 2 ? before - 2 : 0);
        const std::size_t headBytes = end == std::string::npos ? w.received.size() : end + 3;
        // An unfinished head counts with all its bytes, so the limit holds even if its end never
        // comes.
        if (headBytes > limits_.maxBytes) return Progress::headTooLarge;
        if (end == std::string::npos) return Progress::waiting;
        w.headBytes = headBytes;
        w.headDone = Clock::now();
        const auto head = parseRequestHead(std::string_view(w.received).substr(0, headBytes));
        // A head that does not parse goes on with an empty method and path and a zero body limit,
        // as a request that takes no body.
        if (!head) return Progress::ready;
        w.method = head->method;
        w.path = head->path;
        w.bodyLimit = routes_(head->method, head->path);
        if (w.bodyLimit == 0) return Progress::ready;
        w.chunked = head->chunked;
        w.length = head->length;
        // No body, or one declared above the limit (answered unread): nothing to wait for.
        if (!w.chunked && (w.length.value_or(0) == 0 || *w.length > w.bodyLimit)) return Progress::ready;
        if (head->expectsContinue) {
            static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            (void)::send(w.socket.get(), kContinue.data(), kContinue.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            w.continued = true;
        }
        before = headBytes;
    }
    const uint64_t body = w.received.size() - w.headBytes;
    // Replaces the head's fixed deadline and moves with each read as the body grows.
    w.deadline = bodyDeadline(w.headDone, body, pace_);
    if (w.chunked) {
        // The chunk tracker keeps its state between reads, so it must get each body byte once and
        // no head bytes.
        const auto fresh = std::string_view(w.received).substr(std::max(before, w.headBytes));
        const auto state = w.chunks.feed(fresh);
        if (state == ChunkedBodyEnd::State::lineTooLong) return Progress::chunkLineTooLong;
        if (state != ChunkedBodyEnd::State::more) return Progress::ready;
    } else if (body >= *w.length) {
        return Progress::ready;
    }
    // Enough has come for a worker to read the rest itself. With a limit of 100 below the
    // read-ahead, 100 bytes still wait and 101 go on.
    return body > std::min(w.bodyLimit, kBodyReadAhead) ? Progress::ready : Progress::waiting;
}

void HeadReader::run() {
    std::vector<Waiting> waiting;
    bool closed = false;  // the server closes its connections: nothing waits any more
    std::vector<pollfd> polled;
    for (;;) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) return;
            const auto deadline = Clock::now() + limits_.deadline;
            for (auto& socket : incoming_)
                if (!closed) {
                    Waiting w;
                    w.socket = std::move(socket);
                    w.deadline = deadline;
                    waiting.push_back(std::move(w));
                }
            incoming_.clear();
        }
        // New sockets join at the end, so the longest waiting are dropped first, without a reply:
        // with room for 100, 103 lose the first three. This must come before polled is built.
        if (waiting.size() > limits_.maxWaiting)
            waiting.erase(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(waiting.size() - limits_.maxWaiting));

        polled.clear();
        // Slots 0 and 1 are fixed, and connection i has slot i + 2, so waiting must keep its order
        // until the loop below has run.
        polled.push_back({notice_.get(), POLLIN, 0});
        // The closing descriptor is not read here and stays readable; poll() skips -1, which keeps
        // the loop from spinning after the close.
        polled.push_back({closed ? -1 : closing_, POLLIN, 0});
        for (const auto& w : waiting) polled.push_back({w.socket.get(), POLLIN, 0});
        int timeoutMs = -1;
        if (!waiting.empty()) {
            const auto first = std::min_element(waiting.begin(), waiting.end(), [](const Waiting& a, const Waiting& b) {
                                   return a.deadline < b.deadline;
                               })->deadline;
            // The cast rounds down, so 0.4 ms would become 0 and poll() would spin until the
            // deadline; one more makes it 1.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(first - Clock::now()).count() + 1;
            timeoutMs = static_cast<int>(std::clamp<int64_t>(left, 0, 60000));
        }
        // Without an eventfd nothing can wake poll(), so new sockets and the stop flag are looked
        // for every 50 ms.
        if (!notice_.valid()) timeoutMs = timeoutMs < 0 ? 50 : std::min(timeoutMs, 50);
        const int n = ::poll(polled.data(), polled.size(), timeoutMs);
        if (n < 0) continue;

        if (polled[0].revents != 0) {
            uint64_t count = 0;
            (void)!::read(notice_.get(), &count, sizeof count);
        }
        if (polled[1].revents != 0) {
            closed = true;
            waiting.clear();
            continue;
        }

        const auto now = Clock::now();
        // A connection that is not moved into this list is let go when the old one is destroyed.
        std::vector<Waiting> still;
        still.reserve(waiting.size());
        for (std::size_t i = 0; i < waiting.size(); ++i) {
            Waiting& w = waiting[i];
            if (n > 0 && polled[i + 2].revents != 0) {
                char chunk[kChunk];
                // One read per round keeps a fast sender from holding up the others; poll()
                // reports what is left next time.
                const ssize_t got = ::recv(w.socket.get(), chunk, sizeof chunk, MSG_DONTWAIT);
                if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) continue;
                if (got > 0) {
                    const std::size_t before = w.received.size();
                    w.received.append(chunk, static_cast<std::size_t>(got));
                    const Progress p = progress(w, before);
                    if (p == Progress::headTooLarge) {
                        replyAndClose(w.socket, "431 Request Header Fields Too Large");
                        continue;
                    }
                    if (p == Progress::chunkLineTooLong) {
                        replyAndClose(w.socket, "400 Bad Request");
                        continue;
                    }
                    if (p == Progress::ready) {
                        try {
                            // Runs on this thread with the mutex released; a callback that blocks
                            // would stall every waiting connection.
                            ready_(ArrivedRequest{std::move(w.socket), std::move(w.received), std::move(w.method),
                                                  std::move(w.path), w.headDone, {}, w.bodyLimit > 0, w.continued});
                        } catch (...) {
                            // Not served: the socket went with the call.
                        }
                        continue;
                    }
                }
            }
            // Checked after a read too, so a client that trickles bytes cannot outlast its
            // deadline.
            if (now >= w.deadline) {
                // A client that sent nothing is closed without a word.
                if (w.received.empty())
                    w.socket.reset();
                else
                    replyAndClose(w.socket, "408 Request Timeout");
                continue;
            }
            still.push_back(std::move(w));
        }
        waiting.swap(still);
    }
}

}  // namespace qb::net::detail
