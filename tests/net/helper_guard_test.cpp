// What the helper does around every route, checked on the real server over loopback: the
// Host and Origin checks, the CORS headers, the JSON bodies of error replies and the body
// limit.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "net/helper_reply.h"
#include "net/helper_server.h"
#include "support/gzip_body.h"
#include "support/raw_http.h"

using qbtest::rawHttp;
using qbtest::RawReply;
using qbtest::requestHead;

namespace {

const std::vector<std::string> kCorsHeaders = {
    "Access-Control-Allow-Origin",  "Vary",
    "Access-Control-Allow-Methods", "Access-Control-Allow-Headers",
    "Access-Control-Max-Age",       "Access-Control-Allow-Private-Network"};

constexpr uint64_t kLimit = 209715200;

const char* const kForeign = R"({"code":"auth","error":"This origin may not use the helper.","ok":false})";
const char* const kBadHost = R"({"code":"auth","error":"Bad Host header.","ok":false})";
const char* const kNotFound = R"({"code":"not-found","error":"Not found.","ok":false})";
const char* const kTooLarge = R"({"code":"unknown","error":"The request is too large (limit 200 MiB).","ok":false})";
const char* const kStatus = R"({"ok":true,"version":"desktop-0.1"})";

class HelperGuard : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(helper.start(0, {"https://front.example", "http://localhost/", "null", ""})) << helper.lastError();
    }

    std::string host() const { return "Host: 127.0.0.1:" + std::to_string(helper.port()); }

    RawReply send(const std::string& method, const std::string& target, std::vector<std::string> lines) {
        return rawHttp(helper.port(), requestHead(method, target, lines));
    }

    qb::net::HelperServer helper;
};

void expectNoCors(const RawReply& reply) {
    for (const auto& name : kCorsHeaders) EXPECT_FALSE(reply.hasHeader(name)) << name;
}

void expectCors(const RawReply& reply, const std::string& origin) {
    EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), origin);
    EXPECT_EQ(reply.header("Vary"), "Origin");
    EXPECT_EQ(reply.header("Access-Control-Allow-Methods"), "GET, POST, OPTIONS");
    EXPECT_EQ(reply.header("Access-Control-Allow-Headers"), "Content-Type");
    EXPECT_EQ(reply.header("Access-Control-Max-Age"), "600");
    EXPECT_EQ(reply.header("Access-Control-Allow-Private-Network"), "true");
}

