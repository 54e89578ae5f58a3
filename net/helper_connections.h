#pragma once
#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "net/body_pace.h"
#include "net/helper_heads.h"
#include "net/socket_fd.h"

namespace qb::net::detail {

// The helper's HTTP server: one request per connection, whose head (and the start of its
// body) is read on a thread of its own before a worker takes it (see HeadReader), a body
// limit that holds for every way a body can come (a declared length, chunks, or neither), a
// body that must keep its pace (BodyPace), workers of their own for requests with bodies, a
// lingering close so the client reads the reply before the socket goes, and connections that
// end at once when the server closes them.
class HelperHttpServer : public httplib::Server {
public:
    explicit HelperHttpServer(uint64_t bodyLimit, std::chrono::milliseconds headDeadline = HeadLimits{}.deadline,
                              BodyPace pace = {});
    ~HelperHttpServer() override;

    // POST requests to this path take a body of at most limit bytes; no other request's
    // body is read (see bodyUnread). Called before the server listens.
    void takeBody(std::string path, uint64_t limit);

    // Requests to this path reach their route with the body as sent, whatever their
    // Content-Type: the header is dropped, so the library parses neither a form nor parts.
    // Called before the server listens.
    void takeBodyAsSent(std::string path);

    // Wakes every connection, now and later: waits end, reads and writes fail.
    void closeConnections();

private:
    // Runs on the listener thread: hands the socket to the head reader.
    bool process_and_close_socket(socket_t sock) override;
    // Runs on a worker: the one request of a connection whose head has come.
    void serve(ArrivedRequest request);

    uint64_t bodyLimit_;
    BodyPace pace_;
    std::vector<std::string> asSentPaths_;
    std::vector<std::pair<std::string, uint64_t>> bodyPaths_;
    UniqueFd wake_;  // an eventfd that turns readable on closeConnections
    std::unique_ptr<httplib::ThreadPool> workers_;
    std::unique_ptr<httplib::ThreadPool> bodyWorkers_;  // requests whose route takes a body
    std::unique_ptr<HeadReader> heads_;
};

// The body length a request declares (Content-Length); 0 when it declares none.
uint64_t declaredBodyLength(const httplib::Request& req);

// True when the body of the calling thread's request went over the limit.
bool bodyOverLimit();

// True when the body of the calling thread's request fell behind its pace.
bool bodyTimedOut();

// True when the calling thread's request may carry a body that no route takes (a POST to a
// path that takes none, a PUT, PATCH or DELETE): it is to be answered before any of the
// body is read.
bool bodyUnread(const httplib::Request& req);

}  // namespace qb::net::detail
