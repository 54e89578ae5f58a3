#include "extract/pictures/image_fetch.h"

#include "support/http_server.h"
#include "support/paced_http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <map>
#include <mutex>
#include <thread>

namespace {

using qb::extract::CancelTest;
using qb::extract::fetchImages;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const bool kSigpipeIgnored = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}();

qb::Article articleWith(const std::vector<std::string>& sources) {
    qb::Article a;
    for (const auto& s : sources) a.images.push_back({s, "alt"});
    return a;
}

// An image host that counts hits per path and the most requests it served at once.
class ImageHost : public ::testing::Test {
protected:
    ImageHost() {
        auto& s = server.server();
        s.Get(R"(/img/(\w+))", [this](const httplib::Request& req, httplib::Response& res) {
            const int now = ++inFlight;
            int seen = maxInFlight.load();
            while (now > seen && !maxInFlight.compare_exchange_weak(seen, now)) {
            }
            count(req.path);
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            --inFlight;
            res.set_content("IMG:" + std::string(req.matches[1]), "image/png");
        });
        s.Get("/missing", [this](const httplib::Request& req, httplib::Response& res) {
            count(req.path);
            res.status = 404;
            res.set_content("not here", "text/plain");
        });
        s.Get("/empty", [this](const httplib::Request& req, httplib::Response& res) {
            count(req.path);
            res.set_content("", "image/png");
        });
        s.Get("/broken", [this](const httplib::Request& req, httplib::Response& res) {
            count(req.path);
            res.status = 500;
            res.set_content("oops", "text/plain");
        });
        s.Get("/loop", [this](const httplib::Request& req, httplib::Response& res) {
            count(req.path);
            res.set_redirect("/loop");
        });
        s.Get("/to-closed", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("http://127.0.0.1:" + std::to_string(qbtest::closedLoopbackPort()) + "/x.png");
        });
        s.Get("/moved-nowhere", [](const httplib::Request&, httplib::Response& res) { res.status = 302; });
        s.Get(R"(/stall/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            count(req.path);
            ++stalled;
            const auto until = Clock::now() + std::chrono::seconds(10);
            while (!release && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            res.set_content("late", "image/png");
        });
        s.Get(R"(/late/(\w+))", [this](const httplib::Request& req, httplib::Response& res) {
            count(req.path);
            if (qbtest::answerAfter(std::chrono::seconds(6), release))
                res.set_content("IMG:" + std::string(req.matches[1]), "image/png");
        });
        s.Get(R"(/burst/\w+)", [this](const httplib::Request& req, httplib::Response& res) {
            count(req.path);
            qbtest::sendThenTrickle(res, std::string(512u << 10, 'x'), 1u << 20, "image/png", std::chrono::seconds(4),
                                    release);
        });
        server.start();
    }
    ~ImageHost() override { release = true; }

    void count(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex);
        ++hits[path];
    }
    int totalHits() {
        std::lock_guard<std::mutex> lock(mutex);
        int n = 0;
        for (const auto& [path, c] : hits) n += c;
        return n;
    }

    std::mutex mutex;
    std::map<std::string, int> hits;
    std::atomic<int> inFlight{0};
    std::atomic<int> maxInFlight{0};
    std::atomic<int> stalled{0};
    std::atomic<bool> release{false};
    qbtest::LoopbackHttpServer server;
};

TEST_F(ImageHost, NoSourcesNoRequests) {
    EXPECT_TRUE(fetchImages(qb::Article{}, nullptr).empty());
    EXPECT_TRUE(fetchImages(articleWith({"", ""}), nullptr).empty());
    EXPECT_EQ(totalHits(), 0);
}

