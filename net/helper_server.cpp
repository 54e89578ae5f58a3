/*
 * Runs the helper's HTTP server on the loopback address and controls its life. start() builds a
 * new server, lets setup() register routes and hooks, binds the port and runs the accept loop on a
 * separate thread; stop() cancels running work, ends the loop, joins the thread and drops the
 * server. Both threads share the flags in Impl, where listenerDone says that the loop has
 * returned, and lastError, which a mutex guards.
 */
#include "net/helper_server.h"

#include <sys/socket.h>

#include <chrono>
#include <system_error>

#include "net/helper_json.h"
#include "net/helper_server_impl.h"
#include "net/socket_fd.h"

namespace qb::net {

namespace {

constexpr const char* kLoopback = "127.0.0.1";
constexpr int kListenerStartMs = 5000;

// Both pointers stay valid for the whole run, because stop() joins this thread before it drops the
// server. listenerDone is set last, as stop() waits for it.
void listenerMain(httplib::Server* server, HelperServer::Impl* impl) {
    const bool stoppedOnRequest = server->listen_after_bind();
    if (!stoppedOnRequest) impl->setLastError("The helper server stopped with an error.");
    impl->running.store(false);
    impl->listenerDone.store(true);
}

std::string startFailure(int port) {
    return "Could not listen on 127.0.0.1:" + std::to_string(port) +
           ". Another program (or another helper) can use this port.";
}

// Address reuse lets a restart bind while old connections linger in TIME_WAIT; a port that
// another socket listens on stays refused (no SO_REUSEPORT).
void setListenerOptions(socket_t fd) {
    const int on = 1;
    (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

}  // namespace

void HelperServer::Impl::setLastError(std::string text) {
    const std::lock_guard<std::mutex> lock(mutex);
    lastError = std::move(text);
}

void HelperServer::Impl::setup() {
    using httplib::Request;
    using httplib::Response;
    // Has to be set before start() binds, since the options are applied when the listening socket
    // is made.
    server->set_socket_options(setListenerOptions);
    server->set_read_timeout(30, 0);
    server->set_write_timeout(30, 0);
    server->set_payload_max_length(kHelperBodyLimit);
    server->set_pre_routing_handler([this](const Request& req, Response& res) { return guardRequest(req, res); });
    server->set_post_routing_handler([this](const Request& req, Response& res) { applyCors(req, res); });
    server->Options(".*", routeOptions);
    server->Get("/status", routeStatus);
    server->Get("/discover", [this](const Request& req, Response& res) { routeDiscover(req, res); });
    server->Post("/send", [this](const Request& req, Response& res, const httplib::ContentReader& reader) {
        routeSend(req, res, reader);
    });
    server->Post("/test", [this](const Request& req, Response& res, const httplib::ContentReader& reader) {
        routeTest(req, res, reader);
    });
    // These are the same limits that routeSend and routeTest check themselves; change them
    // together.
    server->takeBody("/send", kHelperBodyLimit);
    server->takeBody("/test", detail::kRequestJsonLimit);
    // A discovery takes seconds; callers that come meanwhile share it (see DiscoveryGate).
    server->serveApart("/discover");
    // /test reads JSON whatever type its client names, and /send parses its own form, so the
    // library parses no form or parts of their bodies.
    server->takeBodyAsSent("/test");
    server->takeBodyAsSent("/send");
    server->set_error_handler(handleError);
}

HelperServer::HelperServer() : impl_(std::make_unique<Impl>()) {}

// The listener thread uses impl_, and destroying a thread that is still joinable ends the process,
// so it is joined first.
HelperServer::~HelperServer() { stop(); }

bool HelperServer::start(int port, const std::vector<std::string>& allowedOrigins) {
    stop();
    impl_->setLastError("");
    if (&allowedOrigins != &impl_->allowedOrigins) impl_->allowedOrigins = allowedOrigins;
    // An earlier stop() leaves this set, and the routes of the new server would see their work
    // cancelled.
    impl_->cancel.store(false);
    detail::ignoreSigpipeOnce();

    impl_->server = std::make_unique<detail::HelperHttpServer>(kHelperBodyLimit, impl_->headDeadline, impl_->bodyPace);
    impl_->setup();

    int bound = 0;
    if (port == 0) {
        // Port 0 lets the system pick a free port; the call returns its number, or a negative
        // value on failure.
        const int chosen = impl_->server->bind_to_any_port(kLoopback, 0);
        if (chosen > 0) bound = chosen;
    } else if (port >= 1 && port <= 65535) {
        if (impl_->server->bind_to_port(kLoopback, port, 0)) bound = port;
    }
    if (bound == 0) {
        impl_->setLastError(startFailure(port));
        impl_->server.reset();
        return false;
    }

    impl_->port.store(bound);
    // Set before the thread exists: done later, these stores could overwrite what a listener that
    // ends at once has written.
    impl_->running.store(true);
    impl_->listenerDone.store(false);
    try {
        impl_->thread = std::thread(listenerMain, impl_->server.get(), impl_.get());
    } catch (const std::system_error&) {
        // No listener runs that could set this, and stop() would wait for it without end.
        impl_->listenerDone.store(true);
        stop();
        impl_->setLastError(startFailure(port));
        return false;
    }

    // The library ignores a stop that comes before its accept loop runs: wait for it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kListenerStartMs);
    // Also ends when the listener gives up early or the time is over; the test below tells these
    // from success.
    while (!impl_->server->is_running() && !impl_->listenerDone.load() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (impl_->server->is_running()) return true;

    stop();
    // Written after stop() has joined the thread, so the listener's own message cannot replace it.
    impl_->setLastError(startFailure(port));
    return false;
}

void HelperServer::stop() {
    if (!impl_ || !impl_->server) return;
    // Comes before the wait, so that transfers and searches in progress end early instead of
    // holding up the stop.
    impl_->cancel.store(true);
    impl_->server->closeConnections();
    // The library ignores a stop that comes before its accept loop runs, so stop once it runs.
    bool stopSent = false;
    while (!impl_->listenerDone.load()) {
        // Covers a stop() during startup: the loop polls until the server runs, sends one stop,
        // then waits for the listener to finish.
        if (!stopSent && impl_->server->is_running()) {
            impl_->server->stop();
            stopSent = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Not joinable when start() failed to create the thread.
    if (impl_->thread.joinable()) impl_->thread.join();
    impl_->server.reset();
    impl_->running.store(false);
    impl_->port.store(0);
}

bool HelperServer::running() const { return impl_ && impl_->running.load(); }

std::string HelperServer::lastError() const {
    const std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->lastError;
}

int HelperServer::port() const { return impl_ ? impl_->port.load() : 0; }

// Passed on when start() builds the server, so set it before that call.
void HelperServer::setHeadDeadline(std::chrono::milliseconds deadline) { impl_->headDeadline = deadline; }

// Acts on the object that routeSend takes its room from, which is kept across restarts.
void HelperServer::setHeldBodiesLimit(uint64_t bytes) { impl_->bodies.setLimit(bytes); }

void HelperServer::setBodyPace(std::chrono::milliseconds grace, uint64_t bytesPerSecond) {
    impl_->bodyPace = detail::BodyPace{grace, bytesPerSecond};
}

}  // namespace qb::net
