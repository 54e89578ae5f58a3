// The images job of the current article against a loopback image server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "../app_test_support.h"
#include "app/core/app.h"
#include "app/core/article/export_job.h"
#include "app/core/article/preview_layout.h"
#include "app/core/article/source_jobs.h"
#include "store/data_dir_fixture.h"
#include "support/http_server.h"
#include "support/paced_http.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/test_images.h"
#include "support/zip_reader.h"

namespace {

using apptest::drain;
using qb::app::App;

// Serves /fast.png at once and holds every other image until released; tells which arrived.
class HeldImages {
public:
    explicit HeldImages(qbtest::LoopbackHttpServer& site) {
        site.server().Get(R"(/(\w+)\.png)", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string name = req.matches[1];
            std::unique_lock lock(m_);
            arrived_.insert(name);
            cv_.notify_all();
            if (name != "fast") cv_.wait_for(lock, std::chrono::seconds(30), [&] { return released_; });
            res.set_content(qbtest::solidPng(4, 4, 200, 10, 10), "image/png");
        });
    }
    bool waitArrived(const std::string& name) {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return arrived_.count(name) > 0; });
    }
    void release() {
        {
            std::lock_guard lock(m_);
            released_ = true;
        }
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::set<std::string> arrived_;
    bool released_ = false;
};

