// The export job: every format written, the library entry with its "Local export" record, the
// images it fetches first, and what a failure, a cancel or a missing article shows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "../app_test_support.h"
#include "../article_pages.h"
#include "app/core/app.h"
#include "app/core/article/details_edit.h"
#include "app/core/article/export_job.h"
#include "app/core/article/preview_layout.h"
#include "app/core/article/source_actions.h"
#include "app/core/article/source_jobs.h"
#include "app/core/labels.h"
#include "output/file_names.h"
#include "store/data_dir_fixture.h"
#include "store/library_store.h"
#include "support/epubcheck.h"
#include "support/zip_reader.h"

namespace {

using apptest::drain;
using apptest::logHas;
using qb::app::App;

// Counts the zip entries whose name contains "images/": each comparison yields true or false,
// which adds 1 or 0. An EPUB with two such entries gives 2.
std::size_t picturesIn(const std::string& epub) {
    std::size_t n = 0;
    for (const std::string& name : qbtest::zipNames(epub)) n += name.find("images/") != std::string::npos;
    return n;
}

// Members are destroyed in reverse order, so the App goes before the picture server its jobs fetch
// from. Keep site declared above app.
class ExportJobTest : public storetest::DataDirTest {
protected:
    // The picture page fetched and made current, its images loaded.
    void loadStory(App& a) {
        qb::app::jobLoadUrl(a, site.url("/story"));
        drain(a);
        // A failed ASSERT returns from this helper only, not from the test that called it, so a
        // test whose load failed still runs on.
        ASSERT_TRUE(a.article.has_value()) << a.sourceError;
        ASSERT_EQ(a.article->images.size(), 2u);
    }
    apptest::PictureSite site;
    App app;
};

TEST_F(ExportJobTest, EveryFormatIsWrittenAndRecordedInTheLibrary) {
    loadStory(app);
    ASSERT_TRUE(app.imagesReady);
    ASSERT_EQ(app.images.size(), 2u);
    // Taken after the load has fetched both pictures, so the comparison after the loop shows
    // whether any of the five exports went back to the server.
    const int hits = site.hitsA + site.hitsB;
    qbtest::EpubBatch books;
    const std::string labels[] = {"EPUB", "HTML", "TXT", "Markdown", "ZIP"};
    // The number serves three ways: as the App's setting, as the enum value and as the index into
    // labels. The label order must therefore follow the order of OutputFormat.
    for (std::int32_t format = 0; format < 5; ++format) {
        app.exportFormat = format;
        const auto f = static_cast<qb::OutputFormat>(format);
        const std::string path = (dir / ("out/book." + qb::formatExtension(f))).string();
        qb::app::jobExport(app, path);
        // Checked before the drain: the status text and the queued job must be there as soon as
        // jobExport returns, not once the job has finished.
        EXPECT_EQ(app.exportStatus, "Building...");
        ASSERT_EQ(app.jobs.size(), 1u);
        EXPECT_EQ(app.jobs[0]->name, "Export " + labels[format]);
        drain(app);

        const std::string bytes = qbtest::readAll(path);
        ASSERT_FALSE(bytes.empty()) << path;
        const std::string saved = "Saved " + path + " (" + qb::app::formatBytes(bytes.size()) + ").";
        EXPECT_EQ(app.exportStatus, saved);
        EXPECT_EQ(app.toasts.back().text, saved);
        EXPECT_EQ(app.toasts.back().kind, 0);
        EXPECT_TRUE(logHas(app, "Exported " + path + " (" + qb::app::formatBytes(bytes.size()) + ")."));
        if (f == qb::OutputFormat::epub) {
            // Only collected here; the checker runs over the batch after the loop.
            books.add("book.epub", bytes);
            EXPECT_EQ(picturesIn(bytes), 2u);
        }

        const auto entry = qb::store::loadLibraryEntry(app.article->id);
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->article.title, app.article->title);
        // The entry's name comes from the filename template applied to the article, not from the
        // path written, which ends in "book." plus the extension. The transfer record below holds
        // that full path instead.
        EXPECT_EQ(entry->fileName, qb::output::expandFilenameTemplate(*app.article, f, app.settings.filename));
        EXPECT_EQ(entry->lastFormat, f);
        // The same article is exported on each pass, so its one entry gains a record each time:
        // the TXT pass, format 2, must find three. The newest record is the last.
        ASSERT_EQ(entry->transfers.size(), static_cast<std::size_t>(format + 1));
        const qb::TransferRecord& r = entry->transfers.back();
        EXPECT_FALSE(r.id.empty());
        EXPECT_EQ(r.articleId, app.article->id);
        EXPECT_EQ(r.deviceId, "");
        EXPECT_EQ(r.deviceName, "Local export");
        EXPECT_EQ(r.method, qb::TransportMethod::folder);
        EXPECT_EQ(r.format, f);
        EXPECT_EQ(r.fileName, path);
        EXPECT_EQ(r.bytes, bytes.size());
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.error, "");
        EXPECT_FALSE(r.at.empty());
        EXPECT_EQ(qb::store::loadEntryImages(app.article->id).size(), 2u);
    }
    EXPECT_EQ(site.hitsA + site.hitsB, hits);  // the images were at hand
    // Stands after the other checks, so a machine without the tool still runs them and loses only
    // the validation of the book.
    if (!qbtest::epubcheckAvailable()) GTEST_SKIP() << "epubcheck is not installed";
    for (const auto& [path, result] : books.check()) EXPECT_TRUE(result.ok) << path << "\n" << result.output;
}

