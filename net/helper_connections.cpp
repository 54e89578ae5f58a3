#include "net/helper_connections.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "core/freed_memory.h"
#include "core/helpers.h"
#include "net/request_head.h"

namespace qb::net::detail {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLingerMs = 1000;
constexpr size_t kLingerBytes = 4 * 1024 * 1024;
constexpr size_t kReadBuffer = 65536;
constexpr uint64_t kNoBodyYet = std::numeric_limits<uint64_t>::max();
constexpr std::size_t kApartWorkers = 2;

// One connection as the worker thread serving it sees it.
struct Connection {
    int fd = -1;
    int wake = -1;
    int readTimeoutMs = 0;
    int writeTimeoutMs = 0;
    uint64_t bodyLimit = 0;
    uint64_t consumed = 0;  // bytes handed to the library
    uint64_t bodyStart = kNoBodyYet;
    bool overLimit = false;
    Clock::time_point made;      // when the head was whole
    Clock::time_point paceFrom;  // the body's pace counts from here: made, plus its wait for a worker
    BodyPace pace;
    bool takesBody = false;  // its route takes a body
    bool timedOut = false;   // the body fell behind its pace
    bool busy = false;       // no body worker took it in time
    bool chunked = false;    // the body comes in chunks, whose lines are watched
    ChunkedBodyEnd chunks;
    // When the library last got body bytes: the time after it is spent on them, not on the client.
    std::optional<Clock::time_point> handedAt;
    bool typeTaken = false;   // the Content-Type was taken off the request (see takeBodyAsSent)
    std::string contentType;  // that Content-Type
};

thread_local Connection* current = nullptr;

enum class Wait { ready, timedOut, woken };

// Waits for events on fd, the wake descriptor or the time-out, whichever comes first.
Wait waitFor(int fd, int wake, short events, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pollfd p[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        const int n = ::poll(p, 2, left > 0 ? static_cast<int>(left) : 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Wait::woken;
        if (p[1].revents != 0) return Wait::woken;
        if (n == 0) return Wait::timedOut;
        return Wait::ready;
    }
}

// The address of either end of a socket as text and port; "" and 0 when unknown.
void socketAddress(int fd, bool peer, std::string& ip, int& port) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    ip.clear();
    port = 0;
    const int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                        : ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    if (rc != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        port = ntohs(in->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&addr);
        ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        port = ntohs(in6->sin6_port);
    }
    ip = text;
}

// The library's view of one connection: buffered reads that stop at the body limit, and
// waits that end when the server closes its connections.
class ConnectionStream final : public httplib::Stream {
public:
    // received: the bytes already read from the socket, served first.
    ConnectionStream(Connection& c, const std::string& received)
        : c_(c), buffer_(std::max(kReadBuffer, received.size())), filled_(received.size()) {
        received.copy(buffer_.data(), received.size());
    }

    bool is_readable() const override {
        if (offset_ < filled_) return true;
        if (c_.bodyStart == kNoBodyYet) return waitFor(c_.fd, c_.wake, POLLIN, c_.readTimeoutMs) == Wait::ready;
        // A body waits no longer than its pace allows.
        const auto deadline = bodyDeadline(c_.paceFrom, c_.consumed - c_.bodyStart, c_.pace);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left > 0 && left > c_.readTimeoutMs) return waitFor(c_.fd, c_.wake, POLLIN, c_.readTimeoutMs) == Wait::ready;
        const Wait wait = left > 0 ? waitFor(c_.fd, c_.wake, POLLIN, static_cast<int>(left)) : Wait::timedOut;
        if (wait == Wait::timedOut) c_.timedOut = true;
        return wait == Wait::ready;
    }
    bool is_writable() const override { return waitFor(c_.fd, c_.wake, POLLOUT, c_.writeTimeoutMs) == Wait::ready; }

    ssize_t read(char* ptr, size_t size) override {
        // A body's pace counts only the time spent waiting for it here, not the time the
        // helper spent on what it had (it arrived meanwhile or waits in the socket).
        if (c_.handedAt) c_.paceFrom += Clock::now() - *c_.handedAt;
        const ssize_t n = readSome(ptr, size);
        if (c_.bodyStart != kNoBodyYet) c_.handedAt = Clock::now();
        return n;
    }