// Pumps until the test holds, for at most a generous bound; true when it held.
template <class Test>
bool pumpUntil(App& app, Test test) {
    for (int i = 0; i < 4000; ++i) {
        app.pump();
        if (test()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// A page of pictures, each served whole, or while it is held as a trickle that never ends; tells
// how often each was asked for.
class TricklingPictures {
public:
    explicit TricklingPictures(std::size_t count) : held_(count), asked_(count) {
        site_.server().Get("/page", [this](const httplib::Request&, httplib::Response& res) {
            std::string page = "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Harbour Lamps"
                               "</title></head><body><article><h1>Harbour Lamps</h1>";
            for (std::size_t i = 0; i < asked_.size(); ++i) {
                page += "<p>The lamps along the quay were lit one by one as the boats came home.</p>";
                page += "<img src=\"/p/" + std::to_string(i) + ".png\" alt=\"Lamp\">";
            }
            res.set_content(page + "</article></body></html>", "text/html; charset=utf-8");
        });
        site_.server().Get(R"(/p/(\d+)\.png)", [this](const httplib::Request& req, httplib::Response& res) {
            const std::size_t i = std::stoul(req.matches[1]);
            ++asked_.at(i);
            if (!held_.at(i)) {
                res.set_content(qbtest::solidPng(8, 8, static_cast<std::uint8_t>(30 * i), 90, 90), "image/png");
                return;
            }
            qbtest::sendPaced(res, std::make_shared<const std::string>(8u << 20, 'x'), "image/png",
                              std::make_shared<qbtest::PacedLine>(64u << 10), stop_, 4096);
        });
        site_.start();
    }
    ~TricklingPictures() { stop_ = true; }
    TricklingPictures(const TricklingPictures&) = delete;
    TricklingPictures& operator=(const TricklingPictures&) = delete;

    void hold(std::size_t i, bool held) { held_.at(i) = held; }
    std::vector<int> asked() const {
        std::vector<int> counts;
        for (const std::atomic<int>& n : asked_) counts.push_back(n.load());
        return counts;
    }
    std::string url(const std::string& path) const { return site_.url(path); }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::atomic<bool>> held_;
    std::vector<std::atomic<int>> asked_;
    qbtest::LoopbackHttpServer site_;  // last: it stops before what its handlers use goes
};

class ImageJobTest : public storetest::DataDirTest {
protected:
    App app;
    qbtest::LoopbackHttpServer site;
    HeldImages held{site};
};

// A job cancelled while images are on their way keeps those that came: the map holds them beside
// the stored one, is not marked ready, and the status bar counts what it holds.
TEST_F(ImageJobTest, ACancelledJobKeepsThePicturesThatCame) {
    site.start();
    qb::Article article;
    article.id = "pictures";
    article.title = "Pictures";
    // Four fetches run at once: the one that took the fast image asks for "after" only once it
    // holds those bytes.
    for (const char* name : {"fast", "slow1", "slow2", "slow3", "after"})
        article.images.push_back({site.url(std::string("/") + name + ".png"), ""});
    app.settings.includeImages = true;
    app.setArticle(std::move(article), {}, {{"stored", "kept bytes"}});
    ASSERT_EQ(app.jobs.size(), 1u);
    ASSERT_TRUE(held.waitArrived("after"));
    app.jobs[0]->requestCancel();
    held.release();
    drain(app);
    EXPECT_FALSE(app.imagesReady);
    EXPECT_EQ(app.images.at("stored"), "kept bytes");
    EXPECT_EQ(app.images.count(site.url("/fast.png")), 1u);
    // Held pictures released as the cancel came may have come whole too.
    EXPECT_EQ(qb::app::imageStatusText(app), "img " + std::to_string(app.images.size() - 1) + "/5");
    EXPECT_EQ(app.article->id, "pictures");
}

// While the job waits for pictures that come slowly but steadily, the status bar tells how many
// of them have come and the job's progress bar moves; the job's cancel ends the wait at once, and
// what came stays counted.
TEST_F(ImageJobTest, TheWindowShowsThePicturesAsTheyComeAndCancelEndsTheWait) {
    std::atomic<bool> stop{false};
    qbtest::LoopbackHttpServer pictures;  // after what its handlers use, so that it stops first
    const struct StopFirst {
        std::atomic<bool>& flag;
        ~StopFirst() { flag = true; }
    } stopFirst{stop};
    pictures.server().Get("/now.png", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(qbtest::solidPng(4, 4, 20, 200, 20), "image/png");
    });
    // Each slow picture is 8 MiB at 64 KiB/s: two minutes, well above any floor.
    pictures.server().Get(R"(/slow/\d+\.png)", [&stop](const httplib::Request&, httplib::Response& res) {
        qbtest::sendPaced(res, std::make_shared<const std::string>(8u << 20, 'x'), "image/png",
                          std::make_shared<qbtest::PacedLine>(64u << 10), stop, 4096);
    });
    pictures.start();
    qb::Article article;
    article.id = "slow pictures";
    article.title = "Slow Pictures";
    article.images.push_back({pictures.url("/now.png"), ""});
    for (int i = 0; i < 3; ++i) article.images.push_back({pictures.url("/slow/" + std::to_string(i) + ".png"), ""});
    app.settings.includeImages = true;
    app.setArticle(std::move(article), {});
    ASSERT_EQ(app.jobs.size(), 1u);
    EXPECT_EQ(qb::app::imageStatusText(app), "img 0/4");

    bool shown = false;
    for (int i = 0; i < 2000 && !shown; ++i) {
        app.pump();
        shown = qb::app::imageStatusText(app) == "img 1/4";
        if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(shown) << qb::app::imageStatusText(app);
    ASSERT_EQ(app.jobs.size(), 1u) << "the slow pictures take minutes";
    EXPECT_FLOAT_EQ(app.jobs[0]->progress.load(), 0.25f);

    const auto cancelledAt = std::chrono::steady_clock::now();
    app.jobs[0]->requestCancel();
    drain(app);
    EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, std::chrono::seconds(5));
    EXPECT_FALSE(app.imagesReady);
    EXPECT_EQ(qb::app::imageStatusText(app), "img 1/4");
    EXPECT_TRUE(apptest::logHas(app, "Images: cancelled; 1 of 4 loaded, 3 left out."))
        << testing::PrintToString(apptest::logTexts(app));
}

// A page of four pictures of which the book holds one: a picture not found, one cut short and
// one too large are left out. The window tells the figures and the warning lines the command
// line prints for the same page: in the log, the preview line, the status bar and the export.
TEST_F(ImageJobTest, TheWindowCountsThePicturesAsTheCommandLineDoes) {
    const std::string good = qbtest::solidPng(80, 60, 200, 40, 40);
    const std::string cut = qbtest::noisePng(40, 30, 7);
    site.server().Get("/img/good.png", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(good, "image/png");
    });
    site.server().Get("/img/cut.png", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(cut.substr(0, cut.size() / 2), "image/png");
    });
    site.server().Get("/img/huge.png", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(qbtest::pngHeaderOnly(10000, 7000), "image/png");
    });
    std::string page = "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Four Kites</title></head>"
                       "<body><article><h1>Four Kites</h1>";
    for (const char* name : {"good", "none", "cut", "huge"}) {
        for (int i = 0; i < 3; ++i) page += "<p>The kite rose over the dunes and the string sang in the wind.</p>";
        page += "<img src=\"/img/" + std::string(name) + ".png\" alt=\"Kite\">";
    }
    page += "</article></body></html>";
    site.server().Get("/kites", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(page, "text/html; charset=utf-8");
    });
    site.start();

    // The command line's figures and lines.
    qbtest::TempDir work;
    const auto run = qbtest::runQuillbeam({"--convert", site.url("/kites"), "--out", (work / "kites.epub").string()});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("\nImages loaded: 1 of 4\n"), std::string::npos) << run.out;
    std::vector<std::string> warnings;
    for (std::size_t at = 0, end; (end = run.err.find('\n', at)) != std::string::npos; at = end + 1)
        if (run.err.compare(at, 9, "Warning: ") == 0) warnings.push_back(run.err.substr(at, end - at));
    ASSERT_EQ(warnings.size(), 3u) << run.err;

    // The window's, for the same page fetched as a user fetches it.
    app.settings.includeImages = true;
    qb::app::jobLoadUrl(app, site.url("/kites"));
    drain(app);
    ASSERT_TRUE(app.article.has_value());
    ASSERT_EQ(app.article->images.size(), 4u);
    const auto logged = [this](std::size_t from) {
        std::vector<std::string> lines;
        for (std::size_t i = from; i < app.log.size(); ++i)
            if (app.log[i].text.rfind("Warning: ", 0) == 0) lines.push_back(app.log[i].text);
        return lines;
    };
    EXPECT_TRUE(apptest::logHas(app, "Images: 1 of 4 loaded.")) << testing::PrintToString(apptest::logTexts(app));
    EXPECT_EQ(logged(0), warnings);
    EXPECT_THAT(qb::app::previewStatsText(app), testing::HasSubstr(" - 4 img (1 loaded) - "));
    EXPECT_EQ(qb::app::imageStatusText(app), "img 1/4");

    const std::size_t before = app.log.size();
    qb::app::jobExport(app, (work / "window.epub").string());
    drain(app);
    ASSERT_TRUE(std::filesystem::exists(work / "window.epub")) << app.exportStatus;
    EXPECT_EQ(logged(before), warnings);
}

