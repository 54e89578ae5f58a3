/*
 * Tests the WebDAV transport from two sides. One fixture runs a real rclone server over a
 * temporary folder and looks at the files that arrive on disk; the other scripts single replies
 * from a fake device to reach statuses and headers that are hard to provoke. A send asks OPTIONS,
 * creates the folder with MKCOL, uploads with PUT and compares the size through HEAD, and the
 * scripted tests replace one of those replies at a time. Probing uses OPTIONS alone and returns
 * the headers as JSON text.
 */
#include "net/webdav_transport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "support/fake_reader_http.h"
#include "support/http_server.h"
#include "support/temp_dir.h"
#include "support/webdav_server.h"

using namespace qb;
using qb::net::detail::WebDavTransport;
namespace fs = std::filesystem;

namespace {

OutputFile fileOf(const std::string& name, std::string data, std::string mime = "application/epub+zip") {
    OutputFile f;
    f.fileName = name;
    f.mimeType = std::move(mime);
    f.data = std::move(data);
    return f;
}

// The pattern repeats after 256 bytes and, as 13 is odd, contains all byte values, including zero
// and line ends. For example, i = 0 gives 5 and i = 20 gives 265 & 0xFF = 9. Text handling
// anywhere on the way would damage it.
std::string bytes(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 13 + 5) & 0xFF);
    return s;
}

DeviceProfile davProfile(int port, const std::string& folder) {
    DeviceProfile p;
    p.method = TransportMethod::webdav;
    p.host = "127.0.0.1";
    p.port = port;
    p.targetFolder = folder;
    return p;
}

// The real WebDAV server (rclone) over a temporary folder.
class WebDavRealTest : public ::testing::Test {
protected:
    // A skip in SetUp also keeps the test body from running, so a machine without rclone shows
    // skipped tests instead of failures.
    void SetUp() override {
        if (!qbtest::WebDavServer::available()) GTEST_SKIP() << "rclone is not installed: WebDAV tests skipped";
    }
    // As a fixture member the folder outlives the server, which is a local of the test body.
    qbtest::TempDir dir;
};

}  // namespace

TEST_F(WebDavRealTest, SendsNamesWithSpacesAccentsAndSigns) {
    qbtest::WebDavServer server(dir.str());
    // These characters have a meaning in a URL: '#' would start a fragment and '%' an escape. They
    // must be encoded for the request, yet the disk must show the plain names.
    const std::string folder = "/Books/Sci Fi & Caf\xC3\xA9 100%/#1+2/";
    const std::vector<std::string> names = {"My Book.epub", "caf\xC3\xA9 na\xC3\xAFve.epub", "100% sure #1 + more.epub",
                                            "a'b(c)!~*.epub"};
    for (const auto& name : names) {
        std::vector<TransferProgress> reports;
        const auto file = fileOf(name, bytes(300000));
        const auto r = WebDavTransport::instance().send(
            davProfile(server.port(), folder), file, [&](const TransferProgress& p) { reports.push_back(p); }, nullptr);
        // The text after << is evaluated only when the check fails, so r.error is read just when
        // an error should be there.
        ASSERT_TRUE(r.ok) << name << ": " << r.error->message;
        // The path given back is the readable one, without URL escapes.
        EXPECT_EQ(r.remotePath, "/Books/Sci Fi & Caf\xC3\xA9 100%/#1+2/" + name);
        const fs::path onDisk = dir.path() / "Books" / "Sci Fi & Caf\xC3\xA9 100%" / "#1+2" / name;
        ASSERT_TRUE(fs::exists(onDisk)) << onDisk;
        EXPECT_EQ(qbtest::readAll(onDisk), file.data);

        // The number of upload reports is left open, so the checks count from both ends:
        // connecting and the first upload report in front, verifying and the saved message at the
        // back. The size check keeps these indexes valid.
        ASSERT_GE(reports.size(), 4u);
        EXPECT_EQ(reports[0].phase, TransferPhase::connecting);
        EXPECT_EQ(reports[0].message, "Connecting to 127.0.0.1:" + std::to_string(server.port()));
        EXPECT_EQ(reports[1].message, "Uploading " + name);
        EXPECT_EQ(reports[reports.size() - 2].phase, TransferPhase::verifying);
        EXPECT_EQ(reports.back().message, "Saved as " + r.remotePath);
    }
}

