#pragma once
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/body_pace.h"
#include "net/helper_body_budget.h"
#include "net/discovery_gate.h"
#include "net/helper_connections.h"
#include "net/helper_server.h"
#include "net/transport.h"

namespace qb::net {

// The largest request body the helper reads: 200 MiB, as large as any file sent.
inline constexpr uint64_t kHelperBodyLimit = kMaxSendFileBytes;

// What the forms of all requests may hold together: two of the largest.
inline constexpr uint64_t kHelperHeldBodiesLimit = 2 * kHelperBodyLimit;

struct HelperServer::Impl {
    std::unique_ptr<detail::HelperHttpServer> server;  // a new one for every start
    std::thread thread;                                // the listener
    std::vector<std::string> allowedOrigins;           // written only while no server exists
    std::chrono::milliseconds headDeadline = detail::HeadLimits{}.deadline;
    detail::BodyPace bodyPace;
    detail::BodyBudget bodies{kHelperHeldBodiesLimit};
    std::atomic<bool> running{false};
    std::atomic<int32_t> port{0};
    mutable std::mutex mutex;  // guards lastError only
    std::string lastError;

    std::atomic<bool> listenerDone{true};
    // Set by stop: requests in flight hand it to the transports and to discovery.
    CancelFlag cancel{false};
    DiscoveryGate discovery;

    void setup();
    void setLastError(std::string text);

    // Before and after every route.
    httplib::Server::HandlerResponse guardRequest(const httplib::Request& req, httplib::Response& res) const;
    void applyCors(const httplib::Request& req, httplib::Response& res) const noexcept;
    static void handleError(const httplib::Request& req, httplib::Response& res) noexcept;

    // The routes.
    static void routeOptions(const httplib::Request& req, httplib::Response& res);
    static void routeStatus(const httplib::Request& req, httplib::Response& res);
    void routeDiscover(const httplib::Request& req, httplib::Response& res);
    void routeSend(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader);
    void routeTest(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader);
};

}  // namespace qb::net
