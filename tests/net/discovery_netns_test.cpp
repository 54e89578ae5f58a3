// Discovery over real sockets, only ever inside two network namespaces that each test makes
// for itself and joins with a veth pair: the fake reader lives in one, discovery runs in the
// other. Nothing is sent anywhere else.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "net/discovery.h"
#include "net/reader_http.h"
#include "support/fake_hello_reader.h"
#include "support/netns.h"

using qbtest::HelloReaderConfig;
using qbtest::NetnsPair;

namespace {

const char* const kStatus = R"({"version":"1.4.0","mode":"STA","ip":"10.213.7.1"})";

// What one run of discovery gave. An empty list can also mean that the run failed or was skipped,
// which discover() records separately.
struct Outcome {
    std::vector<qb::net::FoundReader> readers;
    long long tookMs = 0;
};

class DiscoveryNetns : public ::testing::Test {
protected:
    // Makes the namespaces (the reader's hosts file and discovery's own), starts the fake
    // reader in the first and runs discovery in the second.
    Outcome discover(const HelloReaderConfig& config, int listenMs, const std::string& hostsOfDiscovery = "") {
        Outcome outcome;
        // Declared before the reader and the finder, so it is destroyed after both of them.
        NetnsPair pair(28, "", hostsOfDiscovery);
        if (!pair.ok()) {
            // GTEST_SKIP returns without a value and can't be used in a function that returns an
            // Outcome. The reason is kept here for SKIP_IF_NO_NAMESPACES to act on in the test
            // body.
            skipped = "cannot make network namespaces: " + pair.why();
            return outcome;
        }
        auto reader = qbtest::runInNamespace(pair.a(), [&](int out) { return qbtest::serveHelloReader(config, out); });
        // Discovery must not start before the reader is serving, or its first packets could go
        // unanswered.
        if (!reader.waitForOutput("ready", 5000)) {
            std::string output;
            ADD_FAILURE() << "the fake reader did not start (exit " << reader.wait(1000, output) << ")";
            return outcome;
        }
        auto finder = qbtest::runInNamespace(pair.b(), [&](int out) {
            // Timed around the call alone, so making the namespaces and starting the reader don't
            // count towards tookMs.
            const auto start = std::chrono::steady_clock::now();
            const auto found = qb::net::discoverCrossPoint(listenMs);
            const auto took = std::chrono::steady_clock::now() - start;
            nlohmann::json list = nlohmann::json::array();
            for (const auto& r : found)
                list.push_back({{"ip", r.ip}, {"hostname", r.hostname}, {"wsPort", r.wsPort}, {"raw", r.raw}});
            // The strict writer: text from a device must already be valid UTF-8 here.
            const nlohmann::json all = {
                {"took", std::chrono::duration_cast<std::chrono::milliseconds>(took).count()}, {"found", list}};
            // The result travels back as JSON text through out and is parsed again below. dump()
            // throws on invalid UTF-8, so a badly cleaned name can't get through unnoticed.
            qbtest::writeFd(out, all.dump());
            return 0;
        });
        std::string output;
        const int code = finder.wait(20000, output);
        // These two codes mean the test setup went wrong, so they are failures of their own and
        // aren't mistaken for discovery finding nothing.
        if (code == qbtest::kNotIsolated || code == qbtest::kNotRunning) {
            ADD_FAILURE() << "discovery did not run: its namespace was not isolated or its link not up (" << code << ")";
            return outcome;
        }
        EXPECT_EQ(code, 0) << output;
        // With exceptions off, broken output gives a discarded value, which is_object() turns
        // down, and the output is then shown in the failure.
        const auto all = nlohmann::json::parse(output, nullptr, false);
        if (!all.is_object()) {
            ADD_FAILURE() << "no result: " << output;
            return outcome;
        }
        outcome.tookMs = all["took"].get<long long>();
        for (const auto& r : all["found"])
            outcome.readers.push_back({r["ip"].get<std::string>(), r["hostname"].get<std::string>(),
                                       r["wsPort"].get<int>(), r["raw"].get<std::string>()});
        return outcome;
    }

    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "SKIPPED LOUDLY: discovery over sockets needs root to make network namespaces";
    }

    // Empty unless the namespaces could not be made. Each test gets a new fixture object, so
    // nothing carries over from one test to the next.
    std::string skipped;
};

