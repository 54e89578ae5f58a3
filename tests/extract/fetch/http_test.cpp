/*
 * Tests the HTTP client against a server on the loopback address inside the same process. The
 * HttpLayer fixture sets up routes for plain answers, redirects, gzip, stalls and scripted busy
 * answers; a test fetches one and checks the fields of the HttpResult. Handlers run on the
 * server's threads, so what they share with a test is guarded by the fixture's mutex or is atomic.
 * HttpTuning lowers the body cap and shortens the layer's seconds, which keeps limits and waits
 * quick to reach. The charset and Retry-After tables call their helpers directly, without a
 * server.
 */
#include "extract/fetch/http.h"

#include "extract/document/dom.h"

#include "support/gzip_body.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

using qb::extract::CancelTest;
using qb::extract::HttpResult;
using qb::extract::httpFetch;
using qb::extract::fetchPage;
using qb::extract::httpGetJson;
using qb::extract::detail::HttpTuning;
using qb::extract::detail::ScopedHttpTuning;
using Clock = std::chrono::steady_clock;

// Set during static initialisation, before any test runs. Tests here drop connections while the
// server still writes, and a SIGPIPE from such a write would by default end the whole process.
const bool kSigpipeIgnored = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}();

// Formats a time as an HTTP date in GMT, the other form a Retry-After header can take besides a
// number of seconds.
std::string httpDate(std::time_t t) {
    char buf[64];
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return buf;
}

long long millisSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A loopback site with the routes the tests need. /stall holds the request until the
// fixture ends; /busy answers from a script of statuses and counts its requests.
class HttpLayer : public ::testing::Test {
protected:
    HttpLayer() {
        auto& s = server.server();
        s.Get("/page", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<p>hello</p>", "text/html; charset=utf-8");
        });
        s.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.status = std::stoi(req.matches[1]);
            res.set_content("body of " + std::string(req.matches[1]), "text/plain");
        });
        // Redirects as many times as the number says: /hop/2 leads to /hop/1, then to /hop/0,
        // which answers.
        s.Get(R"(/hop/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            const int left = std::stoi(req.matches[1]);
            if (left == 0) return res.set_content("arrived", "text/plain");
            res.set_redirect(server.url("/hop/" + std::to_string(left - 1)));
        });
        // A redirect that carries 700 bytes of its own before the 3000 of its target, so the two
        // can be told apart when bytes are counted.
        s.Get("/moved-with-page", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(server.url("/bytes/3000"));
            res.set_content(std::string(700, 'm'), "application/octet-stream");  // sent as it is
        });
        s.Get("/to-ftp", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("ftp://127.0.0.1/file");
        });
        s.Get(R"(/bytes/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(std::string(std::stoull(req.matches[1]), 'x'), "application/octet-stream");
        });
        s.Get("/gzip", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Encoding", "gzip");
            res.set_content(qbtest::gzipOf(std::string(5000, 'z') + "end"), "application/octet-stream");
        });
        // Answers with a small gzip body that unpacks to the given number of zero bytes.
        s.Get(R"(/zeros/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_header("Content-Encoding", "gzip");
            res.set_content(qbtest::gzipZeros(std::stoull(req.matches[1])), "application/octet-stream");
        });
        // Serves whatever body and content type the test stored last; the lock keeps the pair
        // consistent.
        s.Get("/typed", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(mutex);
            res.set_content(typedBody, typedContentType.c_str());
        });
        s.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
            // Counted before the wait begins, so a test can tell that its request has reached the
            // handler.
            ++stallHits;
            // The ten seconds bound the handler even if release is never set.
            const auto until = Clock::now() + std::chrono::seconds(10);
            while (!release && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            res.set_content("late", "text/plain");
        });
        s.Get("/trickle", [this](const httplib::Request&, httplib::Response& res) {
            // One byte every 20 ms for up to 200 rounds lasts about 4 s, so the headers arrive at
            // once but the body outlasts the shortened time limit.
            res.set_chunked_content_provider("text/html", [this](size_t, httplib::DataSink& sink) {
                for (int i = 0; i < 200 && !release; ++i) {
                    // A failed write means the client has gone; returning false ends the answer
                    // early.
                    if (!sink.write("x", 1)) return false;
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                sink.done();
                return true;
            });
        });
        // More than 310,000 bytes of headers, which the client refuses to read to the end.
        s.Get("/huge-head", [](const httplib::Request&, httplib::Response& res) {
            for (int i = 0; i < 310; ++i) res.set_header("X-Pad-" + std::to_string(i), std::string(1000, 'a'));
            res.set_content("ok", "text/plain");
        });
        s.Get("/busy", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(mutex);
            // Records the request even when the script is used up, so header checks need no
            // script.
            seen.push_back(req);
            const size_t i = busyHits++;
            // The hit number picks the entry: the first request gets script[0]. Once the entries
            // run out the answer is 200, so the length of the script sets how many busy answers
            // come first.
            if (i < script.size()) {
                res.status = script[i].first;
                if (!script[i].second.empty()) res.set_header("Retry-After", script[i].second);
                res.set_content("{\"busy\":true}", "application/json");
            } else {
                res.set_content("{\"ok\":true}", "application/json");
            }
        });
        // Started last, when the routes above are in place.
        server.start();
    }
    // Runs before the members are destroyed, so handlers still in /stall or /trickle leave their
    // loops before the server is taken down.
    ~HttpLayer() override { release = true; }

    // Also sets the hit count back to 0, so a second script in the same test starts at its first
    // entry. The recorded requests are kept.
    void setScript(std::vector<std::pair<int, std::string>> s) {
        std::lock_guard<std::mutex> lock(mutex);
        script = std::move(s);
        busyHits = 0;
    }

    std::mutex mutex;
    std::string typedBody;
    std::string typedContentType;
    std::vector<std::pair<int, std::string>> script;  // status, Retry-After
    std::vector<httplib::Request> seen;
    size_t busyHits = 0;
    // Atomic because the waiting handlers poll it without holding the mutex.
    std::atomic<bool> release{false};
    std::atomic<int> stallHits{0};
    // Declared last and therefore destroyed first, while the mutex, strings and counters its
    // handlers use still exist.
    qbtest::LoopbackHttpServer server;
};

