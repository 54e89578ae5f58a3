#pragma once
#include <string>
#include <vector>

namespace qbtest {

// A CrossPoint reader as discovery meets it: it answers the UDP hello on port 8134 and,
// when statusBody is set, GET /api/status on TCP port 80. Meant to run inside a test's own
// network namespace (see netns.h), where those ports are free.
struct HelloReaderConfig {
    std::vector<std::string> helloReplies;  // datagrams sent back for each hello, in order
    std::string statusBody;                 // the /api/status body; empty: no HTTP service
    int statusCode = 200;
};

// Binds both services, writes "ready\n" to readyFd and serves until the process is killed.
// Returns 1 when a service cannot be started.
int serveHelloReader(const HelloReaderConfig& config, int readyFd);

}  // namespace qbtest
