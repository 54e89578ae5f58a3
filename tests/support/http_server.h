#pragma once
#include <httplib.h>

#include <memory>
#include <string>
#include <thread>

namespace qbtest {

// An in-process HTTP server on 127.0.0.1 and a free port. Register handlers on server()
// before start(); the destructor stops it and joins the listener. Its pre-routing handler is
// its own: it answers requests that accept brotli with gzip.
class LoopbackHttpServer {
public:
    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    httplib::Server& server() { return *server_; }
    void start();  // binds, starts listening and waits until the listener runs
    void stop();
    int port() const { return port_; }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string& path) const { return baseUrl() + path; }

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
};

// A blocking TCP socket connected to 127.0.0.1 and the port; -1 when nothing accepts.
int connectLoopback(int port);

// True when something accepts connections on 127.0.0.1 and the port.
bool loopbackPortAnswers(int port);

// A port on 127.0.0.1 that nothing listens on (bound once, then released).
int closedLoopbackPort();

}  // namespace qbtest