TEST_F(WebDavRealTest, ReplacesAFileAndSendsAnEmptyOneToTheRoot) {
    qbtest::WebDavServer server(dir.str());
    // The old content has 11 bytes and the new one 3, so a write that did not truncate would leave
    // a visible tail.
    qbtest::writeAll(dir.path() / "a.epub", "old old old");
    // Dot segments are dropped, so this folder means the root and cannot lead above it.
    auto r = WebDavTransport::instance().send(davProfile(server.port(), "/./.."), fileOf("a.epub", "new"), {}, nullptr);
    ASSERT_TRUE(r.ok) << r.error->message;
    EXPECT_EQ(r.remotePath, "/a.epub");
    EXPECT_EQ(qbtest::readAll(dir.path() / "a.epub"), "new");

    // Backslashes count as separators and the missing final slash is added: \x\y becomes /x/y/.
    // The empty file must still be created, and an empty MIME type must not stop the send.
    r = WebDavTransport::instance().send(davProfile(server.port(), "\\x\\y"), fileOf("empty.txt", "", ""), {}, nullptr);
    ASSERT_TRUE(r.ok) << r.error->message;
    EXPECT_EQ(r.remotePath, "/x/y/empty.txt");
    EXPECT_EQ(fs::file_size(dir.path() / "x" / "y" / "empty.txt"), 0u);
}

TEST_F(WebDavRealTest, CredentialsAreCheckedByTheServer) {
    qbtest::WebDavServer server(dir.str(), {"reader", "s3cret", false});
    auto profile = davProfile(server.port(), "/Books/");
    profile.username = "reader";
    profile.password = "s3cret";
    auto r = WebDavTransport::instance().send(profile, fileOf("a.epub", "abc"), {}, nullptr);
    ASSERT_TRUE(r.ok) << r.error->message;
    EXPECT_EQ(qbtest::readAll(dir.path() / "Books" / "a.epub"), "abc");

    profile.password = "wrong";
    // The same server refuses the second send. The message is searched for a part, which leaves
    // open what stands in front of "was refused".
    r = WebDavTransport::instance().send(profile, fileOf("b.epub", "abc"), {}, nullptr);
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error->kind, 2) << r.error->message;
    EXPECT_NE(r.error->message.find("was refused (HTTP 401). Check the username and the password."), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.path() / "Books" / "b.epub"));
}

TEST_F(WebDavRealTest, ReadOnlyServerFailsTheSend) {
    // One folder exists beforehand and the other does not, so the second send would also have to
    // create its folder. In both cases the error must speak of the upload, not of the folder.
    fs::create_directories(dir.path() / "Books");
    qbtest::WebDavServer server(dir.str(), {"", "", true});
    for (const std::string folder : {"/Books/", "/New/"}) {
        const auto r =
            WebDavTransport::instance().send(davProfile(server.port(), folder), fileOf("a.epub", "abc"), {}, nullptr);
        ASSERT_FALSE(r.ok) << folder;
        ASSERT_TRUE(r.error.has_value());
        // rfind with position 0 tests just the start of the text, since the rest depends on the
        // server's reply.
        EXPECT_EQ(r.error->message.rfind("The upload failed", 0), 0u) << r.error->message;
        EXPECT_EQ(r.remotePath, "");
    }
    EXPECT_FALSE(fs::exists(dir.path() / "Books" / "a.epub"));
    EXPECT_FALSE(fs::exists(dir.path() / "New"));
}

