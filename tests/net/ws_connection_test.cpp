/*
 * Tests the WebSocket layer against a fake reader whose behaviour in a session is given by a
 * lambda. A test makes a WsConnection, opens it with wsConnect and then uses wsReadText or
 * wsSendAll; failures arrive as NetError, with the kind telling device, network and cancel cases
 * apart. The destructor of an open connection sends the close frame, so tests that read the
 * reader's log first let the connection go out of scope and wait for the session to end. Time
 * limits are checked with generous slack above them.
 */
#include "net/ws_connection.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/device.h"
#include "net/socket_fd.h"
#include "support/fake_ws_reader.h"
#include "support/http_server.h"

using namespace qb::net::detail;
using qbtest::FakeWsReader;
using qbtest::WsReaderSession;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kDevice = static_cast<int>(qb::TransferErrorKind::device);
const char* const kClosed = "The device closed the connection before it confirmed the upload.";

long long msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Sets the flag after a delay, from another thread, as the user interface would.
class DelayedCancel {
public:
    // The flag is captured by reference and must outlive this object, so tests declare it first;
    // the delay is copied.
    DelayedCancel(qb::CancelFlag& flag, int ms)
        : thread_([&flag, ms] {
              std::this_thread::sleep_for(std::chrono::milliseconds(ms));
              flag.store(true);
          }) {}
    // Destroying a thread that was not joined ends the program. Joining also guarantees that the
    // flag is no longer touched once this object is gone.
    ~DelayedCancel() { thread_.join(); }

private:
    std::thread thread_;
};

// Runs f and hands back the NetError it throws, so that kind and text can be checked outside a try
// block. If nothing is thrown, the test is marked as failed and a placeholder of kind -1 lets it
// continue. Other exception types pass through.
template <class F>
NetError expectNetError(F&& f) {
    try {
        f();
    } catch (const NetError& e) {
        return e;
    }
    ADD_FAILURE() << "no NetError";
    return NetError(-1, "");
}

TEST(WsConnection, ReportsWebSocketSupport) {
    EXPECT_TRUE(wsSupported());
    const auto e = noWebSocketError();
    EXPECT_EQ(e.kind, static_cast<int>(qb::TransferErrorKind::unsupported));
    EXPECT_EQ(e.message, "This build of libcurl has no WebSocket support. Use WebDAV or CrossPoint HTTP instead.");
}

TEST(WsConnection, UpgradesWithItsUserAgentAndClosesWithAnEmptyCloseFrame) {
    FakeWsReader reader([](WsReaderSession& s) { s.waitForClose(); });
    {
        // The inner block ends the connection before the log is read, as the close frame is sent
        // by the destructor.
        WsConnection c("127.0.0.1", nullptr);
        wsConnect(c, reader.port());
        EXPECT_TRUE(c.open);
        EXPECT_GE(c.socket, 0);
    }
    ASSERT_TRUE(reader.waitSessions(1));
    const auto log = reader.logs().at(0);
    EXPECT_EQ(log.target, "/");
    EXPECT_EQ(log.userAgent, "QuillbeamVoduzi/0.1");
    EXPECT_EQ(log.hostHeader, "127.0.0.1:" + std::to_string(reader.port()));
    EXPECT_TRUE(log.closeReceived);
    // -1 stands for a close frame without a status code, which fits the empty payload.
    EXPECT_EQ(log.closeCode, -1);
    EXPECT_EQ(log.closePayload, "");
}

TEST(WsConnection, ZeroTimeoutLooksOnceAndReturnsAtOnce) {
    FakeWsReader reader([](WsReaderSession& s) { s.waitForClose(); });
    WsConnection c("127.0.0.1", nullptr);
    wsConnect(c, reader.port());
    const auto start = Clock::now();
    // An empty optional means that no text came in time. The 250 ms are slack for a slow machine,
    // not a wait that is expected.
    EXPECT_FALSE(wsReadText(c, 0).has_value());
    EXPECT_LT(msSince(start), 250);
    const auto waited = Clock::now();
    EXPECT_FALSE(wsReadText(c, 120).has_value());
    // The bound lies 5 ms under the requested 120 to leave room for timer rounding.
    EXPECT_GE(msSince(waited), 115);
}

