#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "net/transfer.h"

namespace qb::net::detail {

// The library state behind one connection (defined where the WebSocket library is used).
struct WsSession;
struct WsSessionDeleter {
    void operator()(WsSession* session) const;
};

// One WebSocket connection to a reader, owned by the one send or probe that made it.
// Destroying it sends a close frame (empty payload) while it is still open.
struct WsConnection {
    WsConnection(std::string host, const CancelFlag* cancel);
    ~WsConnection();
    WsConnection(const WsConnection&) = delete;
    WsConnection& operator=(const WsConnection&) = delete;

    std::string host;                                     // the profile's host as stored
    const CancelFlag* cancel = nullptr;                   // null: cannot be cancelled
    std::unique_ptr<WsSession, WsSessionDeleter> session;  // null until wsConnect
    int socket = -1;                                      // the connection's socket once made
    bool open = false;
    std::string pending;  // the text message being put together
    bool inText = false;
    int stallLimitMs = 30000;  // a send fails when the reader takes no byte for this long
    // A send still running at this time fails, however the reader keeps taking bytes.
    std::chrono::steady_clock::time_point sendDeadline = std::chrono::steady_clock::time_point::max();
};

enum class WsFrameType { text, binary };

// The longest text message a reader may send; a longer one fails the read.
inline constexpr std::size_t kWsMaxTextMessage = 64 * 1024;

// True when this build can speak WebSocket.
bool wsSupported();

// {unsupported, "This build of libcurl has no WebSocket support. Use WebDAV or CrossPoint HTTP instead."}
NetError noWebSocketError();

// Opens "ws://" + host + ":" + port + "/" (5 s to connect, 10 s in all) or throws NetError.
void wsConnect(WsConnection& connection, int port);

// Sends bytes as one frame of the given type; throws NetError (cancelled, a refused send,
// a reader that takes no byte for stallLimitMs, or the frame unsent at sendDeadline).
void wsSendAll(WsConnection& connection, const char* bytes, uint64_t length, WsFrameType type);

// The next complete text message, trimmed, or none when none came within timeoutMs
// (0: one look at what has arrived). Throws NetError when cancelled or closed.
std::optional<std::string> wsReadText(WsConnection& connection, int timeoutMs);

}  // namespace qb::net::detail
