/*
 * Checks what an App holds for its current article and its chosen device, in-process and without a
 * server. An article goes in through setArticle, which resets the state of the one before and may
 * start a job for the pictures; drain then lets the jobs finish and brings their results into the
 * App. Tests that need control over the timing replace launchThread, keep the job's body and run
 * it later or not at all. The device tests save a list to the store first and then call
 * loadDevices, which picks the selection that currentDevice and the method depend on.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "app/core/app.h"
#include "app/core/article/details_edit.h"
#include "app_test_support.h"
#include "store/data_dir_fixture.h"
#include "core/store_lock.h"
#include "store/device_store.h"
#include "support/test_images.h"

namespace {

using apptest::drain;
using qb::app::App;
using qb::app::PreviewBlock;

qb::Article articleWith(const std::string& id, std::vector<std::string> tags, int imageCount) {
    qb::Article a;
    a.id = id;
    a.title = "Title " + id;
    a.tags = std::move(tags);
    // data: URLs decode locally, so the images job needs no server; the body shows each picture.
    for (int i = 0; i < imageCount; ++i) {
        // The index goes into the picture's colour, which makes each URL different. App keeps
        // pictures in a map, so equal ones could not be told apart by its size.
        const std::string src = qbtest::dataUrl("image/png", qbtest::solidPng(2, 2, static_cast<std::uint8_t>(i), 0, 0));
        a.images.push_back({src, ""});
        a.bodyHtml += "<p><img src=\"" + src + "\" alt=\"\"/></p>";
    }
    return a;
}

class CurrentArticleTest : public storetest::DataDirTest {
protected:
    App app;
    // Bodies of jobs that were started but have not run, filled by the tests that replace
    // launchThread.
    std::vector<std::function<void()>> heldBack;
};

TEST_F(CurrentArticleTest, SetArticleResetsWhatBelongedToThePreviousOne) {
    // Everything is given a value first, so that a reset can be told from a field that was empty
    // anyway. The send detail and the send progress are the two that must survive the load.
    app.exportStatus = "Saved x";
    app.sendStatus = "sent";
    app.sendDetail = "kept";
    app.lastVoduZiror = qb::TransferError(0, "old");
    app.images["old"] = "bytes";
    app.imagesReady = true;
    app.sendProgress.fraction = 0.5;
    app.setArticle(articleWith("a1", {"a", "b"}, 0), {PreviewBlock{"Text", 0}, PreviewBlock{"Head", 2}});
    ASSERT_TRUE(app.article.has_value());
    EXPECT_EQ(app.article->id, "a1");
    EXPECT_EQ(app.tagsText, "a, b");
    ASSERT_EQ(app.previewBlocks.size(), 2u);
    EXPECT_EQ(app.previewBlocks[1].level, 2);
    EXPECT_EQ(app.articleRevision, 1);
    EXPECT_TRUE(app.images.empty());
    EXPECT_TRUE(app.imagesReady);  // no images
    EXPECT_FALSE(app.lastVoduZiror.has_value());
    EXPECT_EQ(app.exportStatus, "");
    EXPECT_EQ(app.sendStatus, "");
    EXPECT_EQ(app.sendDetail, "kept");
    EXPECT_EQ(app.sendProgress.fraction, 0.5);
    // Only the shape is checked, five characters with a colon in the middle, since the time itself
    // differs from run to run.
    ASSERT_EQ(app.loadedAt.size(), 5u);
    EXPECT_EQ(app.loadedAt[2], ':');
    EXPECT_TRUE(app.jobs.empty());

    // An article without tags must clear the text of the earlier one, and the revision goes up
    // with each load.
    app.setArticle(articleWith("a2", {}, 0), {});
    EXPECT_EQ(app.tagsText, "");
    EXPECT_EQ(app.articleRevision, 2);
}

// Each view of the preview shows a new article from its start, once, also a view first shown
// after several loads; an edit of the article keeps each view where it is.
TEST_F(CurrentArticleTest, ANewArticleOpensAtItsStartInEachView) {
    using qb::app::PreviewView;
    // Asking also uses up the answer: the first call after a load gives true, the next one false,
    // for each view on its own. A second call in a check is therefore not a repeat of the first.
    const auto toTop = [this](PreviewView view) { return app.previewStart.toTop(view); };
    EXPECT_FALSE(toTop(PreviewView::text)) << "no article yet";
    app.setArticle(articleWith("a1", {}, 0), {});
    EXPECT_TRUE(toTop(PreviewView::device));
    EXPECT_FALSE(toTop(PreviewView::device));
    EXPECT_TRUE(toTop(PreviewView::text));
    EXPECT_FALSE(toTop(PreviewView::text));
    app.article->title = "Title a1 edited";
    // An edit does not go through setArticle, so neither view is sent back to the top.
    qb::app::applyMetadataEdits(app, false, true);
    EXPECT_FALSE(toTop(PreviewView::device));
    EXPECT_FALSE(toTop(PreviewView::text));
    // Two more loads while the text view alone is shown.
    app.setArticle(articleWith("a2", {}, 0), {});
    EXPECT_TRUE(toTop(PreviewView::text));
    // The same id again: the load counts, not whether the article is another one. The device view
    // was not asked during either load, and still it goes to the top once, not twice.
    app.setArticle(articleWith("a2", {}, 0), {});
    EXPECT_TRUE(toTop(PreviewView::text));
    EXPECT_TRUE(toTop(PreviewView::device));
    EXPECT_FALSE(toTop(PreviewView::device));
}

// The pictures' job names its count as a person says it: one image, two images.
TEST_F(CurrentArticleTest, ThePicturesJobNamesOneImageAsOne) {
    const std::pair<int, const char*> cases[] = {{1, "Fetch 1 image"}, {2, "Fetch 2 images"}};
    for (const auto& [count, name] : cases) {
        App one;
        one.settings.includeImages = true;
        // The body is kept and never run, as only the job's name matters here. It must stay that
        // way, because the App it was started by is gone after this turn of the loop.
        one.launchThread = [this](std::function<void()> body) { heldBack.push_back(std::move(body)); };
        one.setArticle(articleWith("a" + std::to_string(count), {}, count), {});
        ASSERT_EQ(one.jobs.size(), 1u);
        EXPECT_EQ(one.jobs[0]->name, name);
    }
}

TEST_F(CurrentArticleTest, ImagesAreFetchedOnlyWhenTheSettingsIncludeThem) {
    // With pictures switched off no job starts, yet imagesReady stays false, because the article
    // has pictures that were not loaded. An article without any is ready at once.
    app.settings.includeImages = false;
    app.setArticle(articleWith("a1", {}, 3), {});
    EXPECT_TRUE(app.jobs.empty());
    EXPECT_FALSE(app.imagesReady);

    app.settings.includeImages = true;
    app.setArticle(articleWith("a2", {}, 3), {});
    ASSERT_EQ(app.jobs.size(), 1u);
    EXPECT_EQ(app.jobs[0]->name, "Fetch 3 images");
    EXPECT_EQ(app.jobs[0]->kind, qb::app::JobKind::Images);
    EXPECT_FALSE(app.imagesReady);
    // Until here the job is only listed; its pictures and the log line are there after the drain.
    drain(app);
    EXPECT_TRUE(app.imagesReady);
    EXPECT_EQ(app.images.size(), 3u);
    EXPECT_TRUE(apptest::logHas(app, "Images: 3 of 3 loaded."));
}

TEST_F(CurrentArticleTest, ImagesOfAnArticleThatIsNoLongerCurrentAreDropped) {
    app.launchThread = [this](std::function<void()> body) { heldBack.push_back(std::move(body)); };
    app.setArticle(articleWith("first", {}, 2), {});
    // This article has no pictures and starts no job, so the one body held back belongs to the
    // first article.
    app.setArticle(articleWith("second", {}, 0), {});
    ASSERT_EQ(heldBack.size(), 1u);
    // The late job runs to its end before the drain, so its result is waiting when the App looks
    // at it and is dropped there. imagesReady is true because of the second article, not because
    // of this job.
    std::thread(std::move(heldBack[0])).join();
    drain(app);
    EXPECT_TRUE(app.images.empty());
    EXPECT_TRUE(app.imagesReady);
    EXPECT_EQ(app.article->id, "second");
}

// Devices differ in id, creation time and method, the three things the selection tests look at;
// host and port are the same for each.
qb::DeviceProfile device(const std::string& id, const std::string& createdAt, qb::TransportMethod method) {
    qb::DeviceProfile p;
    p.id = id;
    p.name = "Reader " + id;
    p.host = "192.168.1.5";
    p.port = 80;
    p.method = method;
    p.createdAt = createdAt;
    return p;
}

class DeviceSelectionTest : public storetest::DataDirTest {
protected:
    App app;
    // Replaces the whole stored list, so an empty one removes all devices. The lock is released on
    // return, before a test calls loadDevices.
    void store(const std::vector<qb::DeviceProfile>& list) {
        std::lock_guard lock(qb::store::storeMutex());
        qb::store::saveDevices(list);
    }
};

TEST_F(DeviceSelectionTest, SelectionFallsBackToTheDefaultThenTheOldestDevice) {
    using M = qb::TransportMethod;
    const auto t3 = device("c", "2024-03-01T00:00:00Z", M::folder);
    const auto t1 = device("a", "2024-01-01T00:00:00Z", M::crosspointWs);
    const auto t2 = device("b", "2024-02-01T00:00:00Z", M::webdav);
    // Saved out of order, to show that loadDevices sorts by creation time.
    store({t3, t1, t2});

    struct Case {
        std::string selected;
        std::string defaultId;
        std::string expectId;
        std::int32_t expectMethod;
    };
    // The last column is the method as a number: 2 for device a, 0 for b and 3 for c. In the row
    // "gone" with default "b", the selected id is not in the list, so b is taken and the method
    // becomes 0. With "also gone" as the default nothing matches, and the oldest device, a, is
    // left.
    const Case cases[] = {
        {"gone", "", "a", 2},
        {"", "", "a", 2},
        {"gone", "b", "b", 0},
        {"", "c", "c", 3},
        {"gone", "also gone", "a", 2},
        {"b", "c", "b", 4},  // still there: the method chosen earlier stays
    };
    for (const Case& c : cases) {
        App a;
        a.selectedDeviceId = c.selected;
        // None of the three devices has method 4, so it remains only where the selection was kept.
        a.selectedMethod = 4;
        a.settings.defaultDeviceId = c.defaultId;
        a.loadDevices();
        ASSERT_EQ(a.devices.size(), 3u);
        EXPECT_EQ(a.devices[0].id, "a");
        EXPECT_EQ(a.devices[2].id, "c");
        EXPECT_EQ(a.selectedDeviceId, c.expectId) << c.selected << "/" << c.defaultId;
        EXPECT_EQ(a.selectedMethod, c.expectMethod) << c.selected << "/" << c.defaultId;
        // A default that names a missing device is passed over but not erased from the settings.
        EXPECT_EQ(a.settings.defaultDeviceId, c.defaultId);
        EXPECT_TRUE(a.log.empty());
    }
}

TEST_F(DeviceSelectionTest, CurrentDeviceIsACopyWithTheChosenMethod) {
    EXPECT_FALSE(app.currentDevice().has_value());
    app.loadDevices();
    EXPECT_TRUE(app.devices.empty());
    EXPECT_EQ(app.selectedDeviceId, "");

    store({device("a", "2024-01-01T00:00:00Z", qb::TransportMethod::webdav)});
    app.loadDevices();
    // Chosen for this session only: the copy gets method 1, while the device in the list keeps
    // webdav.
    app.selectedMethod = 1;
    auto current = app.currentDevice();
    ASSERT_TRUE(current.has_value());
    EXPECT_EQ(current->id, "a");
    EXPECT_EQ(current->method, qb::TransportMethod::crosspointHttp);
    EXPECT_EQ(app.devices[0].method, qb::TransportMethod::webdav);

    app.selectedDeviceId = "A";  // ids match byte for byte
    EXPECT_FALSE(app.currentDevice().has_value());

    store({});
    // The id was valid a moment ago, but with no device left there is nothing to fall back to, so
    // the selection becomes empty.
    app.selectedDeviceId = "a";
    app.loadDevices();
    EXPECT_EQ(app.selectedDeviceId, "");
    EXPECT_EQ(app.selectedMethod, 1);  // unchanged with an empty list
}

// Two fields of different types stand for the whole style. The settings are changed in memory
// only, so this test does without the data directory fixture.
TEST(BuildOptions, CarryTheWholeStyleAndTheThreeFlags) {
    App app;
    app.settings.style.customCss = "p{}";
    app.settings.style.fontSizePercent = 130;
    app.settings.includeCover = false;
    app.settings.includeSourceNote = false;
    app.settings.includeImages = false;
    const qb::BuildOptions o = app.buildOptions();
    EXPECT_EQ(o.style.customCss, "p{}");
    EXPECT_EQ(o.style.fontSizePercent, 130);
    EXPECT_FALSE(o.includeCover);
    EXPECT_FALSE(o.includeSourceNote);
    EXPECT_FALSE(o.includeImages);
}

}  // namespace
