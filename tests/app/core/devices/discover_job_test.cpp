// The discovery job of the application core. Discovery only ever runs inside two network
// namespaces the test makes and joins with a veth pair: the fake reader answers in one, the
// App runs in the other.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>

#include "../app_test_support.h"
#include "app/core/app.h"
#include "app/core/devices/device_actions.h"
#include "app/core/devices/discover_job.h"
#include "store/data_dir_fixture.h"
#include "support/fake_hello_reader.h"
#include "support/netns.h"

namespace {

using qb::app::App;
using qbtest::HelloReaderConfig;
using ::testing::ElementsAre;

// What the App showed after one discovery in the namespace.
struct Seen {
    // Each entry is an object with the keys ip, hostname, wsPort and raw, in the form the App's
    // child wrote it.
    nlohmann::json found = nlohmann::json::array();
    bool done = false;
    std::vector<std::string> log;
    std::vector<std::pair<int, std::string>> toasts;
    std::string jobName;
};

// discover() runs one scenario in two namespaces and returns what the App showed; the checks on it
// happen in the test bodies. A return before the result is parsed leaves Seen at its defaults, so
// a test must check skipped before it reads anything.
class DiscoverJobTest : public storetest::DataDirTest {
protected:
    // Holds the reason when discover() cannot make the namespaces. GTEST_SKIP returns from the
    // function it stands in, without a value, so a helper that returns Seen cannot use it and
    // leaves the skip to the test body.
    std::string skipped;

    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "SKIPPED LOUDLY: discovery needs root to make network namespaces";
    }

    // One discovery (two at once with twice) in the App, cancelled at once; reader null: no
    // reader in the other namespace.
    Seen discover(const HelloReaderConfig* reader, int timeoutMs, bool twice = false) {
        Seen seen;
        // Declared before both children, so it is destroyed after them and the namespaces outlast
        // whatever runs inside.
        qbtest::NetnsPair pair;
        if (!pair.ok()) {
            skipped = "cannot make network namespaces: " + pair.why();
            return seen;
        }
        // Lives outside the if block so that the fake reader keeps answering until discover()
        // returns; it stays empty when there is no reader.
        std::optional<qbtest::NamespaceChild> fake;
        if (reader) {
            fake.emplace(qbtest::runInNamespace(pair.a(), [&](int out) { return qbtest::serveHelloReader(*reader, out); }));
            // Discovery starts only once the reader has reported ready, within 5 seconds.
            // Otherwise the hello could go out before anyone listens, and the test would see an
            // empty list.
            if (!fake->waitForOutput("ready", 5000)) {
                ADD_FAILURE() << "the fake reader did not start";
                return seen;
            }
        }
        auto finder = qbtest::runInNamespace(pair.b(), [&](int out) {
            App app;
            app.uiPrefs.discovery_timeout_ms = timeoutMs;
            // A stale row and a set done flag are planted so that clearing them can be observed.
            app.foundReaders = {{"10.9.9.9", "old", 81, "mdns"}};
            app.discoveryDone = true;
            qb::app::jobDiscover(app);
            // Taken before drain, so it shows the clearing at the start and not the replacement by
            // the final result.
            const bool clearedAtOnce = app.foundReaders.empty() && !app.discoveryDone;
            if (twice) qb::app::jobDiscover(app);
            // Cancelling does not shorten discovery or suppress its result.
            app.cancelAllJobs();
            // Read before drain, while the job is still listed. The guard avoids front() on an
            // empty list, which is undefined.
            const std::string name = app.jobs.empty() ? "" : app.jobs.front()->name;
            apptest::drain(app);
            nlohmann::json all;
            all["cleared"] = clearedAtOnce;
            all["name"] = name;
            all["done"] = app.discoveryDone;
            // Set explicitly so that the key exists even with no readers; the parent reads through
            // a const json, where [] on a missing key is undefined.
            all["found"] = nlohmann::json::array();
            for (const auto& r : app.foundReaders)
                all["found"].push_back({{"ip", r.ip}, {"hostname", r.hostname}, {"wsPort", r.wsPort}, {"raw", r.raw}});
            all["log"] = apptest::logTexts(app);
            all["toasts"] = nlohmann::json::array();
            // Each toast becomes a two-element array, such as [0, "1 device(s) found"], which the
            // parent takes apart by index.
            for (const auto& t : app.toasts) all["toasts"].push_back({t.kind, t.text});
            qbtest::writeFd(out, all.dump());
            return 0;
        });
        std::string output;
        const int code = finder.wait(30000, output);
        if (code == qbtest::kNotIsolated || code == qbtest::kNotRunning) {
            ADD_FAILURE() << "discovery did not run: its namespace was not isolated or its link not up (" << code << ")";
            return seen;
        }
        EXPECT_EQ(code, 0) << output;
        // With exceptions turned off, broken or empty output gives a discarded value instead of a
        // throw, and the is_object check then reports it.
        const auto all = nlohmann::json::parse(output, nullptr, false);
        if (!all.is_object()) {
            ADD_FAILURE() << "no result: " << output;
            return seen;
        }
        EXPECT_TRUE(all["cleared"].get<bool>()) << "jobDiscover clears the list when it starts";
        seen.found = all["found"];
        seen.done = all["done"];
        seen.log = all["log"].get<std::vector<std::string>>();
        for (const auto& t : all["toasts"]) seen.toasts.emplace_back(t[0].get<int>(), t[1].get<std::string>());
        seen.jobName = all["name"];
        return seen;
    }
};