TEST_F(ImageHost, OneRequestPerDistinctSourceAtMostFourAtOnce) {
    std::vector<std::string> sources;
    for (int i = 0; i < 10; ++i) sources.push_back(server.url("/img/p" + std::to_string(i)));
    std::vector<std::string> used = sources;
    used.insert(used.end(), sources.begin(), sources.begin() + 5);  // the article uses some twice
    used.push_back("");

    const auto images = fetchImages(articleWith(used), nullptr);
    ASSERT_EQ(images.size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(images.at(sources[i]), "IMG:p" + std::to_string(i));
    {
        std::lock_guard<std::mutex> lock(mutex);
        ASSERT_EQ(hits.size(), 10u);
        for (const auto& [path, c] : hits) EXPECT_EQ(c, 1) << path;
    }
    EXPECT_LE(maxInFlight.load(), 4);
    EXPECT_GE(maxInFlight.load(), 2);  // they do run in parallel
}

TEST_F(ImageHost, NeverMoreWorkersThanSources) {
    const auto images = fetchImages(articleWith({server.url("/img/a"), server.url("/img/b"), server.url("/img/a")}), nullptr);
    EXPECT_EQ(images.size(), 2u);
    EXPECT_LE(maxInFlight.load(), 2);
}

TEST_F(ImageHost, FailedAndUnfetchableSourcesAreAbsent) {
    const std::string proto = "//127.0.0.1:" + std::to_string(server.port()) + "/img/proto";
    const auto images = fetchImages(
        articleWith({"img/rel.png", proto, server.url("/missing"), server.url("/img/good"), "ftp://127.0.0.1/x.png",
                     "http://127.0.0.1:" + std::to_string(qbtest::closedLoopbackPort()) + "/x.png"}),
        nullptr);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images.at(server.url("/img/good")), "IMG:good");
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(hits.count("/img/proto"), 0u);
    EXPECT_EQ(hits["/missing"], 1);
}

TEST_F(ImageHost, EachSourceThatCannotBeHadSaysWhyInArticleOrder) {
    const std::string notWeb = "Not a web address, so it cannot be loaded.";
    const std::vector<qb::LeftOutImage> cases = {
        {"img/rel.png", notWeb},
        {server.url("/missing"), "Not found (HTTP 404)."},
        {server.url("/broken"), "The site answered with HTTP 500."},
        {server.url("/empty"), "The site sent an empty file."},
        {"ftp://127.0.0.1/x.png", notWeb},
        {"http://127.0.0.1:" + std::to_string(qbtest::closedLoopbackPort()) + "/x.png", "The connection to the site failed."},
        {"data:image/png;base64,", "The data address holds no bytes."},
        // A redirect that leads nowhere says why, not the status of its last hop.
        {server.url("/loop"), "The site sent too many redirects."},
        {server.url("/to-closed"), "The connection to the site failed."},
        {server.url("/moved-nowhere"), "The site answered with HTTP 302."},
    };
    std::vector<std::string> sources = {server.url("/img/good")};
    for (const auto& c : cases) sources.push_back(c.source);
    const auto fetched = qb::extract::fetchImagesWithReasons(articleWith(sources), nullptr);
    EXPECT_EQ(fetched.images, (std::map<std::string, std::string>{{server.url("/img/good"), "IMG:good"}}));
    ASSERT_EQ(fetched.failures.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(fetched.failures[i].source, cases[i].source);
        EXPECT_EQ(fetched.failures[i].reason, cases[i].reason) << cases[i].source;
    }
}

TEST_F(ImageHost, DataUrlsDecodeWithoutRequests) {
    const std::string png = "\x89PNG\r\n\x1A\n";
    struct Case {
        std::string src;
        std::optional<std::string> bytes;
    };
    const std::vector<Case> cases = {
        {"data:image/png;base64,iVBORw0KGgo=", png},
        {"DATA:IMAGE/PNG;BASE64,iVBORw0KGgo", png},
        {"data:image/png;base64,iVBO Rw0K\nGgo==", png},
        {"data:;base64,-_-_", std::string("\xFB\xFF\xBF", 3)},      // URL-safe alphabet
        {"data:;base64,+/+/", std::string("\xFB\xFF\xBF", 3)},      // standard alphabet, same bytes
        {"data:x;base64,%2B%2f%2B%2F", std::string("\xFB\xFF\xBF", 3)},  // escapes decoded first
        {"data:text/plain,a%20b", std::string("a b")},
        {"data:text/plain,a+b", std::string("a+b")},
        {"data:text/plain;charset=base64,QUJD", std::string("QUJD")},  // not a base64 media part
        {"data:image/png;base64,", std::nullopt},
        {"data:text/plain,", std::nullopt},
        {"data:image/png;base64", std::nullopt},
        {"data:;base64,=", std::nullopt},
    };
    std::vector<std::string> sources;
    for (const Case& c : cases) sources.push_back(c.src);
    const auto images = fetchImages(articleWith(sources), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src);
        auto it = images.find(c.src);
        if (!c.bytes) {
            EXPECT_EQ(it, images.end());
        } else {
            ASSERT_NE(it, images.end());
            EXPECT_EQ(it->second, *c.bytes);
        }
    }
    EXPECT_EQ(totalHits(), 0);
}