// Has to be a macro, because GTEST_SKIP returns from the function it stands in. Use it right after
// discover(), before any check on the outcome, or a machine without namespaces reports failures
// instead of a skip.
#define SKIP_IF_NO_NAMESPACES()                                               \
    do {                                                                      \
        if (!skipped.empty()) GTEST_SKIP() << "SKIPPED LOUDLY: " << skipped; \
    } while (0)

TEST_F(DiscoveryNetns, HelloReplyFindsTheReaderAndSuppressesTheOtherPhases) {
    HelloReaderConfig config;
    // Only the third reply may come back. The first has the right prefix but is 619 bytes long,
    // and the second lacks the prefix. The number after the semicolon becomes wsPort. The status
    // body and the hosts entry give the other phases something to find too, yet the list must hold
    // one reader.
    config.helloReplies = {"crosspoint (on Big)" + std::string(600, 'x'), "not a reader", "CrossPoint (on X4-Test);8181"};
    config.statusBody = kStatus;
    const auto outcome = discover(config, 400, "10.213.7.1 " + qb::net::detail::readerHostName() + "\n");
    SKIP_IF_NO_NAMESPACES();
    ASSERT_EQ(outcome.readers.size(), 1u);
    const auto& r = outcome.readers[0];
    EXPECT_EQ(r.ip, "10.213.7.1");
    EXPECT_EQ(r.hostname, "X4-Test");
    EXPECT_EQ(r.wsPort, 8181);
    EXPECT_EQ(r.raw, "CrossPoint (on X4-Test);8181");
    // A reply doesn't end the listening early: the full 400 ms are used.
    EXPECT_GE(outcome.tookMs, 400);
}

TEST_F(DiscoveryNetns, TextFromTheReaderIsMadeSafe) {
    HelloReaderConfig config;
    config.helloReplies = {"crosspoint (on X4\x01\xff\x1b[2J)"};
    const auto outcome = discover(config, 300);
    SKIP_IF_NO_NAMESPACES();
    ASSERT_EQ(outcome.readers.size(), 1u);
    // \x01 and \x1b are dropped and \xff becomes U+FFFD. The raw text is cleaned in the same way.
    EXPECT_EQ(outcome.readers[0].hostname, "X4\xEF\xBF\xBD[2J");
    EXPECT_EQ(outcome.readers[0].raw, "crosspoint (on X4\xEF\xBF\xBD[2J)");
}

TEST_F(DiscoveryNetns, HttpProbeFindsAReaderThatIgnoresTheHello) {
    HelloReaderConfig config;
    config.statusBody = kStatus;
    // The hosts entry could also lead to this reader, but raw starting with "http " shows that the
    // probe found it. The hostname and port 81 don't come from the status body, which has neither.
    const auto outcome = discover(config, 200, "10.213.7.1 " + qb::net::detail::readerHostName() + "\n");
    SKIP_IF_NO_NAMESPACES();
    ASSERT_EQ(outcome.readers.size(), 1u);
    const auto& r = outcome.readers[0];
    EXPECT_EQ(r.ip, "10.213.7.1");
    EXPECT_EQ(r.hostname, "crosspoint");
    EXPECT_EQ(r.wsPort, 81);
    EXPECT_EQ(r.raw, std::string("http ") + kStatus);
}

TEST_F(DiscoveryNetns, MulticastNameIsTheLastResort) {
    HelloReaderConfig config;
    config.statusBody = R"({"version":"2.0"})";  // a web server, not a reader
    // The name maps to .9 while the reader elsewhere answers as .1, so the address proves that
    // this result came from the name lookup.
    const auto outcome = discover(config, 200, "10.213.7.9 " + qb::net::detail::readerHostName() + "\n");
    SKIP_IF_NO_NAMESPACES();
    ASSERT_EQ(outcome.readers.size(), 1u);
    const auto& r = outcome.readers[0];
    EXPECT_EQ(r.ip, "10.213.7.9");
    EXPECT_EQ(r.hostname, qb::net::detail::readerHostName());
    EXPECT_EQ(r.wsPort, 81);
    EXPECT_EQ(r.raw, "mdns");
}

TEST_F(DiscoveryNetns, NothingAnsweringGivesAnEmptyList) {
    // A failed run returns an empty list too, but it has already added a failure, so the test
    // can't pass that way.
    const auto outcome = discover(HelloReaderConfig{}, 200);
    SKIP_IF_NO_NAMESPACES();
    EXPECT_TRUE(outcome.readers.empty());
    // The listening time, one round of probes of the small sweep and the name lookup.
    EXPECT_LT(outcome.tookMs, 200 + 3000);
}

}  // namespace
