/*
 * Plays the server side of a WebSocket upload on loopback, scripted by a behaviour function. A
 * background thread accepts one connection at a time, performs the upgrade, and runs the behaviour
 * on a session whose calls block. What the client sends is gathered in one log per connection,
 * which tests read from their own thread under the shared mutex. Stopping sets a flag, wakes the
 * waiting calls and shuts down the current socket, so a blocked behaviour ends and the thread can
 * be joined.
 */
#include "support/fake_ws_reader.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace qbtest {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

struct WsReaderSession::Impl {
    asio::io_context ioc;
    websocket::stream<tcp::socket> ws{ioc};
    beast::flat_buffer buffer;
    uint64_t received = 0;
    bool dropped = false;

    std::optional<std::string> readMessage(WsReaderSession& session, bool& binary);
};

WsReaderSession::WsReaderSession(FakeWsReader& owner, std::shared_ptr<Impl> impl, std::size_t index)
    : owner_(owner), impl_(std::move(impl)), index_(index) {}

uint64_t WsReaderSession::received() const { return impl_->received; }

// Reads one whole message: its text, "" with binary = true for binary data, or none when
// the connection ended.
std::optional<std::string> WsReaderSession::Impl::readMessage(WsReaderSession& session, bool& binary) {
    // The stream appends to the buffer, so the previous message has to go first.
    buffer.clear();
    beast::error_code ec;
    ws.read(buffer, ec);
    // Only a close frame from the client gives this error. A reset or plain end of the connection
    // falls through to the next check and leaves closeReceived false, which is how waitForClose
    // tells them apart.
    if (ec == websocket::error::closed) {
        const auto why = ws.reason();
        session.owner_.record(session.index_, [&](WsReaderLog& log) {
            log.closeReceived = true;
            log.closePayload = std::string(why.reason.data(), why.reason.size());
            log.closeCode = why.code == websocket::close_code::none ? -1 : static_cast<int>(why.code);
        });
        return std::nullopt;
    }
    if (ec) return std::nullopt;
    binary = !ws.got_text();
    if (!binary) {
        std::string message = beast::buffers_to_string(buffer.data());
        session.owner_.record(session.index_, [&](WsReaderLog& log) { log.texts.push_back(message); });
        return message;
    }
    const std::size_t size = buffer.size();
    received += size;
    // With keepData off the size is still logged and counted; only the bytes are left out.
    const bool keep = session.owner_.options_.keepData;
    session.owner_.record(session.index_, [&](WsReaderLog& log) {
        log.binaryFrames.push_back(size);
        if (keep) log.data += beast::buffers_to_string(buffer.data());
    });
    return std::string();
}

std::optional<std::string> WsReaderSession::readText() {
    for (;;) {
        bool binary = false;
        auto message = impl_->readMessage(*this, binary);
        if (!message || !binary) return message;
    }
}

// Splits at the first two colons after the prefix: "START:a.epub:1234:/Books/" gives "a.epub",
// 1234 and "/Books/". Later colons belong to the folder. Text without that shape is returned with
// the fields untouched; a size that is not a number throws and so ends the behaviour.
std::optional<std::string> WsReaderSession::readStart() {
    auto text = readText();
    if (!text || text->rfind("START:", 0) != 0) return text;
    const std::string rest = text->substr(6);
    const auto a = rest.find(':');
    const auto b = a == std::string::npos ? a : rest.find(':', a + 1);
    if (b == std::string::npos) return text;
    startName = rest.substr(0, a);
    startSize = std::stoull(rest.substr(a + 1, b - a - 1));
    startFolder = rest.substr(b + 1);
    return text;
}

// Counts from the start of the connection, not from this call: with 60 bytes already in,
// receiveBytes(100) waits for 40 more. It reads whole messages, so the total may pass the goal.
// Texts met on the way are logged and skipped.
bool WsReaderSession::receiveBytes(uint64_t bytes) {
    while (impl_->received < bytes) {
        bool binary = false;
        if (!impl_->readMessage(*this, binary)) return false;
    }
    return true;
}