TEST(WsConnection, PutsTogetherFragmentedAndLongTextAndDropsBinary) {
    const std::string longText(10000, 'a');
    FakeWsReader reader([&](WsReaderSession& s) {
        s.sendBinary("binary before");
        // The fragments join to "  PROGRESS:7 \r\n", and trimming both ends leaves "PROGRESS:7".
        // The binary messages around it must neither be returned nor mixed into the text.
        s.sendFragments({"  PROG", "RESS:", "7 \r\n"});
        s.sendBinary(std::string(5000, 'b'));
        s.sendText("\t" + longText + " ");
        s.sendText("");
        s.sendText("DONE");
        s.waitForClose();
    });
    WsConnection c("127.0.0.1", nullptr);
    wsConnect(c, reader.port());
    EXPECT_EQ(wsReadText(c, 2000), std::optional<std::string>("PROGRESS:7"));
    EXPECT_EQ(wsReadText(c, 2000), std::optional<std::string>(longText));
    // An empty message comes back as an empty string, which differs from the empty optional of a
    // timeout.
    EXPECT_EQ(wsReadText(c, 2000), std::optional<std::string>(""));
    EXPECT_EQ(wsReadText(c, 2000), std::optional<std::string>("DONE"));
    // Nothing may remain from a finished message, or it would end up in front of the next one.
    EXPECT_TRUE(c.pending.empty());
    EXPECT_FALSE(c.inText);
}

TEST(WsConnection, RefusesATextMessageBeyondTheBound) {
    FakeWsReader reader([](WsReaderSession& s) {
        // One byte over the bound is the smallest message that must be refused.
        s.sendText(std::string(kWsMaxTextMessage + 1, 'x'));
        s.waitForClose();
    });
    WsConnection c("127.0.0.1", nullptr);
    wsConnect(c, reader.port());
    const auto e = expectNetError([&] { (void)wsReadText(c, 2000); });
    EXPECT_EQ(e.kind, kDevice);
    // The limit must hold before data is added to the buffer, so even a refused message never
    // makes it grow past the bound.
    EXPECT_LE(c.pending.size(), kWsMaxTextMessage);
}

TEST(WsConnection, TextMessageOfExactlyTheBoundIsRead) {
    FakeWsReader reader([](WsReaderSession& s) {
        // The bound itself is still allowed, which together with the previous test fixes the limit
        // to the byte.
        s.sendText(std::string(kWsMaxTextMessage, 'x'));
        s.waitForClose();
    });
    WsConnection c("127.0.0.1", nullptr);
    wsConnect(c, reader.port());
    const auto text = wsReadText(c, 2000);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->size(), kWsMaxTextMessage);
}

TEST(WsConnection, ReaderThatClosesOrDropsEndsTheConnection) {
    // A proper close frame and a connection that simply breaks must give the caller the same
    // error.
    for (const bool politely : {true, false}) {
        FakeWsReader reader([politely](WsReaderSession& s) {
            if (politely)
                s.sendClose();
            else
                s.drop();
        });
        WsConnection c("127.0.0.1", nullptr);
        wsConnect(c, reader.port());
        const auto e = expectNetError([&] { (void)wsReadText(c, 3000); });
        EXPECT_EQ(e.kind, kDevice);
        EXPECT_EQ(e.message, kClosed);
        EXPECT_FALSE(c.open);
        // Nothing more is read or sent on a closed connection.
        EXPECT_EQ(expectNetError([&] { (void)wsReadText(c, 0); }).message, kClosed);
        EXPECT_EQ(expectNetError([&] { wsSendAll(c, "x", 1, WsFrameType::text); }).message, kClosed);
    }
}

