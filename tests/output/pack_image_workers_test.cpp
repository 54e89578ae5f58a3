// Pack pictures re-encoded beside the page preparation: the memory budget that decoding
// pictures share, the queue that keeps the caller close to the work, and the results, which
// are those of re-encoding every page alone.
#include "output/pack_image_workers.h"

#include <libxml/parser.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "output/epaper_image.h"
#include "support/test_images.h"

namespace {

using namespace qb::output;
using qb::output::detail::DecodeBudget;
using namespace std::chrono_literals;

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
        DecodeBudget budget(100);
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
    DecodeBudget budget(64 * 64 * detail::kDecodeBytesPerPixel);
    auto blocker = std::make_unique<Holder>(budget, 1);
    ASSERT_TRUE(eventually([&] { return blocker->acquired(); }));
    auto result = std::async(std::launch::async, [&] { return detail::transcodeJpeg(png, 32, false, 80, &budget); });
    EXPECT_EQ(result.wait_for(100ms), std::future_status::timeout);
    blocker.reset();
    const auto shared = result.get();
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->data, alone->data);
}

// A book's pictures decode within a total of pixels and of time; each holds exactly at its
// limit, and a picture refused for either is not decoded.
TEST(DecodeBudget, PixelsAndTimeOfABookAreBounded) {
    using Admission = DecodeBudget::Admission;
    DecodeBudget pixels(1u << 30, 1000, std::chrono::hours(1));
    EXPECT_EQ(pixels.admit(600), Admission::admitted);
    EXPECT_EQ(pixels.admit(400), Admission::admitted);
    EXPECT_EQ(pixels.admit(1), Admission::outOfPixels);

    DecodeBudget time(1u << 30, 1000000000, 100ms);
    EXPECT_EQ(time.admit(1), Admission::admitted);
    time.spend(99ms);
    EXPECT_EQ(time.admit(1), Admission::admitted);
    time.spend(1ms);
    EXPECT_EQ(time.admit(1), Admission::outOfTime);

    const std::string png = qbtest::noisePng(64, 64, 3);
    detail::ImageRefusal refusal{};
    DecodeBudget onePicture(1u << 30, 64 * 64, std::chrono::hours(1));
    EXPECT_TRUE(detail::transcodeJpeg(png, 32, false, 80, &onePicture, &refusal));
    EXPECT_FALSE(detail::transcodeJpeg(png, 32, false, 80, &onePicture, &refusal));
    EXPECT_EQ(refusal, detail::ImageRefusal::bookPixels);
    EXPECT_EQ(detail::imageRefusalText(refusal, &onePicture), "The book's pictures would pass 4096 pixels in all.");
    EXPECT_EQ(time.admit(0), Admission::outOfTime);
    EXPECT_FALSE(detail::transcodeJpeg(png, 32, false, 80, &time, &refusal));
    EXPECT_EQ(refusal, detail::ImageRefusal::bookTime);
    EXPECT_EQ(detail::imageRefusalText(refusal, &time), "The book's pictures took longer than 1 second to re-encode.");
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
                EXPECT_EQ(page->images[k].data, alone[k].data);
                bytes += alone[k].data.size();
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
    DecodeBudget budget(PackImageWorkers::kDecodeBudgetBytes);
    PackImageWorkers workers(2, options, images, budget);
    for (const auto& page : pages) workers.add(*page);
    workers.finish();
    expectSameAsAlone();
}

TEST_F(PackImageWorkersTest, CallerWaitsWhileTheQueueIsFull) {
    makePages(12);
    DecodeBudget budget(1);
    // With the budget taken, every helper stops at its first picture.
    auto blocker = std::make_unique<Holder>(budget, 1);
    ASSERT_TRUE(eventually([&] { return blocker->acquired(); }));
    PackImageWorkers workers(2, options, images, budget);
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
    DecodeBudget budget(PackImageWorkers::kDecodeBudgetBytes);
    for (const int maxImages : {0, 2}) {
        const std::map<std::string, std::string> none;
        PackImageWorkers workers(maxImages, options, maxImages == 0 ? images : none, budget);
        for (const auto& page : pages) workers.add(*page);
        workers.finish();
        for (const auto& page : pages) EXPECT_TRUE(page->images.empty());
    }
}

}  // namespace
