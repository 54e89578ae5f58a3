// The pictures of a pack's pages, fetched for one book.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>

#include "app/core/pack/pack_images.h"
#include "support/gzip_body.h"
#include "support/http_server.h"

namespace {

qb::PackPage donePage(const std::vector<std::string>& sources) {
    qb::PackPage page;
    page.state = qb::PackPageState::done;
    page.article.emplace();
    for (const std::string& src : sources) page.article->images.push_back({src, ""});
    return page;
}

// Five pages, each with a picture that unpacks to the 64 MiB cap of one: the pack is one book,
// so four fill it and the fifth page's picture is left out with the reason, once.
TEST(PackImages, ThePagesOfAPackFillOneBook) {
    constexpr std::uint64_t kCap = 64ull << 20;
    const std::string bomb = qbtest::gzipZeros(kCap);
    qbtest::LoopbackHttpServer site;
    site.server().Get(R"(/zeros/\d+)", [&bomb](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Encoding", "gzip");
        res.set_content(bomb, "image/png");
    });
    site.start();
    qb::Pack pack;
    pack.limits.maxImagesPerArticle = 2;
    for (int i = 0; i < 5; ++i) pack.pages.push_back(donePage({site.url("/zeros/" + std::to_string(i))}));
    qb::extract::ImageLimits limits;  // the real bounds of bytes, at a pace a busy machine that unpacks slowly keeps
    limits.stall = std::chrono::minutes(10);
    limits.picturePace.window = std::chrono::minutes(10);
    limits.pagePace.window = std::chrono::minutes(10);
    const qb::extract::ImageFetch fetched = qb::app::fetchPackImages(pack, nullptr, {}, limits);
    EXPECT_EQ(fetched.images.size(), 4u);
    ASSERT_EQ(fetched.failures.size(), 1u);
    EXPECT_EQ(fetched.failures[0].source, site.url("/zeros/4"));
    EXPECT_EQ(fetched.failures[0].reason, "The book's pictures would hold more than 256 MiB together.");
}

// Pictures that many pages share: each distinct source is asked for once, with the first page
// that lists it, and its bytes are counted once, so the pictures only later pages bring still
// fit the book's download bound; one that cannot be had is asked for and listed once. A page's
// own limit still picks its first pictures, shared ones included.
TEST(PackImages, ASharedPictureIsFetchedAndCountedOnce) {
    constexpr std::size_t kSize = 1000;
    std::mutex mutex;
    std::map<std::string, int> hits;
    qbtest::LoopbackHttpServer site;
    site.server().Get(R"(/img/(\w+))", [&](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++hits[req.matches[1]];
        }
        if (req.matches[1] == "gone") res.status = 404;
        else res.set_content(std::string(kSize, 'x'), "image/png");
    });
    site.start();
    const auto img = [&site](const std::string& name) { return site.url("/img/" + name); };
    qb::Pack pack;
    pack.limits.maxImagesPerArticle = 2;
    for (int i = 0; i < 20; ++i) pack.pages.push_back(donePage({img("shared0"), img(i % 2 ? "gone" : "shared1")}));
    pack.pages.push_back(donePage({img("shared1"), img("shared0"), img("beyond")}));  // past the page's limit
    pack.pages.push_back(donePage({img("late0"), img("late1")}));
    qb::extract::ImageLimits limits;
    limits.fetchedBytes = 4 * kSize + kSize / 2;  // the four pictures, once each
    int pagesTold = 0;
    const qb::extract::ImageFetch fetched =
        qb::app::fetchPackImages(pack, nullptr, [&pagesTold](int, int, const qb::Article&) { ++pagesTold; }, limits);

    EXPECT_EQ(pagesTold, 22);
    ASSERT_EQ(fetched.images.size(), 4u);
    for (const char* name : {"shared0", "shared1", "late0", "late1"})
        EXPECT_EQ(fetched.images.count(img(name)), 1u) << name;
    ASSERT_EQ(fetched.failures.size(), 1u);
    EXPECT_EQ(fetched.failures[0].source, img("gone"));
    EXPECT_EQ(fetched.failures[0].reason, "Not found (HTTP 404).");
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(hits, (std::map<std::string, int>{{"gone", 1}, {"late0", 1}, {"late1", 1}, {"shared0", 1}, {"shared1", 1}}));
}

}  // namespace
