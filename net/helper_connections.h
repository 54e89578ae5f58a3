#pragma once
#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/helper_heads.h"
#include "net/socket_fd.h"

namespace qb::net::detail {

// The helper's HTTP server: one request per connection, whose head is read whole on a
// thread of its own before a worker takes it (see HeadReader), a body limit that holds for
// every way a body can come (a declared length, chunks, or neither), a lingering close so
// the client reads the reply before the socket goes, and connections that end at once when
// the server closes them.
class HelperHttpServer : public httplib::Server {
public:
    explicit HelperHttpServer(uint64_t bodyLimit, std::chrono::milliseconds headDeadline = HeadLimits{}.deadline);
    ~HelperHttpServer() override;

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
    void serve(UniqueFd socket, std::string received);

    uint64_t bodyLimit_;
    std::vector<std::string> asSentPaths_;
    UniqueFd wake_;  // an eventfd that turns readable on closeConnections
    std::unique_ptr<httplib::ThreadPool> workers_;
    std::unique_ptr<HeadReader> heads_;
};

// The body length a request declares (Content-Length); 0 when it declares none.
uint64_t declaredBodyLength(const httplib::Request& req);

// True when the body of the calling thread's request went over the limit.
bool bodyOverLimit();

}  // namespace qb::net::detail
