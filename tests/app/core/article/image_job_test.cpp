// The images job of the current article against a loopback image server.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

#include "../app_test_support.h"
#include "app/core/app.h"
#include "store/data_dir_fixture.h"
#include "support/http_server.h"
#include "support/test_images.h"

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

class ImageJobTest : public storetest::DataDirTest {
protected:
    App app;
    qbtest::LoopbackHttpServer site;
    HeldImages held{site};
};

// A job cancelled while images are on their way posts nothing: the map gets none of the images
// fetched so far and is not marked ready.
TEST_F(ImageJobTest, ACancelledJobLeavesTheMapAsItWas) {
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
    EXPECT_EQ(app.images, (std::map<std::string, std::string>{{"stored", "kept bytes"}}));
    EXPECT_EQ(app.article->id, "pictures");
}

}  // namespace
