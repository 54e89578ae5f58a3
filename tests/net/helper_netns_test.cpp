// The helper where readers and browsers meet it, only ever inside two network namespaces
// that each test makes for itself: the fake reader lives in one; the helper, its clients
// and a headless Chromium in the other. Nothing is sent anywhere else.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <httplib.h>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "net/helper_server.h"
#include "support/fake_hello_reader.h"
#include "support/fake_reader_http.h"
#include "support/headless_browser.h"
#include "support/netns.h"
#include "support/raw_http.h"

using nlohmann::json;
using qbtest::NetnsPair;

namespace {

// Counts the hello datagrams that reach port 8134 of this namespace; discovery's
// broadcasts come back to the sending host, so this sees every discovery started here.
class HelloCounter {
public:
    HelloCounter() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons(8134);
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0;
        thread_ = std::thread([this] {
            while (!stop_.load()) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 20) <= 0) continue;
                char buffer[64];
                const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
                if (n == 5 && std::string(buffer, 5) == "hello") ++count_;
            }
        });
    }
    ~HelloCounter() {
        stop_.store(true);
        thread_.join();
        ::close(fd_);
    }
    bool ok() const { return ok_; }
    int count() const { return count_.load(); }

private:
    int fd_ = -1;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> count_{0};
    std::thread thread_;
};

// A web page server on one loopback address, which also collects what its pages report.
class PageServer {
public:
    explicit PageServer(const std::string& address) : address_(address) {
        server_.Get("/page", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(page_, "text/html; charset=utf-8");
        });
        server_.Post("/result", [this](const httplib::Request& req, httplib::Response& res) {
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                result_ = req.body;
            }
            done_.notify_all();
            res.set_content("ok", "text/plain");
        });
        port_ = server_.bind_to_any_port(address);
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~PageServer() {
        server_.stop();
        thread_.join();
    }
    std::string origin() const { return "http://" + address_ + ":" + std::to_string(port_); }
    void setPage(std::string html) { page_ = std::move(html); }
    // What the page reported, or "" when it did not within the time.
    std::string waitResult(int timeoutMs) {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !result_.empty(); });
        return result_;
    }

private:
    std::string address_;
    httplib::Server server_;
    std::string page_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable done_;
    std::string result_;
};

// The script both pages run: the helper's status, a send to the reader, and an image
// that points at /discover; then the outcome goes to the page's own server.
std::string pageScript(const std::string& helper, int readerPort, const std::string& after) {
    return R"(<!doctype html><html><body><script>
const H = ')" + helper + R"(';
async function attempt(name, run) {
  try { out[name] = await run(); } catch (e) { out[name] = 'blocked'; }
}
function form(name) {
  const fd = new FormData();
  fd.append('file', new Blob(['bytes from ' + name], {type: 'application/epub+zip'}), name);
  fd.append('host', '127.0.0.1');
  fd.append('port', ')" + std::to_string(readerPort) + R"(');
  fd.append('method', 'crosspoint-http');
  return fd;
}
const out = {};
(async () => {
  await attempt('status', async () => { const r = await fetch(H + '/status'); return [r.status, await r.json()]; });
  await attempt('send', async () => {
    const r = await fetch(H + '/send', {method: 'POST', body: form(location.hostname + '.epub')});
    return [r.status, await r.json()];
  });
  await attempt('opaqueSend', async () => {
    await fetch(H + '/send', {method: 'POST', body: form('opaque ' + location.hostname + '.epub'), mode: 'no-cors'});
    return 'sent';
  });
  await attempt('image', () => new Promise(done => {
    const img = new Image();
    img.onload = () => done('loaded');
    img.onerror = () => done('error');
    img.src = H + '/discover';
  }));
  await fetch('/result', {method: 'POST', body: JSON.stringify(out)});
  )" + after + R"(
})();
</script></body></html>)";
}

class HelperNetns : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "SKIPPED LOUDLY: the helper's network tests need root to make namespaces";
    }

    // Makes the namespaces, starts the fake reader in the first and runs body in the second;
    // the JSON that body writes, or a discarded value after a failure.
    json runBeside(const qbtest::HelloReaderConfig& config, const std::function<json(const NetnsPair&)>& body,
                   int timeoutMs) {
        NetnsPair pair(28);
        if (!pair.ok()) {
            skipped = "cannot make network namespaces: " + pair.why();
            return json::value_t::discarded;
        }
        auto reader = qbtest::runInNamespace(pair.a(), [&](int out) { return qbtest::serveHelloReader(config, out); });
        if (!reader.waitForOutput("ready", 5000)) {
            ADD_FAILURE() << "the fake reader did not start";
            return json::value_t::discarded;
        }
        auto child = qbtest::runInNamespace(pair.b(), [&](int out) {
            qbtest::writeFd(out, body(pair).dump(-1, ' ', false, json::error_handler_t::replace));
            return 0;
        });
        std::string output;
        const int code = child.wait(timeoutMs, output);
        if (code == qbtest::kNotIsolated || code == qbtest::kNotRunning) {
            ADD_FAILURE() << "the test did not run: its namespace was not isolated or its link not up (" << code << ")";
            return json::value_t::discarded;
        }
        EXPECT_EQ(code, 0) << output;
        const auto result = json::parse(output, nullptr, false);
        if (result.is_discarded()) ADD_FAILURE() << "no result: " << output;
        return result;
    }

    std::string skipped;
};

