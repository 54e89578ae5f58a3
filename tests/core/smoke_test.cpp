/*
 * Checks two helpers other tests can lean on: a temporary directory that lasts as long as its
 * object, and an HTTP server on the loopback address.
 */
#include <gtest/gtest.h>

#include "support/temp_dir.h"

TEST(TestSupport, TempDirIsCreatedAndRemoved) {
    std::filesystem::path kept;
    {
        qbtest::TempDir dir;
        // The path is copied out because the check for removal runs after the directory object is
        // gone.
        kept = dir.path();
        qbtest::writeAll(dir / "a/b.txt", "hello");
        EXPECT_EQ(qbtest::readAll(dir / "a/b.txt"), "hello");
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
}

#include "support/http_server.h"

TEST(TestSupport, LoopbackServerAnswers) {
    qbtest::LoopbackHttpServer srv;
    srv.server().Get("/hi", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("hello", "text/plain");
    });
    srv.start();
    httplib::Client cli("127.0.0.1", srv.port());
    auto res = cli.Get("/hi");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "hello");
}