TEST_F(WebDavRealTest, CancelledBeforeTheStartWritesNothing) {
    qbtest::WebDavServer server(dir.str());
    CancelFlag cancel{true};
    const auto r = WebDavTransport::instance().send(davProfile(server.port(), "/Books/"), fileOf("a.epub", "abc"), {}, &cancel);
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error->kind, 5);
    // The missing folder shows that the send stopped before MKCOL, not merely before the upload.
    EXPECT_FALSE(fs::exists(dir.path() / "Books"));
}

TEST_F(WebDavRealTest, ProbeReadsTheServerHeaders) {
    qbtest::WebDavServer server(dir.str());
    const auto p = WebDavTransport::instance().probe(davProfile(server.port(), "/"));
    ASSERT_TRUE(p.ok) << p.error->message;
    EXPECT_GE(p.latencyMs, 0);
    const auto info = nlohmann::json::parse(p.info);
    EXPECT_EQ(info["status"], 200);
    // The exact header values belong to the server, so just the parts that matter are searched
    // for.
    EXPECT_NE(info["dav"].get<std::string>().find('1'), std::string::npos);
    EXPECT_NE(info["allow"].get<std::string>().find("PROPFIND"), std::string::npos);
    // Here the raw text is compared, because parsing would hide the key order: allow comes first.
    EXPECT_EQ(p.info.rfind("{\"allow\":", 0), 0u);
}

// Exact replies a real server will not give on demand, from the scripted fake device.
class WebDavScriptedTest : public ::testing::Test {
protected:
    void SetUp() override { device.start(); }
    TransferResult send(const OutputFile& file, const std::string& folder = "/Books/") {
        return WebDavTransport::instance().send(davProfile(device.port(), folder), file, {}, nullptr);
    }
    // Installs a full set of good replies for a.epub in /Books/. The announced length of 5 fits
    // the body "12345" that the tests send; another size would fail the final check. A test that
    // wants one bad reply overrides that route after this call.
    void okReplies() {
        device.overrideRoute("OPTIONS", "/", 200, "");
        device.overrideRoute("MKCOL", "/Books/", 201, "");
        device.overrideRoute("PUT", "/Books/a.epub", 201, "");
        device.overrideRoute("HEAD", "/Books/a.epub", 200, "", {"Content-Length: 5"});
    }
    qbtest::FakeReaderHttp device;
};

TEST_F(WebDavScriptedTest, ExchangeOfOneSend) {
    okReplies();
    const auto r = send(fileOf("a.epub", "12345", ""));
    ASSERT_TRUE(r.ok) << r.error->message;
    const auto requests = device.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(device.requestLines(),
              (std::vector<std::string>{"OPTIONS /", "MKCOL /Books/", "PUT /Books/a.epub", "HEAD /Books/a.epub"}));
    // The file was given an empty MIME type, so the upload falls back to the general binary type.
    EXPECT_EQ(requests[2].headers.at("content-type"), "application/octet-stream");
    EXPECT_EQ(requests[2].body, "12345");
    // The profile has no user name, so no credentials are sent.
    EXPECT_EQ(requests[2].headers.count("authorization"), 0u);
}