TEST(WsConnection, SendsFramesOfTheGivenType) {
    FakeWsReader reader([](WsReaderSession& s) {
        s.readText();
        s.receiveBytes(20000);
        s.waitForClose();
    });
    {
        WsConnection c("127.0.0.1", nullptr);
        wsConnect(c, reader.port());
        const std::string start = "START:a:1:/";
        wsSendAll(c, start.data(), start.size(), WsFrameType::text);
        const std::string bytes(20000, '\x01');
        // The 20000 bytes go out in two calls, and the log must show two frames of 16384 and 3616
        // bytes: one call makes one frame.
        wsSendAll(c, bytes.data(), 16384, WsFrameType::binary);
        wsSendAll(c, bytes.data() + 16384, bytes.size() - 16384, WsFrameType::binary);
    }
    ASSERT_TRUE(reader.waitSessions(1));
    const auto log = reader.logs().at(0);
    EXPECT_EQ(log.texts, std::vector<std::string>{"START:a:1:/"});
    EXPECT_EQ(log.binaryFrames, (std::vector<std::size_t>{16384, 20000 - 16384}));
    EXPECT_TRUE(log.closeReceived);
}

TEST(WsConnection, ReaderThatStopsTakingDataFailsTheSendAfterTheStallLimit) {
    FakeWsReader reader([](WsReaderSession& s) { s.stall(); }, {4096});
    WsConnection c("127.0.0.1", nullptr);
    // A short limit keeps the test quick; it is set before connecting so that it holds for the
    // whole send.
    c.stallLimitMs = 300;
    wsConnect(c, reader.port());
    // 24 MiB is meant to be more than the socket buffers can take in, so the send has to block on
    // a reader that takes nothing.
    const std::string big(24 << 20, 'z');
    const auto start = Clock::now();
    const auto e = expectNetError([&] { wsSendAll(c, big.data(), big.size(), WsFrameType::binary); });
    EXPECT_EQ(e.kind, kDevice);
    EXPECT_EQ(e.message, "The device stopped taking data over the WebSocket.");
    EXPECT_GE(msSince(start), 300);
    EXPECT_LT(msSince(start), 5000);
    EXPECT_FALSE(c.open);  // half a frame went out: no close frame can follow
    reader.stop();
}

TEST(WsConnection, ReaderThatPausesShorterThanTheLimitNeverTripsIt) {
    FakeWsReader reader(
        [](WsReaderSession& s) {
            // The reader takes 12 MiB in parts of at most 2 MiB, so it pauses at least six times,
            // 900 ms in all. That is over the 800 ms limit set below, while a single pause of 150
            // ms is well under it. The send therefore passes only if progress restarts the stall
            // clock.
            const uint64_t want = 12u << 20;
            while (s.received() < want) {
                s.pause(150);
                // The minimum keeps the last part from waiting for bytes that are never sent.
                if (!s.receivePart(std::min<uint64_t>(want - s.received(), 2u << 20))) return;
            }
            s.waitForClose();
        },
        {4096});
    WsConnection c("127.0.0.1", nullptr);
    c.stallLimitMs = 800;
    wsConnect(c, reader.port());
    const std::string big(12 << 20, 'z');
    wsSendAll(c, big.data(), big.size(), WsFrameType::binary);
    EXPECT_TRUE(c.open);
}

TEST(WsConnection, CancelEndsAStalledSendPromptly) {
    FakeWsReader reader([](WsReaderSession& s) { s.stall(); }, {4096});
    qb::CancelFlag cancel{false};
    WsConnection c("127.0.0.1", &cancel);
    wsConnect(c, reader.port());
    const std::string big(24 << 20, 'z');
    const auto start = Clock::now();
    DelayedCancel later(cancel, 150);
    const auto e = expectNetError([&] { wsSendAll(c, big.data(), big.size(), WsFrameType::binary); });
    // Cancelled, not device: the user's wish must be reported before the stall limit turns the
    // wait into a device error.
    EXPECT_EQ(e.kind, static_cast<int>(qb::TransferErrorKind::cancelled));
    EXPECT_EQ(e.message, "The transfer was cancelled.");
    EXPECT_LT(msSince(start), 150 + 1000);
    reader.stop();
}

