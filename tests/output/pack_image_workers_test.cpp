// Pack pictures re-encoded beside the page preparation: the memory budget that decoding
// pictures share, the queue that keeps the caller close to the work, the stop that reaches the
// helpers, and the results, which are those of re-encoding every page alone.
#include "output/pack_image_workers.h"

#include <libxml/parser.h>
#include <pthread.h>
#include <sched.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "core/work_cancel.h"
#include "output/epaper_image.h"
#include "support/test_images.h"

namespace {

using namespace qb::output;
using qb::output::detail::ArticleDecode;
using qb::output::detail::BookPictures;
using qb::output::detail::DecodeBudget;
using qb::output::detail::DecodeLimits;
using namespace std::chrono_literals;

DecodeLimits memoryOf(std::uint64_t bytes) {
    DecodeLimits limits;
    limits.bytesAtOnce = bytes;
    return limits;
}

struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};

// A share held on its own thread until released; acquired() tells whether it got it.
class Holder {
public:
    Holder(DecodeBudget& budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes) {
        thread_ = std::thread([this] {
            budget_.acquire(bytes_);
            acquired_ = true;
            release_.get_future().wait();
            budget_.release(bytes_);
        });
    }
    ~Holder() {
        release();
        thread_.join();
    }
    bool acquired() const { return acquired_; }
    void release() {
        if (!released_.exchange(true)) release_.set_value();
    }

private:
    DecodeBudget& budget_;
    std::uint64_t bytes_;
    std::atomic<bool> acquired_{false};
    std::atomic<bool> released_{false};
    std::promise<void> release_;
    std::thread thread_;
};

bool eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 2000 && !condition(); ++i) std::this_thread::sleep_for(5ms);
    return condition();
}

TEST(DecodeBudget, SharesWaitUntilTheyFitAndAnOversizedOneGoesAlone) {
    struct Case {
        const char* name;
        std::uint64_t first, second;
        bool together;
    };
    const Case cases[] = {
        {"both fit", 40, 60, true},
        {"one byte too many", 41, 60, false},
        {"larger than the budget, after a small one", 10, 150, false},
        {"small one after one larger than the budget", 150, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeBudget budget(memoryOf(100));
        Holder first(budget, c.first);
        ASSERT_TRUE(eventually([&] { return first.acquired(); }));
        Holder second(budget, c.second);
        if (c.together) {
            EXPECT_TRUE(eventually([&] { return second.acquired(); }));
        } else {
            std::this_thread::sleep_for(100ms);
            EXPECT_FALSE(second.acquired());
            first.release();
            EXPECT_TRUE(eventually([&] { return second.acquired(); }));
        }
    }
}

TEST(DecodeBudget, TranscodingWaitsForItsShare) {
    const std::string png = qbtest::noisePng(64, 64, 3);
    const auto alone = detail::transcodeJpeg(png, 32, false, 80);
    ASSERT_TRUE(alone);
    DecodeBudget budget(memoryOf(1u << 20));
    ArticleDecode article(budget);
    auto blocker = std::make_unique<Holder>(budget, 1u << 20);
    ASSERT_TRUE(eventually([&] { return blocker->acquired(); }));
    auto result = std::async(std::launch::async, [&] { return detail::transcodeJpeg(png, 32, false, 80, &article); });
    EXPECT_EQ(result.wait_for(100ms), std::future_status::timeout);
    blocker.reset();
    const auto shared = result.get();
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->data, alone->data);
}

