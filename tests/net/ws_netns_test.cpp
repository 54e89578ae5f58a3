// Connection failures that need a network of their own: a name that no resolver knows and an
// address that never answers, inside a namespace the test makes (nothing leaves it).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "net/reader_http.h"
#include "net/ws_connection.h"
#include "support/netns.h"

using namespace qb::net::detail;

namespace {

TEST(WsConnectionNetns, UnknownNameAndSilentAddressGiveNotFound) {
    if (::geteuid() != 0) GTEST_SKIP() << "SKIPPED LOUDLY: needs root to make network namespaces";
    qbtest::NetnsPair pair;
    if (!pair.ok()) GTEST_SKIP() << "SKIPPED LOUDLY: cannot make network namespaces: " << pair.why();
    // Frames for 10.213.7.9 go to a link address nobody has: its SYNs vanish without an answer.
    ASSERT_TRUE(pair.ip(pair.b(), {"neigh", "add", "10.213.7.9", "lladdr", "02:00:00:00:00:99", "dev", pair.b().ifname,
                                   "nud", "permanent"}))
        << pair.why();

    auto child = qbtest::runInNamespace(pair.b(), [](int out) {
        nlohmann::json results = nlohmann::json::array();
        // 10.213.7.9 is inside the namespace's network, but nobody answers for it.
        for (const std::string host : {"no-such-reader.invalid", "10.213.7.9"}) {
            const auto start = std::chrono::steady_clock::now();
            nlohmann::json r = {{"host", host}};
            try {
                WsConnection c(host, nullptr);
                wsConnect(c, 81);
                r["kind"] = -1;
            } catch (const NetError& e) {
                r["kind"] = e.kind;
                r["message"] = e.message;
            }
            r["ms"] = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                          .count();
            results.push_back(r);
        }
        qbtest::writeFd(out, results.dump());
        return 0;
    });
    std::string output;
    const int code = child.wait(30000, output);
    ASSERT_EQ(code, 0) << "child exit " << code << ": " << output;
    const auto results = nlohmann::json::parse(output);
    ASSERT_EQ(results.size(), 2u);

    const int notFound = static_cast<int>(qb::TransferErrorKind::notFound);
    EXPECT_EQ(results[0]["kind"], notFound);
    EXPECT_EQ(results[0]["message"], "Could not find no-such-reader.invalid. If " + readerHostName() +
                                         " does not work, use the IP address shown on the reader.");
    EXPECT_EQ(results[1]["kind"], notFound);
    EXPECT_EQ(results[1]["message"],
              "10.213.7.9:81 did not answer in time. Check the address and that the device shows the File Transfer "
              "screen.");
    EXPECT_GE(results[1]["ms"].get<int>(), 4900);
    EXPECT_LT(results[1]["ms"].get<int>(), 8000);
}

}  // namespace
