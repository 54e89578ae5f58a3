/*
 * Checks the HTTP client side of an upload to a reader: text helpers for paths, forms and error
 * messages are compared with tables, then httpRequest is run for real over loopback. Well-formed
 * exchanges go to a fake reader that logs what arrived, while broken, silent or slow replies come
 * from raw socket scripts or a chunked httplib handler. Two outcomes are told apart throughout: a
 * complete HTTP reply is returned whatever its status, and a failed or cancelled transfer is
 * thrown as NetError. Callers see both the numeric kind and the message text, so the tests pin
 * both.
 */
#include "net/reader_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "net/upload_limit.h"
#include "support/fake_reader_http.h"
#include "support/http_server.h"

using namespace qb;
using namespace qb::net::detail;

namespace {

// Accepts connections on 127.0.0.1 and hands each socket to a script.
class ScriptedServer {
public:
    // The script runs on the accept thread, one connection at a time, and the socket is closed as
    // soon as it returns. A script that waits must therefore watch the stop flag it is given, or
    // the destructor hangs in join.
    explicit ScriptedServer(std::function<void(int fd, const std::atomic<bool>& stop)> script)
        : script_(std::move(script)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zero initialisation leaves the port at 0, so the kernel picks a free one and parallel
        // test runs do not collide. getsockname below reads back which port it was.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        // Listening starts before the thread does, so a client may connect as soon as the
        // constructor returns; the connection waits in the backlog until accept takes it.
        EXPECT_EQ(::listen(fd_, 8), 0);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] {
            while (!stop_) {
                // A plain accept would block with no client and never look at stop_. Polling for
                // 20 ms at a time bounds how long the destructor waits for an idle server.
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 20) <= 0) continue;
                const int c = ::accept(fd_, nullptr, nullptr);
                if (c < 0) continue;
                script_(c, stop_);
                ::close(c);
            }
        });
    }
    // The order matters: the flag ends the loop and any waiting script, join waits for the thread,
    // and only then is the listening socket closed, so the thread never polls a descriptor number
    // that has been reused.
    ~ScriptedServer() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    int port() const { return port_; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    std::function<void(int, const std::atomic<bool>&)> script_;
    std::atomic<bool> stop_{false};
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// Takes one byte per recv so that it stops exactly behind the empty line and leaves any body
// unread in the socket. A closed connection or an error also ends the loop, so a client that gives
// up does not hang the script.
void readHead(int fd) {
    std::string head;
    char c;
    while (head.find("\r\n\r\n") == std::string::npos && ::recv(fd, &c, 1, 0) == 1) head += c;
}

// A client may hang up in the middle of a reply. MSG_NOSIGNAL makes send fail with a return value
// then, where SIGPIPE would end the whole test process.
void sendText(int fd, const std::string& text) { (void)::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

// Holds the connection open without sending anything. ScriptedServer's destructor sets the flag,
// so the client has to give up by itself first.
void waitForStop(const std::atomic<bool>& stop) {
    while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

HttpRequest requestTo(const std::string& url) {
    HttpRequest r;
    r.url = url;
    return r;
}

}  // namespace

TEST(PercentEncode, KeepsUnreservedAndEncodesTheRest) {
    // These are the ends of the letter and digit ranges plus the marks that JavaScript's
    // encodeURIComponent also leaves alone. Everything else is encoded byte by byte with
    // upper-case hex, so a two-byte UTF-8 character becomes two escapes.
    const std::string keep = "AZaz09-_.~!*'()";
    EXPECT_EQ(percentEncode(keep), keep);
    const std::vector<std::pair<std::string, std::string>> table = {
        {" ", "%20"}, {"/", "%2F"}, {"?", "%3F"}, {"&", "%26"}, {"=", "%3D"}, {"+", "%2B"},
        {"%", "%25"}, {":", "%3A"}, {"#", "%23"}, {"\xC3\xA9", "%C3%A9"}, {"\x7F", "%7F"}, {"", ""}};
    for (const auto& [in, out] : table) EXPECT_EQ(percentEncode(in), out) << in;
}

TEST(FormEncode, PairsJoinedWithoutPlusForSpaces) {
    EXPECT_EQ(formEncode({{"name", "My Books"}, {"path", "/"}}), "name=My%20Books&path=%2F");
    EXPECT_EQ(formEncode({}), "");
}

TEST(RemotePaths, SplitNormaliseAndEncode) {
    // Backslashes separate like slashes, blanks around a segment are trimmed, and empty, "." and
    // ".." segments are dropped. ".." is not resolved: "Sci Fi" stays although ".." follows it.
    EXPECT_EQ(splitPath("/Books\\ Sci Fi /./../x//"), (std::vector<std::string>{"Books", "Sci Fi", "x"}));
    const std::vector<std::tuple<std::string, std::string, std::string>> folders = {
        {"/Books\\ Sci Fi /./../x//", "/Books/Sci Fi/x/", "/Books/Sci Fi/x"},
        {"", "/", "/"},
        {"/", "/", "/"},
        {"/./..", "/", "/"},
        {"Books/Quillbeam", "/Books/Quillbeam/", "/Books/Quillbeam"},
        {"\\Books\\Quillbeam\\", "/Books/Quillbeam/", "/Books/Quillbeam"},
    };
    // The two forms differ only in the final slash, except for the root, which is "/" in both.
    for (const auto& [in, normal, bare] : folders) {
        EXPECT_EQ(normalizeFolder(in), normal) << in;
        EXPECT_EQ(folderWithoutSlash(in), bare) << in;
    }
    EXPECT_EQ(remoteFilePath("books", "a b.epub"), "/books/a b.epub");
    // encodePath is stricter about keeping names than normalizeFolder: ".." stays and a backslash
    // is part of the name, giving %5C. It only adds the leading slash, collapses doubled slashes
    // and keeps a trailing one.
    const std::vector<std::pair<std::string, std::string>> encoded = {
        {"/books/a b.epub", "/books/a%20b.epub"},
        {"/Books/My Books/", "/Books/My%20Books/"},
        {"a//b", "/a/b"},
        {"", "/"},
        {"/", "/"},
        {"x/../y", "/x/../y"},
        {"a\\b", "/a%5Cb"},
        {"/caf\xC3\xA9/100% #1+2", "/caf%C3%A9/100%25%20%231%2B2"},
    };
    for (const auto& [in, out] : encoded) EXPECT_EQ(encodePath(in), out) << in;
}

TEST(BaseUrl, HostAndPortAsStored) {
    DeviceProfile p;
    p.host = "192.168.1.20";
    p.port = 8080;
    EXPECT_EQ(baseUrl(p), "http://192.168.1.20:8080");
}

TEST(HttpStatusError, KindsAndMessages) {
    struct Case {
        int status;
        std::string body;
        int kind;
        std::string message;
    };
    // For 401 and 403 the body is left out of the message. For the other statuses it is trimmed
    // and appended after a colon, unless nothing but whitespace remains. In the last case CR and
    // LF each become a space, the control byte disappears and the invalid byte 0xFF turns into
    // U+FFFD.
    const std::vector<Case> cases = {
        {401, "secret page", 2, "The upload was refused (HTTP 401). Check the username and the password."},
        {403, "", 2, "The upload was refused (HTTP 403). Check the username and the password."},
        {404, "  \n ", 1, "The upload failed: not found (HTTP 404)."},
        {404, "Folder missing", 1, "The upload failed: not found (HTTP 404): Folder missing."},
        {500, "", 6, "The upload failed: the device returned HTTP 500."},
        {302, " moved \n", 6, "The upload failed: the device returned HTTP 302: moved."},
        {500, "line one\r\nline\x01two\xFF", 6,
         "The upload failed: the device returned HTTP 500: line one  linetwo\xEF\xBF\xBD."},
    };
    for (const auto& c : cases) {
        const NetError e = httpStatusError(c.status, "The upload", c.body);
        EXPECT_EQ(e.kind, c.kind) << c.status;
        EXPECT_EQ(e.message, c.message);
    }
    // The limit of 200 bytes counts after trimming: the two leading blanks cost nothing and 200 of
    // the 300 letters remain.
    const NetError longBody = httpStatusError(500, "X", "  " + std::string(300, 'a'));
    EXPECT_EQ(longBody.message, "X failed: the device returned HTTP 500: " + std::string(200, 'a') + ".");
    // A cut never splits a character.
    std::string twoByte;
    for (int i = 0; i < 150; ++i) twoByte += "\xC3\xA9";
    // The leading "a" puts the two-byte characters at odd offsets. After 99 of them 199 bytes are
    // used, and the next would need bytes 200 and 201, so the text ends at 199: the "a" plus 198
    // bytes.
    const NetError cut = httpStatusError(500, "X", "a" + twoByte);
    EXPECT_EQ(cut.message, "X failed: the device returned HTTP 500: a" + twoByte.substr(0, 198) + ".");
}

TEST(CurlResultError, MapsTheResultCodes) {
    // The first argument is a libcurl result code: 1 is an unsupported protocol, 6 an unresolved
    // host, 28 a timeout, 7 a failed connect and 42 an abort by callback. The last one yields the
    // same kind 5 that the cancel tests expect from httpRequest.
    const auto unsupported = curlResultError(1, "Protocol \"ws\" not supported", "h");
    EXPECT_EQ(unsupported.kind, 4);
    EXPECT_EQ(unsupported.message, "libcurl does not support this protocol: Protocol \"ws\" not supported");
    const auto unresolved = curlResultError(6, "x", "reader.lan");
    EXPECT_EQ(unresolved.kind, 1);
    EXPECT_EQ(unresolved.message, "Could not find reader.lan. If " + readerHostName() +
                                      " does not work, use the IP address shown on the reader.");
    const auto late = curlResultError(28, "Operation timed out", "10.0.0.2");
    EXPECT_EQ(late.kind, 1);
    EXPECT_EQ(late.message,
              "10.0.0.2 did not answer in time. Check the address and that the device is awake (Operation timed out).");
    const auto refused = curlResultError(7, "Connection refused", "10.0.0.2");
    EXPECT_EQ(refused.kind, 0);
    EXPECT_EQ(refused.message, "Could not reach 10.0.0.2. Make sure the device shows the File Transfer screen and is "
                               "on the same Wi-Fi. (Connection refused)");
    EXPECT_EQ(curlResultError(42, "", "h").kind, 5);
}

TEST(HeaderValue, ExactNameOrEmpty) {
    HttpResponse r;
    // The lookup does not fold case. It works because received names are stored in lower case, so
    // callers must ask in lower case too; any other spelling looks like a missing header.
    r.headers["content-length"] = "12";
    EXPECT_EQ(headerValue(r, "content-length"), "12");
    EXPECT_EQ(headerValue(r, "Content-Length"), "");
}

// GoogleTest builds a new fixture for each test, so every test begins with its own reader and none
// sees requests logged for another.
class HttpRequestTest : public ::testing::Test {
protected:
    using FakeReaderHttpRequestLog = qbtest::FakeReaderHttp::Request;
    void SetUp() override { reader.start(); }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(reader.port()) + path;
    }
    FakeReaderHttpRequestLog last() const {
        auto all = reader.requests();
        // EXPECT does not leave the function, so the empty case needs its own return value; back()
        // on an empty vector would be undefined behaviour.
        EXPECT_FALSE(all.empty());
        return all.empty() ? FakeReaderHttpRequestLog{} : all.back();
    }
    qbtest::FakeReaderHttp reader;
};

TEST_F(HttpRequestTest, CredentialsOnlyWithAUserName) {
    auto r = requestTo(url("/x"));
    r.password = "pw";
    httpRequest(r, "127.0.0.1");
    EXPECT_EQ(last().headers.count("authorization"), 0u);
    r.username = "u";
    r.password = "";
    httpRequest(r, "127.0.0.1");
    // Base64 of "u:", which shows that an empty password is still sent behind the colon once there
    // is a user name. A password alone, as in the first request, sends no credentials.
    EXPECT_EQ(last().headers["authorization"], "Basic dTo=");
    EXPECT_EQ(last().headers["user-agent"], "QuillbeamVoduzi/0.1");
    EXPECT_EQ(last().headers.count("expect"), 0u);
}

TEST_F(HttpRequestTest, MethodsAndBodies) {
    // The explicit length keeps the NUL byte and what follows it; built from the bare literal the
    // string would end after "a". The comparisons below thus prove that bodies travel by length,
    // not as C strings.
    const std::string body = std::string("a\0b<xml/>", 9);
    auto head = requestTo(url("/h"));
    head.method = "HEAD";
    head.body = &body;
    httpRequest(head, "127.0.0.1");
    EXPECT_EQ(last().method, "HEAD");
    EXPECT_EQ(last().body, "");

    auto propfind = requestTo(url("/p/"));
    propfind.method = "PROPFIND";
    propfind.headers = {"Depth: 1", "Content-Type: application/xml; charset=utf-8"};
    propfind.body = &body;
    httpRequest(propfind, "127.0.0.1");
    EXPECT_EQ(last().method, "PROPFIND");
    EXPECT_EQ(last().body, body);
    EXPECT_EQ(last().headers["depth"], "1");

    auto put = requestTo(url("/f"));
    put.method = "PUT";
    // A streamed body still announces its size: the 9 bytes show up as Content-Length.
    put.streamBody = true;
    put.body = &body;
    httpRequest(put, "127.0.0.1");
    EXPECT_EQ(last().method, "PUT");
    EXPECT_EQ(last().body, body);
    EXPECT_EQ(last().headers["content-length"], "9");

    auto mkcol = requestTo(url("/d/"));
    mkcol.method = "MKCOL";
    httpRequest(mkcol, "127.0.0.1");
    EXPECT_EQ(last().method, "MKCOL");
    EXPECT_EQ(last().body, "");

    auto post = requestTo(url("/post"));
    post.method = "POST";
    post.body = &body;
    httpRequest(post, "127.0.0.1");
    EXPECT_EQ(last().method, "POST");
    EXPECT_EQ(last().body, body);

    auto form = requestTo(url("/upload?path=%2F"));
    form.method = "POST";
    form.multipartData = &body;
    form.fileName = "a b.epub";
    httpRequest(form, "127.0.0.1");
    EXPECT_EQ(last().uploadName, "a b.epub");
    EXPECT_EQ(last().uploadType, "application/octet-stream");
    EXPECT_EQ(last().uploadData, body);
}

TEST_F(HttpRequestTest, ErrorStatusesAreReturned) {
    // An HTTP error status does not throw, so callers have to check status themselves before they
    // use the body.
    const auto reply = httpRequest(requestTo(url("/missing")), "127.0.0.1");
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(reply.body, "Not found");
    EXPECT_EQ(headerValue(reply, "content-type"), "text/plain");
}

TEST_F(HttpRequestTest, AlreadySetCancelSendsNothing) {
    CancelFlag flag{true};
    auto r = requestTo(url("/x"));
    r.cancel = &flag;
    try {
        httpRequest(r, "127.0.0.1");
        FAIL();
    } catch (const NetError& e) {
        EXPECT_EQ(e.kind, 5);
        EXPECT_EQ(e.message, "The transfer was cancelled.");
    }
    // Leaves time for a request that slipped out to reach the log; checking at once could pass
    // merely because the server had not recorded it yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(reader.requests().empty());
}

TEST_F(HttpRequestTest, CancelEndsAnUploadTheReaderStoppedReading) {
    reader.stallUploads(true);
    // 32 MiB is meant to exceed what the socket buffers hold, so the client is stuck in the middle
    // of sending when the flag is set after 300 ms.
    const std::string data(32u << 20, 'x');
    CancelFlag flag{false};
    std::atomic<uint64_t> lastTotal{0};
    auto r = requestTo(url("/upload?path=%2F"));
    r.method = "POST";
    r.multipartData = &data;
    r.fileName = "big.epub";
    r.timeoutSec = 0;
    r.cancel = &flag;
    r.onUploadProgress = [&](uint64_t, uint64_t total) { lastTotal = total; };
    std::chrono::steady_clock::time_point setAt;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        setAt = std::chrono::steady_clock::now();
        flag = true;
    });
    try {
        httpRequest(r, "127.0.0.1");
        ADD_FAILURE() << "a stalled upload returned";
    } catch (const NetError& e) {
        EXPECT_EQ(e.kind, 5);
    }
    // Taken before join so that waiting for the thread is not counted. setAt is a plain variable
    // and may be read only after join, which orders the canceller's write before this read.
    const auto ended = std::chrono::steady_clock::now();
    canceller.join();
    EXPECT_LT(ended - setAt, std::chrono::milliseconds(1500));
    EXPECT_GT(lastTotal.load(), data.size());  // the multipart framing counts too
}

