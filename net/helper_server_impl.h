#pragma once
#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/helper_server.h"
#include "net/transport.h"

namespace qb::net {

struct HelperServer::Impl {
    std::unique_ptr<httplib::Server> server;  // a new one for every start
    std::thread thread;                       // the listener
    std::vector<std::string> allowedOrigins;  // written only while no server exists
    std::atomic<bool> running{false};
    std::atomic<int32_t> port{0};
    mutable std::mutex mutex;  // guards lastError only
    std::string lastError;

    std::atomic<bool> listenerDone{true};
    // Set by stop: requests in flight hand it to the transports and to discovery.
    CancelFlag cancel{false};

    void setup();
    void setLastError(std::string text);
};

}  // namespace qb::net
