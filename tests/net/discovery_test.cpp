/*
 * Checks how readers are found on the network, from pure functions up to real sockets. Value
 * tables cover the parsing of hello and status replies and the broadcast and sweep lists built
 * from local networks. The socket tests then talk to peers on 127.x addresses whose ports the
 * system picks, so they need no real device. Addresses passed as numbers are in host byte order,
 * as ip() makes them. Output arguments are often preset to a marker, which shows when a rejected
 * reply has written to them. Timed tests check both a lower and an upper bound.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "net/discovery_adapters.h"
#include "net/discovery_reply.h"
#include "net/discovery_sockets.h"
#include "net/discovery_targets.h"
#include "net/socket_fd.h"
#include "support/http_server.h"

using qb::net::FoundReader;
using namespace qb::net::detail;

namespace {

uint32_t ip(const char* text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return ntohl(a.s_addr);
}

// --- Hello replies ---------------------------------------------------------------------

struct HelloCase {
    // A std::string and not a C string, because one row carries a zero byte inside its text.
    std::string text;
    bool accepted;
    // Compared in accepted rows only, like wsPort and raw below; rejected rows fill these with ""
    // and 0.
    std::string hostname;
    int wsPort;
    std::string raw;
};

class HelloReplyTest : public ::testing::TestWithParam<HelloCase> {};

TEST_P(HelloReplyTest, ParsesAsAReaderWould) {
    const auto& c = GetParam();
    FoundReader reader;
    reader.hostname = "untouched";
    reader.raw = "untouched";
    // The sender's address is not part of the reply text, so the parser has to leave this field
    // alone whether it accepts or rejects.
    reader.ip = "1.2.3.4";
    EXPECT_EQ(parseHelloReply(c.text, reader), c.accepted) << c.text;
    EXPECT_EQ(reader.ip, "1.2.3.4");
    if (c.accepted) {
        EXPECT_EQ(reader.hostname, c.hostname);
        EXPECT_EQ(reader.wsPort, c.wsPort);
        EXPECT_EQ(reader.raw, c.raw);
    } else {
        EXPECT_EQ(reader.hostname, "untouched");
        EXPECT_EQ(reader.raw, "untouched");
        // The test sets no port itself, so 81 here is what a fresh FoundReader holds. A rejected
        // reply such as "crosspoint;65536" must not leave a half-parsed port behind.
        EXPECT_EQ(reader.wsPort, 81);
    }
}

// The word is matched in any letter case but has to start the trimmed text. The port defaults to
// 81 and has to be 1 to 65535 in plain digits: "; 81 " passes, ";+81", ";0" and ";65536" do not.
// Spaces around the name go from hostname but stay in raw. In the cleaning rows, byte 01 is
// dropped, a tab becomes a space and the invalid byte FF becomes EF BF BD, while valid UTF-8
// stays. The explicit length 25 keeps the zero byte and the x after it in the input; the zero byte
// is then dropped.
INSTANTIATE_TEST_SUITE_P(
    Table, HelloReplyTest,
    ::testing::Values(
        HelloCase{"CrossPoint (on Reader-7);8081", true, "Reader-7", 8081, "CrossPoint (on Reader-7);8081"},
        HelloCase{"  crosspoint\r\n", true, "", 81, "crosspoint"},
        HelloCase{"CROSSPOINT (ON X4)", true, "X4", 81, "CROSSPOINT (ON X4)"},
        HelloCase{"crosspoint (on  spaced name  );81", true, "spaced name", 81, "crosspoint (on  spaced name  );81"},
        HelloCase{"crosspoint (on x4", false, "", 0, ""},
        HelloCase{"crosspoint;", false, "", 0, ""},
        HelloCase{"crosspoint;abc", false, "", 0, ""},
        HelloCase{"crosspoint;0", false, "", 0, ""},
        HelloCase{"crosspoint;65536", false, "", 0, ""},
        HelloCase{"crosspoint;65535", true, "", 65535, "crosspoint;65535"},
        HelloCase{"crosspoint;123456", false, "", 0, ""},
        HelloCase{"crosspoint; 81 ", true, "", 81, "crosspoint; 81"},
        HelloCase{"crosspoint;+81", false, "", 0, ""},
        HelloCase{"crosspoint (on a;b)", false, "", 0, ""},
        HelloCase{"hello crosspoint", false, "", 0, ""},
        HelloCase{"crosspoin", false, "", 0, ""},
        HelloCase{"", false, "", 0, ""},
        // Text from the device is made safe for the screen and for JSON.
        HelloCase{"crosspoint (on X4\x01\xff\tB)", true, "X4\xEF\xBF\xBD B", 81, "crosspoint (on X4\xEF\xBF\xBD B)"},
        HelloCase{std::string("crosspoint (on \xC3\xA9l\xC3\xA8ve)\0x", 25), true, "\xC3\xA9l\xC3\xA8ve", 81,
                  "crosspoint (on \xC3\xA9l\xC3\xA8ve)x"}));

// --- Status replies ----------------------------------------------------------------------

struct StatusCase {
    // The whole response as it comes off the socket: status line, headers, blank line and body.
    std::string reply;
    bool accepted;
    std::string body;
};

class StatusReplyTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusReplyTest, AcceptsOnlyACrossPointStatus) {
    const auto& c = GetParam();
    // A rejected reply must leave the caller's string as it was, so the marker has to survive in
    // those rows.
    std::string body = "untouched";
    EXPECT_EQ(acceptStatusReply(c.reply, body), c.accepted) << c.reply;
    EXPECT_EQ(body, c.accepted ? c.body : "untouched");
}

// Acceptance rests on an HTTP/1.x status line, a blank line after the headers, and both quoted
// keys, in any letter case. The status code does not count: the 500 row passes. Unquoted keys, a
// missing "mode" and an "HTTP/2" status line fail. In the last row CR and LF each turn into a
// space, which gives the two spaces after the comma, and the byte 7F is dropped.
INSTANTIATE_TEST_SUITE_P(
    Table, StatusReplyTest,
    ::testing::Values(
        StatusCase{"HTTP/1.1 200 OK\r\nA: b\r\n\r\n {\"version\":\"1\",\"mode\":\"AP\"}\n", true,
                   "{\"version\":\"1\",\"mode\":\"AP\"}"},
        StatusCase{"HTTP/1.0 500 Oops\r\n\r\n{\"VERSION\":1,\"Mode\":2}", true, "{\"VERSION\":1,\"Mode\":2}"},
        StatusCase{"HTTP/1.1 200 OK\r\n\r\n{\"version\":\"1\"}", false, ""},
        StatusCase{"HTTP/1.1 200 OK\r\n\r\n{version:1,mode:2}", false, ""},
        StatusCase{"HTTP/2 200\r\n\r\n{\"version\":1,\"mode\":2}", false, ""},
        StatusCase{"HTTP/1.1 200 OK\r\n{\"version\":1,\"mode\":2}", false, ""},
        StatusCase{"", false, ""},
        StatusCase{"HTTP/1.1 200 OK\r\n\r\n{\"version\":\"\xff\",\r\n\"mode\":\"a\x7f\"}", true,
                   "{\"version\":\"\xEF\xBF\xBD\",  \"mode\":\"a\"}"}));

// --- Broadcast and sweep lists -------------------------------------------------------------

TEST(DiscoveryTargets, BroadcastSetUsesEachNetworksOwnPrefix) {
    const auto set = broadcastAddresses({{ip("192.168.1.37"), 16}, {ip("10.0.0.5"), 24}, {ip("192.168.1.40"), 16},
                                         {ip("172.16.0.1"), 32}, {ip("172.17.0.1"), 0}, {ip("10.1.0.8"), 31}});
    // The order is part of the check: networks in the order given, with the limited broadcast
    // address at the end.
    const std::vector<uint32_t> expected = {ip("192.168.255.255"), ip("10.0.0.255"), ip("10.1.0.9"),
                                            ip("255.255.255.255")};
    EXPECT_EQ(set, expected);
    // Without any usable network the limited broadcast remains, so there is still one address to
    // send to.
    EXPECT_EQ(broadcastAddresses({}), std::vector<uint32_t>{0xFFFFFFFFu});
}

struct SweepCase {
    std::vector<LocalNetwork> networks;
    std::size_t count;
    // Read only when count is not zero, as an empty sweep has no first or last address.
    std::string first;
    std::string last;
};

class SweepTest : public ::testing::TestWithParam<SweepCase> {};

TEST_P(SweepTest, SweepsTheLocalSubnets) {
    const auto& c = GetParam();
    const auto sweep = sweepAddresses(c.networks);
    // Has to stop the test on a mismatch, because front() and back() on an empty list are
    // undefined.
    ASSERT_EQ(sweep.size(), c.count);
    if (c.count == 0) return;
    EXPECT_EQ(ipv4Text(sweep.front()), c.first);
    EXPECT_EQ(ipv4Text(sweep.back()), c.last);
}

// A /24 has 254 hosts, and leaving out the machine's own gives 253. A /16 is narrowed to the /24
// around the address, so it gives the same result, while a /23 is swept whole: 510 - 1 = 509. With
// two addresses in one /24, the first pass skips .37 and the second, which skips .99, adds .37 at
// the end, hence 254 with .37 last. The three /22 networks hold more than the cap and are cut at
// 2048.
INSTANTIATE_TEST_SUITE_P(Table, SweepTest,
                         ::testing::Values(SweepCase{{{ip("192.168.1.37"), 24}}, 253, "192.168.1.1", "192.168.1.254"},
                                           SweepCase{{{ip("192.168.1.37"), 16}}, 253, "192.168.1.1", "192.168.1.254"},
                                           SweepCase{{{ip("192.168.1.37"), 23}}, 509, "192.168.0.1", "192.168.1.254"},
                                           SweepCase{{{ip("192.168.1.37"), 31}}, 0, "", ""},
                                           SweepCase{{{ip("192.168.1.37"), 32}}, 0, "", ""},
                                           SweepCase{{{ip("10.0.0.1"), 30}}, 1, "10.0.0.2", "10.0.0.2"},
                                           SweepCase{{{ip("192.168.1.37"), 24}, {ip("192.168.1.99"), 24}},
                                                     254, "192.168.1.1", "192.168.1.37"},
                                           SweepCase{{{ip("10.0.4.1"), 22}, {ip("10.0.8.1"), 22}, {ip("10.0.12.1"), 22}},
                                                     2048, "10.0.4.2", "10.0.12.7"}));

// The front and back of the list cannot show a gap or a mix-up in the middle, so this test looks
// at both sides of each border between networks. A /22 has 1022 hosts, less the machine's own.
TEST(DiscoveryTargets, SweepCapKeepsOrderAcrossNetworks) {
    const auto sweep = sweepAddresses({{ip("10.0.4.1"), 22}, {ip("10.0.8.1"), 22}, {ip("10.0.12.1"), 22}});
    ASSERT_EQ(sweep.size(), kMaxSweepAddresses);
    // 1021 from each of the first two /22 networks, then 6 from the third.
    EXPECT_EQ(ipv4Text(sweep[1020]), "10.0.7.254");
    EXPECT_EQ(ipv4Text(sweep[1021]), "10.0.8.2");
    // Two networks of 1021 addresses fill the indexes 0 to 2041.
    EXPECT_EQ(ipv4Text(sweep[2041]), "10.0.11.254");
    EXPECT_EQ(ipv4Text(sweep[2042]), "10.0.12.2");
}

TEST(DiscoveryTargets, PrefixFromNetmask) {
    EXPECT_EQ(prefixFromNetmask(0xFFFFFF00u), 24);
    EXPECT_EQ(prefixFromNetmask(0xFFFFFFFFu), 32);
    EXPECT_EQ(prefixFromNetmask(0), 0);
    EXPECT_EQ(prefixFromNetmask(0xFFFFFC00u), 22);
    // Ones after the first gap do not count: this mask has 16 bits set, but only 8 of them lead.
    EXPECT_EQ(prefixFromNetmask(0xFF00FF00u), 8);
}

TEST(DiscoveryAdapters, OnlyRunningNonLoopbackIpv4AddressesCount) {
    // Both flags are needed; eth1 and eth2 in the table each lack one of them.
    const unsigned upRunning = IFF_UP | IFF_RUNNING;
    const std::vector<InterfaceAddress> table = {
        {"eth0", upRunning, true, ip("192.168.1.37"), ip("255.255.255.0")},
        {"lo", upRunning | IFF_LOOPBACK, true, ip("127.0.0.1"), ip("255.0.0.0")},
        {"eth1", IFF_UP, true, ip("10.0.0.2"), ip("255.255.255.0")},          // not running
        {"eth2", IFF_RUNNING, true, ip("10.0.1.2"), ip("255.255.255.0")},      // not up
        {"eth3", upRunning, false, 0, 0},                                      // not IPv4
        {"tun0", upRunning, true, ip("10.8.0.1"), ip("255.255.255.255")},     // prefix 32
        {"odd", upRunning, true, ip("10.9.0.1"), 0},                           // prefix 0
        {"wlan0", upRunning, true, ip("172.16.5.9"), ip("255.255.252.0")},
    };
    const auto networks = usableNetworks(table);
    // eth0 and wlan0 are left, in table order. The size has to hold before the entries are
    // indexed.
    ASSERT_EQ(networks.size(), 2u);
    EXPECT_EQ(networks[0].address, ip("192.168.1.37"));
    EXPECT_EQ(networks[0].prefix, 24);
    EXPECT_EQ(networks[1].address, ip("172.16.5.9"));
    EXPECT_EQ(networks[1].prefix, 22);
}

// --- Listening for replies (loopback) ------------------------------------------------------

class UdpPair {
public:
    // The address is zeroed first, so the port in bind is 0 and the system picks a free one.
    // getsockname then reads that port back into address, which send() uses as its destination.
    UdpPair() {
        listener = UniqueFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
        // Goes in as the size of the buffer and comes back as the size written, so it has to be
        // set before the call.
        socklen_t len = sizeof address;
        ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &len);
    }
    // Sends from a socket bound to `from` (any 127.x address).
    void send(const std::string& datagram, const char* from = "127.0.0.1") {
        // A new socket for each datagram lets the source address differ from call to call. It
        // closes on return, but the datagram is already waiting in the listener's queue.
        UniqueFd s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        sockaddr_in src{};
        src.sin_family = AF_INET;
        inet_pton(AF_INET, from, &src.sin_addr);
        ::bind(s.get(), reinterpret_cast<sockaddr*>(&src), sizeof src);
        ::sendto(s.get(), datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    UniqueFd listener;
    sockaddr_in address{};
};

TEST(DiscoveryListen, FirstAcceptedReplyPerAddressWinsAndOversizedOnesAreSkipped) {
    UdpPair pair;
    pair.send("crosspoint (on Big)" + std::string(600, 'x'), "127.0.0.2");  // too long for the buffer
    pair.send("not a reader", "127.0.0.2");
    pair.send("crosspoint (on First);8181", "127.0.0.2");
    pair.send("crosspoint (on Second)", "127.0.0.2");
    pair.send("CrossPoint (on Other)", "127.0.0.3");
    const auto found = listenForReplies(pair.listener.get(), 300);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].ip, "127.0.0.2");
    EXPECT_EQ(found[0].hostname, "First");
    EXPECT_EQ(found[0].wsPort, 8181);
    EXPECT_EQ(found[1].ip, "127.0.0.3");
    EXPECT_EQ(found[1].raw, "CrossPoint (on Other)");
}

TEST(DiscoveryListen, DatagramOfExactly511BytesStillCounts) {
    UdpPair pair;
    std::string text = "crosspoint (on Edge)";
    // The text has 20 characters, so 491 spaces bring it to the largest size that still counts.
    // Trailing spaces are trimmed, so the name stays "Edge".
    text += std::string(511 - text.size(), ' ');
    pair.send(text);
    const auto found = listenForReplies(pair.listener.get(), 200);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].hostname, "Edge");
}

TEST(DiscoveryListen, ListensForTheGivenTimeOnly) {
    UdpPair pair;
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    pair.send("crosspoint");
    // With no time to listen, the waiting datagram is not read either. It has to stay in the
    // queue, because the second call below expects to find it.
    EXPECT_TRUE(listenForReplies(pair.listener.get(), 0).empty());
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(50));
    start = Clock::now();
    const auto found = listenForReplies(pair.listener.get(), 250);
    const auto took = Clock::now() - start;
    EXPECT_EQ(found.size(), 1u);
    // The call listens for its full time even though a reply was there at once, since other
    // readers may answer later. The bound sits 10 ms under the 250 ms asked for to allow for timer
    // rounding.
    EXPECT_GE(took, std::chrono::milliseconds(240));
    EXPECT_LT(took, std::chrono::milliseconds(1000));
}

// --- HTTP probe (loopback, port seam) -----------------------------------------------------

TEST(DiscoveryProbe, RecognisesAReaderStatusWhateverTheStatusCode) {
    qbtest::LoopbackHttpServer server;
    server.server().Get("/api/status", [](const httplib::Request& request, httplib::Response& response) {
        // Both outcomes are error codes, so the probe has to judge the reply by its body and not
        // by its status.
        response.status = request.get_header_value("Host") == "127.0.0.1" ? 503 : 400;
        response.set_content("{\"version\":\"1.2\",\"mode\":\"STA\"}\n", "application/json");
    });
    server.start();
    std::string body = "untouched";
    ASSERT_TRUE(probeHttpStatus(ip("127.0.0.1"), body, server.port()));
    // The newline that the handler sends after the JSON is trimmed.
    EXPECT_EQ(body, "{\"version\":\"1.2\",\"mode\":\"STA\"}");
}

TEST(DiscoveryProbe, AWebServerWithoutBothKeysIsNoReader) {
    qbtest::LoopbackHttpServer server;
    server.server().Get("/api/status", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("{\"version\":\"1.2\"}", "application/json");
    });
    server.start();
    std::string body = "untouched";
    EXPECT_FALSE(probeHttpStatus(ip("127.0.0.1"), body, server.port()));
    // The server did answer with valid JSON, but the rejected body must not reach the caller.
    EXPECT_EQ(body, "untouched");
}

TEST(DiscoveryProbe, ClosedPortAndSilentServerAreNoAnswer) {
    std::string body;
    EXPECT_FALSE(probeHttpStatus(ip("127.0.0.1"), body, qbtest::closedLoopbackPort()));

    // Accepts connections (the backlog does) but never answers.
    UniqueFd silent(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(silent.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The kernel completes connections for a listening socket without an accept call, so the probe
    // connects and then waits for bytes that do not come.
    ASSERT_EQ(::listen(silent.get(), 4), 0);
    // The same structure is reused: getsockname fills in the chosen port, in network byte order,
    // hence the ntohs below.
    socklen_t len = sizeof a;
    ::getsockname(silent.get(), reinterpret_cast<sockaddr*>(&a), &len);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(probeHttpStatus(ip("127.0.0.1"), body, ntohs(a.sin_port)));
    const auto took = std::chrono::steady_clock::now() - start;
    // The lower bound shows that a slow reader gets some time to answer, the upper one that a
    // silent host cannot hold up a sweep for long.
    EXPECT_GE(took, std::chrono::milliseconds(350));
    EXPECT_LT(took, std::chrono::milliseconds(1500));
}

TEST(DiscoveryProbe, StopsReadingAFloodOfBytes) {
    qbtest::LoopbackHttpServer server;
    server.server().Get("/api/status", [](const httplib::Request&, httplib::Response& response) {
        // The x at the end keeps the spaces from being trailing ones. A probe that read the full 1
        // MiB could not trim them away and would exceed the size limit checked below.
        response.set_content("{\"version\":1,\"mode\":2}" + std::string(1 << 20, ' ') + "x", "application/json");
    });
    server.start();
    std::string body;
    EXPECT_TRUE(probeHttpStatus(ip("127.0.0.1"), body, server.port()));
    EXPECT_LT(body.size(), 8192u + 2048u);
}

// --- Multicast-DNS wait --------------------------------------------------------------------

TEST(DiscoveryResolve, SlowResolverIsAbandonedAfterTheWait) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    // The resolver sleeps for 600 ms against a wait of 200 ms. It captures nothing, so it can run
    // on after this call has returned.
    const auto answer = resolveWithin(
        [] {
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            return std::string("10.0.0.9");
        },
        200);
    const auto took = Clock::now() - start;
    EXPECT_EQ(answer, "");
    EXPECT_GE(took, std::chrono::milliseconds(190));
    // The limit lies below the resolver's 600 ms, so an implementation that waits for the resolver
    // to end before returning fails here.
    EXPECT_LT(took, std::chrono::milliseconds(500));
    // Let the abandoned resolver finish on its own before the process checks for leaks.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
}

TEST(DiscoveryResolve, FastResolverAndFailures) {
    EXPECT_EQ(resolveWithin([] { return std::string("10.0.0.9"); }, 1000), "10.0.0.9");
    EXPECT_EQ(resolveWithin([] { return std::string(); }, 1000), "");
    // An exception in the resolver must not reach the caller; it ends as the same empty text as a
    // name that was not found.
    EXPECT_EQ(resolveWithin([]() -> std::string { throw std::runtime_error("boom"); }, 1000), "");
    // localhost comes from the hosts file, without any name server.
    EXPECT_EQ(resolveIpv4("localhost"), "127.0.0.1");
}

}  // namespace
