/*
 * Builds httplib replies that give out their bytes slowly, and a listening socket whose
 * connections are never accepted. The library calls a content provider again and again with the
 * offset reached so far; a call writes one piece to the sink, after a wait where the pace asks for
 * one, and a false return ends the reply. sleepUntil does the waiting and watches the caller's
 * stop flag, so a reply can be broken off in the middle.
 */
#include "support/paced_http.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace qbtest {

namespace {

using Clock = std::chrono::steady_clock;

// Sleeps until the moment in short steps; false when stop is set first.
bool sleepUntil(Clock::time_point moment, const std::atomic<bool>& stop) {
    for (;;) {
        if (stop) return false;
        const auto now = Clock::now();
        if (now >= moment) return true;
        // The 20 ms cap bounds how long a set stop goes unnoticed, even when the moment is hours
        // away.
        std::this_thread::sleep_for(std::min<Clock::duration>(moment - now, std::chrono::milliseconds(20)));
    }
}

}  // namespace

bool PacedLine::pass(std::size_t bytes, const std::atomic<bool>& stop) {
    Clock::time_point due;
    {
        // The lock covers only the booking of a slot. The wait comes after it, so replies sharing
        // the line queue by their due times and not on the mutex.
        std::lock_guard<std::mutex> lock(mutex_);
        free_ = std::max(free_, Clock::now());
        // At 1000 bytes a second a 500-byte piece books 500 ms; a second one booked at the same
        // moment falls due after 1000 ms.
        free_ += std::chrono::nanoseconds(static_cast<std::int64_t>(bytes * 1000000000ull / rate_));
        due = free_;
    }
    return sleepUntil(due, stop);
}

void sendPaced(httplib::Response& res, std::shared_ptr<const std::string> body, const std::string& type,
               std::shared_ptr<PacedLine> line, const std::atomic<bool>& stop, std::size_t piece,
               std::shared_ptr<PacedCount> count) {
    // Read before the capture below moves body away.
    const std::size_t length = body->size();
    res.set_content_provider(
        length, type,
        [body = std::move(body), line = std::move(line), &stop, piece, count](std::size_t offset, std::size_t,
                                                                              httplib::DataSink& sink) {
            // A piece of 0 is raised to 1, as an empty write would never move the offset on. A
            // 2500-byte body in pieces of 1024 goes out as 1024, 1024 and 452 bytes.
            const std::size_t n = std::min(std::max<std::size_t>(piece, 1), body->size() - offset);
            const bool sent = line->pass(n, stop) && sink.write(body->data() + offset, n);
            if (sent && count) count->bytes += n;
            return sent;
        },
        [count](bool) {
            if (count) count->ended = true;
        });
}

void sendThenStall(httplib::Response& res, std::string first, std::size_t length, const std::string& type,
                   const std::atomic<bool>& stop) {
    // A year between trickled bytes serves as never, while stop still ends the wait promptly.
    sendThenTrickle(res, std::move(first), length, type, std::chrono::hours(24 * 365), stop);
}

void sendThenTrickle(httplib::Response& res, std::string first, std::size_t length, const std::string& type,
                     std::chrono::milliseconds every, const std::atomic<bool>& stop) {
    res.set_content_provider(length, type, [first = std::move(first), every, &stop](std::size_t offset, std::size_t,
                                                                                  httplib::DataSink& sink) {
        if (offset < first.size()) return sink.write(first.data() + offset, first.size() - offset);
        return sleepUntil(Clock::now() + every, stop) && sink.write("x", 1);
    });
}

bool answerAfter(std::chrono::milliseconds time, const std::atomic<bool>& stop) {
    return sleepUntil(Clock::now() + time, stop);
}

SilentPort::SilentPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The zeroed port lets the system pick a free one, which getsockname reads back. On a failure
    // port_ stays 0.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 4096) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return;
    port_ = ntohs(address.sin_port);
}

SilentPort::~SilentPort() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace qbtest