// Fetches with the settings most tests share: the Accept header for pages, no request for the
// native certificate store, and no meter.
HttpResult get(const std::string& url, const CancelTest* cancel = nullptr, int timeout = 20) {
    return httpFetch(url, cancel, timeout, qb::extract::kPageAccept, false, nullptr);
}

TEST_F(HttpLayer, SuccessCarriesBodyTypeAndUrl) {
    HttpResult r = get(server.url("/page"));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "<p>hello</p>");
    EXPECT_EQ(r.contentType, "text/html; charset=utf-8");
    EXPECT_EQ(r.effectiveUrl, server.url("/page"));
    EXPECT_EQ(r.error, "");
}

TEST_F(HttpLayer, StatusClassification) {
    struct Case {
        int status;
        bool ok;
        std::string error;
    };
    // Only 2xx counts as ok, so 304 is an error although it is in the redirect range. The statuses
    // 401 and 403 share one hint, 404 and 410 another; others such as 500 get the bare sentence.
    const std::vector<Case> cases = {
        {200, true, ""},
        {204, true, ""},
        {299, true, ""},
        {304, false, "The site answered with HTTP 304."},
        {401, false, "The site answered with HTTP 401. The page can need a login, or it blocks automatic reading."},
        {403, false, "The site answered with HTTP 403. The page can need a login, or it blocks automatic reading."},
        {404, false, "The site answered with HTTP 404. Check the address."},
        {410, false, "The site answered with HTTP 410. Check the address."},
        {429, false, "The site answered with HTTP 429. You sent too many requests. Wait, then try again."},
        {500, false, "The site answered with HTTP 500."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        HttpResult r = get(server.url("/status/" + std::to_string(c.status)));
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.error, c.error);
    }
    HttpResult notFound = get(server.url("/status/404"));
    EXPECT_EQ(notFound.body, "body of 404");  // kept for a non-2xx answer
}

TEST_F(HttpLayer, TenRedirectsFollowedEleventhRefused) {
    // The route counts down to 0, so /hop/10 takes exactly ten redirects, the most allowed, and
    // the result names the last address rather than the first.
    HttpResult ten = get(server.url("/hop/10"));
    EXPECT_TRUE(ten.ok) << ten.error;
    EXPECT_EQ(ten.body, "arrived");
    EXPECT_EQ(ten.effectiveUrl, server.url("/hop/0"));

    HttpResult eleven = get(server.url("/hop/11"));
    EXPECT_FALSE(eleven.ok);
    EXPECT_EQ(eleven.error, "The site sent too many redirects.");
    // Unlike a 404, a refused chain of redirects leaves no body behind.
    EXPECT_EQ(eleven.body, "");
}

