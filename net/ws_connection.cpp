/*
 * Gives blocking connect, send and receive calls for a WebSocket client on top of Boost.Beast's
 * asynchronous operations. Each call starts an operation and then runs the io_context on the
 * calling thread in short slices, looking at the cancel flag and the time limits in between.
 * Completion handlers report through flags in WsSession, which also lets a read begun in one call
 * finish during a later one. wsConnect has to succeed before anything is sent or read, and one
 * connection must not be used from two threads at once. Without Beast, stubs take the place of all
 * this and throw.
 */
#include "net/ws_connection.h"

#include "core/device.h"
#include "core/helpers.h"
#include "net/elapsed.h"
#include "net/reader_http.h"
#include "net/socket_fd.h"

#if !defined(QB_NO_WEBSOCKET) && __has_include(<boost/beast/websocket.hpp>)
#define QB_HAVE_WEBSOCKET 1
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>
#else
// Defined as 0 rather than left undefined, because wsSupported uses the value in an ordinary
// expression.
#define QB_HAVE_WEBSOCKET 0
#endif

namespace qb::net::detail {

bool wsSupported() { return QB_HAVE_WEBSOCKET != 0; }

NetError noWebSocketError() {
    return NetError(kUnsupported,
                    "This build of libcurl has no WebSocket support. Use WebDAV or CrossPoint HTTP instead.");
}

WsConnection::WsConnection(std::string host, const CancelFlag* cancel) : host(std::move(host)), cancel(cancel) {}

#if QB_HAVE_WEBSOCKET

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

NetError closedError() {
    return NetError(kDevice, "The device closed the connection before it confirmed the upload.");
}

// The longest single wait while connecting, sending or reading before the cancel flag and the
// deadlines are looked at again. A larger value makes a cancel slower to take effect.
constexpr int kSliceMs = 50;
constexpr int kConnectMs = 5000;
constexpr int kOverallConnectMs = 10000;
constexpr int kCloseMs = 500;
constexpr int kPollHandlers = 64;
constexpr std::size_t kWriteBufferBytes = 64 * 1024;

// Notes the time whenever the socket takes bytes, so a stalled reader is told apart from a
// slow one.
class WriteProgressPolicy {
public:
    // wsSendAll sets this to the start of each frame, so quiet time between two frames does not
    // count as a stall.
    Clock::time_point lastWrite{};

private:
    friend class beast::rate_policy_access;
    // The largest possible allowance in both directions: the policy only observes the traffic and
    // never slows it.
    static constexpr std::size_t all = (std::numeric_limits<std::size_t>::max)();
    std::size_t available_read_bytes() const noexcept { return all; }
    std::size_t available_write_bytes() const noexcept { return all; }
    void transfer_read_bytes(std::size_t) noexcept {}
    void transfer_write_bytes(std::size_t n) noexcept {
        // A write that moved no bytes is no progress and must not restart the stall clock.
        if (n > 0) lastWrite = Clock::now();
    }
    void on_timer() noexcept {}
};

using Layer = beast::basic_stream<tcp, asio::any_io_executor, WriteProgressPolicy>;

// The answer of a name lookup that runs on its own thread, so that a slow resolver never
// holds up a cancel.
struct Lookup {
    std::mutex mutex;
    bool finished = false;
    bool failed = false;
    std::vector<tcp::endpoint> endpoints;
};

}  // namespace

// Everything that pending operations refer to. The handlers capture the session by reference and
// run only while ioc is being run, so the flags need no lock. ioc is declared before ws because ws
// is built on it and has to be destroyed first.
struct WsSession {
    asio::io_context ioc{1};
    websocket::stream<Layer> ws{ioc};

    // Results of the operation in flight, written only by its completion handler.
    bool stepDone = false;
    beast::error_code stepError;

