// The pace the pictures of a page must keep: no deadline, but bytes that keep coming. Against
// loopback servers that send at a set rate, stall or never answer.
#include "extract/picture_pace.h"

#include "extract/http.h"
#include "extract/image_fetch.h"
#include "support/gzip_body.h"
#include "support/http_server.h"
#include "support/paced_http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

namespace {

using qb::extract::BookImageBudget;
using qb::extract::ImageLimits;
using qb::extract::PagePace;
using qb::extract::PicturePace;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using Verdict = PicturePace::Verdict;

const bool kSigpipeIgnored = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}();

qb::Article articleWith(const std::vector<std::string>& sources) {
    qb::Article a;
    for (const auto& s : sources) a.images.push_back({s, "alt"});
    return a;
}

// Each bound of one download's pace, a moment before and at the moment it is passed.
TEST(PicturePace, EachBoundHoldsUpToItsLimit) {
    ImageLimits limits;  // stall 5 s; a picture 4 KiB/s after 5 s; the page 32 KiB/s after 10 s
    const Clock::time_point t0{};
    const auto at = [t0](std::chrono::milliseconds ms) { return t0 + ms; };
    struct Event {
        std::chrono::milliseconds when;
        std::uint64_t bytes;  // 0: a line of the head
    };
    const struct {
        const char* name;
        std::vector<Event> events;
        std::chrono::milliseconds lastGoing;
        Verdict then;
        std::chrono::milliseconds thenAt;
    } cases[] = {
        {"nothing comes", {}, 4999ms, Verdict::stalled, 5000ms},
        {"a head, then nothing: a head is no picture byte", {{3000ms, 0}}, 5000ms, Verdict::tooSlow, 5001ms},
        {"the head of a later reply keeps a picture from stalling", {{1000ms, 40960}, {4000ms, 0}}, 8999ms,
         Verdict::stalled, 9000ms},
        {"bytes buy time at the floor", {{1000ms, 4096}, {5000ms, 4096}}, 7000ms, Verdict::tooSlow, 7001ms},
        {"a steady picture above its floor, below the page's",
         {{2000ms, 16384}, {4000ms, 16384}, {6000ms, 16384}, {8000ms, 16384}},
         12000ms, Verdict::pageTooSlow, 12001ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PagePace page(limits, t0);
        PicturePace pace(page, limits, t0);
        for (const Event& e : c.events) {
            if (e.bytes == 0) pace.heard(at(e.when));
            else pace.received(e.bytes, at(e.when));
        }
        EXPECT_EQ(pace.check(at(c.lastGoing)), Verdict::going);
        EXPECT_EQ(pace.check(at(c.thenAt)), c.then);
    }
}

// The page's pictures in all: due by its grace plus their bytes at its floor; once behind, the
// page stays over whatever comes later.
TEST(PicturePace, APageBehindItsFloorStaysOver) {
    ImageLimits limits;
    const Clock::time_point t0{};
    PagePace page(limits, t0);
    page.received(32u << 10);
    EXPECT_FALSE(page.over(t0 + 11s));
    EXPECT_TRUE(page.over(t0 + 11001ms));
    page.received(64u << 20);
    EXPECT_TRUE(page.over(t0 + 11002ms));
}

// Pictures on a line that sends them at a set rate, or stalls, or trickles, or never answers.
class PacedPictures : public ::testing::Test {
protected:
    // Seconds stand for tenths in the GET layer's own time-outs (its 20 s are 2 s), so that a
    // fixed cap on one picture shows at once.
    PacedPictures() : tuning_(fastTuning()) {}
    ~PacedPictures() override { stop_ = true; }  // before the server stops: its replies end

    static qb::extract::detail::HttpTuning fastTuning() {
        qb::extract::detail::HttpTuning t;
        t.timeoutSecond = 100ms;
        return t;
    }

    // /line/<size>/<name>: size bytes through the shared line; /own/<rate>/<size>/<name>: through
    // a line of its own of rate bytes a second; /gzip/<rate>/<size>/<name>: size zeros sent
    // gzip-encoded at rate bytes a second; /stall/<name>: a head and 100 bytes, then nothing.
    void serve(std::uint64_t lineRate) {
        auto line = std::make_shared<qbtest::PacedLine>(lineRate);
        auto& s = server.server();
        s.Get(R"(/line/(\d+)/\w+)", [this, line](const httplib::Request& req, httplib::Response& res) {
            qbtest::sendPaced(res, std::make_shared<const std::string>(std::stoull(req.matches[1]), 'x'), "image/png",
                              line, stop_, 4096);
        });
        // Pieces of a fiftieth of a second.
        s.Get(R"(/own/(\d+)/(\d+)/\w+)", [this](const httplib::Request& req, httplib::Response& res) {
            const std::uint64_t rate = std::stoull(req.matches[1]);
            qbtest::sendPaced(res, std::make_shared<const std::string>(std::stoull(req.matches[2]), 'x'), "image/png",
                              std::make_shared<qbtest::PacedLine>(rate), stop_, rate / 50);
        });
        s.Get(R"(/gzip/(\d+)/(\d+)/\w+)", [this](const httplib::Request& req, httplib::Response& res) {
            const std::uint64_t rate = std::stoull(req.matches[1]);
            res.set_header("Content-Encoding", "gzip");
            qbtest::sendPaced(res, std::make_shared<const std::string>(qbtest::gzipZeros(std::stoull(req.matches[2]))),
                              "image/png", std::make_shared<qbtest::PacedLine>(rate), stop_, rate / 50);
        });
        s.Get(R"(/stall/\w+)", [this](const httplib::Request&, httplib::Response& res) {
            qbtest::sendThenStall(res, std::string(100, 'x'), 10000, "image/png", stop_);
        });
        server.start();
    }

    std::vector<std::string> urls(const std::string& route, int count) {
        std::vector<std::string> list;
        for (int i = 0; i < count; ++i) list.push_back(server.url(route + "/p" + std::to_string(i)));
        return list;
    }

    qb::extract::detail::ScopedHttpTuning tuning_;
    std::atomic<bool> stop_{false};
    qbtest::LoopbackHttpServer server;
    qbtest::SilentPort silent;
};

// Limits of a few seconds: stall 2 s; a picture 2 KiB/s after 2 s; the page 16 KiB/s after 2 s.
ImageLimits quick() {
    ImageLimits limits;
    limits.stall = 2s;
    limits.picturePace = {2s, 2u << 10};
    limits.pagePace = {2s, 16u << 10};
    return limits;
}

// A slow but steady line keeps every picture of a page, however long they take in all (here
// longer than the page's grace and a fixed cap of one picture), and the downloads wait for
// nothing once the last byte came.
TEST_F(PacedPictures, ASlowSteadyLineKeepsEveryPicture) {
    serve(64u << 10);
    const struct {
        const char* name;
        std::vector<std::string> sources;
        std::size_t bytes;
    } cases[] = {
        {"many pictures share the line", urls("/line/12288", 16), 16 * 12288},
        {"one large picture on a line of its own", urls("/own/40960/163840", 1), 163840},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BookImageBudget budget(quick());
        const auto start = Clock::now();
        const auto result = qb::extract::fetchImagesWithReasons(articleWith(c.sources), nullptr, &budget);
        const auto took = Clock::now() - start;
        for (const auto& failure : result.failures) ADD_FAILURE() << failure.source << ": " << failure.reason;
        std::size_t bytes = 0;
        for (const auto& [src, picture] : result.images) bytes += picture.size();
        EXPECT_EQ(result.images.size(), c.sources.size());
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_GE(took, 2500ms) << "the line sends the pictures in about 3 or 4 s";
        EXPECT_LT(took, 30s);
    }
}

// A picture that stalls, trickles or never answers is left out within seconds, with the reason;
// bytes count as they come off the network, so a trickle that unpacks to much is still one.
TEST_F(PacedPictures, AStalledOrTricklingPictureIsLeftOutWithinSeconds) {
    serve(64u << 10);
    const std::string stalled = "Nothing of the picture came for 2 seconds.";
    const std::string tooSlow = "The picture came more slowly than 2 KiB a second.";
    const struct {
        const char* name;
        std::string source;
        std::string reason;
    } cases[] = {
        {"never answers", silent.url("/p.png"), stalled},
        {"stalls after its first bytes", server.url("/stall/p"), stalled},
        {"3 bytes a second", server.url("/own/3/100000/p"), tooSlow},
        {"1 KiB a second that unpacks to 1 MiB a second", server.url("/gzip/1024/" + std::to_string(64u << 20) + "/p"),
         tooSlow},
    };
    ImageLimits limits = quick();
    limits.pagePace.bytesPerSecond = 512;  // one picture: its own floor is the one it falls behind
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BookImageBudget budget(limits);
        const auto start = Clock::now();
        const auto result = qb::extract::fetchImagesWithReasons(articleWith({c.source}), nullptr, &budget);
        EXPECT_LT(Clock::now() - start, 8s);
        EXPECT_TRUE(result.images.empty());
        ASSERT_EQ(result.failures.size(), 1u);
        EXPECT_EQ(result.failures[0].reason, c.reason);
    }
}