// An article's pictures decode within its own total of processor time, and all the book's within
// the book's; each holds exactly at its limit, a picture refused for either is not decoded, and
// the refusal names the bound.
TEST(DecodeBudget, TimeOfAnArticleAndTimeOfABookAreBounded) {
    DecodeLimits limits;
    limits.articleTime = 100ms;
    limits.bookTime = 150ms;
    DecodeBudget book(limits);
    ArticleDecode third(book);
    third.spend(99ms);
    EXPECT_TRUE(third.timeLeft());
    third.spend(1ms);
    EXPECT_FALSE(third.timeLeft());
    book.spend(149ms);
    EXPECT_TRUE(book.timeLeft());
    book.spend(1ms);
    EXPECT_FALSE(book.timeLeft());

    const std::string png = qbtest::noisePng(64, 64, 3);
    detail::ImageRefusal refusal{};
    EXPECT_FALSE(detail::transcodeJpeg(png, 32, false, 80, &third, &refusal));
    EXPECT_EQ(refusal, detail::ImageRefusal::bookTime);
    EXPECT_EQ(detail::imageRefusalText(refusal, limits),
              "The book's pictures took more than 1 second of processor time to re-encode.");
    DecodeBudget fresh(limits);
    ArticleDecode spent(fresh);
    spent.spend(100ms);
    EXPECT_FALSE(detail::transcodeJpeg(png, 32, false, 80, &spent, &refusal));
    EXPECT_EQ(refusal, detail::ImageRefusal::articleTime);
    EXPECT_EQ(detail::imageRefusalText(refusal, limits),
              "The article's pictures took more than 1 second of processor time to re-encode.");
}

// The time bounds count the processor time of the decoding thread: time it waits or is kept off
// the processor by other programs is not counted, so a busy machine keeps the same pictures.
TEST(DecodeBudget, TimeIsTheThreadsProcessorTimeNotTheTimeThatPasses) {
    const detail::DecodeTimer idle;
    std::this_thread::sleep_for(300ms);
    EXPECT_LT(idle.done(), 100ms);

    DecodeLimits limits;
    limits.articleTime = 100ms;
    DecodeBudget book(limits);
    ArticleDecode article(book);
    for (int i = 0; i < 4; ++i) {
        const detail::DecodeTimer picture;
        std::this_thread::sleep_for(100ms);
        article.spend(picture.done());
    }
    EXPECT_TRUE(article.timeLeft());

    const detail::DecodeTimer busy;
    const auto start = detail::threadCpuTime();
    while (detail::threadCpuTime() - start < 50ms) {
    }
    EXPECT_GE(busy.done(), 50ms);
}

// Real pictures spend the time bounds as they are re-encoded, with the processor time of the worker
// that decodes them, checked while it decodes: with an allowance far below what one picture takes,
// every picture is left out for the bound, whether the caller can be stopped or not, and each is
// charged about the allowance, not its whole decoding.
TEST(DecodeBudget, RealTranscodingSpendsTheTimeOfTheArticleAndTheBook) {
    const std::string a = qbtest::noisePng(1000, 800, 1), b = qbtest::noisePng(1000, 800, 2),
                      c = qbtest::noisePng(1000, 800, 3);
    DecodeLimits article;
    article.articleTime = 1ms;
    DecodeLimits book;
    book.bookTime = 1ms;
    const std::function<bool()> never = [] { return false; };
    const struct {
        const char* name;
        DecodeLimits limits;
        bool stoppable;
        bool articleEach;  // each picture in an article of its own
        detail::ImageRefusal refusal;
    } cases[] = {
        {"the article's time", article, false, false, detail::ImageRefusal::articleTime},
        {"the article's time, decoded where a stop can come", article, true, false, detail::ImageRefusal::articleTime},
        {"the book's time", book, false, true, detail::ImageRefusal::bookTime},
        {"the book's time, decoded where a stop can come", book, true, true, detail::ImageRefusal::bookTime},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        std::optional<qb::WorkCancelScope> scope;
        if (t.stoppable) scope.emplace(never);
        DecodeBudget budget(t.limits);
        BookPictures pictures(detail::PictureStyle{64, false, 80}, budget);
        ArticleDecode shared(budget);
        for (const auto& [source, bytes] : {std::pair{"a", &a}, std::pair{"b", &b}, std::pair{"c", &c}}) {
            SCOPED_TRACE(source);
            ArticleDecode own(budget);
            detail::ImageRefusal refusal = detail::ImageRefusal::notEncoded;
            EXPECT_FALSE(pictures.picture(source, *bytes, t.articleEach ? own : shared, &refusal));
            EXPECT_EQ(refusal, t.refusal);
        }
    }
}

