// The pictures of one book bounded as a whole, and the pace of a page's pictures, against
// loopback picture servers: ones that send at a set rate, stall or never answer.
#include "extract/pictures/image_budget.h"
#include "extract/pictures/image_fetch.h"

#include "extract/fetch/http.h"
#include "support/gzip_body.h"
#include "support/http_server.h"
#include "support/paced_http.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using qb::extract::BookImageBudget;
using qb::extract::ImageLimits;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const bool kSigpipeIgnored = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}();

constexpr std::uint64_t kMiB = 1u << 20;

qb::Article articleWith(const std::vector<std::string>& sources) {
    qb::Article a;
    for (const auto& s : sources) a.images.push_back({s, "alt"});
    return a;
}

// /zeros/N/name: N zeros sent gzip-encoded; /plain/N/name: N bytes as they are; /stall/name:
// nothing until the test ends; /line/N/name: N bytes through a line of 64 KiB/s that all its
// replies share; /own/R/N/name: N bytes at R bytes a second; /gzip/R/N/name: N zeros sent
// gzip-encoded at R bytes a second; /halt/name: a head and 100 bytes, then nothing. And a port
// that never answers.
class PictureServer : public ::testing::Test {
protected:
    PictureServer() {
        auto& s = server.server();
        s.Get(R"(/zeros/(\d+)/\w+)", [this](const httplib::Request& req, httplib::Response& res) {
            res.set_header("Content-Encoding", "gzip");
            res.set_content(zeros(std::stoull(req.matches[1])), "image/png");
        });
        s.Get(R"(/plain/(\d+)/\w+)", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(std::string(std::stoull(req.matches[1]), 'x'), "image/png");
        });
        s.Get(R"(/stall/\w+)", [this](const httplib::Request&, httplib::Response& res) {
            ++stalled;
            const auto until = Clock::now() + 20s;
            while (!release && Clock::now() < until) std::this_thread::sleep_for(5ms);
            res.set_content("late", "image/png");
        });
        s.Get(R"(/line/(\d+)/\w+)", [this](const httplib::Request& req, httplib::Response& res) {
            qbtest::sendPaced(res, std::make_shared<const std::string>(std::stoull(req.matches[1]), 'x'), "image/png",
                              line, release, 4096);
        });
        // Pieces of a fiftieth of a second.
        s.Get(R"(/own/(\d+)/(\d+)/\w+)", [this](const httplib::Request& req, httplib::Response& res) {
            const std::uint64_t rate = std::stoull(req.matches[1]);
            qbtest::sendPaced(res, std::make_shared<const std::string>(std::stoull(req.matches[2]), 'x'), "image/png",
                              std::make_shared<qbtest::PacedLine>(rate), release, rate / 50, sentOn(req.path));
        });
        s.Get(R"(/gzip/(\d+)/(\d+)/\w+)", [this](const httplib::Request& req, httplib::Response& res) {
            const std::uint64_t rate = std::stoull(req.matches[1]);
            res.set_header("Content-Encoding", "gzip");
            qbtest::sendPaced(res, std::make_shared<const std::string>(zeros(std::stoull(req.matches[2]))), "image/png",
                              std::make_shared<qbtest::PacedLine>(rate), release, rate / 50, sentOn(req.path));
        });
        s.Get(R"(/halt/\w+)", [this](const httplib::Request&, httplib::Response& res) {
            qbtest::sendThenStall(res, std::string(100, 'x'), 10000, "image/png", release);
        });
        server.start();
    }
    ~PictureServer() override { release = true; }

    std::string zeros(std::uint64_t count) {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = gzipped.find(count);
        if (it == gzipped.end()) it = gzipped.emplace(count, qbtest::gzipZeros(count)).first;
        return it->second;
    }
    // What the paced reply to the path has sent so far.
    std::shared_ptr<qbtest::PacedCount> sentOn(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex);
        auto& count = sent[path];
        if (!count) count = std::make_shared<qbtest::PacedCount>();
        return count;
    }
    std::vector<std::string> urls(const std::string& route, int count) {
        std::vector<std::string> list;
        for (int i = 0; i < count; ++i) list.push_back(server.url(route + "/p" + std::to_string(i)));
        return list;
    }

    std::mutex mutex;
    std::map<std::uint64_t, std::string> gzipped;
    std::map<std::string, std::shared_ptr<qbtest::PacedCount>> sent;
    std::atomic<bool> release{false};
    std::atomic<int> stalled{0};
    const std::shared_ptr<qbtest::PacedLine> line = std::make_shared<qbtest::PacedLine>(64u << 10);
    qbtest::LoopbackHttpServer server;
    qbtest::SilentPort silent;
};