// A server that answers plain HTTP where HTTPS was asked for is named, with the address to
// try instead; also when a redirect led there.
TEST_F(HttpLayer, PlainHttpServerOnAnHttpsAddressIsNamed) {
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    struct Case {
        std::string url;
        std::string error;
    };
    // The suggested address keeps the port, path and query, but drops the fragment: "?q=1#top"
    // becomes "?q=1".
    const std::vector<Case> cases = {
        {"https://" + host + "/page", "The server at " + host + " does not speak HTTPS; try http://" + host + "/page."},
        {"https://" + host + "/status/200?q=1#top",
         "The server at " + host + " does not speak HTTPS; try http://" + host + "/status/200?q=1."},
        {server.url("/to-https"),
         "The server at " + host + " does not speak HTTPS; try http://" + host + "/page."},
    };
    // Added here because it needs the port. The redirect asks for HTTPS on the very port that
    // speaks plain HTTP.
    server.server().Get("/to-https", [host](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("https://" + host + "/page");
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const HttpResult r = get(c.url);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, c.error);
    }
}

TEST_F(HttpLayer, OnlyHttpAndHttpsAreFetched) {
    // The last address starts as http and only its redirect leads to ftp, so the rule has to hold
    // for every hop, not just for the address given.
    for (const std::string& url : {std::string("ftp://127.0.0.1/file"), std::string("file:///etc/hostname"),
                                   server.url("/to-ftp")}) {
        SCOPED_TRACE(url);
        HttpResult r = get(url);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, "Only http and https addresses are supported.");
        EXPECT_EQ(r.body, "");
    }
}

TEST_F(HttpLayer, BodySizeLimitIsInclusive) {
    HttpTuning small;
    // A low cap lets both sides of the boundary be tested with small bodies: 100000 bytes pass,
    // 100001 do not.
    small.maxBodyBytes = 100000;
    ScopedHttpTuning tuning(small);

    HttpResult exact = get(server.url("/bytes/100000"));
    EXPECT_TRUE(exact.ok) << exact.error;
    EXPECT_EQ(exact.body.size(), 100000u);

    HttpResult over = get(server.url("/bytes/100001"));
    EXPECT_FALSE(over.ok);
    // The sentence names 64 MiB whatever cap the tuning sets.
    EXPECT_EQ(over.error, "The page is too large (more than 64 MiB).");
    // The bytes received before the cap are dropped, but the status stays, since it had already
    // arrived.
    EXPECT_EQ(over.body, "");
    EXPECT_EQ(over.status, 200);
}

TEST_F(HttpLayer, RealLimitRefusesOneByteOver64MiB) {
    // 67,108,865 bytes, under the default tuning.
    HttpResult over = get(server.url("/bytes/" + std::to_string(64 * 1024 * 1024 + 1)));
    EXPECT_FALSE(over.ok);
    EXPECT_EQ(over.error, "The page is too large (more than 64 MiB).");
}

TEST_F(HttpLayer, GzipBodyArrivesDecoded) {
    HttpResult r = get(server.url("/gzip"));
    ASSERT_TRUE(r.ok) << r.error;
    // The distinct ending shows that the tail of the stream was unpacked as well.
    EXPECT_EQ(r.body, std::string(5000, 'z') + "end");
}

// The cap counts bytes as they are unpacked: a small gzip body that unpacks past it is refused.
TEST_F(HttpLayer, UnpackedBytesCountAgainstTheCap) {
    HttpTuning small;
    small.maxBodyBytes = 100000;
    ScopedHttpTuning tuning(small);
    // The same boundary as for plain bodies, then 2^28 bytes (256 MiB), far past the cap.
    const struct {
        std::uint64_t unpacked;
        bool ok;
    } cases[] = {{100000, true}, {100001, false}, {1ull << 28, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unpacked);
        HttpResult r = get(server.url("/zeros/" + std::to_string(c.unpacked)));
        EXPECT_EQ(r.ok, c.ok) << r.error;
        EXPECT_EQ(r.body.size(), c.ok ? c.unpacked : 0u);
        if (!c.ok) {
            EXPECT_EQ(r.error, "The page is too large (more than 64 MiB).");
        }
    }
}

// Counts what a meter is told and refuses once the unpacked bytes pass a bound.
class CountingMeter : public qb::extract::BodyMeter {
public:
    explicit CountingMeter(std::uint64_t bound) : bound_(bound) {}
    // A refused call adds nothing, so unpacked_ never passes the bound: with a bound of 10 and 8
    // counted, a call with 4 is refused and the count stays at 8.
    bool unpacked(std::uint64_t bytes) override {
        if (unpacked_ + bytes > bound_) return false;
        unpacked_ += bytes;
        return true;
    }
    // Never refuses; it keeps one total for all bytes sent and another for those that belong to
    // the final answer.
    bool fetched(std::uint64_t bytes, bool ofAnswer) override {
        fetched_ += bytes;
        if (ofAnswer) answer_ += bytes;
        return true;
    }
    std::string refusal() const override { return "Over the bound."; }
    std::uint64_t unpacked_ = 0;
    std::uint64_t fetched_ = 0;
    std::uint64_t answer_ = 0;

private:
    std::uint64_t bound_;
};