// A macro, because GTEST_SKIP has to return from the test body itself. The do/while makes it a
// single statement that takes a semicolon.
#define SKIP_IF_NO_NAMESPACES()                                               \
    do {                                                                      \
        if (!skipped.empty()) GTEST_SKIP() << "SKIPPED LOUDLY: " << skipped; \
    } while (0)

const char* const kStart = "Discover: UDP \"hello\" to port 8134 (broadcast + unicast sweep), then an HTTP probe of port 80.";

// The reply "CrossPoint (on X4-Desk);8181" is split into the host name X4-Desk from the
// parentheses and port 8181 after the semicolon.
TEST_F(DiscoverJobTest, AReaderThatAnswersIsListedAndLogged) {
    HelloReaderConfig reader;
    reader.helloReplies = {"CrossPoint (on X4-Desk);8181"};
    const Seen seen = discover(&reader, 300);
    SKIP_IF_NO_NAMESPACES();
    EXPECT_EQ(seen.jobName, "Discover CrossPoint devices");
    ASSERT_EQ(seen.found.size(), 1u);
    // The address is taken from the result and only used to build the expected log line, so the
    // test does not depend on which one the reader has.
    const std::string ip = seen.found[0]["ip"];
    EXPECT_EQ(seen.found[0]["hostname"], "X4-Desk");
    EXPECT_EQ(seen.found[0]["wsPort"], 8181);
    EXPECT_TRUE(seen.done);
    EXPECT_THAT(seen.log, ElementsAre("Start: Discover CrossPoint devices", kStart, "Discover: 1 device(s) found.",
                                      "  " + ip + " X4-Desk ws:8181"));
    EXPECT_THAT(seen.toasts, ElementsAre(std::pair<int, std::string>{0, "1 device(s) found"}));
}

// A bare "crosspoint" reply carries neither host nor port: the name stays empty and the port
// becomes 81. The log line still puts a blank on both sides of the name, hence two in a row.
TEST_F(DiscoverJobTest, AReaderWithoutHostNameKeepsTwoSpacesInTheLog) {
    HelloReaderConfig reader;
    reader.helloReplies = {"crosspoint"};
    const Seen seen = discover(&reader, 300);
    SKIP_IF_NO_NAMESPACES();
    ASSERT_EQ(seen.found.size(), 1u);
    const std::string ip = seen.found[0]["ip"];
    EXPECT_EQ(seen.found[0]["hostname"], "");
    EXPECT_EQ(seen.log.back(), "  " + ip + "  ws:81");
}

TEST_F(DiscoverJobTest, NoReaderGivesAnEmptyListAndAWarning) {
    const Seen seen = discover(nullptr, 200);
    SKIP_IF_NO_NAMESPACES();
    EXPECT_TRUE(seen.found.empty());
    // Done is also set when nothing answered, which tells an empty result from a discovery still
    // under way.
    EXPECT_TRUE(seen.done);
    EXPECT_THAT(seen.log, ElementsAre("Start: Discover CrossPoint devices", kStart, "Discover: 0 device(s) found."));
    EXPECT_THAT(seen.toasts, ElementsAre(std::pair<int, std::string>{1, "no device replied to discovery"}));
}

TEST_F(DiscoverJobTest, TwoDiscoveriesBothReport) {
    HelloReaderConfig reader;
    reader.helloReplies = {"CrossPoint (on X4-Desk);81"};
    const Seen seen = discover(&reader, 300, true);
    SKIP_IF_NO_NAMESPACES();
    // Both runs find the same reader, yet the list holds it once, while the log line and the toast
    // appear once per run.
    EXPECT_EQ(seen.found.size(), 1u);
    EXPECT_EQ(std::count(seen.log.begin(), seen.log.end(), "Discover: 1 device(s) found."), 2);
    EXPECT_EQ(seen.toasts.size(), 2u);
}

}  // namespace