// A picture is charged the processor time of the worker that decoded it: not the time that passed,
// not the little the waiting thread spends, and not the time of the program's other busy threads.
// Four threads spin on the worker's processor while it decodes: sharing it with the worker, they
// work about four times what it does, so a clock of this whole process would charge the picture
// more than their time.
TEST(DecodeBudget, APictureIsChargedItsWorkersProcessorTime) {
    cpu_set_t saved;
    ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof saved, &saved), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    if (pthread_setaffinity_np(pthread_self(), sizeof one, &one) != 0) GTEST_SKIP() << "threads cannot be pinned here";
    const std::string png = qbtest::noisePng(1500, 1200, 4);
    DecodeBudget budget;
    ArticleDecode article(budget);
    // The book's worker is started by a first picture, outside the measures, from this pinned
    // thread: it keeps the thread's processor.
    const bool started = detail::transcodePicture(qbtest::noisePng(16, 16, 1), {64, false, 80}, &article).image.has_value();
    if (!started) pthread_setaffinity_np(pthread_self(), sizeof saved, &saved);
    ASSERT_TRUE(started);
    std::atomic<bool> measuring{false};
    std::atomic<bool> done{false};
    std::atomic<std::int64_t> spun{0};  // nanoseconds the spinning threads worked while measured
    std::vector<std::thread> busy;
    for (int i = 0; i < 4; ++i)
        busy.emplace_back([&] {
            pthread_setaffinity_np(pthread_self(), sizeof one, &one);
            while (!measuring && !done) {
            }
            const auto start = detail::threadCpuTime();
            while (measuring) {
            }
            spun += (detail::threadCpuTime() - start).count();
        });
    const auto before = budget.timeRemaining();
    measuring = true;
    const auto threadBefore = detail::threadCpuTime();
    const auto wallBefore = std::chrono::steady_clock::now();
    const detail::TranscodeOutcome outcome = detail::transcodePicture(png, {64, false, 80}, &article);
    const auto wall = std::chrono::steady_clock::now() - wallBefore;
    const auto waiting = detail::threadCpuTime() - threadBefore;
    measuring = false;
    done = true;
    for (std::thread& thread : busy) thread.join();
    pthread_setaffinity_np(pthread_self(), sizeof saved, &saved);

    ASSERT_TRUE(outcome.image);
    EXPECT_LE(outcome.time, wall) << "charged more than one process alone can work in the time";
    EXPECT_LT(outcome.time * 2, std::chrono::nanoseconds(spun.load()))
        << "charged about what the program's busy threads worked: the program's clock, not the worker's";
    EXPECT_GT(outcome.time, waiting) << "charged the waiting thread, not the worker";
    EXPECT_TRUE(article.timeLeft());
    EXPECT_EQ(budget.timeRemaining(), before - outcome.time);
}

class PackImageWorkersTest : public ::testing::Test {
protected:
    // count pages, each naming two pictures of its own.
    void makePages(int count) {
        for (int i = 0; i < count; ++i) {
            std::string body = "<div>";
            for (int k = 0; k < 2; ++k) {
                const std::string src = "https://img.test/" + std::to_string(i) + "_" + std::to_string(k) + ".png";
                body += "<p><img src=\"" + src + "\"/></p>";
                images[src] = qbtest::noisePng(40 + i, 30 + k, static_cast<unsigned>(i * 2 + k));
            }
            body += "</div>";
            docs.emplace_back(xmlReadMemory(body.data(), static_cast<int>(body.size()), "b", nullptr, 0));
            auto page = std::make_unique<PreparedPage>();
            page->stem = "page" + std::to_string(i);
            for (xmlNode* n = xmlDocGetRootElement(docs.back().get())->children; n != nullptr; n = n->next)
                page->nodes.push_back(n);
            pages.push_back(std::move(page));
        }
    }

