// The WebSocket upload as a build without the WebSocket library has it: this test links its
// own copy of the connection layer, compiled without the library, in place of the normal one.
#define QB_NO_WEBSOCKET 1
#include "net/ws_connection.cpp"

#include <gtest/gtest.h>

#include "net/crosspoint_ws_transport.h"
#include "net/transport_registry.h"
#include "support/fake_reader_http.h"

namespace {

const char* const kNoWebSocket = "This build of libcurl has no WebSocket support. Use WebDAV or CrossPoint HTTP instead.";

TEST(WithoutWebSocket, TheMethodSaysWhyAndEveryUseFailsWithOneSentence) {
    qb::Transport& transport = qb::net::transportFor(2);
    EXPECT_FALSE(transport.isAvailable());
    const auto hints = transport.hints();
    ASSERT_EQ(hints.size(), 3u);
    EXPECT_EQ(hints[0], "This build of libcurl has no WebSocket support.");
    EXPECT_EQ(hints[1], qb::net::detail::addNetworkHints().at(0));
    EXPECT_EQ(hints[2], "The WebSocket upload uses port 81. The port in the profile is used only for the status check.");

    qbtest::FakeReaderHttp reader;
    reader.start();
    qb::OutputFile file;
    file.fileName = "a.epub";
    file.data = "abc";
    std::vector<qb::TransferProgress> reports;
    const auto sent = transport.send(reader.profile(), file, [&](const qb::TransferProgress& p) { reports.push_back(p); },
                                     nullptr);
    EXPECT_FALSE(sent.ok);
    ASSERT_TRUE(sent.error.has_value());
    EXPECT_EQ(sent.error->kind, static_cast<int>(qb::TransferErrorKind::unsupported));
    EXPECT_EQ(sent.error->message, kNoWebSocket);
    ASSERT_EQ(reports.size(), 1u);  // nothing was tried: only the failed report
    EXPECT_EQ(reports[0].phase, qb::TransferPhase::failed);

    // The status still answers; the WebSocket part of the check cannot.
    const auto probe = transport.probe(reader.profile());
    EXPECT_FALSE(probe.ok);
    ASSERT_TRUE(probe.error.has_value());
    EXPECT_EQ(probe.error->kind, static_cast<int>(qb::TransferErrorKind::unsupported));
    EXPECT_EQ(probe.error->message, kNoWebSocket);
    EXPECT_NE(probe.info.find("\"version\""), std::string::npos) << probe.info;
    EXPECT_GE(probe.latencyMs, 0);

    qb::net::detail::WsConnection connection("127.0.0.1", nullptr);
    try {
        qb::net::detail::wsConnect(connection, reader.port());
        ADD_FAILURE() << "connected";
    } catch (const qb::net::detail::NetError& e) {
        EXPECT_EQ(e.message, kNoWebSocket);
    }
    EXPECT_TRUE(reader.requestLines().size() == 1u) << "only the status request reaches the reader";
}

}  // namespace