// The second status line discards the headers gathered so far, so x-old is gone. Of the two size
// headers the later one stays, with its blanks trimmed and its name in lower case.
TEST(HttpRequestRaw, InterimResponsesDropTheirHeadersAndLastValueWins) {
    ScriptedServer server([](int fd, const std::atomic<bool>&) {
        readHead(fd);
        sendText(fd, "HTTP/1.1 100 Continue\r\nX-Old: 1\r\n\r\n"
                     "HTTP/1.1 200 OK\r\nX-Size: 10\r\nx-size:  12 \r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    });
    const auto reply = httpRequest(requestTo(server.url("/")), "127.0.0.1");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "ok");
    EXPECT_EQ(headerValue(reply, "x-size"), "12");
    EXPECT_EQ(headerValue(reply, "x-old"), "");
}

TEST(HttpRequestRaw, RefusedConnectionIsANetworkError) {
    const int port = qbtest::closedLoopbackPort();
    try {
        httpRequest(requestTo("http://127.0.0.1:" + std::to_string(port) + "/"), "127.0.0.1");
        FAIL();
    } catch (const NetError& e) {
        EXPECT_EQ(e.kind, 0);
        // rfind with position 0 can match only at the start, so this is a prefix test. The rest is
        // libcurl's own wording in brackets, which can differ between builds.
        EXPECT_EQ(e.message.rfind("Could not reach 127.0.0.1. Make sure the device shows the File Transfer screen and "
                                  "is on the same Wi-Fi. (",
                                  0),
                  0u)
            << e.message;
    }
}

TEST(HttpRequestRaw, SilentDeviceTimesOut) {
    ScriptedServer server([](int fd, const std::atomic<bool>& stop) {
        readHead(fd);
        waitForStop(stop);
        (void)fd;
    });
    auto r = requestTo(server.url("/api/status"));
    r.timeoutSec = 1;
    try {
        httpRequest(r, "127.0.0.1");
        FAIL();
    } catch (const NetError& e) {
        EXPECT_EQ(e.kind, 1);
        EXPECT_EQ(e.message.rfind("127.0.0.1 did not answer in time. Check the address and that the device is awake (", 0),
                  0u)
            << e.message;
    }
}

TEST(HttpRequestRaw, ConnectionDroppedBeforeTheReplyIsAnError) {
    ScriptedServer server([](int fd, const std::atomic<bool>&) {
        readHead(fd);
        // Announces 100 bytes, sends 7 and closes. The cut body must surface as an error and not
        // as a short but successful reply.
        sendText(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial");
    });
    try {
        httpRequest(requestTo(server.url("/")), "127.0.0.1");
        FAIL();
    } catch (const NetError& e) {
        EXPECT_EQ(e.kind, 6);
    }
}

TEST(HttpRequestRaw, AFailureSaysHowFarTheRequestGot) {
    // Each reply fails; the message tells a reader that answered from one never reached.
    struct Case {
        const char* name;
        std::function<void(int, const std::atomic<bool>&)> script;
        int kind;
        std::string prefix;
    };
    // 310 lines of roughly 1,013 bytes come to about 314,000 bytes, above libcurl's cap of 300 KiB
    // on all response headers together, while each single line stays small.
    const std::string headers300k = [] {
        std::string h = "HTTP/1.1 200 OK\r\n";
        for (int i = 0; i < 310; ++i) h += "X-Pad-" + std::to_string(i) + ": " + std::string(1000, 'a') + "\r\n";
        return h + "Content-Length: 2\r\n\r\nok";
    }();
    const std::vector<Case> cases = {
        {"over 300 KB of headers",
         [&](int fd, const std::atomic<bool>&) {
             readHead(fd);
             sendText(fd, headers300k);
         },
         6, "127.0.0.1 answered, but its reply could not be read (Too large response headers"},
        {"a body that arrives too slowly",
         [](int fd, const std::atomic<bool>& stop) {
             readHead(fd);
             sendText(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n");
             // At one byte per 50 ms the body would need 5 s, so the 2 s timeout strikes with
             // about 40 bytes received. Since the head had arrived, the message says the device
             // answered.
             for (int i = 0; i < 100 && !stop; ++i) {
                 sendText(fd, "x");
                 std::this_thread::sleep_for(std::chrono::milliseconds(50));
             }
         },
         6, "127.0.0.1 answered, but its reply did not arrive in time ("},
        {"a body cut short",
         [](int fd, const std::atomic<bool>&) {
             readHead(fd);
             sendText(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial");
         },
         6, "127.0.0.1 answered, but its reply could not be read ("},
        {"no reply at all", [](int fd, const std::atomic<bool>&) { readHead(fd); }, 0,
         "127.0.0.1 was reached, but gave no readable reply ("},
        {"a reply that is no HTTP",
         [](int fd, const std::atomic<bool>&) {
             readHead(fd);
             // Bytes do arrive, but no HTTP status line, so this counts like a connection closed
             // without a reply: reached, yet nothing readable.
             sendText(fd, "SSH-2.0-OpenSSH_9.2\r\n");
         },
         0, "127.0.0.1 was reached, but gave no readable reply ("},
        {"silence",
         [](int fd, const std::atomic<bool>& stop) {
             // This runs into the same timeout as the slow body, but no byte of a reply came,
             // hence the other kind and message.
             readHead(fd);
             waitForStop(stop);
         },
         1,
         "127.0.0.1 did not answer in time. Check the address and that the device is awake ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.script);
        auto r = requestTo(server.url("/api/files"));
        r.timeoutSec = 2;
        try {
            httpRequest(r, "127.0.0.1");
            ADD_FAILURE() << "no error";
        } catch (const NetError& e) {
            EXPECT_EQ(e.kind, c.kind) << e.message;
            EXPECT_EQ(e.message.rfind(c.prefix, 0), 0u) << e.message;
        }
    }
}

TEST(HttpRequestRaw, OversizedReplyIsRefused) {
    ScriptedServer server([](int fd, const std::atomic<bool>&) {
        readHead(fd);
        const std::size_t size = 17u << 20;
        sendText(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n");
        const std::string block(1 << 16, 'z');
        // 17 MiB go out in 272 blocks of 64 KiB. The client refuses the reply before it is
        // complete, and the failing send then ends the loop.
        for (std::size_t sent = 0; sent < size; sent += block.size())
            if (::send(fd, block.data(), block.size(), MSG_NOSIGNAL) <= 0) break;
    });
    try {
        httpRequest(requestTo(server.url("/")), "127.0.0.1");
        FAIL();
    } catch (const NetError& e) {
        EXPECT_EQ(e.kind, 6);
        EXPECT_EQ(e.message, "The device sent a reply that is too large.");
    }
}

TEST(HttpRequestUpload, AReplyTrickledAfterTheUploadEndsAtTheUploadLimit) {
    // A minute of the limit lasts 2.4 s here; a 1 KiB upload adds nothing to it.
    const ScopedUploadTuning tuning(UploadTuning{std::chrono::milliseconds(40)});
    // Declared before the server so that it outlives it: the reply handlers hold a reference to
    // this flag on the server's threads.
    std::atomic<bool> stop{false};
    qbtest::LoopbackHttpServer server;
    // The reply comes one byte every 100 ms: fast enough for the low-speed rule.
    const auto trickle = [&](const httplib::Request& req, httplib::Response& res) {
        const int bytes = std::stoi(req.get_param_value("bytes"));
        // httplib calls the provider after the handler has returned, so bytes is captured by
        // value; a reference to that local would dangle.
        res.set_chunked_content_provider("text/plain", [&stop, bytes](size_t, httplib::DataSink& sink) {
            for (int i = 0; i < bytes && !stop; ++i) {
                if (!sink.write("x", 1)) return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            sink.done();
            return true;
        });
    };
    server.server().Put("/f", trickle);
    server.server().Post("/upload", trickle);
    server.start();

    const std::string data(1024, 'b');
    const struct {
        const char* name;
        bool streamed;
        int replyBytes;
        // At 100 ms a byte, 5 bytes take 0.5 s and fit into the 2.4 s limit, while 100 bytes would
        // take 10 s and must be cut off.
        bool ok;
    } cases[] = {{"streamed, short reply", true, 5, true},
                 {"streamed, endless reply", true, 100, false},
                 {"form, endless reply", false, 100, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = requestTo(server.url(std::string(c.streamed ? "/f" : "/upload") + "?bytes=" +
                                      std::to_string(c.replyBytes)));
        r.method = c.streamed ? "PUT" : "POST";
        r.streamBody = c.streamed;
        (c.streamed ? r.body : r.multipartData) = &data;
        r.timeoutSec = 0;
        const auto start = std::chrono::steady_clock::now();
        try {
            const auto reply = httpRequest(r, "127.0.0.1");
            // Paired with the opposite check in the catch block, so a case fails whichever way it
            // ends wrongly.
            EXPECT_TRUE(c.ok) << "a trickled reply of " << reply.body.size() << " bytes was taken";
            EXPECT_EQ(reply.body, std::string(static_cast<std::size_t>(c.replyBytes), 'x'));
        } catch (const NetError& e) {
            EXPECT_FALSE(c.ok) << e.message;
            EXPECT_EQ(e.kind, 6);
            EXPECT_EQ(e.message.rfind("127.0.0.1 answered, but its reply did not arrive in time (", 0), 0u) << e.message;
        }
        // Lies between the 2.4 s limit and the 10 s of a full endless reply, so it shows that the
        // limit ended the request.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
    }
    // Ends a trickle loop that may still be running, so the server's shutdown need not wait for
    // its remaining bytes.
    stop = true;
}
