// The helper server's life: start, stop, restart and the failures of a start, on real
// loopback sockets.
#include "net/helper_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "net/helper_connections.h"
#include "support/fake_reader_http.h"
#include "support/http_server.h"
#include "support/raw_http.h"

using qb::net::HelperServer;
using Clock = std::chrono::steady_clock;

namespace {

const std::vector<std::string> kOrigins = {"http://localhost", "http://127.0.0.1"};

// Eight workers read request bodies. The tests count their slow senders by this number, not by
// the server's own constant, so that a smaller pool fails them.
constexpr int kBodyReaders = 8;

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

// Clients that each send an opening (a request head, perhaps with some of its body) and
// then one more byte at every tick, on a thread of their own; each notes when the server
// ended its connection (closed it or answered it) and the status of its answer. They give
// up after giveUpAfter.
class Tricklers {
public:
    Tricklers(int port, const std::vector<std::string>& openings, std::chrono::milliseconds tick,
              std::chrono::seconds giveUpAfter)
        : tick_(tick), giveUpAfter_(giveUpAfter) {
        for (const auto& opening : openings) {
            const int fd = qbtest::connectLoopback(port);
            if (fd < 0) continue;
            // A server that reads nothing must not hold the test here.
            const timeval wait{2, 0};
            (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
            for (std::size_t at = 0; at < opening.size();) {
                const ssize_t n = ::send(fd, opening.data() + at, opening.size() - at, MSG_NOSIGNAL);
                if (n <= 0) break;
                at += static_cast<std::size_t>(n);
            }
            clients_.push_back({fd, Clock::now(), -1, 0});
        }
        thread_ = std::thread([this] { run(); });
    }
    Tricklers(int port, int count)
        : Tricklers(port, std::vector<std::string>(count, "GET /status HTTP/1.1\r\n"), std::chrono::seconds(1),
                    std::chrono::seconds(15)) {}
    ~Tricklers() {
        stop_ = true;
        thread_.join();
        for (const auto& c : clients_)
            if (c.fd >= 0) ::close(c.fd);
    }
    std::size_t connected() const { return clients_.size(); }
    // Waits until the server's side has taken every byte sent so far (none waits on this
    // side), or until the deadline.
    bool waitUntilTaken(Clock::time_point deadline) {
        for (;;) {
            bool taken = true;
            for (const auto& c : clients_) {
                int unsent = 0;
                taken = taken && ::ioctl(c.fd, SIOCOUTQ, &unsent) == 0 && unsent == 0;
            }
            if (taken || Clock::now() > deadline) return taken;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Milliseconds from each connection until the server ended it; -1 while it lasts.
    std::vector<long long> endedAfterMs() {
        const std::lock_guard<std::mutex> lock(mutex_);
        std::vector<long long> out;
        for (const auto& c : clients_) out.push_back(c.endedAfterMs);
        return out;
    }
    // The status each answer carried; 0 when none came (yet).
    std::vector<int> statuses() {
        const std::lock_guard<std::mutex> lock(mutex_);
        std::vector<int> out;
        for (const auto& c : clients_) out.push_back(c.status);
        return out;
    }
    // Waits until every client has been ended or until the deadline.
    std::vector<long long> waitForAllEnded(Clock::time_point deadline) {
        for (;;) {
            const auto ended = endedAfterMs();
            if (std::count(ended.begin(), ended.end(), -1) == 0 || Clock::now() > deadline) return ended;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

private:
    struct Client {
        int fd;
        Clock::time_point connected;
        long long endedAfterMs;
        int status;
    };
    void run() {
        const auto start = Clock::now();
        auto nextByte = start + tick_;
        while (!stop_ && Clock::now() - start < giveUpAfter_) {
            std::vector<pollfd> polled;
            for (const auto& c : clients_) polled.push_back({c.fd, POLLIN, 0});
            (void)::poll(polled.data(), polled.size(), 20);
            const bool sendNow = Clock::now() >= nextByte;
            if (sendNow) nextByte += tick_;
            const std::lock_guard<std::mutex> lock(mutex_);
            for (std::size_t i = 0; i < clients_.size(); ++i) {
                Client& c = clients_[i];
                if (c.endedAfterMs >= 0) continue;
                if (polled[i].revents != 0) {
                    c.endedAfterMs = msSince(c.connected);
                    char reply[64] = {};
                    if (::recv(c.fd, reply, sizeof reply - 1, MSG_DONTWAIT) > 0)
                        (void)std::sscanf(reply, "HTTP/1.%*d %d", &c.status);
                    continue;
                }
                if (sendNow) (void)::send(c.fd, "X", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            }
        }
    }
    std::chrono::milliseconds tick_;
    std::chrono::seconds giveUpAfter_;
    std::vector<Client> clients_;
    std::mutex mutex_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Asks for the status every 250 ms, eight times: each answer must come within a second.
void expectStatusAnswersAtOnce(int port) {
    const std::string status = qbtest::requestHead("GET", "/status", {"Host: 127.0.0.1:" + std::to_string(port)});
    for (int i = 0; i < 8; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const auto start = Clock::now();
        const auto reply = qbtest::rawHttp(port, status, {}, 3000);
        EXPECT_EQ(reply.status, 200) << "probe " << i;
        EXPECT_LT(msSince(start), 1000) << "probe " << i;
    }
}

TEST(HelperServerHeads, SlowClientsHoldNoOneUpAndGoAtTheHeadDeadline) {
    constexpr long long kDeadlineMs = 4000;
    HelperServer helper;
    helper.setHeadDeadline(std::chrono::milliseconds(kDeadlineMs));
    ASSERT_TRUE(helper.start(0, kOrigins));
    const int port = helper.port();
    Tricklers slow(port, 30);
    ASSERT_EQ(slow.connected(), 30u);

    // Others are answered at once while the slow ones are still sending their heads.
    expectStatusAnswersAtOnce(port);

    const auto ended = slow.waitForAllEnded(Clock::now() + std::chrono::seconds(10));
    for (const auto ms : ended) {
        EXPECT_GE(ms, kDeadlineMs - 100);
        EXPECT_LT(ms, kDeadlineMs + 2500);
    }
}

// The start of a /send form whose file part then goes on with whatever comes.
const std::string kFormStart =
    "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.epub\"\r\n\r\n";

std::string sendHead(const std::vector<std::string>& lines) {
    std::vector<std::string> all = {"Host: 127.0.0.1", "Content-Type: multipart/form-data; boundary=b"};
    all.insert(all.end(), lines.begin(), lines.end());
    return qbtest::requestHead("POST", "/send", all);
}

TEST(HelperServerBodies, SlowBodiesHoldNoOneUpAndEndIn408AtTheirPace) {
    // A body must keep up 64 KiB/s on average once 2 s have passed since its head.
    constexpr long long kGraceMs = 2000;
    constexpr uint64_t kRate = 65536;
    HelperServer helper;
    helper.setBodyPace(std::chrono::milliseconds(kGraceMs), kRate);
    ASSERT_TRUE(helper.start(0, kOrigins));
    const int port = helper.port();

    // Part of a body sent at once, then a byte at a time: more than is read before a route
    // takes the request, so these reach the routes' own reading, one on each body worker:
    // were bodies read on the workers of other requests, none would be left for them.
    const std::string quickStart = kFormStart + std::string(300 * 1024, 'x');
    const int bodyWorkers = kBodyReaders;
    const struct {
        std::string opening;
        int count;
    } shapes[] = {
        {sendHead({"Content-Length: 1000000"}), 10},
        {sendHead({"Transfer-Encoding: chunked"}) + "f4240\r\n", 10},
        {qbtest::requestHead("POST", "/test", {"Host: 127.0.0.1", "Content-Length: 60000"}), 5},
        {sendHead({"Content-Length: 10000000"}) + quickStart, bodyWorkers},
    };
    std::vector<std::string> openings;
    for (const auto& shape : shapes) openings.insert(openings.end(), shape.count, shape.opening);
    Tricklers slow(port, openings, std::chrono::milliseconds(250), std::chrono::seconds(30));
    ASSERT_EQ(slow.connected(), openings.size());

    expectStatusAnswersAtOnce(port);

    // The latest a body of the quick start's size may end, with room for a busy machine.
    const long long latestMs = kGraceMs + static_cast<long long>(quickStart.size() * 1000 / kRate) + 5000;
    const auto ended = slow.waitForAllEnded(Clock::now() + std::chrono::milliseconds(latestMs));
    const auto statuses = slow.statuses();
    for (std::size_t i = 0; i < ended.size(); ++i) {
        EXPECT_GE(ended[i], kGraceMs - 100) << "client " << i;
        EXPECT_LT(ended[i], latestMs) << "client " << i;
        EXPECT_EQ(statuses[i], 408) << "client " << i;
    }
}

TEST(HelperServerBodies, AnUploadThatKeepsThePaceIsRelayedAndOneBelowItEndsIn408) {
    qbtest::FakeReaderHttp reader;
    reader.start();
    // After a second, 256 KiB/s on average.
    HelperServer helper;
    helper.setBodyPace(std::chrono::milliseconds(1000), 256 * 1024);
    ASSERT_TRUE(helper.start(0, kOrigins));
    const struct {
        std::string name;
        uint64_t bytesPerSecond;
        int status;
    } cases[] = {{"fast.epub", 1 << 20, 200}, {"slow.epub", 192 * 1024, 408}};
    for (const auto& c : cases) {
        const std::string body =
            qbtest::multipartBody("b", {{"file", std::string(2 << 20, 'e'), c.name},
                                        {"host", "127.0.0.1", std::nullopt},
                                        {"port", std::to_string(reader.port()), std::nullopt},
                                        {"method", "crosspoint-http", std::nullopt}});
        const auto start = Clock::now();
        std::size_t at = 0;
        const auto reply = qbtest::rawHttp(
            helper.port(), sendHead({"Content-Length: " + std::to_string(body.size())}),
            [&](std::string_view& piece) {
                std::this_thread::sleep_until(start + std::chrono::microseconds(at * 1000000 / c.bytesPerSecond));
                piece = std::string_view(body).substr(at, 16384);
                at += piece.size();
                return at < body.size();
            },
            30000);
        EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
        EXPECT_EQ(reader.file("/Books/Quillbeam/" + c.name).has_value(), c.status == 200) << c.name;
        if (c.status == 408) {
            EXPECT_EQ(reply.body,
                      R"({"code":"network","error":"The request body did not arrive in time.","ok":false})");
        }
    }
}

TEST(HelperServerBodies, ABodyThatNoWorkerTakesInTimeIsAnsweredBusyNotBlamed) {
    using namespace std::chrono_literals;
    qbtest::FakeReaderHttp reader;
    reader.start();
    const std::size_t bodyWorkers = kBodyReaders;
    const long long waitMs = qb::net::detail::kBodyWorkerWait.count();
    // Each holder sends the first MiB of its form at once, then a byte now and then: it
    // keeps a body worker until it falls behind its pace.
    const std::string holding = sendHead({"Content-Length: 10000000"}) + kFormStart + std::string(1 << 20, 'x');
    const struct {
        std::string name;
        std::size_t holders;
        std::chrono::milliseconds grace;
        uint64_t bytesPerSecond;
        int status;
    } cases[] = {
        // The holders keep their pace: the send is told the helper is busy once its wait is over.
        {"busy.epub", bodyWorkers, 1000ms, 1, 503},
        // The holders fall behind after 1.5 s and free their workers: the send, whole by then,
        // is relayed, as the time it waited for a worker is not counted against its pace.
        {"later.epub", bodyWorkers, 500ms, 1 << 20, 200},
        // The holders keep their pace on all workers but one: the send takes that one.
        {"room.epub", bodyWorkers - 1, 1000ms, 1, 200},
    };
    for (const auto& c : cases) {
        HelperServer helper;
        helper.setBodyPace(c.grace, c.bytesPerSecond);
        ASSERT_TRUE(helper.start(0, kOrigins));
        Tricklers holders(helper.port(), std::vector<std::string>(c.holders, holding), 250ms, 30s);
        // A holder is on a worker once the server has taken all it sent.
        ASSERT_TRUE(holders.waitUntilTaken(Clock::now() + 10s)) << c.name;

        const std::string body = qbtest::multipartBody("b", {{"file", std::string(1 << 20, 'e'), c.name},
                                                             {"host", "127.0.0.1", std::nullopt},
                                                             {"port", std::to_string(reader.port()), std::nullopt},
                                                             {"method", "crosspoint-http", std::nullopt}});
        const auto start = Clock::now();
        const auto reply = qbtest::rawHttp(
            helper.port(), sendHead({"Content-Length: " + std::to_string(body.size())}),
            [&body](std::string_view& piece) {
                piece = body;
                return false;
            },
            static_cast<int>(waitMs) + 15000);
        const long long tookMs = msSince(start);
        EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
        EXPECT_EQ(reader.file("/Books/Quillbeam/" + c.name).has_value(), c.status == 200) << c.name;
        if (c.status == 503) {
            EXPECT_EQ(reply.body,
                      R"({"code":"unknown","error":"The helper is busy; try again in a moment.","ok":false})");
            EXPECT_GE(tookMs, waitMs - 100);
            EXPECT_LT(tookMs, waitMs + 5000);
        }
        if (c.holders < bodyWorkers) {
            EXPECT_LT(tookMs, waitMs) << c.name;
        }
        if (c.grace == 1000ms) {
            for (const int status : holders.statuses()) EXPECT_EQ(status, 0) << c.name << ": a holder was answered";
        }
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