// A page of six pictures of which four trickle. A cancel keeps the two that came: the status bar,
// the preview line and the log count them. An export then fetches only the four missing, shows
// them coming and can be cancelled, keeping what it got; the export that ends holds all six, and
// the figures say so.
TEST_F(ImageJobTest, ACancelKeepsWhatCameAndTheExportFetchesOnlyTheRest) {
    TricklingPictures pictures(6);
    for (std::size_t i = 2; i < 6; ++i) pictures.hold(i, true);
    app.settings.includeImages = true;
    qb::app::jobLoadUrl(app, pictures.url("/page"));
    const auto status = [this] { return qb::app::imageStatusText(app); };
    const auto log = [this] { return testing::PrintToString(apptest::logTexts(app)); };
    // Every picture asked for once, so the cancel finds all four held ones on the way.
    const std::vector<int> onceEach{1, 1, 1, 1, 1, 1};
    ASSERT_TRUE(pumpUntil(app, [&] { return status() == "img 2/6" && pictures.asked() == onceEach; })) << status();
    ASSERT_EQ(app.jobs.size(), 1u);
    app.jobs[0]->requestCancel();
    drain(app);
    EXPECT_EQ(app.images.size(), 2u);
    EXPECT_FALSE(app.imagesReady);
    EXPECT_EQ(status(), "img 2/6");
    EXPECT_THAT(qb::app::previewStatsText(app), testing::HasSubstr(" - 6 img (2 loaded) - "));
    EXPECT_TRUE(apptest::logHas(app, "Images: cancelled; 2 of 6 loaded, 4 left out.")) << log();

    // The export fetches the four missing: one comes, three trickle, and its cancel keeps the one.
    pictures.hold(2, false);
    qbtest::TempDir work;
    const std::string path = (work / "lamps.epub").string();
    qb::app::jobExport(app, path);
    const std::vector<int> missingAgain{1, 1, 2, 2, 2, 2};
    ASSERT_TRUE(pumpUntil(app, [&] { return status() == "img 3/6" && pictures.asked() == missingAgain; })) << status();
    ASSERT_EQ(app.jobs.size(), 1u);
    EXPECT_FLOAT_EQ(app.jobs[0]->progress.load(), 0.25f);
    EXPECT_TRUE(qb::app::fetchingImages(app));
    app.jobs[0]->requestCancel();
    drain(app);
    EXPECT_EQ(app.exportStatus, "Cancelled.");
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(app.images.size(), 3u);
    EXPECT_EQ(status(), "img 3/6");
    EXPECT_TRUE(apptest::logHas(app, "Images: cancelled; 3 of 6 loaded, 3 left out.")) << log();

    // Once the rest come, the export asks for the three it lacks, and the book holds all six.
    for (std::size_t i = 3; i < 6; ++i) pictures.hold(i, false);
    qb::app::jobExport(app, path);
    drain(app);
    ASSERT_TRUE(std::filesystem::exists(path)) << app.exportStatus;
    std::size_t inBook = 0;
    for (const std::string& name : qbtest::zipNames(qbtest::readAll(path))) inBook += name.find("images/") != std::string::npos;
    EXPECT_EQ(inBook, 6u);
    EXPECT_EQ(pictures.asked(), (std::vector<int>{1, 1, 2, 3, 3, 3}));
    EXPECT_TRUE(app.imagesReady);
    EXPECT_EQ(status(), "img 6/6");
    EXPECT_THAT(qb::app::previewStatsText(app), testing::HasSubstr(" - 6 img (6 loaded) - "));
    EXPECT_TRUE(apptest::logHas(app, "Images: 6 of 6 loaded.")) << log();
}

}  // namespace
