// The book the images job renders to count the pictures: the export and a send of the same
// format write it while the article, its images and the options stay, any change makes them
// render anew, and the job's cancel ends the count's render.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../app_test_support.h"
#include "../article_pages.h"
#include "../send_test_support.h"
#include "app/core/app.h"
#include "app/core/article/details_edit.h"
#include "app/core/article/export_job.h"
#include "app/core/article/render_output.h"
#include "app/core/article/source_actions.h"
#include "app/core/article/source_jobs.h"
#include "app/core/devices/send_jobs.h"
#include "core/work_cancel.h"
#include "output/epub_article.h"
#include "output/file_names.h"
#include "output/zip_output.h"
#include "store/data_dir_fixture.h"
#include "support/book_clock.h"
#include "support/test_images.h"
#include "support/test_readers.h"

namespace {

using apptest::drain;
using qb::OutputFormat;
using qb::app::App;
using ImageMap = std::map<std::string, std::string>;

// The article's file as the window's jobs make it, with the clock stopped so that two renders of
// the same article compare byte for byte.
qb::OutputFile stoppedRender(const qb::Article& article, OutputFormat format, const qb::BuildOptions& options,
                             const ImageMap& images) {
    if (format == OutputFormat::epub) return qb::output::buildEpub(article, options, images, qbtest::fixedBookClock());
    if (format == OutputFormat::zip) return qb::output::buildZip(article, options, images, qbtest::fixedBookClock());
    return qb::app::renderOutput(article, format, options, images);
}

// Makes the App's jobs render with the stopped clock and counts their renders.
std::shared_ptr<std::atomic<int>> countRenders(App& app) {
    auto count = std::make_shared<std::atomic<int>>(0);
    app.articleBook.render = [count](const qb::Article& a, OutputFormat f, const qb::BuildOptions& o,
                                     const ImageMap& i) {
        ++*count;
        return stoppedRender(a, f, o, i);
    };
    return count;
}

// The current article's file rendered now from what the App holds.
std::string freshFile(const App& app) {
    return stoppedRender(*app.article, static_cast<OutputFormat>(app.exportFormat), app.buildOptions(), app.images)
        .data;
}

class ArticleBookTest : public storetest::DataDirTest {
protected:
    // The picture page fetched and made current; its images job has counted them.
    void loadStory(App& a) {
        a.settings.includeImages = true;
        qb::app::jobLoadUrl(a, site.url("/story"));
        drain(a);
        ASSERT_TRUE(a.article.has_value()) << a.sourceError;
        ASSERT_TRUE(a.imageTally.has_value());
    }

    std::string exportNow(App& a, const std::string& name) {
        const std::string path = (dir / name).string();
        qb::app::jobExport(a, path);
        drain(a);
        return qbtest::readAll(path);
    }