    // A member and not a local of wsReadText, because a read may still be in flight after that
    // call has returned on its timeout.
    std::array<char, 4096> buffer{};
    // At most one read is in flight. reading is true until its handler runs; readDone then stays
    // true until wsReadText has consumed the result, even if the handler ran during a send.
    bool reading = false;
    bool readDone = false;
    beast::error_code readError;
    std::size_t readBytes = 0;

    bool writing = false;
    bool writeDone = false;
    beast::error_code writeError;

    bool closing = false;
    bool closeDone = false;

    WriteProgressPolicy& policy() { return ws.next_layer().rate_policy(); }

    // Runs handlers until done() holds or the time point passes; true when done.
    template <class Done>
    bool runUntil(Done done, Clock::time_point until) {
        while (!done()) {
            if (Clock::now() >= until) return false;
            // An io_context that runs out of work stops itself and runs nothing more until it is
            // restarted.
            if (ioc.stopped()) ioc.restart();
            // run_one_until returns 0 both when the time is up and when no work is left; stopped()
            // tells the two apart. Without the sleep below, the case with no work would spin
            // through restarts until the deadline.
            if (ioc.run_one_until(until) == 0 && ioc.stopped() && !done()) {
                // Nothing in flight: nothing can change before the time is up.
                std::this_thread::sleep_until(until);
                return done();
            }
        }
        return true;
    }

    // Runs the handlers that are ready, without waiting. A reader that keeps sending makes
    // new ones ready all the time, so at most kPollHandlers run.
    void poll() {
        if (ioc.stopped()) ioc.restart();
        for (int i = 0; i < kPollHandlers; ++i)
            if (ioc.poll_one() == 0) break;
    }