TEST(WsConnection, CancelWhileWaitingForTextEndsWithinASliceAndCloses) {
    FakeWsReader reader([](WsReaderSession& s) { s.waitForClose(); });
    qb::CancelFlag cancel{false};
    {
        WsConnection c("127.0.0.1", &cancel);
        wsConnect(c, reader.port());
        const auto start = Clock::now();
        DelayedCancel later(cancel, 100);
        const auto e = expectNetError([&] { (void)wsReadText(c, 5000); });
        EXPECT_EQ(e.kind, static_cast<int>(qb::TransferErrorKind::cancelled));
        EXPECT_LT(msSince(start), 100 + 1000);
        // Cancelling a read leaves no half-sent frame behind, so the connection stays usable for
        // the close frame that the log shows after the block.
        EXPECT_TRUE(c.open);
    }
    ASSERT_TRUE(reader.waitSessions(1));
    EXPECT_TRUE(reader.logs().at(0).closeReceived);
}

TEST(WsConnection, ConnectFailuresNameTheHostAndPort) {
    const int closed = qbtest::closedLoopbackPort();
    WsConnection refused("127.0.0.1", nullptr);
    auto e = expectNetError([&] { wsConnect(refused, closed); });
    EXPECT_EQ(e.kind, static_cast<int>(qb::TransferErrorKind::network));
    // Just the start is compared, because the reason after the port comes from the system or the
    // library. The closing bracket is checked separately.
    EXPECT_EQ(e.message.rfind("Could not reach 127.0.0.1. Make sure the device shows the File Transfer screen and is "
                              "on the same Wi-Fi. (WebSocket port " +
                                  std::to_string(closed) + ": ",
                              0),
              0u)
        << e.message;
    EXPECT_EQ(e.message.back(), ')');
    EXPECT_FALSE(refused.open);

    // An HTTP server that does not upgrade: it was reached, and the message says so.
    qbtest::LoopbackHttpServer plain;
    plain.server().Get("/", [](const httplib::Request&, httplib::Response& r) { r.status = 404; });
    plain.start();
    WsConnection declined("127.0.0.1", nullptr);
    // The server answers 404 instead of upgrading, so the advice about reaching the device would
    // mislead; the message must say that it was reached.
    e = expectNetError([&] { wsConnect(declined, plain.port()); });
    EXPECT_EQ(e.kind, static_cast<int>(qb::TransferErrorKind::network));
    EXPECT_EQ(e.message.rfind("127.0.0.1 was reached on WebSocket port " + std::to_string(plain.port()) +
                                  ", but the WebSocket upgrade failed (",
                              0),
              0u)
        << e.message;
    EXPECT_FALSE(declined.open);
}

TEST(WsConnection, CancelStopsAConnectToASilentServer) {
    // Takes the TCP connection (the backlog does) but never answers the upgrade.
    UniqueFd silent(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(silent.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(silent.get(), 4), 0);
    // The port was left at zero for bind, so the kernel chose a free one; this call writes it into
    // a for wsConnect below.
    socklen_t len = sizeof a;
    ::getsockname(silent.get(), reinterpret_cast<sockaddr*>(&a), &len);

    qb::CancelFlag cancel{false};
    WsConnection c("127.0.0.1", &cancel);
    const auto start = Clock::now();
    DelayedCancel later(cancel, 100);
    // The TCP connection succeeds at once, so the cancel has to take effect while the upgrade
    // reply is awaited.
    const auto e = expectNetError([&] { wsConnect(c, ntohs(a.sin_port)); });
    EXPECT_EQ(e.message, "The transfer was cancelled.");
    EXPECT_LT(msSince(start), 100 + 1000);
    EXPECT_FALSE(c.open);
}

}  // namespace