    apptest::PictureSite site;
};

// Load and export render the book once while nothing it is made from changed; a change of the
// article, its metadata, the options or the format renders it anew, and a change of what it is
// made from releases the kept book at once. What the export writes is always what a render of
// the article as it is now writes.
TEST_F(ArticleBookTest, TheExportWritesTheCountedBookWhileNothingChanged) {
    struct Case {
        const char* name;
        std::function<void(App&)> change;
        int renders;  // the count's and the export's
        bool keptAfterChange;
    };
    const Case cases[] = {
        {"nothing changed", [](App&) {}, 1, true},
        {"title edited",
         [](App& a) {
             a.article->title = "Walls of the Harbour";
             qb::app::applyMetadataEdits(a, false, true);
         },
         2, false},
        {"tags edited",
         [](App& a) {
             a.tagsText = "sea, stone";
             qb::app::applyMetadataEdits(a, true, false);
         },
         2, false},
        {"cover left out",
         [](App& a) {
             a.settings.includeCover = false;
             a.markSettingsDirty(false);
         },
         2, false},
        // Not marked as a settings change: the options themselves tell.
        {"style changed unmarked", [](App& a) { a.settings.style.grayscaleImages = false; }, 2, true},
        {"ZIP chosen", [](App& a) { a.exportFormat = static_cast<std::int32_t>(OutputFormat::zip); }, 2, true},
        {"text chosen", [](App& a) { a.exportFormat = static_cast<std::int32_t>(OutputFormat::txt); }, 2, true},
        {"another article",
         [](App& a) {
             qb::app::convertText(a, "Quay Walls\n\nThe quay is long and its walls are old.\n", qb::InputKind::text);
             drain(a);
         },
         2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        App a;
        const auto renders = countRenders(a);
        loadStory(a);
        ASSERT_EQ(renders->load(), 1);
        ASSERT_TRUE(a.articleBook.file);
        c.change(a);
        EXPECT_EQ(a.articleBook.file != nullptr, c.keptAfterChange);
        const std::string written = exportNow(a, "book." + qb::formatExtension(static_cast<OutputFormat>(a.exportFormat)));
        EXPECT_EQ(renders->load(), c.renders);
        ASSERT_FALSE(written.empty()) << a.exportStatus;
        EXPECT_TRUE(written == freshFile(a)) << "a stale or different file was written";
    }
}

// Metadata edited while the images job renders: its book is not the article's any more and is
// not kept, so the export renders the edited article.
TEST_F(ArticleBookTest, ABookCountedBeforeAnEditIsNotKept) {
    App a;
    const auto renders = countRenders(a);
    std::vector<std::function<void()>> bodies;
    a.launchThread = [&bodies](std::function<void()> body) { bodies.push_back(std::move(body)); };
    a.settings.includeImages = true;
    qb::app::jobLoadUrl(a, site.url("/story"));
    std::thread(std::move(bodies.at(0))).join();
    a.pump();
    ASSERT_TRUE(a.article.has_value()) << a.sourceError;
    ASSERT_EQ(bodies.size(), 2u);  // the images job, held
    a.article->author = "B. Mason";
    qb::app::applyMetadataEdits(a, false, true);
    std::thread(std::move(bodies.at(1))).join();
    a.pump();
    ASSERT_TRUE(a.imageTally.has_value());
    EXPECT_FALSE(a.articleBook.file) << "a book was kept";

    a.launchThread = qb::app::launchDetachedThread;
    const std::string written = exportNow(a, "edited.epub");
    EXPECT_EQ(renders->load(), 2);
    EXPECT_TRUE(written == freshFile(a));
}

// A send of the counted format delivers the same book the export wrote, without a render of its own.
TEST_F(ArticleBookTest, ASendOfTheSameFormatSendsTheCountedBook) {
    const auto reader = qbtest::makeTestReader("crosspoint-http");
    App a;
    apptest::storeAndChoose(a, reader->profile());
    const auto renders = countRenders(a);
    loadStory(a);
    const std::string written = exportNow(a, "book.epub");
    qb::app::jobSend(a);
    drain(a);
    EXPECT_EQ(renders->load(), 1);
    const std::string name =
        qb::output::expandFilenameTemplate(*a.article, OutputFormat::epub, a.settings.filename);
    const std::optional<std::string> sent = reader->received("/Books/Quillbeam/" + name);
    ASSERT_TRUE(sent.has_value()) << a.sendStatus;
    EXPECT_TRUE(*sent == written);
}

// An article of many large pictures: the job's cancel, as its row offers it, ends the count's
// render where it is; nothing of the count reaches the App.
TEST_F(ArticleBookTest, CancelEndsTheCountsRender) {
    struct Watch {
        std::mutex m;
        std::condition_variable cv;
        bool started = false;
        std::atomic<bool> cut{false};
        std::atomic<bool> finished{false};
    };
    const auto watch = std::make_shared<Watch>();
    App a;
    a.articleBook.render = [watch](const qb::Article& article, OutputFormat f, const qb::BuildOptions& o,
                                   const ImageMap& i) {
        {
            const std::lock_guard lock(watch->m);
            watch->started = true;
        }
        watch->cv.notify_all();
        try {
            qb::OutputFile file = qb::app::renderOutput(article, f, o, i);
            watch->finished = true;
            return file;
        } catch (const qb::WorkCancelled&) {
            watch->cut = true;
            throw;
        }
    };

    qb::Article article = apptest::sampleArticle("Many Kites");
    ImageMap known;
    const std::string picture = qbtest::solidPng(600, 800, 40, 90, 160);
    for (int n = 0; n < 300; ++n) {
        const std::string src = "https://pictures.example/kite-" + std::to_string(n) + ".png";
        article.bodyHtml += "<p>Kite " + std::to_string(n) + " rose over the dunes.</p><p><img src=\"" + src +
                            "\" alt=\"kite\"></p>";
        article.images.push_back({src, "kite"});
        known[src] = picture;
    }
    a.settings.includeImages = true;
    a.setArticle(std::move(article), {}, std::move(known));
    ASSERT_EQ(a.jobs.size(), 1u);
    {
        std::unique_lock lock(watch->m);
        ASSERT_TRUE(watch->cv.wait_for(lock, std::chrono::seconds(60), [&] { return watch->started; }));
    }
    const auto cancelledAt = std::chrono::steady_clock::now();
    a.jobs[0]->requestCancel();
    drain(a);
    EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, std::chrono::seconds(5));
    EXPECT_TRUE(watch->cut.load());
    EXPECT_FALSE(watch->finished.load());
    EXPECT_FALSE(a.imageTally.has_value());
    EXPECT_FALSE(a.articleBook.file) << "a book was kept";
    for (const std::string& line : apptest::logTexts(a)) EXPECT_NE(line.rfind("Images:", 0), 0u) << line;
}

}  // namespace