    void expectSameAsAlone() {
        for (const auto& page : pages) {
            const auto alone = collectPageImages(page->nodes, page->stem, 2, options, images);
            ASSERT_EQ(page->images.size(), alone.size()) << page->stem;
            std::uint64_t bytes = 0;
            for (std::size_t k = 0; k < alone.size(); ++k) {
                EXPECT_EQ(page->images[k].href, alone[k].href);
                EXPECT_EQ(*page->images[k].data, *alone[k].data);
                bytes += alone[k].data->size();
            }
            EXPECT_EQ(page->imageBytes, bytes);
        }
    }

    qb::BuildOptions options;
    std::map<std::string, std::string> images;
    std::vector<std::unique_ptr<xmlDoc, DocFree>> docs;
    std::vector<std::unique_ptr<PreparedPage>> pages;
};

TEST_F(PackImageWorkersTest, EveryPageGetsWhatItWouldGetAlone) {
    makePages(12);
    DecodeBudget budget;
    BookPictures pictures(detail::pictureStyle(options.style), budget);
    PackImageWorkers workers(2, options, images, pictures);
    for (const auto& page : pages) workers.add(*page);
    workers.finish();
    expectSameAsAlone();
}

TEST_F(PackImageWorkersTest, CallerWaitsWhileTheQueueIsFull) {
    makePages(12);
    DecodeBudget budget(memoryOf(1u << 20));
    BookPictures pictures(detail::pictureStyle(options.style), budget);
    // With the budget taken, every helper stops at its first picture.
    auto blocker = std::make_unique<Holder>(budget, 1u << 20);
    ASSERT_TRUE(eventually([&] { return blocker->acquired(); }));
    PackImageWorkers workers(2, options, images, pictures);
    std::atomic<std::size_t> added{0};
    std::thread caller([&] {
        for (const auto& page : pages) {
            workers.add(*page);
            ++added;
        }
    });
    // Each helper holds one page and as many wait in the queue; the next add waits.
    const std::size_t helpers = PackImageWorkers::kThreads - 1;
    EXPECT_TRUE(eventually([&] { return added == 2 * helpers; }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(added, 2 * helpers);
    blocker.reset();
    caller.join();
    EXPECT_EQ(added, pages.size());
    workers.finish();
    expectSameAsAlone();
}

TEST_F(PackImageWorkersTest, NothingToDoWithoutImagesOrWithALimitOfZero) {
    makePages(3);
    DecodeBudget budget;
    BookPictures pictures(detail::pictureStyle(options.style), budget);
    for (const int maxImages : {0, 2}) {
        const std::map<std::string, std::string> none;
        PackImageWorkers workers(maxImages, options, maxImages == 0 ? images : none, pictures);
        for (const auto& page : pages) workers.add(*page);
        workers.finish();
        for (const auto& page : pages) EXPECT_TRUE(page->images.empty());
    }
}

// A stop of the caller's work reaches the helpers too: they ask the cancel test open on the
// thread that made them, also while they wait for memory, and finish() passes the stop on.
TEST_F(PackImageWorkersTest, TheCallersStopReachesTheHelpers) {
    makePages(12);
    DecodeBudget budget(memoryOf(1u << 20));
    BookPictures pictures(detail::pictureStyle(options.style), budget);
    auto blocker = std::make_unique<Holder>(budget, 1u << 20);
    ASSERT_TRUE(eventually([&] { return blocker->acquired(); }));
    std::atomic<bool> stop{false};
    const std::function<bool()> stopped = [&stop] { return stop.load(); };
    auto building = std::async(std::launch::async, [&] {
        const qb::WorkCancelScope scope(stopped);
        PackImageWorkers workers(2, options, images, pictures);
        for (std::size_t i = 0; i < 2; ++i) workers.add(*pages[i]);
        stop = true;
        workers.finish();
    });
    const bool ended = building.wait_for(20s) == std::future_status::ready;
    blocker.reset();  // lets helpers that missed the stop end, so that the test ends either way
    EXPECT_TRUE(ended) << "the helpers waited for memory through the stop";
    EXPECT_THROW(building.get(), qb::WorkCancelled);
}

}  // namespace