// A meter sees the bytes unpacked and the bytes sent; its refusal stops the transfer as soon as
// the unpacked bytes pass its bound, and becomes the error.
TEST_F(HttpLayer, AMeterCountsUnpackedAndSentBytesAndStopsTheTransfer) {
    const std::uint64_t size = 8u << 20;
    // Built with the same call as the route's body, so its size is the number of bytes that
    // travel.
    const std::uint64_t sent = qbtest::gzipZeros(size).size();
    // At a bound of size - 1 only the last chunk goes over, so nearly the whole body is unpacked
    // before the refusal.
    const struct {
        std::uint64_t bound;
        bool ok;
    } cases[] = {{size, true}, {size - 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bound);
        CountingMeter meter(c.bound);
        HttpResult r = httpFetch(server.url("/zeros/" + std::to_string(size)), nullptr, 20, qb::extract::kImageAccept,
                                 false, nullptr, &meter);
        EXPECT_EQ(r.ok, c.ok) << r.error;
        EXPECT_EQ(r.error, c.ok ? "" : "Over the bound.");
        EXPECT_EQ(r.body.size(), c.ok ? size : 0u);
        // Stopped at the chunk that would pass the bound (libcurl unpacks in chunks of 16 KiB).
        EXPECT_LE(meter.unpacked_, c.bound);
        // The other side of the check: the transfer must not stop early. The count ends less than
        // 64 KiB below the bound, which leaves room for one refused chunk.
        EXPECT_GT(meter.unpacked_ + (64u << 10), c.bound);
        if (c.ok) {
            // Only a complete transfer has a known number of sent bytes; a stopped one may have
            // fetched fewer.
            EXPECT_EQ(meter.fetched_, sent);
        }
        EXPECT_LE(meter.fetched_, sent);
        EXPECT_EQ(meter.answer_, meter.fetched_);
    }
}

// The bytes of a redirect's page are fetched, but they are not the answer's.
TEST_F(HttpLayer, AMeterTellsTheAnswersBytesFromARedirectsPage) {
    // The second route sends 700 bytes with its redirect and 3000 from the target: 3700 fetched,
    // 3000 of them the answer's.
    const struct {
        const char* path;
        std::uint64_t fetched;
        std::uint64_t answer;
    } cases[] = {{"/bytes/3000", 3000, 3000}, {"/moved-with-page", 3700, 3000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        CountingMeter meter(1u << 20);
        HttpResult r = httpFetch(server.url(c.path), nullptr, 20, qb::extract::kImageAccept, false, nullptr, &meter);
        EXPECT_TRUE(r.ok) << r.error;
        EXPECT_EQ(meter.fetched_, c.fetched);
        EXPECT_EQ(meter.answer_, c.answer);
    }
}

// The script is empty, so each call is answered at once with 200 and makes one request. The calls
// run one after another, which gives seen its order.
TEST_F(HttpLayer, RequestHeaders) {
    httpFetch(server.url("/busy"), nullptr, 20, "image/*", false, nullptr);
    httpGetJson(server.url("/busy"), nullptr, 20, {});
    fetchPage(server.url("/busy"), nullptr, 20);
    // Taken only after the fetches: the handler needs the same mutex to answer.
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].get_header_value("Accept"), "image/*");
    EXPECT_EQ(seen[1].get_header_value("Accept"), "application/json,text/html;q=0.9,*/*;q=0.5");
    EXPECT_EQ(seen[2].get_header_value("Accept"), "text/html,application/xhtml+xml;q=0.9,*/*;q=0.5");
    for (const auto& req : seen) {
        EXPECT_EQ(req.get_header_value("User-Agent"), "QuillbeamVoduzi/0.1");
        EXPECT_EQ(req.get_header_value("Accept-Language"), "en;q=0.9, *;q=0.5");
    }
}

TEST_F(HttpLayer, ClosedPortFailsToConnect) {
    const std::string url = "http://127.0.0.1:" + std::to_string(qbtest::closedLoopbackPort()) + "/";
    HttpResult r = get(url);
    EXPECT_FALSE(r.ok);
    // Status 0 means that no HTTP answer arrived.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.error, "The connection to the site failed.");
    EXPECT_EQ(r.effectiveUrl, url);
}