    ssize_t readSome(char* ptr, size_t size) {
        if (c_.bodyStart != kNoBodyYet) {
            const uint64_t used = c_.consumed - c_.bodyStart;
            if (used >= c_.bodyLimit) {
                c_.overLimit = true;
                return -1;
            }
            size = static_cast<size_t>(std::min<uint64_t>(size, c_.bodyLimit - used));
        }
        if (offset_ == filled_) {
            offset_ = filled_ = 0;
            for (;;) {
                if (!is_readable()) return -1;
                const ssize_t n = ::recv(c_.fd, buffer_.data(), buffer_.size(), MSG_DONTWAIT);
                if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
                if (n <= 0) return n;
                filled_ = static_cast<size_t>(n);
                break;
            }
        }
        const size_t n = std::min(size, filled_ - offset_);
        std::memcpy(ptr, buffer_.data() + offset_, n);
        offset_ += n;
        c_.consumed += n;
        // The library reads a chunk line whole, however long: it ends here at the bound.
        if (c_.chunked && c_.chunks.feed(std::string_view(ptr, n)) == ChunkedBodyEnd::State::lineTooLong) return -1;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        for (;;) {
            if (!is_writable()) return -1;
            const ssize_t n = ::send(c_.fd, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            return n;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { socketAddress(c_.fd, true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { socketAddress(c_.fd, false, ip, port); }
    socket_t socket() const override { return c_.fd; }

private:
    Connection& c_;
    std::vector<char> buffer_;
    size_t offset_ = 0;
    size_t filled_ = 0;
};

// Ends the sending side, then reads what the client still sends (for at most a second and
// a few MiB) so that closing with unread bytes does not reset the connection before the
// client has read the reply.
void lingeringClose(UniqueFd socket, int wake) {
    const int fd = socket.get();
    ::shutdown(fd, SHUT_WR);
    const auto deadline = Clock::now() + std::chrono::milliseconds(kLingerMs);
    char sink[16384];
    for (size_t drained = 0; drained < kLingerBytes;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || waitFor(fd, wake, POLLIN, static_cast<int>(left)) != Wait::ready) break;
        const ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
        if (n == 0) break;
        if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) break;
        if (n > 0) drained += static_cast<size_t>(n);
    }
}

// The listener's task queue: each accepted socket is handed to the head reader at once.
class RunAtOnce final : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
};

int toMs(time_t sec, time_t usec) { return static_cast<int>(sec * 1000 + usec / 1000); }

}  // namespace

bool isChunked(const httplib::Request& req) {
    return toLowerAscii(req.get_header_value("Transfer-Encoding")) == "chunked";
}

HelperHttpServer::HelperHttpServer(uint64_t bodyLimit, std::chrono::milliseconds headDeadline, BodyPace pace)
    : bodyLimit_(bodyLimit),
      pace_(pace),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      workers_(std::make_unique<httplib::ThreadPool>(CPPHTTPLIB_THREAD_POOL_COUNT)),
      apartWorkers_(std::make_unique<httplib::ThreadPool>(kApartWorkers)),
      bodyWorkers_(std::make_unique<WorkerLine>(
          kBodyWorkers, kBodyWorkerWait,
          [this](ArrivedRequest request) {
              serve(std::move(request), false);
              // A relayed book or a refused large body leaves its pages in the heap.
              returnFreedMemory();
          },
          [this](ArrivedRequest request) { enqueue(*workers_, std::move(request), true); })) {
    HeadLimits limits;
    limits.deadline = headDeadline;
    const auto routes = [this](std::string_view method, std::string_view path) -> uint64_t {
        if (method != "POST") return 0;
        for (const auto& [bodyPath, limit] : bodyPaths_)
            if (path == bodyPath) return limit;
        return 0;
    };
    heads_ = std::make_unique<HeadReader>(limits, pace, routes, wake_.get(),
                                          [this](ArrivedRequest request) { dispatch(std::move(request)); });
    // The library owns the queue it gets from here.
    new_task_queue = [] { return static_cast<httplib::TaskQueue*>(std::make_unique<RunAtOnce>().release()); };
}

HelperHttpServer::~HelperHttpServer() {
    closeConnections();
    heads_.reset();
    // The body line hands what waits too long to the workers: it ends first.
    bodyWorkers_.reset();
    apartWorkers_->shutdown();
    workers_->shutdown();
}

void HelperHttpServer::takeBodyAsSent(std::string path) { asSentPaths_.push_back(std::move(path)); }

void HelperHttpServer::takeBody(std::string path, uint64_t limit) { bodyPaths_.emplace_back(std::move(path), limit); }

void HelperHttpServer::serveApart(std::string path) { apartPaths_.push_back(std::move(path)); }

void HelperHttpServer::dispatch(ArrivedRequest request) {
    if (request.takesBody) {
        bodyWorkers_->add(std::move(request));
        return;
    }
    const bool apart = request.method == "GET" &&
                       std::find(apartPaths_.begin(), apartPaths_.end(), request.path) != apartPaths_.end();
    enqueue(apart ? *apartWorkers_ : *workers_, std::move(request), false);
}

void HelperHttpServer::enqueue(httplib::ThreadPool& pool, ArrivedRequest request, bool busy) {
    auto shared = std::make_shared<ArrivedRequest>(std::move(request));
    pool.enqueue([this, shared, busy] { serve(std::move(*shared), busy); });
}

void HelperHttpServer::closeConnections() {
    const uint64_t one = 1;
    if (wake_.valid()) (void)!::write(wake_.get(), &one, sizeof one);
}

bool HelperHttpServer::process_and_close_socket(socket_t sock) {
    heads_->add(UniqueFd(sock));
    return true;
}

void HelperHttpServer::serve(ArrivedRequest request, bool busy) {
    Connection c;
    c.fd = request.socket.get();
    c.wake = wake_.get();
    c.readTimeoutMs = toMs(read_timeout_sec_, read_timeout_usec_);
    c.writeTimeoutMs = toMs(write_timeout_sec_, write_timeout_usec_);
    c.bodyLimit = bodyLimit_;
    c.made = request.headDone;
    // No one read the body while it waited for a worker: that time is not the client's.
    c.paceFrom = request.headDone + request.waited;
    c.pace = pace_;
    c.takesBody = request.takesBody;
    c.busy = busy;

    if (wake_.valid()) {
        current = &c;
        ConnectionStream stream(c, request.received);
        request.received = std::string();
        bool closed = false;
        // Called once the headers are read: the body starts here, and a declared length
        // above the limit is not read at all.
        const auto bodyStarts = [this, &c, continued = request.continued](httplib::Request& req) {
            c.bodyStart = c.consumed;
            c.handedAt = Clock::now();
            if (declaredBodyLength(req) > c.bodyLimit) c.bodyLimit = 0;
            if (std::find(asSentPaths_.begin(), asSentPaths_.end(), req.path) != asSentPaths_.end()) {
                c.typeTaken = true;
                c.contentType = req.get_header_value("Content-Type");
                req.headers.erase("Content-Type");
            }
            // "100 Continue" only for a body a route reads, and once.
            if (!c.takesBody || continued || c.busy) req.headers.erase("Expect");
            c.chunked = isChunked(req);
            // A request with neither a length nor chunks has no body; the library would
            // read one until the client closes.
            if (!req.has_header("Content-Length") && !isChunked(req)) req.set_header("Content-Length", "0");
        };
        try {
            (void)process_request(stream, true, closed, bodyStarts);
        } catch (...) {
            // Nothing may leave a worker thread.
        }
        current = nullptr;
    }
    lingeringClose(std::move(request.socket), c.wake);
}

uint64_t declaredBodyLength(const httplib::Request& req) {
    return std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10);
}

std::string contentTypeAsSent(const httplib::Request& req) {
    if (current != nullptr && current->typeTaken) return current->contentType;
    return req.get_header_value("Content-Type");
}

bool bodyOverLimit() { return current != nullptr && current->overLimit; }

bool bodyTimedOut() { return current != nullptr && current->timedOut; }

bool workersBusy() { return current != nullptr && current->busy; }

std::chrono::steady_clock::time_point requestMade() { return current != nullptr ? current->made : Clock::now(); }

bool bodyUnread(const httplib::Request& req) {
    // The methods whose bodies the library reads before it looks for a route.
    static const char* const kWithBody[] = {"POST", "PUT", "PATCH", "DELETE", "PRI"};
    const bool carries = std::find(std::begin(kWithBody), std::end(kWithBody), req.method) != std::end(kWithBody);
    return carries && (current == nullptr || !current->takesBody);
}

}  // namespace qb::net::detail