TEST(Base64Lenient, LeftoverBitsDropped) {
    using qb::extract::detail::decodeBase64Lenient;
    EXPECT_EQ(decodeBase64Lenient("QUJD"), "ABC");
    EXPECT_EQ(decodeBase64Lenient("QUI"), "AB");
    EXPECT_EQ(decodeBase64Lenient("Q"), "");
    EXPECT_EQ(decodeBase64Lenient("Q*U!J\tD"), "ABC");
}

TEST_F(ImageHost, CancelStopsFurtherSourcesAndRunningTransfers) {
    std::vector<std::string> sources = {server.url("/img/first")};
    for (int i = 0; i < 8; ++i) sources.push_back(server.url("/stall/" + std::to_string(i)));

    std::atomic<bool> stop{false};
    CancelTest cancel = [&] { return stop.load(); };
    Clock::time_point cancelledAt;
    std::thread canceller([&] {
        // Four stalls in flight means the first image is done and no worker is free.
        const auto until = Clock::now() + std::chrono::seconds(5);
        while (stalled < 4 && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        cancelledAt = Clock::now();
        stop = true;
    });
    const auto images = fetchImages(articleWith(sources), &cancel);
    const auto returned = Clock::now();
    canceller.join();

    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images.at(server.url("/img/first")), "IMG:first");
    EXPECT_EQ(stalled.load(), 4);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(returned - cancelledAt).count(), 2500);
}