TEST_F(HttpLayer, TimeOutNamesTheLimitInForce) {
    HttpTuning fast;
    // Each second of a time limit lasts 20 ms here, so 1 becomes 20 ms and 20 becomes 400 ms,
    // while the sentences still name the unscaled seconds.
    fast.timeoutSecond = std::chrono::milliseconds(20);
    ScopedHttpTuning tuning(fast);

    HttpResult one = get(server.url("/stall"), nullptr, 1);
    EXPECT_FALSE(one.ok);
    EXPECT_EQ(one.error, "The site did not answer in 1 seconds.");

    // Zero and negative limits fall back to 20 seconds instead of failing at once or waiting
    // without end.
    HttpResult fallback = get(server.url("/stall"), nullptr, 0);
    EXPECT_EQ(fallback.error, "The site did not answer in 20 seconds.");
    HttpResult negative = get(server.url("/stall"), nullptr, -5);
    EXPECT_EQ(negative.error, "The site did not answer in 20 seconds.");
}

TEST_F(HttpLayer, ASiteThatAnsweredIsNotCalledSilent) {
    HttpTuning fast;
    // Two seconds become 600 ms: time enough for the headers of /trickle to arrive, but well short
    // of its 4 s body.
    fast.timeoutSecond = std::chrono::milliseconds(300);
    ScopedHttpTuning tuning(fast);
    const std::vector<std::pair<std::string, std::string>> table = {
        {"/trickle", "The site answered, but the page did not arrive in full within 2 seconds."},
        {"/huge-head", "The site answered, but its reply could not be read: Too large response headers"},
        {"/stall", "The site did not answer in 2 seconds."},
    };
    for (const auto& [path, error] : table) {
        const HttpResult r = get(server.url(path), nullptr, 2);
        EXPECT_FALSE(r.ok) << path;
        // Only the start is compared, as the error may go on after the expected text.
        EXPECT_EQ(r.error.substr(0, error.size()), error) << path;
    }
}

TEST_F(HttpLayer, StalledTransferCancelledFromAnotherThread) {
    std::atomic<bool> stop{false};
    CancelTest cancel = [&] { return stop.load(); };
    Clock::time_point cancelledAt;
    // Waits until the handler has the request, then 100 ms more, so the cancel hits a transfer
    // that is stalled and not one still connecting.
    std::thread canceller([&] {
        while (stallHits == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Written before stop is set and read by the test only after the join, so this plain
        // variable is never used by two threads at once.
        cancelledAt = Clock::now();
        stop = true;
    });
    HttpResult r = get(server.url("/stall"), &cancel, 20);
    const auto returned = Clock::now();
    canceller.join();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "Cancelled.");
    EXPECT_EQ(r.body, "");
    // 2.5 s is well below both the 10 s stall and the 20 s limit, so only the cancel can explain
    // such a return.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(returned - cancelledAt).count(), 2500);
}

TEST_F(HttpLayer, EmptyCancelTestNeverCancels) {
    // Passes a pointer to a cancel test that holds no function; this must behave like passing no
    // cancel test.
    CancelTest empty;
    HttpResult r = get(server.url("/page"), &empty);
    EXPECT_TRUE(r.ok) << r.error;
}

// A certificate that no store trusts fails with libcurl's own text; asking for the native
// store changes nothing here, where the system bundle is the native store.
TEST(HttpsLayer, UntrustedCertificateIsARequestFailure) {
    qbtest::TempDir dir;
    const std::string cert = (dir / "cert.pem").string();
    const std::string key = (dir / "key.pem").string();
    const std::string make = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
                             "-subj /CN=127.0.0.1 -days 1 -keyout '" + key + "' -out '" + cert + "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) GTEST_SKIP() << "openssl cannot make a certificate here";

    httplib::SSLServer tls(cert.c_str(), key.c_str());
    // Limits how long an idle connection can hold up the shutdown at the end.
    tls.set_keep_alive_timeout(1);
    std::atomic<int> served{0};
    tls.Get("/", [&](const httplib::Request&, httplib::Response& res) {
        ++served;
        res.set_content("secret", "text/plain");
    });
    // Binding comes before the thread starts, so the port is known here; listening then blocks and
    // needs a thread of its own.
    const int port = tls.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread listener([&] { tls.listen_after_bind(); });
    while (!tls.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/";
    for (bool nativeCa : {false, true}) {
        SCOPED_TRACE(nativeCa);
        HttpResult r = httpFetch(url, nullptr, 20, qb::extract::kPageAccept, nativeCa, nullptr);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.body, "");
        // Only the prefix is fixed; the next check makes sure some text follows it.
        EXPECT_EQ(r.error.rfind("The request failed: ", 0), 0u) << r.error;
        EXPECT_GT(r.error.size(), std::string("The request failed: ").size());
    }
    // The handshake failed before any request was sent, so the handler never ran.
    EXPECT_EQ(served.load(), 0);
    // Ends the listening call, without which the join would wait for ever.
    tls.stop();
    listener.join();
}

