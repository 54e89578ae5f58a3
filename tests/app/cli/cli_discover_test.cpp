// The discover command of the built program, only ever inside two network namespaces that
// each test makes: the fake reader in one, the program in the other.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "support/fake_hello_reader.h"
#include "support/netns.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace {

const std::string kAnnounce =
    "Discovering: UDP \"hello\" to port 8134 (broadcast + unicast sweep), then an HTTP probe of port 80...\n";

class CliDiscover : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "SKIPPED LOUDLY: discovery over sockets needs root to make network namespaces";
    }

    // Starts the fake reader in one namespace and runs the program with the arguments in the
    // other; false when the namespaces cannot be made (skipped names why).
    bool discover(const qbtest::HelloReaderConfig& config, const std::vector<std::string>& args) {
        qbtest::NetnsPair pair;
        if (!pair.ok()) {
            skipped = pair.why();
            return false;
        }
        auto reader = qbtest::runInNamespace(pair.a(), [&](int out) { return qbtest::serveHelloReader(config, out); });
        if (!reader.waitForOutput("ready", 5000)) {
            ADD_FAILURE() << "the fake reader did not start";
            return false;
        }
        qbtest::TempDir data;
        auto finder = qbtest::runInNamespace(pair.b(), [&](int out) {
            const auto run = qbtest::runQuillbeam(args, {{"QB_DATA_DIR", data.str()}}, "", 30000);
            qbtest::writeFd(out, nlohmann::json{{"code", run.code}, {"out", run.out}, {"err", run.err}}.dump());
            return 0;
        });
        std::string output;
        EXPECT_EQ(finder.wait(40000, output), 0) << output;
        const auto all = nlohmann::json::parse(output, nullptr, false);
        if (!all.is_object()) {
            ADD_FAILURE() << "no result: " << output;
            return false;
        }
        code = all["code"].get<int>();
        out = all["out"].get<std::string>();
        err = all["err"].get<std::string>();
        return true;
    }

    std::string skipped;
    int code = -1;
    std::string out;
    std::string err;
};

TEST_F(CliDiscover, ReaderFoundPrintsOneLineEach) {
    qbtest::HelloReaderConfig config;
    config.helloReplies = {"CrossPoint (on X4-Test);8181"};
    if (!discover(config, {"--discover", "--timeout", "300"})) {
        if (!skipped.empty()) GTEST_SKIP() << "SKIPPED LOUDLY: cannot make network namespaces: " << skipped;
        return;
    }
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out, kAnnounce + "10.213.7.1  ws-port 8181  host X4-Test  via CrossPoint (on X4-Test);8181\n");
    EXPECT_EQ(err, "");
}

TEST_F(CliDiscover, NoReaderIsReportedOnStandardOutput) {
    // An empty time-out means the default; the reader here answers nothing.
    if (!discover(qbtest::HelloReaderConfig{}, {"--timeout", "", "--discover", "word"})) {
        if (!skipped.empty()) GTEST_SKIP() << "SKIPPED LOUDLY: cannot make network namespaces: " << skipped;
        return;
    }
    EXPECT_EQ(code, 1);
    EXPECT_EQ(out, kAnnounce +
                       "No CrossPoint reader found. Put the reader on the File Transfer screen, and check that this "
                       "PC is on the same network.\n");
    EXPECT_EQ(err, "");
}

}  // namespace
