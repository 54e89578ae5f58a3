// Pack pictures re-encoded beside the page preparation: the memory budget that decoding
// pictures share, the queue that keeps the caller close to the work, the stop that reaches the
// helpers, and the results, which are those of re-encoding every page alone.
#include "output/pack_image_workers.h"

#include <libxml/parser.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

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

// An article's pictures decode within its own total of pixels and of processor time, and all
// the book's within the book's processor time; each holds exactly at its limit, a picture refused
// for any of them is not decoded, and the refusal names the bound.
TEST(DecodeBudget, PixelsAndTimeOfAnArticleAndTimeOfABookAreBounded) {
    using Admission = ArticleDecode::Admission;
    DecodeLimits limits;
    limits.articlePixels = 1000;
    limits.articleTime = 100ms;
    limits.bookTime = 150ms;
    DecodeBudget book(limits);
    ArticleDecode first(book);
    EXPECT_EQ(first.admit(600), Admission::admitted);
    EXPECT_EQ(first.admit(400), Admission::admitted);
    EXPECT_EQ(first.admit(1), Admission::outOfPixels);
    ArticleDecode second(book);  // another article of the same book has pixels of its own
    EXPECT_EQ(second.admit(1000), Admission::admitted);
    ArticleDecode third(book);
    third.spend(99ms);
    EXPECT_EQ(third.admit(1), Admission::admitted);
    third.spend(1ms);
    EXPECT_EQ(third.admit(1), Admission::outOfTime);
    book.spend(149ms);
    EXPECT_TRUE(book.timeLeft());
    book.spend(1ms);
    EXPECT_FALSE(book.timeLeft());

    const std::string png = qbtest::noisePng(64, 64, 3);
    detail::ImageRefusal refusal{};
    DecodeLimits small;
    small.articlePixels = 64 * 64;
    DecodeBudget roomy(small);
    ArticleDecode onePicture(roomy);
    EXPECT_TRUE(detail::transcodeJpeg(png, 32, false, 80, &onePicture, &refusal));
    EXPECT_FALSE(detail::transcodeJpeg(png, 32, false, 80, &onePicture, &refusal));
    EXPECT_EQ(refusal, detail::ImageRefusal::articlePixels);
    EXPECT_EQ(detail::imageRefusalText(refusal, small), "The article's pictures would pass 4096 pixels in all.");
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
    EXPECT_EQ(detail::imageRefusalText(detail::ImageRefusal::articlePixels),
              "The article's pictures would pass 300 million pixels in all.");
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
    EXPECT_EQ(article.admit(1), ArticleDecode::Admission::admitted);

    const detail::DecodeTimer busy;
    const auto start = detail::threadCpuTime();
    while (detail::threadCpuTime() - start < 50ms) {
    }
    EXPECT_GE(busy.done(), 50ms);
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
