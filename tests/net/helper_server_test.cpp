// The helper server's life: start, stop, restart and the failures of a start, on real
// loopback sockets.
#include "net/helper_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/http_server.h"

using qb::net::HelperServer;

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
