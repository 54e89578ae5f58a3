// Storing articles in the library from jobs, and the jobs that read, open, delete and clear it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "../app_test_support.h"
#include "../article_pages.h"
#include "../send_test_support.h"
#include "app/core/app.h"
#include "app/core/article/export_job.h"
#include "app/core/article/source_jobs.h"
#include "app/core/devices/send_jobs.h"
#include "app/core/library/library_jobs.h"
#include "app/core/library/library_view.h"
#include "core/output_text.h"
#include "store/data_dir_fixture.h"
#include "store/library_store.h"
#include "store/pack_store.h"
#include "support/http_server.h"
#include "support/zip_reader.h"

namespace {

using apptest::drain;
using apptest::logHas;
using qb::app::App;
using qb::app::JobCtx;
using qb::app::JobKind;
using ::testing::ElementsAre;
using ImageMap = std::map<std::string, std::string>;

// Builds an article whose image addresses stand both in the body and in the image list, as the two
// have to agree for a picture to be fetched and exported. The word count is a fixed 3 and is not
// derived from the body.
qb::Article article(const std::string& id, const std::string& title, const std::vector<std::string>& imageUrls = {}) {
    qb::Article a;
    a.id = id;
    a.title = title;
    a.bodyHtml = "<p>Words about " + title + ".</p>";
    for (const std::string& url : imageUrls) {
        a.bodyHtml += "<p><img src=\"" + url + "\" alt=\"\"/></p>";
        a.images.push_back({url, ""});
    }
    a.wordCount = 3;
    return a;
}

qb::OutputFile file(const std::string& name, qb::OutputFormat format) {
    qb::OutputFile f;
    f.fileName = name;
    f.format = format;
    f.data = "bytes";
    return f;
}

// Runs library jobs against a fresh data directory. The app under test and the short-lived app
// inside save share that directory but no memory, so whatever the app shows of a saved entry was
// read back from the store.
class LibraryJobsTest : public storetest::DataDirTest {
protected:
    // saveToLibrary on a job thread, as the export and send jobs call it.
    void save(const qb::Article& a, const qb::OutputFile& f, const ImageMap* images,
              const std::optional<qb::TransferRecord>& record) {
        // A separate app keeps the log, toasts and job list of the app under test untouched, and
        // lets save run even while holdJobs keeps that app's jobs back.
        App saver;
        saver.startJob(JobKind::Export, "Save", [&](JobCtx& ctx) { qb::app::saveToLibrary(ctx, a, f, images, record); });
        drain(saver);
        // The single line is the start line. saveToLibrary reports a failure as a log line and
        // does not throw, so a second line would mean that the entry was not stored.
        EXPECT_EQ(saver.log.size(), 1u) << saver.log.back().text;
    }
    // Collects the bodies of started jobs in place of running them. Their index in held is the
    // order in which they were started, which lets a test end them in another order.
    void holdJobs() {
        app.launchThread = [this](std::function<void()> body) { held.push_back(std::move(body)); };
    }
    // Runs one held job on a real thread and joins it, so its result is queued, but not yet
    // pumped, on return. The emptied slot stays in the vector, so later indexes do not shift; each
    // index can be run once.
    void runHeld(std::size_t i) { std::thread(std::move(held.at(i))).join(); }