// --- fetchPage's charset fix -----------------------------------------------------------

TEST(CharsetPrefix, Table) {
    struct Case {
        std::string contentType;
        std::string body;
        std::string expected;
    };
    const std::string page = "<html><body>caf\xE9</body></html>";
    // A prefix is added only for an HTML or XHTML type with a charset other than UTF-8, in lower
    // case and without the header's quotes. The word charset near the start of the body, in either
    // case, leaves the page alone.
    const std::vector<Case> cases = {
        {"text/html; charset=ISO-8859-1", page, "<meta charset=\"iso-8859-1\">" + page},
        {"application/xhtml+xml; charset=windows-1252", page, "<meta charset=\"windows-1252\">" + page},
        {"text/html; charset=\"koi8-r\"; x=y", page, "<meta charset=\"koi8-r\">" + page},
        {"text/html; charset=utf-8", page, page},
        {"text/html; charset='utf-8'", page, page},
        {"text/html; charset=UTF8", page, page},
        {"text/html; charset=\"\"", page, page},
        {"text/html", page, page},
        {"text/plain; charset=iso-8859-1", page, page},
        {"text/html; charset=iso-8859-1", "<meta charset=latin1>" + page, "<meta charset=latin1>" + page},
        {"text/html; charset=iso-8859-1", "<META HTTP-EQUIV=x CONTENT='text/html; CHARSET=koi8-r'>",
         "<META HTTP-EQUIV=x CONTENT='text/html; CHARSET=koi8-r'>"},
        // A declaration beyond the first 4096 bytes does not count.
        {"text/html; charset=iso-8859-1", std::string(4096, ' ') + "charset",
         "<meta charset=\"iso-8859-1\">" + std::string(4096, ' ') + "charset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contentType + " | " + c.body.substr(0, 40));
        HttpResult r;
        r.ok = true;
        r.status = 200;
        r.contentType = c.contentType;
        r.body = c.body;
        qb::extract::detail::addCharsetPrefix(r);
        EXPECT_EQ(r.body, c.expected);
    }
}

TEST(CharsetPrefix, ByteOrderMarkStaysFirst) {
    // The marks of UTF-8 and of UTF-16 in both byte orders. A mark counts only at the very start,
    // so a prefix before it would rob it of its effect.
    for (const std::string& mark : {std::string("\xEF\xBB\xBF"), std::string("\xFF\xFE"), std::string("\xFE\xFF")}) {
        HttpResult r;
        r.ok = true;
        r.contentType = "text/html; charset=iso-8859-1";
        r.body = mark + "<p>caf\xC3\xA9</p>";
        const std::string before = r.body;
        qb::extract::detail::addCharsetPrefix(r);
        EXPECT_EQ(r.body, before);
    }
}

// The type and body would earn a prefix if the answer were ok; a failed answer keeps its body as
// it came.
TEST(CharsetPrefix, FailedAnswerUntouched) {
    HttpResult r;
    r.ok = false;
    r.status = 404;
    r.contentType = "text/html; charset=iso-8859-1";
    r.body = "<p>missing</p>";
    qb::extract::detail::addCharsetPrefix(r);
    EXPECT_EQ(r.body, "<p>missing</p>");
}

TEST_F(HttpLayer, FetchPageAddsServerCharset) {
    {
        // The lock has its own block because the handler takes the same mutex: held during the
        // fetch, it would keep the answer from being sent.
        std::lock_guard<std::mutex> lock(mutex);
        typedBody = "<p>\xE9t\xE9</p>";
        typedContentType = "text/html; charset=ISO-8859-1";
    }
    HttpResult r = fetchPage(server.url("/typed"), nullptr, 20);
    ASSERT_TRUE(r.ok) << r.error;
    // The E9 bytes stay as they are: the page gains a declaration and is not converted.
    EXPECT_EQ(r.body, "<meta charset=\"iso-8859-1\"><p>\xE9t\xE9</p>");

    HttpResult missing = fetchPage(server.url("/status/404"), nullptr, 20);
    EXPECT_EQ(missing.body, "body of 404");
}

// What the document layer makes of fetched pages: the server's charset applies to a page
// without its own declaration, and a byte-order mark still beats it.
TEST_F(HttpLayer, FetchedPagesDecodeAsTheServerAndTheMarkSay) {
    struct Case {
        std::string body;
        std::string text;
        // Rows that give no type of their own use this one.
        std::string contentType = "text/html; charset=iso-8859-1";
    };
    // UTF-16 without a mark, in either order.
    const auto utf16 = [](const std::string& ascii, bool bigEndian) {
        std::string out;
        // The braces build a string of exactly two characters and so keep the zero byte. The
        // letter p (70 in hex) becomes 00 70 in big-endian order and 70 00 in little-endian.
        for (char c : ascii) out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
        return out;
    };
    const std::string page = "<p>plain words</p>";
    const std::vector<Case> cases = {
        {"<p>caf\xE9</p>", "caf\xC3\xA9"},
        {"\xEF\xBB\xBF<p>caf\xC3\xA9</p>", "caf\xC3\xA9"},
        // The server's UTF-16 is honoured, as browsers honour it.
        {utf16(page, false), "plain words", "text/html; charset=utf-16le"},
        {utf16(page, false), "plain words", "text/html; charset=UTF-16"},
        {utf16(page, true), "plain words", "text/html; charset=utf-16be"},
        // A page cannot declare UTF-16 or UTF-32 in its own bytes: such a declaration means
        // UTF-8; the server's UTF-32, which browsers do not know, is no more than that.
        {"<meta charset=\"utf-32\">" + page, "plain words", "text/html"},
        {"<meta charset=\"utf-16\">" + page, "plain words", "text/html"},
        {page, "plain words", "text/html; charset=utf-32"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contentType + " | " + c.body);
        {
            std::lock_guard<std::mutex> lock(mutex);
            typedBody = c.body;
            typedContentType = c.contentType;
        }
        HttpResult r = fetchPage(server.url("/typed"), nullptr, 20);
        ASSERT_TRUE(r.ok) << r.error;
        // Parses the fetched body as it came back, so the comparison covers the added declaration
        // and its effect on decoding together. The expected text is UTF-8: E9 comes out as C3 A9.
        auto dom = qb::extract::detail::parseHtmlDocument(r.body);
        EXPECT_EQ(qb::extract::detail::textContent(dom->body()), c.text);
    }
}

// --- Retry-After and httpGetJson -------------------------------------------------------

TEST(RetryAfter, Values) {
    // A fixed present makes the date rows exact: 30 seconds ahead gives 30.
    const std::int64_t now = 1700000000;
    struct Case {
        std::string value;
        int expected;
    };
    // Missing or unreadable values give the fallback of 4, fractions round up (1.2 gives 2), and
    // results stay between 0 and 60. The 32 digits would overflow a 64-bit integer and must still
    // end at 60; a date already past gives 0.
    const std::vector<Case> cases = {
        {"", 4},
        {"5", 5},
        {" 5\r\n", 5},
        {"0", 0},
        {"1.2", 2},
        {"120", 60},
        {"99999999999", 60},
        {"99999999999999999999999999999999", 60},
        {".5", 4},
        {"soon", 4},
        {httpDate(static_cast<std::time_t>(now + 30)), 30},
        {httpDate(static_cast<std::time_t>(now + 3600)), 60},
        {httpDate(static_cast<std::time_t>(now - 30)), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(qb::extract::detail::retryAfterSeconds(c.value, 4, now), c.expected);
    }
}

class JsonRetries : public HttpLayer {
protected:
    JsonRetries() {
        HttpTuning fast;
        // Each second of a retry wait lasts 10 ms, so a wait of 30 takes 300 ms. The callback
        // still receives the unscaled number.
        fast.waitSecond = std::chrono::milliseconds(10);
        tuning.emplace(fast);
    }
    // An optional, because the tuning has to be filled in before the scope is built from it.
    std::optional<ScopedHttpTuning> tuning;
};

TEST_F(JsonRetries, RetryAfterSecondsThenSuccess) {
    // Two busy answers, then the route's 200: three requests with waits of 1 and 3 between them.
    setScript({{503, "1"}, {429, "3"}});
    std::vector<int> waits;
    HttpResult r = httpGetJson(server.url("/busy"), nullptr, 20, [&](int s) { waits.push_back(s); });
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.body, "{\"ok\":true}");
    EXPECT_EQ(waits, (std::vector<int>{1, 3}));
    EXPECT_EQ(busyHits, 3u);
}

TEST_F(JsonRetries, RetryAfterAsDate) {
    // The first date lies ahead and gives a wait; the second has passed and gives 0, so the retry
    // follows at once.
    setScript({{429, httpDate(std::time(nullptr) + 30)}, {503, httpDate(std::time(nullptr) - 100)}});
    std::vector<int> waits;
    const auto start = Clock::now();
    HttpResult r = httpGetJson(server.url("/busy"), nullptr, 20, [&](int s) { waits.push_back(s); });
    EXPECT_TRUE(r.ok) << r.error;
    ASSERT_EQ(waits.size(), 2u);
    // A lower bound of 28 and not 30, since the clock moves on between making the date and reading
    // it.
    EXPECT_GE(waits[0], 28);
    EXPECT_LE(waits[0], 30);
    EXPECT_EQ(waits[1], 0);
    EXPECT_GE(millisSince(start), 28 * 10);  // the wait really happened, in the layer's seconds
    EXPECT_EQ(busyHits, 3u);
}

TEST_F(JsonRetries, FourBusyAnswersGiveUpWithTheLastOne) {
    // Five busy answers are ready but only four are used, which shows that a fifth request is
    // never made. Without a Retry-After the waits double: 2, 4, 8.
    setScript({{503, ""}, {503, ""}, {503, ""}, {503, ""}, {503, ""}});
    std::vector<int> waits;
    HttpResult r = httpGetJson(server.url("/busy"), nullptr, 20, [&](int s) { waits.push_back(s); });
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.error, "The site answered with HTTP 503.");
    EXPECT_EQ(waits, (std::vector<int>{2, 4, 8}));
    EXPECT_EQ(busyHits, 4u);
}

