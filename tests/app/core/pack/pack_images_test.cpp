// The pictures of a pack's pages, fetched for one book.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>

#include "app/core/pack/pack_images.h"
#include "extract/document/dom.h"
#include "support/gzip_body.h"
#include "support/http_server.h"
#include "support/temp_dir.h"
#include "support/test_images.h"

namespace {

using ImageMap = std::map<std::string, std::string>;

qb::PackPage donePage(const std::vector<std::string>& sources) {
    qb::PackPage page;
    page.state = qb::PackPageState::done;
    page.article.emplace();
    for (const std::string& src : sources) page.article->images.push_back({src, ""});
    return page;
}

// Pictures that unpack to the 64 MiB cap of one. The pictures of one page are held together
// while they arrive, so a page of five fills the book's held bytes and its fifth is left out with
// the reason, once; once its page is fetched a picture waits on disk, so five pages of one each
// keep all five.
TEST(PackImages, OnlyThePicturesOfThePageOnTheirWayAreHeld) {
    constexpr std::uint64_t kCap = 64ull << 20;
    const std::string bomb = qbtest::gzipZeros(kCap);
    qbtest::LoopbackHttpServer site;
    site.server().Get(R"(/zeros/\d+)", [&bomb](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Encoding", "gzip");
        res.set_content(bomb, "image/png");
    });
    site.start();
    struct Case {
        const char* name;
        int pages;
        int perPage;
        std::size_t kept;
    };
    for (const Case& c : {Case{"one page of five", 1, 5, 4}, Case{"five pages of one", 5, 1, 5}}) {
        SCOPED_TRACE(c.name);
        qb::Pack pack;
        pack.limits.maxImagesPerArticle = 5;
        int n = 0;
        for (int p = 0; p < c.pages; ++p) {
            std::vector<std::string> sources;
            for (int i = 0; i < c.perPage; ++i) sources.push_back(site.url("/zeros/" + std::to_string(n++)));
            pack.pages.push_back(donePage(sources));
        }
        qb::extract::ImageLimits limits;  // the real bounds of bytes, at a pace a busy machine that unpacks slowly keeps
        limits.stall = std::chrono::minutes(10);
        limits.picturePace.window = std::chrono::minutes(10);
        limits.pagePace.window = std::chrono::minutes(10);
        qb::extract::PictureSpool spool;
        const auto failures = qb::app::fetchPackImages(pack, spool, nullptr, {}, limits);
        const ImageMap kept = spool.loadAll();
        EXPECT_EQ(kept.size(), c.kept);
        for (const auto& [source, bytes] : kept) EXPECT_EQ(bytes.size(), kCap) << source;
        ASSERT_EQ(failures.size(), 5 - c.kept);
        for (const auto& failure : failures)
            EXPECT_EQ(failure.reason, "The book's pictures would hold more than 256 MiB together.");
    }
}

// A pack takes as many pictures as it asks for, its pages times its pictures per page, even
// past the 2,000 of one article's book; downloads are sized for as many.
TEST(PackImages, APackKeepsAsManyPicturesAsItAsksFor) {
    constexpr int kPages = 41;
    constexpr int kPerPage = 50;
    const std::string tiny = qbtest::solidPng(2, 2, 10, 20, 30);
    qbtest::LoopbackHttpServer site;
    site.server().Get(R"(/tiny/\d+)",
                      [&tiny](const httplib::Request&, httplib::Response& res) { res.set_content(tiny, "image/png"); });
    site.start();
    qb::Pack pack;
    pack.limits.maxImagesPerArticle = kPerPage;
    int n = 0;
    for (int p = 0; p < kPages; ++p) {
        std::vector<std::string> sources;
        for (int i = 0; i < kPerPage + 1; ++i) sources.push_back(site.url("/tiny/" + std::to_string(n++)));
        pack.pages.push_back(donePage(sources));  // one more than the page takes
    }
    pack.pages.push_back(qb::PackPage{});  // not fetched: it asks for nothing

    const qb::extract::ImageLimits limits = qb::app::packImageLimits(pack);
    EXPECT_EQ(limits.images, std::size_t{kPages * kPerPage});
    EXPECT_EQ(limits.fetchedBytes, std::uint64_t{kPages * kPerPage} * (4u << 20));
    pack.limits.maxImagesPerArticle = 1;
    EXPECT_EQ(qb::app::packImageLimits(pack).fetchedBytes, qb::extract::kMaxBookFetchedBytes);
    pack.limits.maxImagesPerArticle = kPerPage;

    qb::extract::PictureSpool spool;
    const auto failures = qb::app::fetchPackImages(pack, spool, nullptr);
    EXPECT_TRUE(failures.empty()) << failures.front().reason;
    EXPECT_EQ(spool.loadAll().size(), std::size_t{kPages * kPerPage});
}

// Pictures in the spool read back as written, a source once, and leave no file behind.
TEST(PackImages, TheSpoolReadsBackWhatItKeptAndLeavesNoFile) {
    const qbtest::TempDir temp;
    const qbtest::ScopedEnv tmpdir("TMPDIR", temp.path().string());
    {
        qb::extract::PictureSpool spool;
        EXPECT_TRUE(spool.empty());
        EXPECT_TRUE(spool.put("a", "first"));
        EXPECT_TRUE(spool.put("b", std::string(100000, 'b')));
        EXPECT_TRUE(spool.put("a", "again"));  // a source keeps its first bytes
        EXPECT_TRUE(spool.put("empty", ""));
        EXPECT_FALSE(spool.empty());
        EXPECT_EQ(*spool.load("a"), "first");
        EXPECT_EQ(*spool.load("b"), std::string(100000, 'b'));
        EXPECT_EQ(*spool.load("empty"), "");
        EXPECT_EQ(spool.load("c"), nullptr);
        EXPECT_EQ(spool.loadAll(), (ImageMap{{"a", "first"}, {"b", std::string(100000, 'b')}, {"empty", ""}}));
        EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
    }
    EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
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
    qb::extract::PictureSpool spool;
    const auto failures = qb::app::fetchPackImages(
        pack, spool, nullptr, [&pagesTold](int, int, const qb::Article&) { ++pagesTold; }, limits);

    EXPECT_EQ(pagesTold, 22);
    const ImageMap images = spool.loadAll();
    ASSERT_EQ(images.size(), 4u);
    for (const char* name : {"shared0", "shared1", "late0", "late1"})
        EXPECT_EQ(images.count(img(name)), 1u) << name;
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].source, img("gone"));
    EXPECT_EQ(failures[0].reason, "Not found (HTTP 404).");
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(hits, (std::map<std::string, int>{{"gone", 1}, {"late0", 1}, {"late1", 1}, {"shared0", 1}, {"shared1", 1}}));
}

