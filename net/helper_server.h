#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qb::net {

// The loopback HTTP server through which a web page on this computer reaches the program:
// GET /status, GET /discover, POST /send and POST /test on 127.0.0.1. It knows nothing of
// settings or windows; its owner starts, restarts and stops it from one thread.
class HelperServer {
public:
    HelperServer();
    ~HelperServer();  // stops first
    HelperServer(const HelperServer&) = delete;
    HelperServer& operator=(const HelperServer&) = delete;

    // Stops whatever runs, then listens on 127.0.0.1:port (0: a free port the system picks).
    // True once the server accepts requests; false with lastError() set otherwise.
    bool start(int port, const std::vector<std::string>& allowedOrigins);
    // Ends requests in flight (their transfers and discoveries are cancelled), stops the
    // listener and joins its thread. Harmless when nothing runs.
    void stop();
    // Cheap and lock-free: true while the listener runs.
    bool running() const;
    // The sentence of the last failure, "" after a successful start.
    std::string lastError() const;
    // The port actually bound; 0 when stopped.
    int port() const;
    // How long a client may take from its connection to the end of its request head
    // (10 s); a start uses the value set before it.
    void setHeadDeadline(std::chrono::milliseconds deadline);
    // How fast a request body must come after its head: on average at least bytesPerSecond
    // once the grace time is over (30 s and 64 KiB/s); a start uses the values set before it.
    void setBodyPace(std::chrono::milliseconds grace, uint64_t bytesPerSecond);
    // How many bytes the forms of all requests may hold together (400 MiB); a request that
    // would take them further is answered that the helper is busy (503).
    void setHeldBodiesLimit(uint64_t bytes);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace qb::net