TEST(HelperOrigin, OnlyListedOriginsAndLoopbackPortsPass) {
    const std::vector<std::string> list = {"http://localhost/", "https://front.example//", "null", ""};
    const struct {
        std::string origin;
        bool allowed;
    } cases[] = {
        {"http://localhost", true},
        {"http://localhost:5173", true},
        {"http://localhost:1", true},
        {"http://localhost:99999", true},  // the number is not tested against a range
        {"http://localhost:", false},
        {"http://localhost:123456", false},
        {"http://localhost:5173/", false},
        {"http://localhost:51a3", false},
        {"https://localhost:5173", false},
        {"http://LOCALHOST:5173", false},
        {"http://localhost.evil.com", false},
        {"http://127.0.0.1:5173", false},  // only listed loopback names get their ports
        {"https://front.example", true},
        {"https://front.example:443", false},
        {"https://FRONT.example", false},
        {"https://front.example/", false},
        {"null", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(qb::net::isAllowedOrigin(c.origin, list), c.allowed) << c.origin;
    EXPECT_TRUE(qb::net::isAllowedOrigin("http://127.0.0.1:8080", {"http://127.0.0.1"}));
    EXPECT_FALSE(qb::net::isAllowedOrigin("http://127.0.0.1:8080", {}));
}

TEST_F(HelperGuard, HostMustNameTheLoopback) {
    const struct {
        std::optional<std::string> host;
        bool good;
    } cases[] = {
        {"localhost:8134", true},
        {"LOCALHOST", true},
        {"  localhost  ", true},
        {"127.0.0.1:8134", true},
        {"[::1]:8134", true},
        {"[::1]", true},
        {"[127.0.0.1]", true},
        {"localhost:whatever", true},
        {std::nullopt, false},
        {"", false},
        {"::1", false},
        {"[::1", false},
        {"[::2]:8134", false},
        {"127.0.0.2", false},
        {"127.0.0.1.evil.com", false},
        {"evil-localhost", false},
        {"localhost.evil.com:8134", false},
        {"example.com", false},
    };
    for (const auto& c : cases) {
        for (const std::string method : {"GET", "OPTIONS"}) {
            std::vector<std::string> lines;
            if (c.host) lines.push_back("Host: " + *c.host);
            const auto reply = send(method, "/status", lines);
            const std::string what = method + " with Host " + c.host.value_or("(none)");
            if (c.good) {
                EXPECT_EQ(reply.status, method == "GET" ? 200 : 204) << what;
            } else {
                EXPECT_EQ(reply.status, 403) << what;
                EXPECT_EQ(reply.body, kBadHost) << what;
            }
        }
    }
}

TEST_F(HelperGuard, BrowserRequestsNeedAnAllowedOrigin) {
    const struct {
        std::vector<std::string> lines;
        int status;
        std::string body;
        std::string corsOrigin;  // "" when no CORS headers may come
    } cases[] = {
        // Clients that are not browsers send neither header.
        {{}, 200, kStatus, ""},
        {{"Origin: http://localhost:5173"}, 200, kStatus, "http://localhost:5173"},
        {{"Origin: https://front.example"}, 200, kStatus, "https://front.example"},
        {{"Origin: https://evil.example"}, 403, kForeign, ""},
        {{"Origin: null"}, 403, kForeign, ""},
        // The library drops a header without a value: an empty Origin counts as none.
        {{"Origin: "}, 200, kStatus, ""},
        {{"Origin: ", "Sec-Fetch-Site: cross-site"}, 403, kForeign, ""},
        {{"Origin: http://localhost:5173/"}, 403, kForeign, ""},
        // A page of another site that sends no Origin (an image, a link, a form GET).
        {{"Sec-Fetch-Site: cross-site"}, 403, kForeign, ""},
        {{"Sec-Fetch-Site: same-site"}, 403, kForeign, ""},
        {{"Sec-Fetch-Site: Cross-Site"}, 403, kForeign, ""},
        {{"Sec-Fetch-Site: same-origin"}, 200, kStatus, ""},
        {{"Sec-Fetch-Site: none"}, 200, kStatus, ""},
        {{"Sec-Fetch-Site: cross-site", "Origin: http://localhost:3000"}, 200, kStatus, "http://localhost:3000"},
        {{"Sec-Fetch-Site: cross-site", "Origin: https://evil.example"}, 403, kForeign, ""},
    };
    for (const auto& c : cases) {
        auto lines = c.lines;
        lines.push_back(host());
        const auto reply = send("GET", "/status", lines);
        const std::string what = ::testing::PrintToString(c.lines);
        EXPECT_EQ(reply.status, c.status) << what;
        EXPECT_EQ(reply.body, c.body) << what;
        EXPECT_EQ(reply.header("Cache-Control"), "no-store") << what;
        if (c.corsOrigin.empty()) {
            expectNoCors(reply);
        } else {
            expectCors(reply, c.corsOrigin);
        }
    }
}

TEST_F(HelperGuard, ForeignPagesStartNoDiscoveryAndSendNothing) {
    for (const std::string path : {"/discover", "/send", "/test"}) {
        const std::string method = path == "/discover" ? "GET" : "POST";
        for (const auto& line : {"Origin: https://evil.example", "Sec-Fetch-Site: cross-site"}) {
            const auto reply = send(method, path, {host(), line, "Content-Type: multipart/form-data; boundary=b",
                                                   "Content-Length: 0"});
            EXPECT_EQ(reply.status, 403) << path << " " << line;
            EXPECT_EQ(reply.body, kForeign) << path << " " << line;
        }
    }
}

TEST_F(HelperGuard, PreflightAnswers) {
    const auto allowed = send("OPTIONS", "/send",
                              {host(), "Origin: http://localhost:5173", "Access-Control-Request-Method: POST",
                               "Access-Control-Request-Private-Network: true"});
    EXPECT_EQ(allowed.status, 204);
    EXPECT_EQ(allowed.body, "");
    expectCors(allowed, "http://localhost:5173");

    // Any path gets the same answer.
    EXPECT_EQ(send("OPTIONS", "/no/such/path", {host(), "Origin: http://localhost"}).status, 204);

    const auto bare = send("OPTIONS", "/status", {host()});
    EXPECT_EQ(bare.status, 204);
    expectNoCors(bare);

    for (const auto& line : {"Origin: https://evil.example", "Sec-Fetch-Site: cross-site"}) {
        const auto refused = send("OPTIONS", "/send", {host(), line, "Access-Control-Request-Method: POST"});
        EXPECT_EQ(refused.status, 403) << line;
        EXPECT_EQ(refused.body, "") << line;
        expectNoCors(refused);
    }
}

TEST_F(HelperGuard, CorsFollowsTheOriginWhateverTheReply) {
    const std::string origin = "Origin: http://localhost:8000";
    const struct {
        std::string method;
        std::string target;
        std::vector<std::string> lines;
        int status;
        std::string body;
    } cases[] = {
        {"GET", "/nope", {host()}, 404, kNotFound},
        {"POST", "/status", {host(), "Content-Length: 0"}, 404, kNotFound},
        {"GET", "/send", {host()}, 404, kNotFound},
        {"GET", "/status?x=1", {host()}, 200, kStatus},
        {"GET", "/status/", {host()}, 404, kNotFound},
        {"PUT", "/send", {host(), "Content-Length: 0"}, 404, kNotFound},
        {"GET", "/status", {"Host: evil.example"}, 403, kBadHost},
        {"POST", "/send", {host(), "Content-Length: 209715201"}, 413, kTooLarge},
    };
    for (const auto& c : cases) {
        auto lines = c.lines;
        lines.push_back(origin);
        const auto withOrigin = rawHttp(helper.port(), requestHead(c.method, c.target, lines));
        EXPECT_EQ(withOrigin.status, c.status) << c.method << " " << c.target;
        EXPECT_EQ(withOrigin.body, c.body) << c.method << " " << c.target;
        expectCors(withOrigin, "http://localhost:8000");

        const auto without = rawHttp(helper.port(), requestHead(c.method, c.target, c.lines));
        EXPECT_EQ(without.status, c.status) << c.method << " " << c.target;
        expectNoCors(without);
    }
}

TEST_F(HelperGuard, MalformedRequestsKeepTheLibraryReply) {
    const auto reply = rawHttp(helper.port(), "NONSENSE\r\n\r\n");
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body, "");
}

// A body stream that never ends, in chunks of 64 KiB.
std::function<bool(std::string_view&)> endlessChunks() {
    auto chunk = std::make_shared<std::string>("10000\r\n" + std::string(65536, 'x') + "\r\n");
    return [chunk](std::string_view& piece) {
        piece = *chunk;
        return true;
    };
}

TEST_F(HelperGuard, BodiesAboveTheLimitEndIn413WithoutBeingHeld) {
    // A declared length above the limit is refused before any of the body is read.
    for (const std::string path : {"/send", "/test", "/status"}) {
        const auto declared = send("POST", path,
                                   {host(), "Content-Type: multipart/form-data; boundary=b",
                                    "Content-Length: " + std::to_string(kLimit + 1)});
        EXPECT_EQ(declared.status, 413) << path;
        EXPECT_EQ(declared.body, kTooLarge) << path;
    }
    // A refused origin is answered first: the guard runs before the body.
    const auto foreign = send("POST", "/send",
                              {host(), "Origin: https://evil.example", "Content-Length: " + std::to_string(kLimit + 1)});
    EXPECT_EQ(foreign.status, 403);

    // Chunks carry no length: the server stops reading at the limit (the form of /send and
    // the body of /test are read in different ways); a request that no route takes a body of
    // is refused before its body is read.
    const struct {
        std::string path;
        std::string type;
        int status;
        std::string body;
    } chunkedCases[] = {{"/send", "multipart/form-data; boundary=b", 413, kTooLarge},
                        {"/test", "multipart/form-data; boundary=b", 413, kTooLarge},
                        {"/status", "text/plain", 404, kNotFound}};
    for (const auto& c : chunkedCases) {
        const auto chunked = rawHttp(
            helper.port(),
            requestHead("POST", c.path, {host(), "Content-Type: " + c.type, "Transfer-Encoding: chunked"}),
            endlessChunks());
        EXPECT_EQ(chunked.status, c.status) << c.path;
        EXPECT_EQ(chunked.body, c.body) << c.path;
        // What the client could still push into socket buffers is small beside the limit.
        EXPECT_LT(chunked.bytesSent, kLimit + 32 * 1024 * 1024) << c.path;
    }
}

// Well-formed chunks of `before` bytes in all, then a chunk-size line that never ends.
std::function<bool(std::string_view&)> endlessChunkLine(std::size_t before) {
    auto pieces = std::make_shared<std::vector<std::string>>();
    for (std::size_t at = 0; at < before; at += 16384) {
        char size[24];
        std::snprintf(size, sizeof size, "%zx\r\n", std::min<std::size_t>(16384, before - at));
        pieces->push_back(size + std::string(std::min<std::size_t>(16384, before - at), 'x') + "\r\n");
    }
    auto next = std::make_shared<std::size_t>(0);
    auto ones = std::make_shared<std::string>(65536, '1');
    return [pieces, next, ones](std::string_view& piece) {
        piece = *next < pieces->size() ? std::string_view((*pieces)[(*next)++]) : std::string_view(*ones);
        return true;
    };
}

TEST_F(HelperGuard, AChunkLineIsReadNoFurtherThanItsBound) {
    // The line comes at once, while the head is read, or after more of the body than is read
    // before a worker takes the request; to each route that takes a body.
    const struct {
        std::string path;
        std::size_t before;
    } cases[] = {{"/send", 0}, {"/send", 300 * 1024}, {"/test", 0}, {"/test", 32 * 1024}};
    for (const auto& c : cases) {
        const std::string what = c.path + " after " + std::to_string(c.before) + " bytes";
        const auto reply = rawHttp(helper.port(),
                                   requestHead("POST", c.path,
                                               {host(), "Content-Type: multipart/form-data; boundary=b",
                                                "Transfer-Encoding: chunked"}),
                                   endlessChunkLine(c.before));
        EXPECT_EQ(reply.status, 400) << what;
        // Refused near the bound: what the client could push into socket buffers is a few MiB.
        EXPECT_LT(reply.bytesSent, c.before + 24 * 1024 * 1024) << what;
    }
}

TEST_F(HelperGuard, AFormOfEndlessFieldsIsRefusedAfterItsFirstFew) {
    // A million empty fields, about 55 MB, plain and gzip-coded: refused once the form has
    // more fields than the send takes, long before the end.
    constexpr uint64_t kFields = 1000000;
    const std::string tooMany = R"({"code":"unknown","error":"The form has too many fields (limit 32).","ok":false})";
    const std::string packed = qbtest::gzipPieces(qbtest::emptyFields("b", kFields));
    for (const bool gzip : {false, true}) {
        std::vector<std::string> lines = {host(), "Content-Type: multipart/form-data; boundary=b"};
        lines.push_back("Content-Length: " +
                        std::to_string(gzip ? packed.size() : qbtest::emptyFieldsSize("b", kFields)));
        if (gzip) lines.push_back("Content-Encoding: gzip");
        std::function<bool(std::string_view&)> body = qbtest::emptyFields("b", kFields);
        if (gzip)
            body = [&packed](std::string_view& piece) {
                piece = packed;
                return false;
            };
        const auto reply = rawHttp(helper.port(), requestHead("POST", "/send", lines), body);
        EXPECT_EQ(reply.status, 400) << "gzip " << gzip;
        EXPECT_EQ(reply.body, tooMany) << "gzip " << gzip;
        if (!gzip) {
            EXPECT_LT(reply.bytesSent, 24u * 1024 * 1024);
        }
    }
}

TEST_F(HelperGuard, ABodyThatNoRouteTakesIsRefusedUnread) {
    // Each head promises a compressed body that never comes: the answer comes at once only
    // when none of the body is read (or unpacked).
    const struct {
        std::string method;
        std::string target;
    } cases[] = {{"POST", "/nowhere"}, {"POST", "/status"}, {"POST", "/send/"}, {"POST", "/se%6Ed"},
                 {"PUT", "/send"},     {"PATCH", "/test"},  {"DELETE", "/status"}};
    for (const auto& c : cases) {
        for (const std::string length : {"Content-Length: 1000000", "Transfer-Encoding: chunked"}) {
            const std::string what = c.method + " " + c.target + " with " + length;
            const auto reply = rawHttp(
                helper.port(), requestHead(c.method, c.target, {host(), "Content-Encoding: gzip", length}), {}, 5000);
            EXPECT_EQ(reply.status, 404) << what;
            EXPECT_EQ(reply.body, kNotFound) << what;
        }
    }
}

TEST_F(HelperGuard, ABodyOfExactlyTheLimitIsRead) {
    // A form whose file part fills the limit: read whole, then refused for its missing host.
    const std::string empty = qbtest::multipartBody("b", {{"file", "", "a.epub"}});
    std::string body;
    body.reserve(kLimit);
    body = empty;
    body.insert(empty.find("\r\n\r\n") + 4, kLimit - empty.size(), 'x');
    ASSERT_EQ(body.size(), kLimit);
    const auto reply = rawHttp(helper.port(),
                               requestHead("POST", "/send",
                                           {host(), "Content-Type: multipart/form-data; boundary=b",
                                            "Content-Length: " + std::to_string(kLimit)}),
                               body);
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.json()["error"], "The host must be a host name or an IPv4 address.");
}