    App app;
    std::vector<std::function<void()>> held;
};

TEST_F(LibraryJobsTest, SavingKeepsWhenItWasFirstStoredItsTransfersAndItsImagesUnlessGiven) {
    qb::TransferRecord record;
    record.deviceName = "Local export";
    record.ok = true;
    const ImageMap images = {{"https://example.com/a.png", "A"}};
    // The record carries no article id, no id of its own and no time; the checks below expect
    // saving to fill in all three.
    save(article("a1", "First"), file("First.epub", qb::OutputFormat::epub), &images, record);

    auto entry = qb::store::loadLibraryEntry("a1");
    ASSERT_TRUE(entry.has_value());
    EXPECT_FALSE(entry->savedAt.empty());
    EXPECT_FALSE(entry->updatedAt.empty());
    EXPECT_EQ(entry->fileName, "First.epub");
    ASSERT_EQ(entry->transfers.size(), 1u);
    EXPECT_EQ(entry->transfers[0].articleId, "a1");
    EXPECT_FALSE(entry->transfers[0].id.empty());
    EXPECT_FALSE(entry->transfers[0].at.empty());
    EXPECT_EQ(qb::store::loadEntryImages("a1"), images);

    // Stored again, without images and without a record.
    const std::string savedAt = entry->savedAt;
    // A null map means that the images were not part of this save, so the stored ones stay; a
    // missing record adds no transfer. The title, file name and format are replaced, while the
    // time of the first save is kept.
    save(article("a1", "Renamed"), file("Renamed.html", qb::OutputFormat::html), nullptr, std::nullopt);
    entry = qb::store::loadLibraryEntry("a1");
    EXPECT_EQ(entry->savedAt, savedAt);
    EXPECT_EQ(entry->article.title, "Renamed");
    EXPECT_EQ(entry->fileName, "Renamed.html");
    EXPECT_EQ(entry->lastFormat, qb::OutputFormat::html);
    EXPECT_EQ(entry->transfers.size(), 1u);
    EXPECT_EQ(qb::store::loadEntryImages("a1"), images);

    // An empty map, given, empties the stored images.
    const ImageMap none;
    // The record is given again and is appended, not merged, which makes two transfers.
    save(article("a1", "Renamed"), file("Renamed.html", qb::OutputFormat::html), &none, record);
    EXPECT_TRUE(qb::store::loadEntryImages("a1").empty());
    EXPECT_EQ(qb::store::loadLibraryEntry("a1")->transfers.size(), 2u);
}

TEST_F(LibraryJobsTest, AFailedSaveIsLoggedAndNeverThrows) {
    // An empty id and one that climbs out of the library folder are both refused as entry names.
    for (const std::string id : {"", "../outside"}) {
        App a;
        a.startJob(JobKind::Export, "Save", [id](JobCtx& ctx) {
            qb::app::saveToLibrary(ctx, article(id, "x"), file("x.epub", qb::OutputFormat::epub), nullptr,
                                   qb::TransferRecord{});
            ctx.log("after");
        });
        drain(a);
        const auto lines = apptest::logTexts(a);
        // The three lines are the start line, the failure and "after". The last one shows that the
        // job went on past the failed save, so an export or a send is not lost because the library
        // could not be written.
        ASSERT_EQ(lines.size(), 3u) << id;
        EXPECT_THAT(lines[1], ::testing::StartsWith("Library save failed: ")) << id;
        EXPECT_EQ(lines[2], "after");
        EXPECT_TRUE(a.toasts.empty());
    }
}

TEST_F(LibraryJobsTest, RefreshOfAnEmptyLibraryMarksItLoaded) {
    // A selected id without an entry behind it has to disappear with the refresh, or later actions
    // would work on an entry that does not exist.
    app.librarySelection = {"gone"};
    qb::app::jobRefreshLibrary(app);
    ASSERT_EQ(app.jobs.size(), 1u);
    EXPECT_EQ(app.jobs[0]->name, "Read library");
    drain(app);
    EXPECT_TRUE(app.libraryLoaded);
    EXPECT_TRUE(app.libraryEntries.empty());
    EXPECT_TRUE(app.libraryPacks.empty());
    EXPECT_TRUE(app.libraryPackFiles.empty());
    EXPECT_TRUE(app.librarySelection.empty());
}

TEST_F(LibraryJobsTest, DeletingRefreshesAndKeepsOnlySelectedIdsThatRemain) {
    for (const std::string id : {"a", "b", "c"}) save(article(id, id), file(id + ".epub", qb::OutputFormat::epub), nullptr, std::nullopt);
    qb::app::jobRefreshLibrary(app);
    drain(app);
    ASSERT_EQ(app.libraryEntries.size(), 3u);
    app.librarySelection = {"a", "c"};

    // "gone" was never stored. It neither stops the deletion nor lowers the number in the log,
    // which counts the ids asked for: three, although two entries are removed.
    qb::app::jobDeleteLibraryEntries(app, {"c", "gone", "b"});
    ASSERT_EQ(app.jobs.size(), 1u);
    EXPECT_EQ(app.jobs[0]->name, "Delete entries");
    drain(app);  // the delete, then the refresh it starts
    EXPECT_TRUE(logHas(app, "Deleted 3 library entries."));
    EXPECT_TRUE(logHas(app, "Start: Read library"));
    ASSERT_EQ(app.libraryEntries.size(), 1u);
    EXPECT_EQ(app.libraryEntries[0].article.id, "a");
    // "c" was selected and deleted, so the refresh drops it from the selection; "a" remains in
    // both.
    EXPECT_THAT(app.librarySelection, ElementsAre("a"));
}

TEST_F(LibraryJobsTest, ClearingEmptiesEntriesAndPacks) {
    save(article("a", "a"), file("a.epub", qb::OutputFormat::epub), nullptr, std::nullopt);
    qb::Pack pack;
    pack.id = "11111111-2222-4333-8444-555555555555";
    pack.title = "Harbours";
    pack.createdAt = pack.updatedAt = "2024-01-01T00:00:00Z";
    qb::store::savePack(pack);
    qb::app::jobRefreshLibrary(app);
    drain(app);
    ASSERT_EQ(app.libraryEntries.size(), 1u);
    ASSERT_EQ(app.libraryPacks.size(), 1u);
    // The pack files are kept by pack id, next to the list of packs, and have to be emptied
    // together with it.
    EXPECT_EQ(app.libraryPackFiles.count(pack.id), 1u);

    qb::app::jobClearLibrary(app);
    EXPECT_EQ(app.jobs[0]->name, "Clear library");
    drain(app);
    EXPECT_TRUE(logHas(app, "Library cleared."));
    EXPECT_TRUE(app.libraryEntries.empty());
    EXPECT_TRUE(app.libraryPacks.empty());
    EXPECT_TRUE(app.libraryPackFiles.empty());
}

// The window reads the library at each opening, however it was opened (the menu and the
// shortcut only set the flag): what was stored while it was closed shows at once.
TEST_F(LibraryJobsTest, EveryOpeningOfTheWindowReadsTheLibraryAgain) {
    qb::TransferRecord sent;
    sent.deviceName = "Desk";
    sent.ok = true;
    save(article("a", "First"), file("a.epub", qb::OutputFormat::epub), nullptr, std::nullopt);
    app.libraryOpen = true;
    // The library is read only when the flag has gone from closed to open since the last call, so
    // this can be called in each frame.
    qb::app::followLibraryOpen(app);
    ASSERT_EQ(app.jobs.size(), 1u);
    EXPECT_EQ(app.jobs[0]->name, "Read library");
    drain(app);
    ASSERT_EQ(app.libraryEntries.size(), 1u);
    qb::app::followLibraryOpen(app);  // still open: the frames that follow read nothing
    EXPECT_TRUE(app.jobs.empty());

    app.libraryOpen = false;
    qb::app::followLibraryOpen(app);
    EXPECT_TRUE(app.jobs.empty());
    // While it is closed, a send of the first entry and an export of a second one.
    save(article("a", "First"), file("a.epub", qb::OutputFormat::epub), nullptr, sent);
    save(article("b", "Second"), file("b.txt", qb::OutputFormat::txt), nullptr, std::nullopt);
    // The store has changed by now, but a closed window starts no job; the next opening picks up
    // both changes.
    qb::app::followLibraryOpen(app);
    EXPECT_TRUE(app.jobs.empty());

    app.libraryOpen = true;
    qb::app::followLibraryOpen(app);
    ASSERT_EQ(app.jobs.size(), 1u);
    drain(app);
    ASSERT_EQ(app.libraryEntries.size(), 2u);
    // The text is successful sends over all sends: the first entry has one transfer, which
    // succeeded, so "1/1"; the second was only exported without a record, so "0/0".
    for (const qb::LibraryEntry& e : app.libraryEntries)
        EXPECT_EQ(qb::app::sendsText(e), e.article.id == "a" ? "1/1" : "0/0") << e.article.id;
}

// Two refreshes run at once and the older one's result arrives last: it is dropped.
TEST_F(LibraryJobsTest, AnOlderRefreshNeverOverwritesANewerOne) {
    // Holds only this app's jobs. The entries are still saved at once, because save starts its job
    // on an app of its own.
    holdJobs();
    save(article("one", "one"), file("one.epub", qb::OutputFormat::epub), nullptr, std::nullopt);
    qb::app::jobRefreshLibrary(app);
    runHeld(0);  // reads one entry
    std::vector<std::function<void(App&)>> late;
    {
        // Takes the posted closures out under the lock that guards them. The first refresh has
        // then finished reading, but its list of one entry is still on its way.
        std::lock_guard<std::mutex> lock(app.shared->mutex);
        late.swap(app.shared->closures);  // its result is held back
    }
    ASSERT_EQ(late.size(), 1u);

    save(article("two", "two"), file("two.epub", qb::OutputFormat::epub), nullptr, std::nullopt);
    qb::app::jobRefreshLibrary(app);
    // The refresh started last sits at the end of held, since slots that have run are not removed.
    runHeld(held.size() - 1);
    drain(app);
    ASSERT_EQ(app.libraryEntries.size(), 2u);

    // The old result holds one entry. Installed now, it would shrink the list from two to one, so
    // the closure has to notice that a newer refresh was started and do nothing.
    for (auto& closure : late) app.shared->post(std::move(closure));
    drain(app);
    EXPECT_EQ(app.libraryEntries.size(), 2u);

    // In their own order, each refresh installs its lists.
    qb::app::jobRefreshLibrary(app);
    runHeld(held.size() - 1);
    drain(app);
    EXPECT_EQ(app.libraryEntries.size(), 2u);
}

TEST_F(LibraryJobsTest, OpeningAnEntryMakesItCurrentWithItsFormat) {
    save(article("a1", "Stored"), file("Stored.html", qb::OutputFormat::html), nullptr, std::nullopt);
    app.sourceStatus = "Loaded: before";
    qb::app::jobOpenEntry(app, "a1");
    ASSERT_EQ(app.jobs.size(), 1u);
    EXPECT_EQ(app.jobs[0]->name, "Open library entry");
    drain(app);
    ASSERT_TRUE(app.article.has_value());
    EXPECT_EQ(app.article->title, "Stored");
    // Format 1 is HTML, the format the entry was last stored with, so the next export offers the
    // same one.
    EXPECT_EQ(app.exportFormat, 1);
    EXPECT_EQ(app.sourceStatus, "Opened from the library: Stored");
    EXPECT_FALSE(app.previewBlocks.empty());
    // The article has no images, so there is nothing to wait for and they count as ready at once.
    EXPECT_TRUE(app.imagesReady);
    EXPECT_FALSE(app.lastInput.has_value());
    EXPECT_TRUE(app.toasts.empty());

    // The revision changes when the current article is replaced. An unchanged value shows that
    // opening a missing entry left the article on screen alone.
    const std::int32_t revision = app.articleRevision;
    qb::app::jobOpenEntry(app, "gone");
    drain(app);
    EXPECT_TRUE(logHas(app, "Library entry is gone: gone"));
    EXPECT_EQ(app.articleRevision, revision);
    EXPECT_EQ(app.sourceStatus, "Opened from the library: Stored");
}

// Thai text stored while it counted one word per run shows today's count wherever the library
// is read: the opened entry, the list and the packs' totals. Spaced entries keep their count.
TEST_F(LibraryJobsTest, EntriesStoredWithTheOldThaiCountShowTodaysCount) {
    const std::string thai = "<p>เครื่องอ่านหนังสือที่ใช้หน้าจอแบบหมึกอิเล็กทรอนิกส์ได้รับความนิยมเพิ่มขึ้น "
                             "โดยเฉพาะในกลุ่มคนรุ่นใหม่ที่ต้องการลดเวลาการใช้หน้าจอที่มีแสงสว่าง</p>";
    const std::int32_t today = qb::countWords("เครื่องอ่านหนังสือที่ใช้หน้าจอแบบหมึกอิเล็กทรอนิกส์ได้รับความนิยมเพิ่มขึ้น "
                                              "โดยเฉพาะในกลุ่มคนรุ่นใหม่ที่ต้องการลดเวลาการใช้หน้าจอที่มีแสงสว่าง");
    // Makes sure that today's count is far from the stored 2; otherwise the checks below could
    // pass without a recount.
    ASSERT_GT(today, 20);
    qb::Article old = article("th", "Thai");
    old.bodyHtml = thai;
    old.wordCount = 2;  // one word per run
    save(old, file("Thai.epub", qb::OutputFormat::epub), nullptr, std::nullopt);
    qb::Article spaced = article("en", "Spaced");
    // Deliberately wrong, as the body has three words. Seeing 99 later proves that the stored
    // count was kept, and not that a recount happened to agree.
    spaced.wordCount = 99;
    save(spaced, file("Spaced.epub", qb::OutputFormat::epub), nullptr, std::nullopt);
    qb::Pack pack;
    pack.id = "p1";
    pack.title = "Pack";
    qb::PackPage page;
    page.state = qb::PackPageState::done;
    // The pack carries its own copy of the article with the old count, so its total is right only
    // if the pages of packs are corrected too, and not just the entries.
    page.article = old;
    pack.pages = {page};
    qb::store::savePack(pack);

    qb::app::jobRefreshLibrary(app);
    drain(app);
    ASSERT_EQ(app.libraryEntries.size(), 2u);
    for (const qb::LibraryEntry& entry : app.libraryEntries)
        EXPECT_EQ(entry.article.wordCount, entry.article.id == "th" ? today : 99) << entry.article.id;
    ASSERT_EQ(app.libraryPacks.size(), 1u);
    EXPECT_NE(qb::app::packCountsLine(app.libraryPacks[0]).find(std::to_string(today) + " words"), std::string::npos)
        << qb::app::packCountsLine(app.libraryPacks[0]);

    qb::app::jobOpenEntry(app, "th");
    drain(app);
    ASSERT_TRUE(app.article.has_value());
    EXPECT_EQ(app.article->wordCount, today);
    qb::app::jobOpenEntry(app, "en");
    drain(app);
    EXPECT_EQ(app.article->wordCount, 99);
}

// Stored images are what an opened entry has; a fetch only adds the missing ones.
TEST_F(LibraryJobsTest, OpeningAnEntryKeepsItsStoredImages) {
    // The site serves pictures of size 40, while the stored ones are made with 200. The same
    // address thus has different bytes in the store and on the network, which tells a kept picture
    // from a fetched one.
    apptest::PictureSite site;
    const std::string a = site.url("/img/a.png"), b = site.url("/img/b.png");
    const std::string storedA = apptest::PictureSite::picture("a", 200), storedB = apptest::PictureSite::picture("b", 200);
    ASSERT_NE(storedA, apptest::PictureSite::picture("a", 40));

    // Every image stored: nothing is fetched.
    const ImageMap both = {{a, storedA}, {b, storedB}};
    save(article("all", "All stored", {a, b}), file("x.epub", qb::OutputFormat::epub), &both, std::nullopt);
    qb::app::jobOpenEntry(app, "all");
    drain(app);
    EXPECT_EQ(app.images, both);
    EXPECT_TRUE(app.imagesReady);
    EXPECT_FALSE(logHas(app, "Start: Fetch 2 images"));
    // The hit counters show that no request was made at all, which the images alone could not
    // prove.
    EXPECT_EQ(site.hitsA + site.hitsB, 0);

    // One stored: only the other is fetched, the stored one stays as stored.
    const ImageMap one = {{a, storedA}};
    save(article("one", "One stored", {a, b}), file("x.epub", qb::OutputFormat::epub), &one, std::nullopt);
    qb::app::jobOpenEntry(app, "one");
    drain(app);
    // The start line counts both images of the article, though only the missing one is requested;
    // the counters below tell the two apart.
    EXPECT_TRUE(logHas(app, "Start: Fetch 2 images"));
    EXPECT_TRUE(logHas(app, "Images: 2 of 2 loaded."));
    EXPECT_EQ(site.hitsA, 0);
    EXPECT_EQ(site.hitsB, 1);
    EXPECT_TRUE(app.imagesReady);
    EXPECT_EQ(app.images.at(a), storedA);
    EXPECT_EQ(app.images.at(b), apptest::PictureSite::picture("b", 40));
}

// Offline, an export or a send of an opened entry carries every stored image, whether the
// entry's images were all stored or not.
TEST_F(LibraryJobsTest, AnOpenedEntryExportsAndSendsItsStoredImagesOffline) {
    // Nothing listens on this port, so a fetch from these addresses fails. Pictures in the output
    // can only have come from the store.
    const std::string base = "http://127.0.0.1:" + std::to_string(qbtest::closedLoopbackPort());
    const std::string a = base + "/a.png", b = base + "/b.png", c = base + "/c.png";
    const ImageMap stored = {{a, apptest::PictureSite::picture("a", 1)}, {b, apptest::PictureSite::picture("b", 2)}};
    struct Case {
        std::vector<std::string> urls;
        std::size_t pictures;
    };
    // In the first case every image is stored. In the second, c is neither stored nor reachable,
    // and the other two must still be carried, so both cases expect two pictures.
    for (const Case& c_ : {Case{{a, b}, 2}, Case{{a, b, c}, 2}}) {
        App x;
        save(article("e", "Offline", c_.urls), file("x.epub", qb::OutputFormat::epub), &stored, std::nullopt);
        // Images turned on only after the entry was opened: the export and the send fetch what
        // is missing themselves.
        x.settings.includeImages = false;
        qb::app::jobOpenEntry(x, "e");
        drain(x);
        x.settings.includeImages = true;
        // The stored images are there although images were turned off while opening: the setting
        // holds back the fetch, not what the store already has.
        EXPECT_EQ(x.images, stored);
        const std::string out = (dir / "offline.epub").string();
        qb::app::jobExport(x, out);
        drain(x);
        ASSERT_EQ(x.exportStatus.rfind("Saved ", 0), 0u) << x.exportStatus;
        std::size_t pictures = 0;
        // An EPUB is a ZIP archive, so its pictures can be counted by the names of its members.
        for (const std::string& name : qbtest::zipNames(qbtest::readAll(out))) {
            if (name.find("images/") != std::string::npos) ++pictures;
        }
        EXPECT_EQ(pictures, c_.pictures) << c_.urls.size();
        // The export saves the entry again. With a partial image map it would overwrite the stored
        // pictures and lose them for good.
        EXPECT_EQ(qb::store::loadEntryImages("e"), stored);  // the export stores them again

        // The same entry sent to a reader drive.
        const std::filesystem::path drive = dir / ("drive" + std::to_string(c_.urls.size()));
        // The directory is named after the number of addresses, 2 or 3, so each case has an empty
        // drive and the count of exactly one file holds.
        std::filesystem::create_directories(drive);
        qb::DeviceProfile profile;
        profile.name = "Drive";
        profile.host = drive.string();
        profile.targetFolder = "/";
        profile.method = qb::TransportMethod::folder;
        apptest::storeAndChoose(x, profile);
        qb::app::jobSend(x);
        drain(x);
        std::size_t sent = 0, files = 0;
        for (const auto& f : std::filesystem::directory_iterator(drive)) {
            ++files;
            for (const std::string& name : qbtest::zipNames(qbtest::readAll(f.path())))
                sent += name.find("images/") != std::string::npos;
        }
        EXPECT_EQ(files, 1u) << x.sendStatus;
        EXPECT_EQ(sent, c_.pictures) << c_.urls.size();
        EXPECT_EQ(qb::store::loadEntryImages("e"), stored);  // the send keeps them stored too
    }
}

// Two opens at once: the one started last is shown whichever ends first, and an older one
// ending first never shows.
TEST_F(LibraryJobsTest, OfTwoOpensTheLaterStartedWinsInEitherOrderOfEnding) {
    save(article("old", "Opened first"), file("a.epub", qb::OutputFormat::epub), nullptr, std::nullopt);
    save(article("new", "Opened second"), file("b.html", qb::OutputFormat::html), nullptr, std::nullopt);
    // Comes after the two saves only for readability; what matters is that it precedes the loop,
    // which copies the holding launcher into each new app.
    holdJobs();
    for (const bool olderEndsFirst : {true, false}) {
        App a;
        a.launchThread = app.launchThread;
        // Starts the numbering again, so that in both rounds index 0 is the first open and index 1
        // the second.
        held.clear();
        qb::app::jobOpenEntry(a, "old");
        qb::app::jobOpenEntry(a, "new");
        ASSERT_EQ(held.size(), 2u);
        runHeld(olderEndsFirst ? 0 : 1);
        a.pump();
        // The order of starting decides, not the order of ending. When the older open ends first
        // it is already outdated and must not even flash up; in the other round the newer article
        // is on screen and the older result must not replace it.
        if (olderEndsFirst) {
            EXPECT_FALSE(a.article.has_value()) << "the older open never shows";
        }
        runHeld(olderEndsFirst ? 1 : 0);
        a.pump();
        ASSERT_TRUE(a.article.has_value()) << olderEndsFirst;
        EXPECT_EQ(a.article->title, "Opened second") << olderEndsFirst;
        // The format belongs to the article shown: the outdated open must not leave its EPUB
        // setting behind either.
        EXPECT_EQ(a.exportFormat, static_cast<std::int32_t>(qb::OutputFormat::html)) << olderEndsFirst;
        EXPECT_EQ(a.sourceStatus, "Opened from the library: Opened second") << olderEndsFirst;
    }
}

// Opening counts as a load: a load started after it wins, an older one ending late is dropped.
TEST_F(LibraryJobsTest, OpeningAndLoadingFollowTheOrderTheyWereStarted) {
    save(article("s", "Stored"), file("s.epub", qb::OutputFormat::epub), nullptr, std::nullopt);
    holdJobs();
    qb::app::jobOpenEntry(app, "s");
    qb::app::jobExtract(app, qb::RawInput{qb::InputKind::text, "Typed later\n\nWords.", {}, {}});
    // Index 1 is the load and index 0 the open before it. The load ends first and is shown; the
    // open ends late and is dropped, as opens and loads share one order of starting.
    runHeld(1);
    app.pump();
    runHeld(0);
    app.pump();
    EXPECT_EQ(app.article->title, "Typed later");
    EXPECT_EQ(app.sourceStatus, "Loaded: Typed later");

    // The same race with the roles exchanged. The first two slots stay in held, so this load has
    // index 2 and the open after it index 3.
    qb::app::jobExtract(app, qb::RawInput{qb::InputKind::text, "Typed first\n\nWords.", {}, {}});
    qb::app::jobOpenEntry(app, "s");
    runHeld(3);
    app.pump();
    EXPECT_EQ(app.article->title, "Stored");
    runHeld(2);
    app.pump();
    EXPECT_EQ(app.article->title, "Stored");
    // The status has to match the article: the late load must not write its "Loaded" text over
    // that of the opened entry.
    EXPECT_EQ(app.sourceStatus, "Opened from the library: Stored");
}

}  // namespace