// The pages of a pack whose pictures are inline hold none of their addresses while the pack's
// pictures are fetched: each picture is spooled once under its stand-in, and read back by its
// address; the pages come back as they were, fetched bodies included.
TEST(PackImages, InlinePicturesLeaveThePagesWhileThePicturesAreFetched) {
    const auto written = [](const std::string& body) {
        return qb::extract::detail::innerXml(qb::extract::detail::parseHtmlFragment(body)->body());
    };
    const std::string redBytes = qbtest::solidPng(30, 20, 200, 0, 0);
    const std::string blueBytes = qbtest::solidPng(30, 20, 0, 0, 200);
    const std::string red = qbtest::dataUrl("image/png", redBytes);
    const std::string blue = qbtest::dataUrl("image/png", blueBytes);
    const auto page = [&](const std::vector<std::string>& sources) {
        qb::PackPage done = donePage(sources);
        for (const std::string& src : sources) done.article->bodyHtml += "<p>A figure.</p><img src=\"" + src + "\"/>";
        done.article->bodyHtml = written(done.article->bodyHtml);
        done.fetchedBodyHtml = done.article->bodyHtml;
        return done;
    };
    qb::Pack pack;
    pack.limits.maxImagesPerArticle = 5;
    pack.pages = {page({red, blue}), page({blue, red})};
    const qb::Pack before = pack;

    qb::extract::InlinePictures pictures;
    qb::app::takeOutInlinePictures(pack, pictures);
    for (const qb::PackPage& p : pack.pages) {
        EXPECT_EQ(p.article->bodyHtml.find("data:"), std::string::npos);
        EXPECT_EQ(p.fetchedBodyHtml.find("data:"), std::string::npos);
        for (const qb::ArticleImage& image : p.article->images) EXPECT_TRUE(pictures.isStandIn(image.src));
    }
    qb::extract::PictureSpool spool;
    const auto failures = qb::app::fetchPackImages(pack, spool, nullptr, {}, &pictures);
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(spool.loadAll().size(), 2u);
    EXPECT_EQ(qb::app::spooledImages(spool, &pictures), (ImageMap{{red, redBytes}, {blue, blueBytes}}));

    qb::app::putBackInlinePictures(pack, pictures);
    for (std::size_t i = 0; i < pack.pages.size(); ++i) {
        EXPECT_EQ(pack.pages[i].article->bodyHtml, before.pages[i].article->bodyHtml) << i;
        EXPECT_EQ(pack.pages[i].fetchedBodyHtml, before.pages[i].fetchedBodyHtml) << i;
        for (std::size_t k = 0; k < 2; ++k)
            EXPECT_EQ(pack.pages[i].article->images[k].src, before.pages[i].article->images[k].src) << i;
    }
}

}  // namespace