// Unlike receiveBytes, the goal is relative to what has already come. Each read is capped at the
// bytes still wanted, so it can stop in the middle of a message; the next whole-message read then
// returns the rest of it.
bool WsReaderSession::receivePart(uint64_t bytes) {
    const uint64_t goal = impl_->received + bytes;
    std::string chunk(64 * 1024, '\0');
    while (impl_->received < goal) {
        beast::error_code ec;
        const std::size_t n =
            impl_->ws.read_some(asio::buffer(chunk.data(), std::min<uint64_t>(chunk.size(), goal - impl_->received)), ec);
        if (ec) return false;
        // Text pieces are dropped here: neither logged nor counted toward the goal.
        if (impl_->ws.got_text()) continue;
        impl_->received += n;
        if (owner_.options_.keepData) owner_.record(index_, [&](WsReaderLog& log) { log.data.append(chunk.data(), n); });
    }
    return true;
}

bool WsReaderSession::waitForClose() {
    while (readText()) {
    }
    // readText returns none for every kind of ending, so the log has to tell whether a close frame
    // came.
    bool closed = false;
    owner_.record(index_, [&](WsReaderLog& log) { closed = log.closeReceived; });
    return closed;
}

// The stream remembers its mode, so each send sets it again; otherwise a text after sendBinary
// would go out as binary.
void WsReaderSession::sendText(const std::string& text) {
    impl_->ws.text(true);
    impl_->ws.write(asio::buffer(text));
}

void WsReaderSession::sendBinary(const std::string& bytes) {
    impl_->ws.binary(true);
    impl_->ws.write(asio::buffer(bytes));
}

// Only the last part carries the final flag: three parts go out with false, false, true.
void WsReaderSession::sendFragments(const std::vector<std::string>& parts) {
    impl_->ws.text(true);
    for (std::size_t i = 0; i < parts.size(); ++i) impl_->ws.write_some(i + 1 == parts.size(), asio::buffer(parts[i]));
}

// Errors are discarded, so a client that has already gone does not throw here. Messages that
// arrive while waiting for the answer are not logged.
void WsReaderSession::sendClose() {
    beast::error_code ec;
    impl_->ws.close(websocket::close_reason{}, ec);
}

void WsReaderSession::chat(const std::string& text, int everyMs, int forMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(forMs);
    while (std::chrono::steady_clock::now() < until && !owner_.stopping()) {
        sendText(text);
        pause(everyMs);
    }
}

void WsReaderSession::flood(const std::string& first, const std::string& repeated, int forMs) {
    // Works on the raw descriptor because the caller passes ready-made frames, which the stream
    // would wrap in frames of its own.
    const int fd = impl_->ws.next_layer().native_handle();
    std::atomic<bool> done{false};
    // Without this reader the client's own sends could fill the socket buffers and block it. The
    // short poll lets the thread notice `done`.
    std::thread drain([fd, &done] {
        std::vector<char> sink(64 * 1024);
        while (!done) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            if (::recv(fd, sink.data(), sink.size(), 0) <= 0) break;
        }
    });
    // Adds whole copies until the block holds at least 64 KiB, so no frame is cut at its end: 10
    // bytes and a 6-byte frame take 10921 copies. `repeated` must not be empty, or the block would
    // never grow.
    std::string block = first;
    while (block.size() < 64 * 1024) block += repeated;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(forMs);
    std::size_t offset = 0;
    while (std::chrono::steady_clock::now() < until && !owner_.stopping()) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        // A send may take only part of the block, and the offset resumes at the exact byte so the
        // frames stay intact. MSG_NOSIGNAL turns a broken connection into an error instead of a
        // SIGPIPE that would kill the test.
        const ssize_t n = ::send(fd, block.data() + offset, block.size() - offset, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
        if (n > 0) offset += static_cast<std::size_t>(n);
        if (offset == block.size()) {
            // The first frames go out once; the block goes on with whole repeated frames.
            block.clear();
            while (block.size() < 64 * 1024) block += repeated;
            offset = 0;
        }
    }
    // The flag must be set before the join, which would otherwise wait until the client
    // disconnects.
    done = true;
    drain.join();
}

void WsReaderSession::drop() {
    auto& socket = impl_->ws.next_layer();
    // Lingering for zero seconds makes close() discard unsent data and send a reset instead of the
    // normal shutdown.
    const linger reset{1, 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    beast::error_code ec;
    socket.close(ec);
    impl_->dropped = true;
    // Unwinds the behaviour, so nothing after drop() runs; acceptLoop catches it.
    throw std::runtime_error("dropped");
}

void WsReaderSession::stall() {
    std::unique_lock<std::mutex> lock(owner_.mutex_);
    owner_.cv_.wait(lock, [&] { return owner_.stopping(); });
}

void WsReaderSession::pause(int ms) {
    std::unique_lock<std::mutex> lock(owner_.mutex_);
    owner_.cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return owner_.stopping(); });
}

