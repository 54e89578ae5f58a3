#pragma once
#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "net/body_pace.h"
#include "net/helper_heads.h"
#include "net/helper_worker_line.h"
#include "net/socket_fd.h"

namespace qb::net::detail {

// How long a request with a body may wait for a body worker before it is answered that
// the helper is busy (see workersBusy).
inline constexpr std::chrono::milliseconds kBodyWorkerWait{5000};

// The number of workers that read request bodies: a few slow clients cannot hold them all.
inline constexpr std::size_t kBodyWorkers = 8;

// The helper's HTTP server: one request per connection, whose head (and the start of its
// body) is read on a thread of its own before a worker takes it (see HeadReader), a body
// limit that holds for every way a body can come (a declared length, chunks, or neither), a
// body that must keep its pace (BodyPace) and whose chunk lines stay within kChunkLineLimit,
// workers of their own for requests with bodies (a request that none takes within
// kBodyWorkerWait is answered busy) and for requests that wait long, a lingering close so
// the client reads the reply before the socket goes, and connections that end at once when
// the server closes them.
class HelperHttpServer : public httplib::Server {
public:
    explicit HelperHttpServer(uint64_t bodyLimit, std::chrono::milliseconds headDeadline = HeadLimits{}.deadline,
                              BodyPace pace = {});
    ~HelperHttpServer() override;

    // POST requests to this path take a body of at most limit bytes; no other request's
    // body is read (see bodyUnread). Called before the server listens.
    void takeBody(std::string path, uint64_t limit);

    // GET requests to this path may wait long (a discovery): they have a few workers of
    // their own, so that other requests never wait behind them. Called before the server
    // listens.
    void serveApart(std::string path);

    // Requests to this path reach their route with the body as sent, whatever their
    // Content-Type: the header is taken off (see contentTypeAsSent), so the library parses
    // neither a form nor parts. Called before the server listens.
    void takeBodyAsSent(std::string path);

    // Wakes every connection, now and later: waits end, reads and writes fail.
    void closeConnections();

private:
    // Runs on the listener thread: hands the socket to the head reader.
    bool process_and_close_socket(socket_t sock) override;
    // Runs on a worker: the one request of a connection whose head has come. busy: no body
    // worker took it in time; it is answered so, its body unread.
    void serve(ArrivedRequest request, bool busy);
    // Hands a request whose head has come to the workers it belongs to.
    void dispatch(ArrivedRequest request);
    void enqueue(httplib::ThreadPool& pool, ArrivedRequest request, bool busy);

    uint64_t bodyLimit_;
    BodyPace pace_;
    std::vector<std::string> asSentPaths_;
    std::vector<std::pair<std::string, uint64_t>> bodyPaths_;
    std::vector<std::string> apartPaths_;
    UniqueFd wake_;  // an eventfd that turns readable on closeConnections
    std::unique_ptr<httplib::ThreadPool> workers_;
    std::unique_ptr<httplib::ThreadPool> apartWorkers_;  // requests that may wait long
    std::unique_ptr<WorkerLine> bodyWorkers_;            // requests whose route takes a body
    std::unique_ptr<HeadReader> heads_;
};

// True when the request's body comes in chunks.
bool isChunked(const httplib::Request& req);

// The body length a request declares (Content-Length); 0 when it declares none.
uint64_t declaredBodyLength(const httplib::Request& req);

// The Content-Type the calling thread's request was sent with, also when it was taken off.
std::string contentTypeAsSent(const httplib::Request& req);

// True when the body of the calling thread's request went over the limit.
bool bodyOverLimit();

// True when the body of the calling thread's request fell behind its pace.
bool bodyTimedOut();

// True when no body worker took the calling thread's request in time: it is to be answered
// that the helper is busy, before any of its body is read.
bool workersBusy();

// When the calling thread's request was made (its head was whole); now when unknown.
std::chrono::steady_clock::time_point requestMade();

// True when the calling thread's request may carry a body that no route takes (a POST to a
// path that takes none, a PUT, PATCH or DELETE): it is to be answered before any of the
// body is read.
bool bodyUnread(const httplib::Request& req);

}  // namespace qb::net::detail