std::uint64_t heldBytes(const qb::extract::ImageFetch& fetched) {
    std::uint64_t sum = 0;
    for (const auto& [src, bytes] : fetched.images) sum += bytes.size();
    return sum;
}

// Each left-out picture with its reason, a line each.
std::string reasons(const qb::extract::ImageFetch& fetched) {
    std::string text;
    for (const auto& failure : fetched.failures) text += failure.source + ": " + failure.reason + "\n";
    return text;
}

// Each bound holds exactly at its limit and leaves out, with its reason, what passes it.
TEST_F(PictureServer, EachBoundLeavesOutWhatPassesIt) {
    enum Reason { none, tooMany, tooLarge, tooMuchFetched };
    ImageLimits count;
    count.images = 3;
    ImageLimits held;
    held.heldBytes = 3 * kMiB;
    ImageLimits single;
    single.heldBytes = kMiB - 1;
    ImageLimits fetched;
    fetched.fetchedBytes = 100000;
    ImageLimits fetchedLess;
    fetchedLess.fetchedBytes = 99999;
    ImageLimits tiny;
    tiny.heldBytes = 4;
    const std::string fourBytes = "data:image/png;base64,QUJDRA==", fiveBytes = "data:image/png;base64,QUJDREU=";
    const std::map<std::string, std::string> none_;
    const std::map<std::string, std::string> stored = {{"stored", std::string(2 * kMiB, 's')}};
    const struct {
        const char* name;
        ImageLimits limits;
        std::vector<std::string> sources;
        std::map<std::string, std::string> known;
        std::size_t loaded;
        Reason reason;
    } cases[] = {
        {"as many as the book takes", count, urls("/plain/10", 3), none_, 3, none},
        {"one more", count, urls("/plain/10", 4), none_, 3, tooMany},
        {"unpacked bytes at the bound", held, urls("/zeros/1048576", 3), none_, 3, none},
        {"one picture more", held, urls("/zeros/1048576", 4), none_, 3, tooLarge},
        {"stored pictures count", held, urls("/zeros/1048576", 2), stored, 1, tooLarge},
        {"one byte over", single, urls("/zeros/1048576", 1), none_, 0, tooLarge},
        {"sent bytes at the bound", fetched, urls("/plain/100000", 1), none_, 1, none},
        {"one sent byte over", fetchedLess, urls("/plain/100000", 1), none_, 0, tooMuchFetched},
        {"a data address at the bound", tiny, {fourBytes}, none_, 1, none},
        {"a data address over it", tiny, {fiveBytes}, none_, 0, tooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BookImageBudget budget(c.limits);
        budget.holdKnown(c.known);
        const auto result = qb::extract::fetchImagesWithReasons(articleWith(c.sources), nullptr, &budget);
        EXPECT_EQ(result.images.size(), c.loaded);
        EXPECT_LE(heldBytes(result), c.limits.heldBytes);
        ASSERT_EQ(result.failures.size(), c.sources.size() - c.loaded);
        const std::string expected = c.reason == tooMany    ? budget.tooManyText()
                                     : c.reason == tooLarge ? budget.tooLargeText()
                                                            : budget.tooMuchFetchedText();
        for (const auto& failure : result.failures) EXPECT_EQ(failure.reason, expected) << failure.source;
    }
}

// Limits whose pace no download on a busy machine falls behind: only the bounds of bytes count.
ImageLimits patient() {
    ImageLimits limits;
    limits.firstByteWait = 10min;
    limits.stall = 10min;
    limits.picturePace.window = 10min;
    limits.pagePace.window = 10min;
    return limits;
}

// A picture that passes a bound of bytes is refused while it arrives, not once it has come: the
// server, sending at a pace the client keeps up with, has sent little more than the bound (and
// what half a second of the pace adds on a busy machine) when the client goes.
TEST_F(PictureServer, ARefusedPictureCostsLittleMoreThanItsBound) {
    constexpr std::uint64_t kBound = 512u << 10;
    ImageLimits sentBound = patient();
    sentBound.fetchedBytes = kBound;
    ImageLimits heldBound = patient();
    heldBound.heldBytes = kBound;
    using Reason = std::string (BookImageBudget::*)() const;
    const struct {
        const char* name;
        ImageLimits limits;
        std::string path;
        std::uint64_t wireBytes;  // the whole reply
        std::uint64_t mostSent;
        Reason reason;
    } cases[] = {
        {"sent bytes", sentBound, "/own/2097152/4194304/sent", 4 * kMiB, kBound + kMiB,
         &BookImageBudget::tooMuchFetchedText},
        {"unpacked bytes", heldBound, "/own/2097152/4194304/held", 4 * kMiB, kBound + kMiB,
         &BookImageBudget::tooLargeText},
        {"unpacked bytes of a gzip-encoded picture", heldBound, "/gzip/32768/67108864/zipped",
         zeros(64 * kMiB).size(), 16u << 10, &BookImageBudget::tooLargeText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.wireBytes, 2 * c.mostSent);
        BookImageBudget budget(c.limits);
        const auto result =
            qb::extract::fetchImagesWithReasons(articleWith({server.url(c.path)}), nullptr, &budget);
        EXPECT_TRUE(result.images.empty());
        ASSERT_EQ(result.failures.size(), 1u);
        EXPECT_EQ(result.failures[0].reason, (budget.*c.reason)());
        const auto count = sentOn(c.path);
        ASSERT_TRUE(qbtest::waitUntil([&] { return count->ended.load(); })) << "the reply never ended";
        EXPECT_LE(count->bytes.load(), c.mostSent) << "of " << c.wireBytes;
    }
}

// The real bounds of bytes: four pictures at the 64 MiB cap of one fill a book, sent
// gzip-encoded at a few kilobytes each; the fifth is left out. (The pace is patient: a busy
// machine unpacks slowly.)
TEST_F(PictureServer, FourPicturesAtTheCapOfOneFillTheBook) {
    BookImageBudget budget(patient());
    const auto sources = urls("/zeros/" + std::to_string(64 * kMiB), 5);
    const auto result = qb::extract::fetchImagesWithReasons(articleWith(sources), nullptr, &budget);
    EXPECT_EQ(result.images.size(), 4u);
    EXPECT_EQ(heldBytes(result), 256 * kMiB);
    ASSERT_EQ(result.failures.size(), 1u) << reasons(result);
    EXPECT_EQ(result.failures[0].reason, "The book's pictures would hold more than 256 MiB together.");
}

// Limits of a few seconds: a first byte within 2 s, then a stall of 2 s; a picture 2 KiB/s over
// its last 2 s; the page 16 KiB/s over its last 2 s of flowing bytes.
ImageLimits quick() {
    ImageLimits limits;
    limits.firstByteWait = 2s;
    limits.stall = 2s;
    limits.picturePace = {2s, 2u << 10};
    limits.pagePace = {2s, 16u << 10};
    return limits;
}

// A page whose pictures stall ends once nothing of them came for as long as a first byte may
// take: what arrived is kept, the stalled ones and those not yet asked for are left out with the
// reason (the page's silence, not a slow line), and most are never asked for.
TEST_F(PictureServer, APagesStalledPicturesEndAtItsFloor) {
    BookImageBudget budget(quick());
    std::vector<std::string> sources = {server.url("/plain/10/fast")};
    for (const auto& url : urls("/stall", 12)) sources.push_back(url);
    const auto start = Clock::now();
    const auto result = qb::extract::fetchImagesWithReasons(articleWith(sources), nullptr, &budget);
    EXPECT_LT(Clock::now() - start, 10s);
    EXPECT_EQ(result.images.size(), 1u);
    EXPECT_EQ(result.images.count(server.url("/plain/10/fast")), 1u);
    ASSERT_EQ(result.failures.size(), 12u);
    int stalledOut = 0;
    int pageOut = 0;
    for (const auto& failure : result.failures) {
        if (failure.reason == "Nothing of the picture came for 2 seconds.") ++stalledOut;
        else if (failure.reason == "Nothing of the page's pictures came for 2 seconds.") ++pageOut;
        else ADD_FAILURE() << failure.reason;
    }
    EXPECT_GE(stalledOut, 4);
    EXPECT_GE(pageOut, 4);
    EXPECT_LE(stalled.load(), 8);
}

// The pages of a pack share their book's bounds, and each page's pictures keep a pace of their own.
TEST_F(PictureServer, PagesShareTheBookButEachKeepsItsPace) {
    ImageLimits limits = quick();
    limits.images = 3;
    BookImageBudget budget(limits);
    const auto first = qb::extract::fetchImagesWithReasons(
        articleWith({server.url("/plain/10/a"), server.url("/plain/10/b"), server.url("/stall/c")}), nullptr, &budget);
    EXPECT_EQ(first.images.size(), 2u);
    ASSERT_EQ(first.failures.size(), 1u);
    EXPECT_EQ(first.failures[0].reason, budget.stalledText());
    const auto second = qb::extract::fetchImagesWithReasons(
        articleWith({server.url("/plain/10/d"), server.url("/plain/10/e")}), nullptr, &budget);
    EXPECT_EQ(second.images.size(), 1u);
    ASSERT_EQ(second.failures.size(), 1u);
    EXPECT_EQ(second.failures[0].reason, budget.tooManyText());
}

// A slow but steady line keeps every picture of a page, however long they take in all: here
// longer than the page's grace, and than a fixed cap of one picture would be (seconds stand for
// tenths in the GET layer's own time-outs: its 20 s are 2 s).
TEST_F(PictureServer, ASlowSteadyLineKeepsEveryPicture) {
    qb::extract::detail::HttpTuning tenths;
    tenths.timeoutSecond = 100ms;
    const qb::extract::detail::ScopedHttpTuning tuning(tenths);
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
TEST_F(PictureServer, AStalledOrTricklingPictureIsLeftOutWithinSeconds) {
    const std::string nothingCame = "Nothing of the picture came for 2 seconds.";
    const std::string tooSlow = "The picture came more slowly than 2 KiB a second.";
    const struct {
        const char* name;
        std::string source;
        std::string reason;
    } cases[] = {
        {"never answers", silent.url("/p.png"), nothingCame},
        {"stalls after its first bytes", server.url("/halt/p"), nothingCame},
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

// Forty pictures on a server that never answers cost one wait for a first byte, not a wait for
// every four of them; the pictures not yet asked for are left out with the site's reason, which
// does not blame the line.
TEST_F(PictureServer, ASilentServerCostsThePageSecondsNotAStallPerPicture) {
    std::vector<std::string> sources;
    for (int i = 0; i < 40; ++i) sources.push_back(silent.url("/" + std::to_string(i) + ".png"));
    ImageLimits limits = quick();
    limits.pagePace.window = 4s;
    BookImageBudget budget(limits);
    const auto start = Clock::now();
    const auto result = qb::extract::fetchImagesWithReasons(articleWith(sources), nullptr, &budget);
    EXPECT_LT(Clock::now() - start, 12s) << "forty stalls, four at a time, would take 20 s";
    EXPECT_TRUE(result.images.empty());
    ASSERT_EQ(result.failures.size(), 40u);
    int siteOut = 0;
    for (const auto& failure : result.failures) {
        if (failure.reason == budget.siteUnansweredText()) ++siteOut;
        else EXPECT_EQ(failure.reason, budget.stalledText());
    }
    EXPECT_GE(siteOut, 24);
    EXPECT_EQ(budget.siteUnansweredText(), "The picture's site did not answer for 2 seconds.");
    EXPECT_EQ(budget.pageTooSlowText(), "The page's pictures came more slowly than 16 KiB a second in all.");
}

}  // namespace