// The pace looks at recent progress: a server may take seconds to start answering, and a
// picture that came in a burst is judged by what came since. Four late answers are kept; four
// bursts of 512 KiB that turn into a byte every 4 s are left out within seconds, not once the
// burst's bytes are used up at the floor.
TEST_F(ImageHost, ThePaceLooksAtRecentProgress) {
    const struct {
        const char* name;
        std::string route;
        std::size_t kept;
        std::string reason;
        std::chrono::seconds most;
    } cases[] = {
        {"a server that answers after 6 s", "/late/", 4, "", std::chrono::seconds(30)},
        {"a burst, then a trickle", "/burst/", 0,
         "The picture came more slowly than 1 KiB a second, its share of the line while 4 pictures came at once.",
         std::chrono::seconds(15)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> sources;
        for (int i = 0; i < 4; ++i) sources.push_back(server.url(c.route + "p" + std::to_string(i)));
        const auto start = Clock::now();
        const auto fetched = qb::extract::fetchImagesWithReasons(articleWith(sources), nullptr);
        EXPECT_LT(Clock::now() - start, c.most);
        EXPECT_EQ(fetched.images.size(), c.kept);
        for (const auto& failure : fetched.failures) EXPECT_EQ(failure.reason, c.reason) << failure.source;
    }
}

// A site that answers each picture and then falls silent: with a redirect (and a short page, as
// servers send one) to a port that never answers, or with "200" and its head and no body.
class FallsSilent {
public:
    enum class Kind { redirect, headOnly };
    FallsSilent(Kind kind, const qbtest::SilentPort& blackHole) {
        const auto answer = [this, kind, &blackHole](const httplib::Request& req, httplib::Response& res) {
            if (kind == Kind::headOnly) {
                qbtest::sendThenStall(res, "", 10000, "image/png", stop);
                return;
            }
            res.set_redirect(blackHole.url(req.path));
            res.set_content("<html><body>Moved.</body></html>", "text/html");
        };
        server.server().Get(R"(/\d+\.png)", answer);
        server.start();
    }
    ~FallsSilent() { stop = true; }
    FallsSilent(const FallsSilent&) = delete;
    FallsSilent& operator=(const FallsSilent&) = delete;
    std::string url(const std::string& path) const { return server.url(path); }

private:
    std::atomic<bool> stop{false};
    qbtest::LoopbackHttpServer server;
};

// Pictures on a site that takes the connection and never answers, or answers with a head alone,
// cost only themselves: once they waited for its picture bytes as long as a place is held, the
// good pictures after them begin. Once one picture of a site that never answered went
// unanswered, its pictures not yet begun are left out untried, saying so; a site that answered
// (a head, a redirect, or the page itself) goes on with its next pictures in their turn, and is
// given up, with its downloads at work, only once four of them waited in vain. While every place
// waits on such sites the page's silence does not run, so the good pictures after two of them are
// still tried.
TEST_F(ImageHost, PicturesOnADeadSiteCostOnlyThemselves) {
    qb::extract::ImageLimits limits;
    limits.firstByteWait = 2s;
    limits.placeWait = 300ms;
    const qbtest::SilentPort dead;
    const qbtest::SilentPort deadToo;
    const struct {
        const char* name;
        // d, e: on two ports that never answer; r: redirected to one; h: a head and no body;
        // g: a good picture; s: a picture of the page's own site that sends nothing
        std::string shape;
        std::size_t kept;
        std::size_t unanswered;  // gave up waiting for their first byte
        std::size_t givenUp;     // left out with their site, untried or ended with it
    } cases[] = {
        {"four dead first of ten", "ddddgggggg", 6, 4, 0},
        {"four dead in the middle of ten", "ggddddgggg", 6, 4, 0},
        {"eight dead first of fourteen", "ddddddddgggggg", 6, 4, 4},
        {"six redirected to a dead port first of ten", "rrrrrrgggg", 4, 4, 2},
        {"six answered with a head alone first of ten", "hhhhhhgggg", 4, 4, 2},
        {"sixteen answered with a head alone first of twenty", std::string(16, 'h') + "gggg", 4, 4, 12},
        {"four on each of two sites that answer, then fall silent, first of twelve", "rrrrhhhhgggg", 4, 8, 0},
        {"four on each of two dead ports first of twelve", "ddddeeeegggg", 4, 8, 0},
        {"one of the page's site that sends nothing first of six", "sggggg", 5, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FallsSilent redirects(FallsSilent::Kind::redirect, dead);
        const FallsSilent headOnly(FallsSilent::Kind::headOnly, dead);
        qb::extract::BookImageBudget budget(limits);
        std::vector<std::string> sources;
        std::map<std::string, char> shapeOf;
        for (std::size_t i = 0; i < c.shape.size(); ++i) {
            const std::string path = "/" + std::to_string(i) + ".png";
            switch (c.shape[i]) {
                case 'd': sources.push_back(dead.url(path)); break;
                case 'e': sources.push_back(deadToo.url(path)); break;
                case 'r': sources.push_back(redirects.url(path)); break;
                case 'h': sources.push_back(headOnly.url(path)); break;
                case 's': sources.push_back(server.url("/stall/" + std::to_string(i))); break;
                default: sources.push_back(server.url("/img/p" + std::to_string(i)));
            }
            shapeOf[sources.back()] = c.shape[i];
        }
        qb::Article article = articleWith(sources);
        article.sourceUrl = server.url("/article");
        const auto start = Clock::now();
        const auto fetched = qb::extract::fetchImagesWithReasons(article, nullptr, &budget);
        EXPECT_LT(Clock::now() - start, 6s);
        EXPECT_EQ(fetched.images.size(), c.kept);
        std::size_t unanswered = 0;
        std::size_t givenUp = 0;
        for (const auto& failure : fetched.failures) {
            const bool answered = std::string("rhs").find(shapeOf[failure.source]) != std::string::npos;
            if (failure.reason == "Nothing of the picture came for 2 seconds.") ++unanswered;
            else if (failure.reason == (answered ? "The picture's site answered, then sent nothing of its pictures for 2 seconds."
                                                 : "The picture's site did not answer for 2 seconds."))
                ++givenUp;
            else ADD_FAILURE() << failure.source << ": " << failure.reason;
        }
        EXPECT_EQ(unanswered, c.unanswered);
        EXPECT_EQ(givenUp, c.givenUp);
    }
}

TEST_F(ImageHost, CancelledBeforeStartFetchesNothing) {
    CancelTest always = [] { return true; };
    const auto images = fetchImages(articleWith({server.url("/img/a"), "data:text/plain,x"}), &always);
    EXPECT_TRUE(images.empty());
    EXPECT_EQ(totalHits(), 0);
}

}  // namespace