TEST_F(ExportJobTest, MetadataEditsReachTheFileAndTheLibrary) {
    loadStory(app);
    app.article->title = "Walls of the Harbour";
    app.article->author = "B. Mason";
    app.article->publishedAt = "2021-06-30";
    app.article->sourceUrl = "https://example.com/walls";
    // Blanks around the commas and an empty piece between two of them: the edit must trim the
    // first and drop the second, leaving three tags in the order typed.
    app.tagsText = " sea,  stone , ,harbour ";
    const std::int32_t revision = app.articleRevision;
    qb::app::applyMetadataEdits(app, true, true);
    EXPECT_EQ(app.articleRevision, revision + 1);
    EXPECT_THAT(app.article->tags, ::testing::ElementsAre("sea", "stone", "harbour"));

    const std::string epubPath = (dir / "walls.epub").string();
    qb::app::jobExport(app, epubPath);
    drain(app);
    const std::string opf = qbtest::zipMember(qbtest::readAll(epubPath), "OEBPS/content.opf");
    EXPECT_NE(opf.find("<dc:title>Walls of the Harbour</dc:title>"), std::string::npos) << opf;
    EXPECT_NE(opf.find(">B. Mason</dc:creator>"), std::string::npos);
    EXPECT_NE(opf.find("<dc:subject>stone</dc:subject>"), std::string::npos);
    EXPECT_NE(opf.find("2021-06-30"), std::string::npos);

    // 3 is Markdown, as in the label list of the first test. The edited article is exported again
    // without another call to applyMetadataEdits.
    app.exportFormat = 3;
    const std::string mdPath = (dir / "walls.md").string();
    qb::app::jobExport(app, mdPath);
    drain(app);
    const std::string md = qbtest::readAll(mdPath);
    EXPECT_NE(md.find("Walls of the Harbour"), std::string::npos);
    EXPECT_NE(md.find("B. Mason"), std::string::npos);
    EXPECT_NE(md.find("https://example.com/walls"), std::string::npos);

    const auto entry = qb::store::loadLibraryEntry(app.article->id);
    EXPECT_EQ(entry->article.title, "Walls of the Harbour");
    EXPECT_THAT(entry->article.tags, ::testing::ElementsAre("sea", "stone", "harbour"));
    // The second export replaced the name in the entry: it carries the edited title and the
    // extension of the latest format, not that of the EPUB written before.
    EXPECT_EQ(entry->fileName, "Walls of the Harbour.md");
}

TEST_F(ExportJobTest, AFileThatCannotBeWrittenIsReportedAndStillRecorded) {
    loadStory(app);
    // A regular file stands where the path needs a folder, so the write must fail whatever the
    // rights of the user running the test.
    qbtest::writeAll(dir / "plain", "a file, not a folder");
    const std::string path = (dir / "plain/book.epub").string();
    qb::app::jobExport(app, path);
    drain(app);
    EXPECT_EQ(app.exportStatus, "Cannot write " + path);
    EXPECT_EQ(app.toasts.back().kind, 2);
    EXPECT_EQ(app.toasts.back().text, "Cannot write " + path);
    EXPECT_TRUE(logHas(app, "Cannot write " + path));
    const auto entry = qb::store::loadLibraryEntry(app.article->id);
    ASSERT_TRUE(entry.has_value());
    ASSERT_EQ(entry->transfers.size(), 1u);
    EXPECT_FALSE(entry->transfers[0].ok);
    EXPECT_EQ(entry->transfers[0].error, "Cannot write the file.");
    // The size is recorded although nothing was saved: the book was built before the write failed.
    EXPECT_GT(entry->transfers[0].bytes, 0u);
}

TEST_F(ExportJobTest, ACancelledExportShowsCancelledAndWritesNothing) {
    loadStory(app);
    std::vector<std::function<void()>> bodies;
    // Thread bodies are kept instead of started, so the test decides when the job runs. This is
    // set after loadStory, whose own jobs have to run normally.
    app.launchThread = [&bodies](std::function<void()> body) { bodies.push_back(std::move(body)); };
    const std::string path = (dir / "never.epub").string();
    qb::app::jobExport(app, path);
    app.cancelAllJobs();
    // The body starts only now, with the cancel already requested, so the outcome does not depend
    // on timing. Joining it before the drain means the job's work is over when its result is
    // collected.
    std::thread(std::move(bodies.at(0))).join();
    drain(app);
    EXPECT_EQ(app.exportStatus, "Cancelled.");
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(qb::store::loadLibraryEntry(app.article->id).has_value());
}

