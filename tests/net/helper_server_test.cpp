// The helper server's life: start, stop, restart and the failures of a start, on real
// loopback sockets.
#include "net/helper_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "support/fake_reader_http.h"
#include "support/http_server.h"
#include "support/raw_http.h"

using qb::net::HelperServer;
using Clock = std::chrono::steady_clock;

namespace {

const std::vector<std::string> kOrigins = {"http://localhost", "http://127.0.0.1"};

std::string busySentence(const std::string& port) {
    return "Could not listen on 127.0.0.1:" + port + ". Another program (or another helper) can use this port.";
}

// A plain listening socket on a free loopback port, as another program would hold it.
class HeldPort {
public:
    HeldPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int on = 1;
        (void)::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        socklen_t len = sizeof addr;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 4) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            port_ = ntohs(addr.sin_port);
    }
    ~HeldPort() { ::close(fd_); }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST(HelperServerLife, StartsOnAFreePortAndStops) {
    HelperServer helper;
    EXPECT_FALSE(helper.running());
    EXPECT_EQ(helper.port(), 0);
    helper.stop();  // nothing started: no effect

    ASSERT_TRUE(helper.start(0, kOrigins)) << helper.lastError();
    EXPECT_TRUE(helper.running());
    EXPECT_EQ(helper.lastError(), "");
    const int port = helper.port();
    ASSERT_GT(port, 0);
    EXPECT_TRUE(qbtest::loopbackPortAnswers(port));

    helper.stop();
    EXPECT_FALSE(helper.running());
    EXPECT_EQ(helper.port(), 0);
    EXPECT_FALSE(qbtest::loopbackPortAnswers(port));
    helper.stop();  // twice: harmless
}

TEST(HelperServerLife, StopRightAfterStartNeverHangs) {
    HelperServer helper;
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(helper.start(0, kOrigins)) << helper.lastError();
        helper.stop();
        ASSERT_FALSE(helper.running());
    }
}

TEST(HelperServerLife, PortsThatCannotBeBoundAreRefusedWithTheSentence) {
    HeldPort held;
    ASSERT_GT(held.port(), 0);
    const struct {
        int port;
        std::string text;
    } cases[] = {{held.port(), std::to_string(held.port())}, {-1, "-1"}, {65536, "65536"}, {70000, "70000"}};
    for (const auto& c : cases) {
        HelperServer helper;
        EXPECT_FALSE(helper.start(c.port, kOrigins)) << c.port;
        EXPECT_FALSE(helper.running());
        EXPECT_EQ(helper.port(), 0);
        EXPECT_EQ(helper.lastError(), busySentence(c.text));
        helper.stop();
    }
}

TEST(HelperServerLife, RestartsOnItsOwnPortAndLosesTheOldServerWhenTheNewBindFails) {
    HelperServer helper;
    ASSERT_TRUE(helper.start(0, kOrigins));
    const int port = helper.port();
    // Same port again: start stops and joins the old listener first.
    ASSERT_TRUE(helper.start(port, kOrigins)) << helper.lastError();
    EXPECT_EQ(helper.port(), port);

    HeldPort held;
    EXPECT_FALSE(helper.start(held.port(), kOrigins));
    EXPECT_FALSE(helper.running());
    EXPECT_FALSE(qbtest::loopbackPortAnswers(port));  // the old server is gone

    // A good start after a failed one clears the error.
    ASSERT_TRUE(helper.start(port, kOrigins)) << helper.lastError();
    EXPECT_EQ(helper.lastError(), "");
}

TEST(HelperServerLife, ASecondHelperCannotTakeTheBusyPort) {
    HelperServer first;
    ASSERT_TRUE(first.start(0, kOrigins));
    HelperServer second;
    EXPECT_FALSE(second.start(first.port(), kOrigins));
    EXPECT_EQ(second.lastError(), busySentence(std::to_string(first.port())));
    EXPECT_TRUE(first.running());
    EXPECT_TRUE(qbtest::loopbackPortAnswers(first.port()));
}