// Forty pictures on a server that never answers cost the page's grace and a stall or two, not a
// stall for every four of them; the pictures not yet asked for are left out with the page's reason.
TEST_F(PacedPictures, ASilentServerCostsThePageSecondsNotAStallPerPicture) {
    serve(64u << 10);
    std::vector<std::string> sources;
    for (int i = 0; i < 40; ++i) sources.push_back(silent.url("/" + std::to_string(i) + ".png"));
    ImageLimits limits = quick();
    limits.pagePace.grace = 4s;
    BookImageBudget budget(limits);
    const auto start = Clock::now();
    const auto result = qb::extract::fetchImagesWithReasons(articleWith(sources), nullptr, &budget);
    EXPECT_LT(Clock::now() - start, 12s) << "forty stalls, four at a time, would take 20 s";
    EXPECT_TRUE(result.images.empty());
    ASSERT_EQ(result.failures.size(), 40u);
    int pageOut = 0;
    for (const auto& failure : result.failures) {
        if (failure.reason == budget.pageTooSlowText()) ++pageOut;
        else EXPECT_EQ(failure.reason, budget.stalledText());
    }
    EXPECT_GE(pageOut, 24);
    EXPECT_EQ(budget.pageTooSlowText(), "The page's pictures came more slowly than 16 KiB a second in all.");
}

}  // namespace
