// The pictures of a pack's pages, fetched for one book.
#include <gtest/gtest.h>

#include <chrono>

#include "app/core/pack/pack_images.h"
#include "support/gzip_body.h"
#include "support/http_server.h"

namespace {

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
    for (int i = 0; i < 5; ++i) {
        qb::PackPage page;
        page.state = qb::PackPageState::done;
        page.article.emplace();
        page.article->images.push_back({site.url("/zeros/" + std::to_string(i)), ""});
        pack.pages.push_back(std::move(page));
    }
    qb::extract::ImageLimits limits;  // the real bounds of bytes; a busy machine unpacks slowly
    limits.pageDeadline = std::chrono::minutes(10);
    const qb::extract::ImageFetch fetched = qb::app::fetchPackImages(pack, nullptr, {}, limits);
    EXPECT_EQ(fetched.images.size(), 4u);
    ASSERT_EQ(fetched.failures.size(), 1u);
    EXPECT_EQ(fetched.failures[0].source, site.url("/zeros/4"));
    EXPECT_EQ(fetched.failures[0].reason, "The book's pictures would hold more than 256 MiB together.");
}

}  // namespace