TEST(HelperServerLife, RestartsOnThePortItJustServedOn) {
    HelperServer helper;
    ASSERT_TRUE(helper.start(0, kOrigins));
    const int port = helper.port();
    // The server ends each connection first, which leaves them waiting on its side.
    for (int i = 0; i < 3; ++i) {
        const auto reply =
            qbtest::rawHttp(port, qbtest::requestHead("GET", "/status", {"Host: 127.0.0.1:" + std::to_string(port)}));
        ASSERT_EQ(reply.status, 200);
    }
    helper.stop();
    EXPECT_TRUE(helper.start(port, kOrigins)) << helper.lastError();
}

long long msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// These bounds only tell a stop that returns from one that waits for a client's or a
// reader's time-out (30 s or more); the benchmark measures the real figures.
constexpr long long kHangMs = 10000;

TEST(HelperServerStop, ClientsThatSendNothingOrHalfARequestDoNotHoldIt) {
    HelperServer helper;
    ASSERT_TRUE(helper.start(0, kOrigins));
    const int port = helper.port();
    std::vector<std::future<qbtest::RawReply>> clients;
    std::atomic<bool> stopped{false};
    // Connected but silent, half a request line, the headers but half the body.
    const std::vector<std::string> heads = {
        "", "GET /stat", "POST /test HTTP/1.1\r\nHost: localhost\r\nContent-Length: 100\r\n\r\n{\"ho"};
    for (const auto& head : heads)
        clients.push_back(std::async(std::launch::async, [port, head, &stopped] {
            return qbtest::rawHttp(port, head, [&stopped](std::string_view&) {
                while (!stopped.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                return false;
            });
        }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = Clock::now();
    helper.stop();
    EXPECT_LT(msSince(start), kHangMs);
    stopped.store(true);
    for (auto& c : clients) EXPECT_EQ(c.get().status, 0);
}

TEST(HelperServerStop, ASendInFlightIsCancelled) {
    qbtest::FakeReaderHttp reader;
    reader.start();
    reader.stallUploads(true);
    HelperServer helper;
    ASSERT_TRUE(helper.start(0, kOrigins));
    const int port = helper.port();
    const std::string boundary = "b0undary";
    const std::string body = qbtest::multipartBody(
        boundary, {{"file", std::string(4 << 20, 'e'), "big.epub"}, {"host", "127.0.0.1", std::nullopt},
                   {"port", std::to_string(reader.port()), std::nullopt}, {"method", "crosspoint-http", std::nullopt}});
    auto client = std::async(std::launch::async, [&] {
        return qbtest::rawHttp(port,
                               qbtest::requestHead("POST", "/send",
                                                   {"Host: 127.0.0.1", "Content-Type: multipart/form-data; boundary=" + boundary,
                                                    "Content-Length: " + std::to_string(body.size())}),
                               body);
    });
    // Wait until the upload hangs on the reader.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
        bool uploading = false;
        for (const auto& line : reader.requestLines()) uploading = uploading || line.find("/mkdir") != std::string::npos;
        if (uploading) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    const auto start = Clock::now();
    helper.stop();
    EXPECT_LT(msSince(start), kHangMs);
    ASSERT_EQ(client.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const auto reply = client.get();
    // The reply is lost with the connection, or says the transfer was cancelled.
    if (reply.status != 0) {
        EXPECT_EQ(reply.json()["code"], "cancelled") << reply.body;
    }
    EXPECT_FALSE(reader.file("/Books/Quillbeam/big.epub").has_value());
    reader.releaseStall();
}

// Clients that send a request line and then one more byte of a header every second, on a
// thread of their own; each notes when the server ended its connection (closed it or
// answered it). They give up after 15 s.
class Tricklers {
public:
    Tricklers(int port, int count) {
        for (int i = 0; i < count; ++i) {
            const int fd = qbtest::connectLoopback(port);
            if (fd < 0) continue;
            const std::string line = "GET /status HTTP/1.1\r\n";
            (void)::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
            clients_.push_back({fd, Clock::now(), -1});
        }
        thread_ = std::thread([this] { run(); });
    }
    ~Tricklers() {
        stop_ = true;
        thread_.join();
        for (const auto& c : clients_)
            if (c.fd >= 0) ::close(c.fd);
    }
    std::size_t connected() const { return clients_.size(); }
    // Milliseconds from each connection until the server ended it; -1 while it lasts.
    std::vector<long long> endedAfterMs() {
        const std::lock_guard<std::mutex> lock(mutex_);
        std::vector<long long> out;
        for (const auto& c : clients_) out.push_back(c.endedAfterMs);
        return out;
    }

private:
    struct Client {
        int fd;
        Clock::time_point connected;
        long long endedAfterMs;
    };
    void run() {
        const auto start = Clock::now();
        auto nextByte = start + std::chrono::seconds(1);
        while (!stop_ && Clock::now() - start < std::chrono::seconds(15)) {
            std::vector<pollfd> polled;
            for (const auto& c : clients_) polled.push_back({c.fd, POLLIN, 0});
            (void)::poll(polled.data(), polled.size(), 20);
            const bool sendNow = Clock::now() >= nextByte;
            if (sendNow) nextByte += std::chrono::seconds(1);
            const std::lock_guard<std::mutex> lock(mutex_);
            for (std::size_t i = 0; i < clients_.size(); ++i) {
                Client& c = clients_[i];
                if (c.endedAfterMs >= 0) continue;
                if (polled[i].revents != 0) {
                    c.endedAfterMs = msSince(c.connected);
                    continue;
                }
                if (sendNow) (void)::send(c.fd, "X", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            }
        }
    }
    std::vector<Client> clients_;
    std::mutex mutex_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(HelperServerHeads, SlowClientsHoldNoOneUpAndGoAtTheHeadDeadline) {
    constexpr long long kDeadlineMs = 4000;
    HelperServer helper;
    helper.setHeadDeadline(std::chrono::milliseconds(kDeadlineMs));
    ASSERT_TRUE(helper.start(0, kOrigins));
    const int port = helper.port();
    Tricklers slow(port, 30);
    ASSERT_EQ(slow.connected(), 30u);

    // Others are answered at once while the slow ones are still sending their heads.
    const std::string status = qbtest::requestHead("GET", "/status", {"Host: 127.0.0.1:" + std::to_string(port)});
    for (int i = 0; i < 8; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const auto start = Clock::now();
        const auto reply = qbtest::rawHttp(port, status, {}, 3000);
        EXPECT_EQ(reply.status, 200) << "probe " << i;
        EXPECT_LT(msSince(start), 1000) << "probe " << i;
    }

    const auto deadline = Clock::now() + std::chrono::seconds(10);
    std::vector<long long> ended;
    for (;;) {
        ended = slow.endedAfterMs();
        if (std::count(ended.begin(), ended.end(), -1) == 0 || Clock::now() > deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (const auto ms : ended) {
        EXPECT_GE(ms, kDeadlineMs - 100);
        EXPECT_LT(ms, kDeadlineMs + 2500);
    }
}

// The listening socket of this process on 127.0.0.1:port, found among its descriptors.
int listeningSocket(int port) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        int listening = 0;
        socklen_t optLen = sizeof listening;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0 && addr.sin_family == AF_INET &&
            ntohs(addr.sin_port) == port &&
            ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &optLen) == 0 && listening != 0)
            return fd;
    }
    return -1;
}

TEST(HelperServerLife, AnAcceptLoopThatFailsLeavesItsErrorAndAllowsANewStart) {
    HelperServer helper;
    ASSERT_TRUE(helper.start(0, kOrigins));
    const int fd = listeningSocket(helper.port());
    ASSERT_GE(fd, 0);
    ::shutdown(fd, SHUT_RDWR);  // accept now fails
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (helper.running() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(helper.running());
    EXPECT_EQ(helper.lastError(), "The helper server stopped with an error.");

    ASSERT_TRUE(helper.start(0, kOrigins)) << helper.lastError();
    EXPECT_EQ(helper.lastError(), "");
    EXPECT_TRUE(qbtest::loopbackPortAnswers(helper.port()));
    helper.stop();
    helper.stop();
}

TEST(HelperServerLife, DestroyingAListeningHelperStopsIt) {
    int port = 0;
    {
        HelperServer helper;
        ASSERT_TRUE(helper.start(0, kOrigins));
        port = helper.port();
    }
    EXPECT_FALSE(qbtest::loopbackPortAnswers(port));
}

}  // namespace