FakeWsReader::FakeWsReader(Behaviour behaviour, Options options)
    : behaviour_(std::move(behaviour)), options_(options) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) throw std::runtime_error("socket");
    const int on = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Set before listen() because accepted sockets inherit the size and the TCP window is
    // negotiated during the handshake.
    if (options_.receiveBufferBytes > 0)
        ::setsockopt(listenFd_, SOL_SOCKET, SO_RCVBUF, &options_.receiveBufferBytes, sizeof options_.receiveBufferBytes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(options_.port));
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listenFd_, 8) != 0) {
        ::close(listenFd_);
        throw std::runtime_error("bind");
    }
    // With port 0 the system picks one at bind, so the real number is read back before the
    // constructor returns.
    socklen_t length = sizeof address;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { acceptLoop(); });
}

// The accept thread polls this descriptor, so it is joined before the close.
FakeWsReader::~FakeWsReader() {
    stop();
    if (listenFd_ >= 0) ::close(listenFd_);
}

// Call it from outside the behaviour, since it joins the thread the behaviour runs on. Calling it
// again is harmless.
void FakeWsReader::stop() {
    {
        // Changing the flag under the mutex keeps a waiter from missing the wake-up between its
        // check and its sleep.
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    // A shutdown wakes a blocked read or write but leaves the descriptor open, as the accept
    // thread still owns it.
    const int fd = currentFd_.load();
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
}

// A first text that is no valid START leaves startSize at 0, so DONE follows READY at once.
FakeWsReader::Behaviour FakeWsReader::standard() {
    return [](WsReaderSession& s) {
        if (!s.readStart()) return;
        s.sendText("READY");
        if (!s.receiveBytes(s.startSize)) return;
        s.sendText("DONE");
        s.waitForClose();
    };
}

// Counts connections ended since construction, not since this call.
bool FakeWsReader::waitSessions(std::size_t count, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return ended_ >= count; });
}

std::vector<WsReaderLog> FakeWsReader::logs() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return logs_;
}

std::size_t FakeWsReader::connections() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return logs_.size();
}

// Runs the change under the mutex, so it must not call anything that locks it again. Indexes stay
// valid because logs_ only grows.
void FakeWsReader::record(std::size_t index, const std::function<void(WsReaderLog&)>& change) {
    const std::lock_guard<std::mutex> lock(mutex_);
    change(logs_.at(index));
}

void FakeWsReader::acceptLoop() {
    while (!stopping_) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        const timeval limit{15, 0};  // no test waits this long: a safety net against hangs
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);

        std::size_t index;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            // The entry exists before the upgrade, so connections() also counts a client whose
            // handshake fails.
            logs_.emplace_back();
            index = logs_.size() - 1;
        }
        // The descriptor is published before the flag is checked, while stop() sets the flag
        // before reading the descriptor. Whichever runs first, one side sees the other and the
        // socket is shut down.
        currentFd_ = fd;
        if (stopping_) ::shutdown(fd, SHUT_RDWR);
        auto impl = std::make_shared<WsReaderSession::Impl>();
        try {
            impl->ws.next_layer().assign(tcp::v4(), fd);
            beast::flat_buffer buffer;
            http::request<http::string_body> request;
            http::read(impl->ws.next_layer(), buffer, request);
            record(index, [&](WsReaderLog& log) {
                log.target = std::string(request.target());
                log.hostHeader = std::string(request[http::field::host]);
                log.userAgent = std::string(request[http::field::user_agent]);
            });
            // Without automatic splitting each send is a single frame, and a limit of 0 lets
            // messages of any size in.
            impl->ws.auto_fragment(false);
            impl->ws.read_message_max(0);
            impl->ws.accept(request);
            WsReaderSession session(*this, impl, index);
            behaviour_(session);
        } catch (const std::exception&) {
            // The behaviour ends with the connection.
        }
        // Cleared before the close, since the system may give the same number to another socket
        // afterwards.
        currentFd_ = -1;
        {
            beast::error_code ec;
            impl->ws.next_layer().close(ec);
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            // Counted after the close, so waitSessions returns only once the log is final and the
            // socket gone.
            ++ended_;
        }
        cv_.notify_all();
    }
}

}  // namespace qbtest
