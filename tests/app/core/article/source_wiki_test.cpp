// A Wikipedia title fetched through the window's source job from a real MediaWiki on loopback.
#include <gtest/gtest.h>

#include <memory>

#include "../app_test_support.h"
#include "app/core/app.h"
#include "app/core/article/source_fetch.h"
#include "app/core/article/source_jobs.h"
#include "extract/wiki/wiki_api.h"
#include "extract/wiki/wiki_fetch.h"
#include "store/data_dir_fixture.h"
#include "support/mediawiki_server.h"
#include "support/temp_dir.h"

namespace {

using apptest::drain;
using apptest::logHas;
using qbtest::MediaWikiServer;

// Fetches articles from a MediaWiki on loopback through the app's own Wikipedia job and checks the
// article, status, log lines and preview left behind. One server serves the whole suite, while the
// app and the environment variable naming the API base are fresh for each test. Control runs the
// same way each time: fetchWikipedia queues a job, drain finishes it, and the test then reads the
// app's fields. Where the server's packages are missing, the suite setup starts nothing and the
// per-test setup skips before it needs the server.
class SourceWikiTest : public storetest::DataDirTest {
protected:
    static void SetUpTestSuite() {
        if (!MediaWikiServer::missingPackages().empty()) return;
        server_ = std::make_unique<MediaWikiServer>(std::vector<MediaWikiServer::Page>{
            {"Sea wall",
             "A '''sea wall''' protects the coast from waves. Sea walls are built of stone or concrete, and "
             "they hold back the water on stormy nights when the tide is high.\n== Kinds ==\nVertical walls "
             "reflect the waves; curved walls turn them back towards the sea.\n== Upkeep ==\nStones move and "
             "must be set again after a winter of storms."},
            {"Breakwater", "#REDIRECT [[Sea wall]]"},
        });
    }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        if (!MediaWikiServer::missingPackages().empty())
            GTEST_SKIP() << "No real MediaWiki: " << MediaWikiServer::missingPackages();
        // The null check comes first in both the condition and the message, so a server that was
        // never created fails the test instead of crashing it.
        ASSERT_TRUE(server_ && server_->ok()) << (server_ ? server_->error() : "");
        env_ = std::make_unique<qbtest::ScopedEnv>(qb::extract::kWikiApiBaseEnv, server_->apiBase());
    }

    static std::unique_ptr<MediaWikiServer> server_;
    // Declared before app and so destroyed after it: the API base stays redirected for as long as
    // the app exists.
    std::unique_ptr<qbtest::ScopedEnv> env_;
    qb::app::App app;
};

std::unique_ptr<MediaWikiServer> SourceWikiTest::server_;

TEST_F(SourceWikiTest, ATitleBecomesTheCurrentArticleWithTheCommandLineTitle) {
    // Spaces around both values are dropped, the language is lowered and the inner space becomes
    // an underscore: " EN " and "  Sea wall " give en.wikipedia.org/wiki/Sea_wall.
    app.fetchWikipedia("  Sea wall ", " EN ");
    const std::string url = "https://en.wikipedia.org/wiki/Sea_wall";
    EXPECT_EQ(app.sourceStatus, "Fetching...");
    ASSERT_EQ(app.jobs.size(), 1u);
    EXPECT_EQ(app.jobs[0]->name, "Fetch " + url);
    drain(app);
    ASSERT_TRUE(app.article.has_value()) << app.sourceError;

    // What the convert command does with the same URL.
    qb::extract::HttpResult page = qb::app::fetchSourcePage(url, true, nullptr);
    ASSERT_TRUE(page.ok) << page.error;
    const qb::Article expected = qb::app::extractArticle(qb::app::fetchedInput(url, true, std::move(page)), {});
    EXPECT_EQ(app.article->title, expected.title);
    EXPECT_EQ(app.article->title, "Sea wall");
    EXPECT_EQ(app.sourceStatus, "Loaded: Sea wall");
    EXPECT_EQ(app.lastInput->kind, qb::InputKind::wikipedia);
    EXPECT_EQ(app.lastInput->sourceUrl, url);
    EXPECT_TRUE(logHas(app, "Fetch Wikipedia: " + url));
    EXPECT_EQ(app.article->toc.size(), 2u);
    int headings = 0;
    // The comparison adds 1 for a heading and 0 for a paragraph; the page has two headings, Kinds
    // and Upkeep.
    for (const auto& block : app.previewBlocks) headings += block.level > 0;
    EXPECT_EQ(headings, 2);
}

TEST_F(SourceWikiTest, ARedirectedTitleCarriesTheFinalArticleUrl) {
    // A full URL carries its own language, so the "de" passed beside it must not move the fetch to
    // another wiki.
    app.fetchWikipedia("https://en.wikipedia.org/wiki/Breakwater", "de");
    drain(app);
    ASSERT_TRUE(app.article.has_value()) << app.sourceError;
    EXPECT_EQ(app.article->title, "Sea wall");
    EXPECT_EQ(app.lastInput->sourceUrl, "https://en.wikipedia.org/wiki/Sea_wall");
}

TEST_F(SourceWikiTest, AMissingArticleShowsTheFetchFailure) {
    app.fetchWikipedia("No such page here", "en");
    drain(app);
    EXPECT_FALSE(app.article.has_value());
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // check.
    EXPECT_EQ(app.sourceError.rfind("Fetch failed: ", 0), 0u) << app.sourceError;
    EXPECT_EQ(app.sourceHints.size(), 3u);
}

}  // namespace