// The chooser answers on a later frame: an export writes the article, format and options of the
// moment the user asked, whatever was loaded or changed before the answer came.
TEST_F(ExportJobTest, AnExportAnsweredAfterAnotherArticleLoadedWritesTheArticleOfTheAsk) {
    loadStory(app);
    const std::string asked = app.article->title;
    app.exportFormat = 2;  // text
    // Takes the export as it stands at this moment; the new article and the format set to 0 below
    // must not reach it.
    std::optional<qb::app::ArticleExport> what = qb::app::takeArticleExport(app);
    ASSERT_TRUE(what.has_value());

    qb::app::convertText(app, "Quay Walls\n\nThe quay is long and its walls are old.\n", qb::InputKind::text);
    drain(app);
    ASSERT_EQ(app.article->title, "Quay Walls");
    app.exportFormat = 0;

    const std::string path = (dir / "answered.txt").string();
    qb::app::jobExport(app, std::move(*what), path);
    drain(app);
    const std::string text = qbtest::readAll(path);
    EXPECT_NE(text.find(asked), std::string::npos) << text.substr(0, 200);
    EXPECT_EQ(text.find("Quay Walls"), std::string::npos);
    // rfind with position 0 matches only at the very start, where a zip, and so an EPUB, has "PK".
    EXPECT_EQ(text.rfind("PK", 0), std::string::npos) << "written as text, not as the EPUB chosen later";
    const auto entries = qb::store::listLibraryEntries();
    // One entry, that of the article asked for: converting the second text put nothing in the
    // library.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].article.title, asked);
    EXPECT_EQ(entries[0].lastFormat, qb::OutputFormat::txt);

    App empty;
    EXPECT_FALSE(qb::app::takeArticleExport(empty).has_value());
}

TEST_F(ExportJobTest, WithoutAnArticleNothingHappens) {
    qb::app::jobExport(app, (dir / "x.epub").string());
    EXPECT_TRUE(app.jobs.empty());
    EXPECT_EQ(app.exportStatus, "");
    EXPECT_TRUE(app.log.empty());
}

// An export while the images job still runs fetches the images itself and hands them to the
// App, whose figures count them at once; the images job's own, later, change nothing.
TEST_F(ExportJobTest, AnExportBeforeTheImagesArriveFetchesThemItself) {
    // The bodies are stored in launch order and run out of it: 0 is the page load, 1 the images
    // job, 2 the export. The test runs 0, 2 and then 1.
    std::vector<std::function<void()>> bodies;
    app.launchThread = [&bodies](std::function<void()> body) { bodies.push_back(std::move(body)); };
    qb::app::jobLoadUrl(app, site.url("/story"));
    std::thread(std::move(bodies.at(0))).join();
    // Pumping hands the loaded article to the App, which launches the images job as the second
    // body.
    app.pump();
    ASSERT_TRUE(app.article.has_value());
    ASSERT_EQ(bodies.size(), 2u);  // the images job, held
    const std::string path = (dir / "early.epub").string();
    qb::app::jobExport(app, path);
    std::thread(std::move(bodies.at(2))).join();
    app.pump();
    EXPECT_EQ(picturesIn(qbtest::readAll(path)), 2u);
    EXPECT_EQ(app.images.size(), 2u);
    EXPECT_TRUE(app.imagesReady);
    EXPECT_EQ(qb::app::imageStatusText(app), "img 2/2");
    // The held images job finishes last, with the pictures already in the App: the count must stay
    // at two and the ready flag must stay set.
    std::thread(std::move(bodies.at(1))).join();
    drain(app);
    EXPECT_EQ(app.images.size(), 2u);
    EXPECT_TRUE(app.imagesReady);
}

TEST_F(ExportJobTest, TheImageSettingsDecideFetchingAndStoring) {
    struct Case {
        bool includeImages;
        bool cacheImages;
        int hits;
        std::size_t stored;
    };
    // With images off nothing is fetched or stored; with images on but caching off, two are
    // fetched and none stored; with both on, two are fetched and two stored. The cases share one
    // data directory and the same page, so the storing case comes last and cannot lend its
    // pictures to the others.
    for (const Case& c : {Case{false, true, 0, 0}, Case{true, false, 2, 0}, Case{true, true, 2, 2}}) {
        // A fresh App for each case, so pictures held in memory by one export cannot spare the
        // next its fetches.
        App a;
        a.settings.includeImages = false;  // loaded without its images
        loadStory(a);
        a.settings.includeImages = c.includeImages;
        a.settings.cacheImages = c.cacheImages;
        a.exportFormat = 2;  // text still fetches first
        // The server's counters run on through the cases, so each case compares the difference:
        // the third starts at 2 and ends at 4.
        const int before = site.hitsA + site.hitsB;
        qb::app::jobExport(a, (dir / "t.txt").string());
        drain(a);
        EXPECT_EQ(site.hitsA + site.hitsB - before, c.hits) << c.includeImages << c.cacheImages;
        EXPECT_EQ(qb::store::loadEntryImages(a.article->id).size(), c.stored) << c.includeImages << c.cacheImages;
    }
}

}  // namespace