TEST_F(WebDavScriptedTest, StatusesAlongTheWay) {
    struct Case {
        std::string method, path;
        int status;
        std::vector<std::string> headers;
        std::string body;
        bool ok;
        int kind;
        std::string message;
    };
    // Refusals that do not rule out an upload are passed over: OPTIONS may answer 404 or 405, and
    // MKCOL may answer 301, 405, 409 or 423, for instance because the folder exists. A 403 or 507
    // ends the send. The length is compared as a number, so 00005 equals 5, while 5x is not a
    // number and skips the comparison. The message quotes the header as it came, hence "0004
    // bytes".
    const std::vector<Case> cases = {
        {"OPTIONS", "/", 405, {}, "", true, 0, ""},
        {"OPTIONS", "/", 404, {}, "", true, 0, ""},
        {"OPTIONS", "/", 403, {}, "", false, 2, "The connection was refused (HTTP 403). Check the username and the password."},
        {"MKCOL", "/Books/", 405, {}, "", true, 0, ""},
        {"MKCOL", "/Books/", 409, {}, "", true, 0, ""},
        {"MKCOL", "/Books/", 301, {}, "", true, 0, ""},
        {"MKCOL", "/Books/", 423, {}, "Locked", true, 0, ""},
        {"MKCOL", "/Books/", 507, {}, "Insufficient Storage", false, 6,
         "Creating the folder /Books/ failed: the device returned HTTP 507: Insufficient Storage."},
        {"PUT", "/Books/a.epub", 500, {}, "disk error", false, 6, "The upload failed: the device returned HTTP 500: disk error."},
        {"HEAD", "/Books/a.epub", 405, {}, "", false, 6, "The check after upload failed: the device returned HTTP 405."},
        {"HEAD", "/Books/a.epub", 200, {"Content-Length: 00005"}, "", true, 0, ""},
        {"HEAD", "/Books/a.epub", 200, {"Content-Length: 5x"}, "", true, 0, ""},
        {"HEAD", "/Books/a.epub", 200, {"Content-Length: 0004"}, "", false, 6,
         "The device reports 0004 bytes, but the file has 5 bytes. Send the file again."},
        {"HEAD", "/Books/a.epub", 200, {"Content-Length: 6"}, "", false, 6,
         "The device reports 6 bytes, but the file has 5 bytes. Send the file again."},
    };
    for (const auto& c : cases) {
        // The overrides stay in the one device that serves all rows, so the good replies are
        // restored first; otherwise the 507 row would spoil those after it.
        okReplies();
        device.overrideRoute(c.method, c.path, c.status, c.body, c.headers);
        const auto r = send(fileOf("a.epub", "12345"));
        EXPECT_EQ(r.ok, c.ok) << c.method << " " << c.status;
        // EXPECT does not stop the test, so r.error is checked before it is read.
        if (!c.ok && r.error) {
            EXPECT_EQ(r.error->kind, c.kind);
            EXPECT_EQ(r.error->message, c.message);
        }
    }
}

TEST_F(WebDavScriptedTest, ProbeNeedsSuccessAndCleansHeaders) {
    // The value holds a control byte and a byte that is not valid UTF-8. The first is dropped and
    // the second becomes U+FFFD, written EF BF BD, so that the result is valid JSON text.
    device.overrideRoute("OPTIONS", "/", 200, "", {"DAV: 1,\x01 2 \xFF"});
    auto p = WebDavTransport::instance().probe(davProfile(device.port(), "/"));
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.info, "{\"allow\":\"\",\"dav\":\"1, 2 \xEF\xBF\xBD\",\"status\":200}");

    // A send goes on after this status, but a probe has no later step that could prove the server
    // works, so it fails.
    device.overrideRoute("OPTIONS", "/", 405, "");
    p = WebDavTransport::instance().probe(davProfile(device.port(), "/"));
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.error->kind, 6);
    EXPECT_EQ(p.error->message, "The WebDAV check failed: the device returned HTTP 405.");

    // Nothing listens on this port, so the failure is a network error, and a latency that is not
    // negative is still reported.
    p = WebDavTransport::instance().probe(davProfile(qbtest::closedLoopbackPort(), "/"));
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.error->kind, 0);
    EXPECT_GE(p.latencyMs, 0);
}

TEST(WebDavTransport, Identity) {
    auto& t = WebDavTransport::instance();
    EXPECT_EQ(t.methodIndex(), 0);
    EXPECT_TRUE(t.isAvailable());
    ASSERT_EQ(t.hints().size(), 2u);
    EXPECT_EQ(t.hints()[1], "WebDAV replaces a file with the same name.");
}