#define SKIP_IF_NO_NAMESPACES()                                               \
    do {                                                                      \
        if (!skipped.empty()) GTEST_SKIP() << "SKIPPED LOUDLY: " << skipped; \
    } while (0)

TEST_F(HelperNetns, DiscoverFindsTheReaderOneDiscoveryAtATime) {
    qbtest::HelloReaderConfig config;
    config.helloReplies = {"CrossPoint (on X4-Helper);8181"};
    const auto result = runBeside(
        config,
        [](const NetnsPair&) {
            HelloCounter hellos;
            qb::net::HelperServer helper;
            if (!hellos.ok() || !helper.start(0, {"http://localhost"})) return json{{"error", "no start"}};
            const int port = helper.port();
            const auto ask = [port] {
                return qbtest::rawHttp(port, qbtest::requestHead("GET", "/discover", {"Host: localhost"})).body;
            };
            // One request first, to count the hellos of one discovery.
            const std::string alone = ask();
            const int perDiscovery = hellos.count();
            std::vector<std::thread> clients;
            std::vector<std::string> bodies(3);
            for (int i = 0; i < 3; ++i) clients.emplace_back([&, i] { bodies[i] = ask(); });
            for (auto& c : clients) c.join();
            return json{{"alone", alone}, {"perDiscovery", perDiscovery}, {"total", hellos.count()}, {"together", bodies}};
        },
        30000);
    SKIP_IF_NO_NAMESPACES();
    ASSERT_TRUE(result.is_object());
    const std::string expected =
        R"({"devices":[{"hostname":"X4-Helper","ip":"10.213.7.1","raw":"CrossPoint (on X4-Helper);8181","wsPort":8181}],"ok":true})";
    EXPECT_EQ(result["alone"], expected);
    ASSERT_GT(result["perDiscovery"].get<int>(), 0);
    for (const auto& body : result["together"]) EXPECT_EQ(body, expected);
    // Three overlapping requests ran one or two discoveries, never three.
    EXPECT_LE(result["total"].get<int>(), 3 * result["perDiscovery"].get<int>());
}

TEST_F(HelperNetns, AFloodOfDiscoversSharesOneDiscoveryAndKeepsNoOneWaiting) {
    using Clock = std::chrono::steady_clock;
    qbtest::HelloReaderConfig config;
    config.helloReplies = {"CrossPoint (on X4-Helper);8181"};
    const auto result = runBeside(
        config,
        [](const NetnsPair&) {
            HelloCounter hellos;
            qb::net::HelperServer helper;
            if (!hellos.ok() || !helper.start(0, {"http://localhost"})) return json{{"error", "no start"}};
            const int port = helper.port();
            const auto msSince = [](Clock::time_point start) {
                return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            };
            // One request first, to count the hellos of one discovery.
            const std::string alone =
                qbtest::rawHttp(port, qbtest::requestHead("GET", "/discover", {"Host: localhost"})).body;
            const int perDiscovery = hellos.count();

            const auto start = Clock::now();
            std::vector<std::string> bodies(100);
            std::atomic<std::size_t> asking{0};
            std::vector<std::thread> flood;
            // All within 0.3 s, well inside one discovery, yet not so close together that
            // the queue of new connections overflows.
            for (std::size_t i = 0; i < bodies.size(); ++i)
                flood.emplace_back([&, i] {
                    std::this_thread::sleep_until(start + std::chrono::milliseconds(3 * i));
                    const std::string head = qbtest::requestHead("GET", "/discover", {"Host: localhost"});
                    bodies[i] = qbtest::rawHttp(port, head, [&asking](std::string_view&) {
                                    ++asking;
                                    return false;
                                }).body;
                });
            // Once every discovery has been asked for, and one has begun, the status is.
            while ((asking.load() < bodies.size() || hellos.count() == perDiscovery) && msSince(start) < 10000)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // Timed from its head on: a connection may wait while the flood fills the queue of
            // new connections, which has nothing to do with the discoveries.
            Clock::time_point asked;
            const int status = qbtest::rawHttp(port, qbtest::requestHead("GET", "/status", {"Host: localhost"}),
                                               [&asked](std::string_view&) {
                                                   asked = Clock::now();
                                                   return false;
                                               })
                                   .status;
            const auto statusMs = msSince(asked);
            for (auto& t : flood) t.join();
            const auto floodMs = msSince(start);
            std::sort(bodies.begin(), bodies.end());
            bodies.erase(std::unique(bodies.begin(), bodies.end()), bodies.end());
            return json{{"alone", alone},     {"perDiscovery", perDiscovery}, {"total", hellos.count()},
                        {"answers", bodies},  {"status", status},             {"statusMs", statusMs},
                        {"floodMs", floodMs}};
        },
        90000);
    SKIP_IF_NO_NAMESPACES();
    ASSERT_TRUE(result.is_object());
    ASSERT_GT(result["perDiscovery"].get<int>(), 0) << result.dump();
    // Every caller got the reader, from one discovery (two at most, should the first end
    // before the last caller came), and all within a few seconds.
    EXPECT_EQ(result["answers"], json::array({result["alone"]})) << result.dump();
    EXPECT_LE(result["total"].get<int>(), 3 * result["perDiscovery"].get<int>()) << result.dump();
    EXPECT_LT(result["floodMs"].get<long long>(), 10000) << result.dump();
    // The status did not wait behind the discoveries.
    EXPECT_EQ(result["status"], 200);
    EXPECT_LT(result["statusMs"].get<long long>(), 1000) << result.dump();
}

