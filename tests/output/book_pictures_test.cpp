// The pictures of one book: each source decoded once for all its articles and threads, every
// article counting what it shows against its own bounds, refusals for a budget not kept, and a
// stop that leaves nothing half done.
#include "output/book_pictures.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <future>
#include <thread>
#include <vector>

#include "core/work_cancel.h"
#include "support/jpeg_images.h"
#include "support/process_tree.h"
#include "support/test_images.h"

namespace {

using namespace qb::output::detail;

PictureStyle style() { return PictureStyle{64, false, 80}; }

TEST(BookPictures, EachSourceIsDecodedOnceForEveryArticleAndThread) {
    DecodeBudget budget;
    BookPictures pictures(style(), budget);
    const std::string png = qbtest::noisePng(300, 200, 5);
    std::vector<std::future<std::shared_ptr<const TranscodedImage>>> asks;
    for (int i = 0; i < 8; ++i)
        asks.push_back(std::async(std::launch::async, [&] {
            ArticleDecode article(budget);
            return pictures.picture("https://img.test/a.png", png, article, nullptr);
        }));
    std::vector<std::shared_ptr<const TranscodedImage>> got;
    for (auto& ask : asks) got.push_back(ask.get());
    ASSERT_TRUE(got[0]);
    for (const auto& picture : got) EXPECT_EQ(picture.get(), got[0].get());
    EXPECT_EQ(got[0]->width, 64);
}

// An article counts a picture another article decoded as if it had decoded it: what it keeps does
// not depend on which came first. A refusal for an article's bounds is not kept for the others;
// one of the picture itself is.
TEST(BookPictures, ArticlesCountWhatTheyShowAndRefusalsForABudgetAreNotKept) {
    using namespace std::chrono_literals;
    DecodeBudget budget;
    BookPictures pictures(style(), budget);
    const std::string a = qbtest::noisePng(64, 64, 1), b = qbtest::noisePng(64, 64, 2), c = qbtest::noisePng(64, 64, 3);
    ImageRefusal refusal{};
    ArticleDecode first(budget);
    EXPECT_TRUE(pictures.picture("a", a, first, &refusal));
    EXPECT_TRUE(pictures.picture("b", b, first, &refusal));

    // A moment of processor time left: the first picture shown spends it.
    ArticleDecode second(budget);
    second.spend(budget.limits().articleTime - 1ns);
    EXPECT_TRUE(pictures.picture("a", a, second, &refusal));
    EXPECT_FALSE(pictures.picture("b", b, second, &refusal));
    EXPECT_EQ(refusal, ImageRefusal::articleTime);
    refusal = ImageRefusal::notEncoded;
    EXPECT_FALSE(pictures.picture("c", c, second, &refusal));
    EXPECT_EQ(refusal, ImageRefusal::articleTime);

    ArticleDecode third(budget);
    EXPECT_TRUE(pictures.picture("c", c, third, &refusal)) << "the second article's refusal was kept";

    ArticleDecode fourth(budget);
    EXPECT_FALSE(pictures.picture("broken", "not a picture", fourth, &refusal));
    EXPECT_EQ(refusal, ImageRefusal::unreadable);
    refusal = ImageRefusal::notEncoded;
    EXPECT_FALSE(pictures.picture("broken", "", fourth, &refusal));
    EXPECT_EQ(refusal, ImageRefusal::unreadable) << "the picture's own refusal stays";
}

// A stop before the decoding leaves the source to the next article; one that waits for another
// thread's decoding stops too.
TEST(BookPictures, AStopLeavesNothingHalfDone) {
    DecodeBudget budget;
    BookPictures pictures(style(), budget);
    const std::string png = qbtest::noisePng(64, 64, 9);
    const std::function<bool()> always = [] { return true; };
    {
        const qb::WorkCancelScope scope(always);
        ArticleDecode article(budget);
        EXPECT_THROW(pictures.picture("a", png, article, nullptr), qb::WorkCancelled);
    }
    ArticleDecode next(budget);
    EXPECT_TRUE(pictures.picture("a", png, next, nullptr));

    // With the memory taken, one thread waits to decode "b" and a second one, which the stop
    // reaches, waits for it (or for the memory, when it came first).
    auto blocker = std::make_unique<DecodeShare>(&budget, budget.limits().bytesAtOnce);
    const std::string other = qbtest::noisePng(64, 64, 10);
    auto owner = std::async(std::launch::async, [&] {
        ArticleDecode article(budget);
        return pictures.picture("b", other, article, nullptr);
    });
    std::atomic<bool> stop{false};
    auto waiter = std::async(std::launch::async, [&] {
        const std::function<bool()> stopped = [&stop] { return stop.load(); };
        const qb::WorkCancelScope scope(stopped);
        ArticleDecode article(budget);
        return pictures.picture("b", other, article, nullptr);
    });
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    stop = true;
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_THROW(waiter.get(), qb::WorkCancelled);
    blocker.reset();
    EXPECT_TRUE(owner.get());
}

// The peak resident memory of a process, in KiB.
long peakResidentKib(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// An ordinary phone photograph (4032 x 3024, 2.4 MB) goes through the book's worker decoded at the
// fraction of its size that the page's width needs: it is kept at that width, and the worker's
// peak memory grows by far less than the picture would take at its full size (36 MB).
TEST(BookPictures, APhonePhotographIsDecodedAtAFractionOfItsSize) {
    const std::string photo = qbtest::photoJpeg(4032, 3024);
    DecodeBudget budget;
    BookPictures pictures(PictureStyle{480, false, 85}, budget);
    ArticleDecode article(budget);
    // A small picture starts the worker, which the book keeps for the photograph.
    ASSERT_TRUE(pictures.picture("small", qbtest::noisePng(32, 24, 1), article, nullptr));
    std::vector<int> workers;
    for (const qbtest::TreeProcess& process : qbtest::processesBelow(::getpid()))
        if (!process.ended) workers.push_back(process.pid);
    ASSERT_EQ(workers.size(), 1u);
    const long before = peakResidentKib(workers.front());
    ImageRefusal refusal{};
    const auto kept = pictures.picture("photo", photo, article, &refusal);
    ASSERT_TRUE(kept) << imageRefusalText(refusal);
    EXPECT_EQ(kept->width, 480);
    EXPECT_EQ(kept->height, 360);
    const long grown = peakResidentKib(workers.front()) - before;
    EXPECT_GE(before, 0);
    EXPECT_LT(grown, 4032L * 3024 * 3 / 1024 / 2) << "the worker's peak grew by " << grown << " KiB";
}

TEST(BookPictures, TheBookListsEachLeftOutSourceOnceAndNoneItHolds) {
    const std::vector<qb::LeftOutImage> leftOut = {{"a", "first"}, {"b", "held after all"}, {"a", "again"}, {"c", "third"}};
    const auto listed = leftOutOfBook(leftOut, [](const std::string& source) { return source == "b"; });
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].source, "a");
    EXPECT_EQ(listed[0].reason, "first");
    EXPECT_EQ(listed[1].source, "c");
}

}  // namespace