TEST_F(JsonRetries, OtherFailuresAndPagesAreNotRetried) {
    // The 500 carries a Retry-After and still gets no second request; the status decides.
    setScript({{500, "1"}});
    HttpResult r = httpGetJson(server.url("/busy"), nullptr, 20, {});
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(busyHits, 1u);

    // Starts the count at 0 again. The page fetch takes the first 503 as final, where the JSON
    // fetch would wait and retry.
    setScript({{503, "1"}, {503, "1"}});
    HttpResult page = fetchPage(server.url("/busy"), nullptr, 20);
    EXPECT_EQ(page.status, 503);
    EXPECT_EQ(busyHits, 1u);
}

TEST_F(JsonRetries, OnWaitExceptionBecomesTheError) {
    setScript({{503, "1"}});
    // The callback runs inside the fetch, which turns its exception into a result. Nothing of the
    // 503 that led to the wait is kept: status, body and address are all blank.
    HttpResult r = httpGetJson(server.url("/busy"), nullptr, 20, [](int) { throw std::runtime_error("stop here"); });
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.error, "stop here");
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(r.effectiveUrl, "");
}

TEST_F(HttpLayer, ThrowingCancelTestBecomesTheError) {
    CancelTest broken = [] () -> bool { throw std::runtime_error("cancel test broke"); };
    // /stall does not answer by itself for ten seconds, so the throwing cancel test is asked while
    // the request is still open. Both ways of fetching must catch it.
    for (HttpResult r : {fetchPage(server.url("/stall"), &broken, 20), httpGetJson(server.url("/stall"), &broken, 20, {})}) {
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.error, "cancel test broke");
    }
}

TEST_F(HttpLayer, CancelDuringRetryWaitEndsPromptly) {
    // This test uses the plain fixture, so the 60 are real seconds and only the cancel can end the
    // wait early.
    setScript({{503, "60"}});
    std::atomic<bool> stop{false};
    CancelTest cancel = [&] { return stop.load(); };
    Clock::time_point cancelledAt;
    std::thread canceller;
    const std::string url = server.url("/busy");
    HttpResult r = httpGetJson(url, &cancel, 20, [&](int s) {
        EXPECT_EQ(s, 60);
        // Started from the callback, so the cancel comes 100 ms after the wait is announced and
        // not during the first request.
        canceller = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            cancelledAt = Clock::now();
            stop = true;
        });
    });
    const auto returned = Clock::now();
    canceller.join();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.error, "Cancelled.");
    // A cancel keeps the address that was asked for, unlike an exception from the callback, which
    // leaves it empty.
    EXPECT_EQ(r.effectiveUrl, url);
    EXPECT_EQ(r.body, "");
    // Tighter than the 2.5 s allowed for a stalled transfer: the wait itself has to ask the cancel
    // test often.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(returned - cancelledAt).count(), 400);
    EXPECT_EQ(busyHits, 1u);
}

}  // namespace