TEST_F(HelperNetns, ABrowserPageOfAnAllowedOriginSendsAndAForeignOneIsRefused) {
    if (qbtest::HeadlessChromium::executable().empty())
        GTEST_SKIP() << "SKIPPED LOUDLY: chromium is not installed (scripts/setup.sh installs it)";
    const auto result = runBeside(
        qbtest::HelloReaderConfig{{"CrossPoint (on X4)"}, "", 200},
        [](const NetnsPair&) {
            HelloCounter hellos;
            qbtest::FakeReaderHttp reader;
            reader.start();
            qb::net::HelperServer helper;
            if (!hellos.ok() || !helper.start(0, {"https://front.example", "http://127.0.0.1"}))
                return json{{"error", "no start"}};
            const std::string helperUrl = "http://127.0.0.1:" + std::to_string(helper.port());
            PageServer allowed("127.0.0.1");
            PageServer foreign("127.0.0.2");
            foreign.setPage(pageScript(helperUrl, reader.port(), ""));
            allowed.setPage(pageScript(helperUrl, reader.port(), "location.href = '" + foreign.origin() + "/page';"));

            json outcome;
            {
                qbtest::HeadlessChromium browser(allowed.origin() + "/page");
                outcome["allowed"] = json::parse(allowed.waitResult(60000), nullptr, false);
                outcome["foreign"] = json::parse(foreign.waitResult(30000), nullptr, false);
            }
            outcome["hellos"] = hellos.count();
            json files = json::array();
            for (const auto& request : reader.requests())
                if (request.path == "/upload") files.push_back(request.uploadName);
            outcome["uploads"] = files;
            outcome["stored"] = reader.file("/Books/Quillbeam/127.0.0.1.epub").value_or("");
            return outcome;
        },
        120000);
    SKIP_IF_NO_NAMESPACES();
    ASSERT_TRUE(result.is_object());
    const auto& allowed = result["allowed"];
    ASSERT_TRUE(allowed.is_object()) << result.dump();
    EXPECT_EQ(allowed["status"], json::parse(R"([200,{"ok":true,"version":"desktop-0.1"}])"));
    EXPECT_EQ(allowed["send"],
              json::parse(R"([200,{"bytes":25,"ok":true,"remotePath":"/Books/Quillbeam/127.0.0.1.epub"}])"));
    EXPECT_EQ(result["stored"], "bytes from 127.0.0.1.epub");
    // An image carries no Origin, even from an allowed page: it starts nothing.
    EXPECT_EQ(allowed["image"], "error");

    const auto& foreign = result["foreign"];
    ASSERT_TRUE(foreign.is_object()) << result.dump();
    EXPECT_EQ(foreign["status"], "blocked");
    EXPECT_EQ(foreign["send"], "blocked");
    EXPECT_EQ(foreign["image"], "error");

    // Only the allowed page's send reached the reader (its opaque one too, since the page
    // may use the helper); nothing of the foreign page did, and no discovery ran.
    EXPECT_EQ(result["uploads"], json::parse(R"(["127.0.0.1.epub","opaque 127.0.0.1.epub"])"));
    EXPECT_EQ(result["hellos"], 0);
}

}  // namespace