    // Closes the socket and lets the aborted operations finish, so nothing refers to the
    // caller's bytes any longer.
    void abort() {
        beast::error_code ignored;
        // Closing the socket makes pending operations complete with an error, but their handlers
        // still have to be run, which the loop does. It gives up after 200 rounds of about 1 ms so
        // that a missing handler cannot hang the caller.
        beast::get_lowest_layer(ws).socket().close(ignored);
        for (int i = 0; i < 200 && (writing || reading || closing); ++i) {
            poll();
            if (writing || reading || closing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

void WsSessionDeleter::operator()(WsSession* session) const { delete session; }

WsConnection::~WsConnection() {
    if (!session) return;
    try {
        WsSession& s = *session;
        // The close frame is sent only on an open connection with no write in flight. wsSendAll
        // clears open when a frame fails, so none follows a broken frame. A reader that does not
        // answer the close holds up destruction for at most kCloseMs before the socket is closed
        // anyway.
        if (open && !s.writing) {
            s.closing = true;
            s.closeDone = false;
            s.ws.async_close(websocket::close_reason{}, [&s](beast::error_code) {
                s.closing = false;
                s.closeDone = true;
            });
            s.runUntil([&s] { return s.closeDone; }, Clock::now() + std::chrono::milliseconds(kCloseMs));
        }
        s.abort();
    } catch (...) {
        // Closing is best effort.
    }
    session.reset();
}

namespace {

// Checks the cancel flag and the deadline around one step of the connect.
void connectWait(WsConnection& c, WsSession& s, Clock::time_point deadline, const NetError& onTimeout) {
    while (!s.stepDone) {
        if (isCancelled(c.cancel)) throw cancelledError();
        if (Clock::now() >= deadline) throw onTimeout;
        s.runUntil([&s] { return s.stepDone; },
                   std::min(deadline, Clock::now() + std::chrono::milliseconds(kSliceMs)));
    }
}

std::vector<tcp::endpoint> resolveHost(WsConnection& c, const std::string& name, int port,
                                       Clock::time_point deadline, const NetError& onTimeout) {
    beast::error_code ec;
    // A numeric address needs no lookup and no thread.
    const auto literal = asio::ip::make_address(name, ec);
    if (!ec) return {tcp::endpoint(literal, static_cast<unsigned short>(port))};

    // Shared by both sides: after a cancel or a timeout this function leaves while getaddrinfo may
    // still be running, and the detached thread then writes into a Lookup that it keeps alive
    // itself. For the same reason the thread captures copies and never touches the connection.
    auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, name, port] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* raw = nullptr;
        const std::string service = std::to_string(port);
        const int rc = ::getaddrinfo(name.c_str(), service.c_str(), &hints, &raw);
        std::vector<tcp::endpoint> endpoints;
        if (rc == 0) {
            for (const addrinfo* a = raw; a != nullptr; a = a->ai_next) {
                if (a->ai_family == AF_INET) {
                    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
                    endpoints.emplace_back(asio::ip::address_v4(ntohl(in->sin_addr.s_addr)),
                                           static_cast<unsigned short>(port));
                } else if (a->ai_family == AF_INET6) {
                    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ai_addr);
                    asio::ip::address_v6::bytes_type bytes;
                    // The IPv6 bytes are copied as they are, since both sides hold them in network
                    // order. The scope id goes along because a link-local address cannot be
                    // reached without it.
                    std::memcpy(bytes.data(), in6->sin6_addr.s6_addr, bytes.size());
                    endpoints.emplace_back(asio::ip::address_v6(bytes, in6->sin6_scope_id),
                                           static_cast<unsigned short>(port));
                }
            }
            ::freeaddrinfo(raw);
        }
        // Results and flag change under one lock, so the waiting side never sees finished without
        // the endpoints that belong to it. An empty list counts as failed, which covers a resolver
        // error as well as an answer with no IPv4 or IPv6 address.
        const std::lock_guard<std::mutex> lock(lookup->mutex);
        lookup->endpoints = std::move(endpoints);
        lookup->failed = lookup->endpoints.empty();
        lookup->finished = true;
    }).detach();

    for (;;) {
        {
            const std::lock_guard<std::mutex> lock(lookup->mutex);
            if (lookup->finished) {
                if (lookup->failed)
                    throw NetError(kNotFound,
                                   "Could not find " + c.host + ". If " + readerHostName() +
                                       " does not work, use the IP address shown on the reader.",
                                   FailureCause::unresolved);
                return lookup->endpoints;
            }
        }
        // Looked at after the result, so a lookup that has finished wins over a cancel or a
        // deadline that falls in the same round.
        if (isCancelled(c.cancel)) throw cancelledError();
        if (Clock::now() >= deadline) throw onTimeout;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

void wsConnect(WsConnection& c, int port) {
    ignoreSigpipeOnce();
    try {
        c.session.reset(new WsSession);
    } catch (const std::exception&) {
        throw NetError(kUnknown, "Could not start libcurl.");
    }
    WsSession& s = *c.session;
    const std::string portText = std::to_string(port);
    const NetError timedOut(kNotFound,
                            c.host + ":" + portText +
                                " did not answer in time. Check the address and that the device shows the File "
                                "Transfer screen.",
                            FailureCause::timedOut);
    const auto failed = [&](const beast::error_code& ec) {
        NetError e = unreachableError(c.host);
        e.message += " (WebSocket port " + portText + ": " + ec.message() + ")";
        return e;
    };

    // Both limits count from here. Lookup and TCP connect share the first 5 s, and the upgrade
    // gets what remains of the 10 s: after a connect that took 2 s it has 8 s.
    const auto start = Clock::now();
    const auto connectDeadline = start + std::chrono::milliseconds(kConnectMs);
    const auto overallDeadline = start + std::chrono::milliseconds(kOverallConnectMs);

    std::string name = c.host;
    // An IPv6 host may be stored in brackets, which the address parser and the resolver do not
    // take: [::1] has five characters and becomes ::1. c.host keeps the brackets, as the handshake
    // needs them in front of the port.
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    const auto endpoints = resolveHost(c, name, port, connectDeadline, timedOut);

    s.stepDone = false;
    // Tries the endpoints one after the other until one accepts; the error that arrives here is
    // the outcome of the whole sequence.
    beast::get_lowest_layer(s.ws).async_connect(endpoints, [&s](beast::error_code ec, const tcp::endpoint&) {
        s.stepError = ec;
        s.stepDone = true;
    });
    connectWait(c, s, connectDeadline, timedOut);
    if (s.stepError) throw failed(s.stepError);
    // Small frames (START, the last piece of a file, the close) go out at once instead of
    // waiting for the reader's delayed acknowledgement.
    {
        beast::error_code ignored;
        beast::get_lowest_layer(s.ws).socket().set_option(tcp::no_delay(true), ignored);
    }

    // Beast may otherwise split one message into several frames, and each wsSendAll call is meant
    // to produce exactly one.
    s.ws.auto_fragment(false);
    // Client frames are masked through this buffer: room for a whole frame means one write
    // per frame instead of one per 4 KiB.
    s.ws.write_buffer_bytes(kWriteBufferBytes);
    s.ws.set_option(websocket::stream_base::decorator(
        [](websocket::request_type& request) { request.set(beast::http::field::user_agent, "QuillbeamVoduzi/0.1"); }));
    // Still true from the TCP connect; left so, the wait below would return before the upgrade had
    // an answer.
    s.stepDone = false;
    s.ws.async_handshake(c.host + ":" + portText, "/", [&s](beast::error_code ec) {
        s.stepError = ec;
        s.stepDone = true;
    });
    connectWait(c, s, overallDeadline, timedOut);
    // The connection was made: whatever answered is no WebSocket service of a reader.
    if (s.stepError)
        throw NetError(kNetwork, c.host + " was reached on WebSocket port " + portText +
                                     ", but the WebSocket upgrade failed (" + s.stepError.message() + ").");

    // Set last, so an exception anywhere above leaves open false and the destructor sends no close
    // frame on a half-made connection.
    c.socket = beast::get_lowest_layer(s.ws).socket().native_handle();
    c.open = true;
}

void wsSendAll(WsConnection& c, const char* bytes, uint64_t length, WsFrameType type) {
    // Comes before every other check: an empty send succeeds without a frame, even on a cancelled
    // or closed connection.
    if (length == 0) return;
    if (isCancelled(c.cancel)) throw cancelledError();
    if (!c.session || !c.open) throw closedError();
    WsSession& s = *c.session;
    const NetError tooSlow(kDevice, "The device took the file too slowly over the WebSocket.");
    if (Clock::now() >= c.sendDeadline) throw tooSlow;

    // The stream keeps this setting from one message to the next, so it is set for every frame.
    s.ws.binary(type == WsFrameType::binary);
    s.writing = true;
    s.writeDone = false;
    const auto begun = Clock::now();
    s.policy().lastWrite = begun;
    // Beast does not copy the caller's bytes, so this function must not return or throw while the
    // write is pending. Every way out of the loop below has either seen writeDone or gone through
    // giveUp.
    s.ws.async_write(asio::buffer(bytes, static_cast<std::size_t>(length)), [&s](beast::error_code ec, std::size_t) {
        s.writeError = ec;
        s.writing = false;
        s.writeDone = true;
    });

    // A frame that cannot be finished leaves the stream unusable: abort it so that nothing
    // refers to the caller's bytes, and send no close frame after half a frame.
    const auto giveUp = [&](const NetError& e) {
        c.open = false;
        s.abort();
        throw e;
    };
    for (;;) {
        // A read left in flight by wsReadText may complete here too; its result waits in the
        // session for the next wsReadText.
        s.runUntil([&s] { return s.writeDone; }, Clock::now() + std::chrono::milliseconds(kSliceMs));
        if (s.writeDone) break;
        if (isCancelled(c.cancel)) giveUp(cancelledError());
        // Measures from the last bytes the socket took, not from the start of the frame. With the
        // default limit of 30000 ms a large frame may take minutes, as long as some bytes leave
        // every 30 s; sendDeadline bounds the total.
        const auto last = std::max(begun, s.policy().lastWrite);
        if (std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last).count() > c.stallLimitMs)
            giveUp(NetError(kDevice, "The device stopped taking data over the WebSocket."));
        if (Clock::now() >= c.sendDeadline) giveUp(tooSlow);
    }
    s.writeDone = false;
    if (s.writeError) {
        // Later sends then fail at once, and the destructor skips the close frame.
        c.open = false;
        throw NetError(kDevice, "The WebSocket send failed: " + s.writeError.message() + ".");
    }
}

std::optional<std::string> wsReadText(WsConnection& c, int timeoutMs) {
    if (!c.session) throw closedError();
    WsSession& s = *c.session;
    const auto start = Clock::now();
    for (;;) {
        if (isCancelled(c.cancel)) throw cancelledError();
        // A new read starts only when none is pending and no result is waiting. open is checked
        // only in that case, so data that arrived before a failed send can still be read.
        if (!s.reading && !s.readDone) {
            if (!c.open) throw closedError();
            s.reading = true;
            s.ws.async_read_some(asio::buffer(s.buffer), [&s](beast::error_code ec, std::size_t n) {
                s.readError = ec;
                s.readBytes = n;
                s.reading = false;
                s.readDone = true;
            });
        }
        if (!s.readDone) {
            const int elapsed = elapsedMs(start);
            // With the time used up, one round of ready handlers still runs; this is what makes a
            // timeout of 0 useful. On an empty return the read stays in flight and the next call
            // picks it up.
            if (elapsed >= timeoutMs) {
                s.poll();
                if (!s.readDone) return std::nullopt;
            } else {
                // Never waits past the caller's timeout: with 120 ms allowed and 90 ms gone, the
                // slice is 30 ms instead of 50.
                s.runUntil([&s] { return s.readDone; },
                           Clock::now() + std::chrono::milliseconds(std::min(kSliceMs, timeoutMs - elapsed)));
                if (!s.readDone) continue;
            }
        }

        s.readDone = false;
        if (s.readError) {
            c.open = false;
            throw closedError();
        }
        if (s.ws.got_text()) {
            // Checked before appending, so pending never grows past the limit: 62000 bytes held
            // plus a piece of 4096 makes 66096, above 65536, and the read fails.
            if (c.pending.size() + s.readBytes > kWsMaxTextMessage)
                throw NetError(kDevice, "The device sent a reply longer than 64 KiB over the WebSocket.");
            c.pending.append(s.buffer.data(), s.readBytes);
            c.inText = true;
            // Until the last piece arrives the text stays in pending, also across calls that
            // return empty, so a message cut by a timeout is completed later. Trimming waits for
            // the whole message, because spaces at a piece's edge may belong to its middle.
            if (s.ws.is_message_done()) {
                std::string result = trim(c.pending);
                c.pending.clear();
                c.inText = false;
                return result;
            }
        }
        // Binary data (dropped unread) and pieces of a message that does not end never
        // hold the wait past its time.
        if (elapsedMs(start) >= timeoutMs) return std::nullopt;
    }
}

#else  // no WebSocket library in this build

// Empty but complete, because the deleter below needs a complete type to delete.
struct WsSession {};
void WsSessionDeleter::operator()(WsSession* session) const { delete session; }
WsConnection::~WsConnection() = default;
void wsConnect(WsConnection&, int) { throw noWebSocketError(); }
void wsSendAll(WsConnection&, const char*, uint64_t, WsFrameType) { throw noWebSocketError(); }
std::optional<std::string> wsReadText(WsConnection&, int) { throw noWebSocketError(); }

#endif

}  // namespace qb::net::detail