// gzip of a multipart form whose file part holds bytes 'x' of the given size, then noiseBytes
// that do not pack, made piece by piece so the test never holds the unpacked form.
std::string gzippedForm(uint64_t fileBytes, std::size_t noiseBytes = 0) {
    const std::string empty = qbtest::multipartBody("b", {{"file", "", "a.epub"}});
    const size_t split = empty.find("\r\n\r\n") + 4;
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
    std::string out;
    char buffer[65536];
    auto feed = [&](const std::string& piece, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        z.avail_in = static_cast<uInt>(piece.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
    };
    feed(empty.substr(0, split), Z_NO_FLUSH);
    const std::string mib(1 << 20, 'x');
    for (uint64_t left = fileBytes; left > 0; left -= std::min<uint64_t>(left, mib.size()))
        feed(mib.substr(0, std::min<uint64_t>(left, mib.size())), Z_NO_FLUSH);
    std::string noise(noiseBytes, '\0');
    uint32_t state = 12345;
    for (char& c : noise) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    feed(noise, Z_NO_FLUSH);
    feed(empty.substr(split), Z_FINISH);
    deflateEnd(&z);
    return out;
}

TEST_F(HelperGuard, ACompressedFormIsHeldToTheLimitUnpacked) {
    // A few hundred KiB on the wire that unpack beyond the limit are cut off at it.
    const std::string bomb = gzippedForm(kLimit + 1);
    ASSERT_LT(bomb.size(), 1u << 20);
    const auto reply = rawHttp(helper.port(),
                               requestHead("POST", "/send",
                                           {host(), "Content-Type: multipart/form-data; boundary=b",
                                            "Content-Encoding: gzip", "Content-Length: " + std::to_string(bomb.size())}),
                               bomb);
    EXPECT_EQ(reply.status, 413);
    EXPECT_EQ(reply.body, kTooLarge);
    // A small compressed form is read as sent.
    const std::string small = gzippedForm(1000);
    const auto read = rawHttp(helper.port(),
                              requestHead("POST", "/send",
                                          {host(), "Content-Type: multipart/form-data; boundary=b",
                                           "Content-Encoding: gzip", "Content-Length: " + std::to_string(small.size())}),
                              small);
    EXPECT_EQ(read.status, 400);
    EXPECT_EQ(read.json()["error"], "The host must be a host name or an IPv4 address.");
}

TEST(HelperReplies, EveryFailureBecomesAJsonReply) {
    struct Thrower {
        std::function<void()> body;
        int status;
        std::string json;
    };
    const std::vector<Thrower> cases = {
        {[] { throw qb::net::HelperFail{1, "Gone.", 400}; }, 400, R"({"code":"not-found","error":"Gone.","ok":false})"},
        {[] { throw qb::net::HelperFail{5, "Stopped.", 502}; }, 502,
         R"({"code":"cancelled","error":"Stopped.","ok":false})"},
        {[] { throw qb::net::HelperFail{42, "Odd.", 400}; }, 400, R"({"code":"unknown","error":"Odd.","ok":false})"},
        {[] { throw qb::net::HelperFail{-1, "Odd.", 400}; }, 400, R"({"code":"unknown","error":"Odd.","ok":false})"},
        {[] { throw std::runtime_error("disk \xff full"); }, 500,
         "{\"code\":\"unknown\",\"error\":\"Helper error: disk \xEF\xBF\xBD full\",\"ok\":false}"},
        {[] { throw 42; }, 500, R"({"code":"unknown","error":"Helper error.","ok":false})"},
        // A failure whose own text is not UTF-8 still gets its reply.
        {[] { throw qb::net::HelperFail{6, "Bad \xc3 name.", 502}; }, 502,
         "{\"code\":\"device\",\"error\":\"Bad \xEF\xBF\xBD name.\",\"ok\":false}"},
    };
    for (const auto& c : cases) {
        httplib::Response res;
        qb::net::runRoute(res, c.body);
        EXPECT_EQ(res.status, c.status);
        EXPECT_EQ(res.body, c.json);
        EXPECT_EQ(res.get_header_value("Content-Type"), "application/json; charset=utf-8");
        EXPECT_EQ(res.get_header_value("Cache-Control"), "no-store");
    }
}

TEST_F(HelperGuard, ABodyThatCameWhileTheHelperWorkedOnItIsNotLate) {
    // The first few hundred KiB of this gzip form unpack to 150 MiB: the helper works on them
    // far longer than the pace lets it wait for more bytes, while the rest has long come.
    helper.setBodyPace(std::chrono::milliseconds(100), uint64_t{1} << 30);
    ASSERT_TRUE(helper.start(0, {}));
    const std::string form = gzippedForm(150 << 20, 2 << 20);
    ASSERT_GT(form.size(), 2u << 20);
    const auto reply = rawHttp(helper.port(),
                               requestHead("POST", "/send",
                                           {host(), "Content-Type: multipart/form-data; boundary=b",
                                            "Content-Encoding: gzip", "Content-Length: " + std::to_string(form.size())}),
                               form);
    // Read whole, then refused for its missing host.
    EXPECT_EQ(reply.status, 400) << reply.body;
    EXPECT_EQ(reply.json()["error"], "The host must be a host name or an IPv4 address.");
}

}  // namespace
