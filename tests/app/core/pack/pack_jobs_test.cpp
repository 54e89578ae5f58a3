// The pack jobs of the application core against a scripted MediaWiki API on loopback: scan,
// build, cancel and resume, export, send, open and re-export of stored packs, with what the
// wizard shows at each step and what reaches the pack store.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>

#include <nlohmann/json.hpp>

#include "../app_test_support.h"
#include "../send_test_support.h"
#include "app/core/app.h"
#include "app/core/labels.h"
#include "app/core/pack/pack_build_job.h"
#include "app/core/pack/pack_edits.h"
#include "app/core/pack/pack_output_jobs.h"
#include "app/core/pack/pack_scan_job.h"
#include "core/helpers.h"
#include "extract/wiki/wiki_api.h"
#include "store/data_dir_fixture.h"
#include "store/pack_store.h"
#include "support/epubcheck.h"
#include "support/fake_reader_http.h"
#include "support/fake_wiki_api.h"
#include "support/http_server.h"
#include "support/pack_book_sources.h"
#include "support/test_images.h"
#include "support/zip_reader.h"

namespace {

namespace fs = std::filesystem;
using apptest::drain;
using apptest::drainWatching;
using apptest::logHas;
using qb::app::App;
using qbtest::FakeWikiApi;

// Each fixture test fills the wizard's fields, queues a job and lets drain finish it, then reads
// the result from the wizard, the log, the toasts and the stored JSON. A build works on the pack a
// scan or an open left in w.pack, so one of these comes first; export and send then work on the
// built book. PageGate holds the wiki's answer to one page, so that a test can cancel or edit at a
// known point of a running job. The rebuild tests flatten whole books to text and compare them.
const std::string kWords =
    "<p>Boats come in at dusk and leave at dawn, when the water is calm and the wind is low.</p>";

// Green and blue are fixed, so the red value and the size alone tell pictures apart. Equal
// arguments give the same address, which the tests use both to put one picture on two pages and to
// name it in their checks.
std::string dataPng(std::uint8_t red, int width = 60, int height = 40) {
    static const char* const hex = "0123456789ABCDEF";
    std::string url = "data:image/png,";
    // Every byte is escaped, printable or not. The first byte of a PNG, 0x89, gives hex[8] and
    // hex[9], so "%89". The unsigned type matters: as a negative signed char the shift would index
    // before the table.
    for (unsigned char c : qbtest::solidPng(width, height, red, 90, 160)) {
        url += '%';
        url += hex[c >> 4];
        url += hex[c & 15];
    }
    return url;
}

// The name reaches only the file link and the caption. What makes two figures the same picture is
// an equal src.
std::string figure(const std::string& name, const std::string& src) {
    return "<figure typeof=\"mw:File/Thumb\"><a href=\"/wiki/File:" + name + ".png\" class=\"mw-file-description\">"
           "<img src=\"" + src + "\" width=\"60\" height=\"40\" class=\"mw-file-element\"/>"
           "</a><figcaption>The " + name + " picture.</figcaption></figure>";
}

// Titles go into the attributes unescaped, so they must hold no quotes or markup. They double as
// link targets and have to match the titles given to addPage.
std::string seeAlso(const std::vector<std::string>& titles) {
    std::string html = "<p>See";
    for (const auto& t : titles) html += " <a href=\"/wiki/" + t + "\" title=\"" + t + "\">" + t + "</a>";
    return html + ".</p>";
}

// Holds the page fetches of the wiki until released; scans pass.
class PageGate {
public:
    // Set this before the job is queued, or the page may be answered before the gate closes. Only
    // one page can be held at a time; a second call replaces the first.
    void hold(const std::string& page) {
        std::lock_guard lock(m_);
        held_ = page;
    }
    // Clearing the name under the lock and then notifying means a waiting handler cannot miss the
    // change. Tests call this before drain; otherwise the held answer would come only when its
    // wait of 30 seconds runs out.
    void release() {
        {
            std::lock_guard lock(m_);
            held_.clear();
        }
        cv_.notify_all();
    }
    // Also returns true when the request came before this call, because the flag is kept and not
    // just signalled. A request that never comes gives false after 30 seconds, so the test fails
    // instead of hanging.
    bool waitArrived() {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return arrived_; });
    }
    void onRequest(const FakeWikiApi::Request& r) {
        const auto page = r.params.find("page");
        // Only a request with both a page and a prop parameter can be held, whichever job sends
        // it: the cancelled scan below waits here just as a build does.
        if (page == r.params.end() || r.params.count("prop") == 0) return;
        std::unique_lock lock(m_);
        if (held_.empty() || page->second != held_) return;
        arrived_ = true;
        cv_.notify_all();
        // Waiting gives up the lock, which is what lets release() take it. The time limit lets the
        // wiki answer in the end even if a failed check left the test before its release.
        cv_.wait_for(lock, std::chrono::seconds(30), [&] { return held_.empty(); });
    }

private:
    std::mutex m_;
    // Shared by the test, which waits for the arrival, and by the handler, which waits for the
    // release. Each side checks its own condition, so notify_all is used to be sure the right one
    // wakes.
    std::condition_variable cv_;
    std::string held_;
    // Never set back to false, so one gate can report one arrival only.
    bool arrived_ = false;
};

// The members are built in the order they are declared, and that order counts: the wiki must exist
// before its address goes into the environment, and app before w can refer to its wizard. A test
// that needs its own pages adds them to api before it scans.
class PackJobs : public storetest::DataDirTest {
protected:
    FakeWikiApi api;
    qbtest::ScopedEnv env{qb::extract::kWikiApiBaseEnv, api.apiBase()};
    App app;
    qb::app::PackWizard& w = app.packWizard;

    // Quay links to all four other pages. It shares one picture with Dock, which has a second of
    // its own, so three figures make two distinct pictures. The last argument marks Harbour as a
    // disambiguation page, and Pier and Crane have no pictures.
    PackJobs() {
        api.addPage("en", "Quay",
                    "<p>A <b>quay</b> is a stone platform.</p>" + kWords + figure("Shared", dataPng(1)) +
                        seeAlso({"Dock", "Pier", "Crane", "Harbour"}),
                    {{"Dock"}, {"Pier"}, {"Crane"}, {"Harbour"}});
        api.addPage("en", "Dock", "<p>A <b>dock</b> holds ships.</p>" + kWords + figure("Shared", dataPng(1)) +
                                      figure("Crane", dataPng(2)));
        api.addPage("en", "Pier", "<p>A <b>pier</b> reaches out.</p>" + kWords);
        api.addPage("en", "Crane", "<p>A <b>crane</b> lifts.</p>" + kWords);
        api.addPage("en", "Harbour", "<p>Harbour may mean several places.</p>", {}, true);
        app.settings.packLimits.requestDelayMs = 0;
    }

    // An ASSERT that fails here leaves only this helper, not the calling test, which is why tests
    // go on to check w.pack or w.file themselves. An empty string from setPackRoot means the root
    // was accepted.
    void scan(const std::string& root, int depth = 1) {
        w.wikiInput = root;
        ASSERT_EQ(qb::app::setPackRoot(app), "");
        w.limits.depth = depth;
        w.limits.requestDelayMs = 0;
        qb::app::jobPackScan(app);
        drain(app);
    }
    void build() {
        qb::app::jobPackBuild(app);
        drain(app);
    }
    // Needs a pack in the wizard. The pointer reaches into its page list, so it must not be kept
    // across a scan, build or open, which may replace the pack.
    const qb::PackPage* pageOf(const std::string& key) const {
        for (const auto& p : w.pack->pages)
            if (p.candidate.key == key) return &p;
        return nullptr;
    }
    // Counts the requests so far that asked for the text of this page, whoever sent them. Each
    // match adds true as 1. The count("prop") test stands before at("prop"), which would throw for
    // a request without that parameter.
    int pageFetches(const std::string& title) const {
        int n = 0;
        for (const auto& r : api.requests()) {
            const auto page = r.params.find("page");
            n += page != r.params.end() && page->second == title && r.params.count("prop") &&
                 r.params.at("prop").find("text") != std::string::npos;
        }
        return n;
    }
    // Reads the file anew on each call, so it shows what has reached the disk and not what the
    // wizard holds. Broken JSON throws and fails the test.
    nlohmann::json storedPackJson(const std::string& id) const {
        return nlohmann::json::parse(get("packs/" + id + "/pack.json"));
    }
};

TEST_F(PackJobs, ScanMakesANewPackWithMarkedCandidates) {
    // Starting from step 1 makes the later check of step 2 prove that the scan moved the wizard
    // on.
    w.step = 1;
    scan("quay");
    ASSERT_TRUE(w.pack);
    EXPECT_EQ(w.step, 2);
    EXPECT_TRUE(w.showPack);
    EXPECT_EQ(w.pack->title, "Quay pack");
    EXPECT_EQ(w.pack->rootKey, "Quay");
    ASSERT_NE(pageOf("Harbour"), nullptr);
    EXPECT_TRUE(pageOf("Harbour")->candidate.disambiguation);
    // The expected line is computed from the pack itself, so this test checks that the status
    // agrees with the candidates without fixing how many of them the scan selects.
    const int n = static_cast<int>(w.pack->pages.size());
    int selected = 0;
    for (const auto& p : w.pack->pages) selected += p.candidate.selected;
    EXPECT_EQ(w.scanStatus, "found " + std::to_string(n) + " pages (" + std::to_string(selected) + " selected).");
    EXPECT_TRUE(logHas(app, "Scan: " + w.scanStatus));
    EXPECT_FALSE(w.scanFailed);

    // Depth 0: the root alone, and the word stays "pages".
    scan("Quay", 0);
    ASSERT_EQ(w.pack->pages.size(), 1u);
    EXPECT_EQ(w.scanStatus, "found 1 page (1 selected).");
}

TEST_F(PackJobs, AFailedScanKeepsTheEarlierPack) {
    scan("Quay", 0);
    const std::string id = w.pack->id;
    // The first scan has succeeded by now; from here on the wiki answers with status 500. The
    // second scan therefore fails with a pack already in place, and the id below shows that it is
    // still the same one.
    api.answerAll("{}", 500);
    w.limits.depth = 1;
    qb::app::jobPackScan(app);
    drain(app);
    EXPECT_TRUE(w.scanFailed);
    EXPECT_EQ(w.scanStatus.rfind("Scan failed: ", 0), 0u) << w.scanStatus;
    EXPECT_EQ(w.pack->id, id);
    EXPECT_EQ(w.step, 2);
    ASSERT_FALSE(app.toasts.empty());
    // The toast is the status with a small first letter: dropping the 4 characters of "Scan" from
    // "Scan failed: x" leaves " failed: x", and "scan" goes in front.
    EXPECT_EQ(app.toasts.back().text, "scan" + w.scanStatus.substr(4));
}

TEST_F(PackJobs, ARateLimitedApiShowsTheWaitThenScans) {
    api.failNext(1, 429, "1");
    w.wikiInput = "Quay";
    ASSERT_EQ(qb::app::setPackRoot(app), "");
    w.limits.requestDelayMs = 0;
    qb::app::jobPackScan(app);
    std::vector<std::string> seen;
    // The notice of the wait is gone once the scan has finished, so the status is recorded at each
    // update instead of being read at the end.
    drainWatching(app, [&] { seen.push_back(w.scanStatus); });
    bool waited = false;
    for (const auto& s : seen) waited |= s.find("rate limited") != std::string::npos || s.find("wait") != std::string::npos;
    EXPECT_TRUE(waited) << ::testing::PrintToString(seen);
    EXPECT_EQ(w.step, 2);
}

TEST_F(PackJobs, ACancelledScanChangesOnlyItsStatus) {
    PageGate gate;
    gate.hold("Quay");
    // Returning nullopt leaves the reply to the wiki's own pages; the override only delays it. It
    // refers to the local gate, so the job has to be drained before the test ends.
    api.setOverride([&](const FakeWikiApi::Request& r) -> std::optional<FakeWikiApi::Reply> {
        gate.onRequest(r);
        return std::nullopt;
    });
    w.wikiInput = "Quay";
    ASSERT_EQ(qb::app::setPackRoot(app), "");
    w.step = 1;
    qb::app::jobPackScan(app);
    EXPECT_EQ(w.scanStatus, "Scanning...");
    // The order is what makes this certain: the request is known to be waiting, the cancel comes
    // next, and only then does the answer go out. The scan thus always finds itself cancelled when
    // its page arrives.
    ASSERT_TRUE(gate.waitArrived());
    app.cancelAllJobs();
    gate.release();
    drain(app);
    EXPECT_EQ(w.scanStatus, "Scan cancelled.");
    EXPECT_FALSE(w.scanFailed);
    EXPECT_EQ(w.step, 1);
    EXPECT_FALSE(w.pack);
}

TEST_F(PackJobs, AWebRootIsScannedFromItsOwnLinks) {
    qb::Article article;
    article.id = "web1";
    article.title = "Harbour walk";
    article.sourceUrl = "https://example.org/walk";
    article.bodyHtml = "<p><a href=\"/walk\">here</a> <a href=\"/boats\">Boats</a> <a href=\"https://example.org/tides\">"
                       "Tides</a></p>";
    app.article = article;
    w.fromCurrentArticle = true;
    ASSERT_EQ(qb::app::setPackRoot(app), "");
    qb::app::jobPackScan(app);
    drain(app);
    ASSERT_TRUE(w.pack);
    EXPECT_EQ(w.pack->kind, qb::PackKind::web);
    ASSERT_EQ(w.pack->pages.size(), 3u);  // the link to the root itself is not added again
    // The root needs no fetch, since the open article already holds its content. The other pages
    // come from the links in its body, and the wiki is not asked at all.
    EXPECT_EQ(w.pack->pages[0].state, qb::PackPageState::done);
    EXPECT_EQ(w.pack->pages[0].article->title, "Harbour walk");
    EXPECT_EQ(w.pack->pages[1].candidate.key, "https://example.org/boats");
    EXPECT_EQ(api.requestCount(), 0);

    w.limits.depth = 0;
    qb::app::jobPackScan(app);
    drain(app);
    ASSERT_EQ(w.pack->pages.size(), 1u);
    EXPECT_EQ(w.scanStatus, "found 1 page (1 selected).");
}

TEST_F(PackJobs, BuildMakesAValidBookStoresThePackAndListsMissingPages) {
    scan("Quay");
    // A page added by hand that the wiki does not have fails and is listed as missing.
    w.addPageInput = "Lost lighthouse";
    ASSERT_TRUE(qb::app::addPackPageByHand(app));
    w.file = qb::OutputFile{};  // a stale book from before: the build replaces it
    build();
    ASSERT_TRUE(w.file) << w.buildStatus;
    EXPECT_EQ(w.step, 4);
    EXPECT_FLOAT_EQ(w.buildFraction, 1.0f);
    EXPECT_EQ(pageOf("Lost lighthouse")->state, qb::PackPageState::failed);
    EXPECT_FALSE(pageOf("Lost lighthouse")->error.empty());
    ASSERT_EQ(w.issues.size(), 1u);
    EXPECT_EQ(w.issues[0].title, "Lost lighthouse");
    EXPECT_EQ(w.images.size(), 2u);  // Shared once, Crane
    // Counted from the pack, so the expected status holds whichever candidates the scan had
    // selected.
    const int done = static_cast<int>(std::count_if(w.pack->pages.begin(), w.pack->pages.end(),
                                                    [](const auto& p) { return p.state == qb::PackPageState::done; }));
    EXPECT_EQ(w.buildStatus, "Built " + w.file->fileName + " (" + qb::app::formatBytes(w.file->data.size()) + "), " +
                                 std::to_string(done) + " articles, 2 images.");
    EXPECT_EQ(w.builtTitle, "Quay pack");
    ASSERT_FALSE(app.toasts.empty());
    EXPECT_EQ(app.toasts.back().text, "pack ready: " + w.file->fileName);

    const nlohmann::json stored = storedPackJson(w.pack->id);
    EXPECT_EQ(stored.value("fileName", ""), w.file->fileName);
    EXPECT_TRUE(exists("packs/" + w.pack->id + "/images"));
    // The inline pictures are kept by their data addresses, in the pages and the stored pictures,
    // as the wizard keeps them.
    const std::set<std::string> inlinePictures = {dataPng(1), dataPng(2)};
    std::set<std::string> keys;
    for (const auto& [source, bytes] : w.images) keys.insert(source);
    EXPECT_EQ(keys, inlinePictures);
    keys.clear();
    const nlohmann::json index = nlohmann::json::parse(get("packs/" + w.pack->id + "/images/index.json"));
    for (const auto& [source, file] : index.items()) keys.insert(source);
    EXPECT_EQ(keys, inlinePictures);
    const qb::PackPage& dock = *pageOf("Dock");
    // Dock lists its pictures in the order of its body: the shared one first, its own second,
    // hence index 1 for dataPng(2).
    ASSERT_EQ(dock.article->images.size(), 2u);
    EXPECT_EQ(dock.article->images[1].src, dataPng(2));
    for (const std::string& body : {dock.article->bodyHtml, dock.fetchedBodyHtml})
        EXPECT_NE(body.find(dataPng(2)), std::string::npos);
    // The whole stored file is searched as text, so a short address left behind in any field would
    // be found, not just one in the bodies or the picture lists.
    const std::string storedText = stored.dump();
    EXPECT_EQ(storedText.find("quillbeam-inline:"), std::string::npos);
    EXPECT_NE(storedText.find(dataPng(2)), std::string::npos);
    const std::string missing = qbtest::zipMember(w.file->data, "EPUB/articles/missing.xhtml");
    EXPECT_NE(missing.find("Lost lighthouse"), std::string::npos);
    // Leaves the test where epubcheck is not installed. Checks that do not need that tool belong
    // above this line.
    if (!qbtest::epubcheckAvailable()) return;
    qbtest::EpubBatch books;
    books.add("quay.epub", w.file->data);
    for (const auto& [path, result] : books.check()) EXPECT_TRUE(result.ok) << result.output;
}

// The book is made from pages whose inline pictures wait under stand-ins: no page handed to it
// names a data: address, and it has both pictures by their stand-ins.
TEST_F(PackJobs, TheBookIsMadeFromStandInsOfTheInlinePictures) {
    qbtest::PackBookSources seen;
    // The book maker has to be replaced before the build is queued. It writes what it is given
    // into seen, a local of this test, so the build must be drained while seen still exists.
    app.makePackBook = qbtest::watchedPackBook(seen);
    scan("Quay");
    build();
    ASSERT_TRUE(w.file) << w.buildStatus;
    EXPECT_TRUE(seen.pagesWithDataAddresses.empty()) << ::testing::PrintToString(seen.pagesWithDataAddresses);
    // These are the pictures of dataPng(1) and dataPng(2) with their default size and fixed green
    // and blue. The comparison is by bytes, since the point is that the pictures themselves reach
    // the book maker.
    EXPECT_EQ(seen.pictures, (std::set<std::string>{qbtest::solidPng(60, 40, 1, 90, 160),
                                                    qbtest::solidPng(60, 40, 2, 90, 160)}));
    EXPECT_EQ(w.file->imageCount, 2);
}

TEST_F(PackJobs, BuildCountsThePicturesInTheBookAndLogsTheOthers) {
    // Labelled as a PNG, but its content is plain text. Of the page's two figures only the other
    // one can be decoded, so the status tells of 1 image and the log names this one.
    const std::string notPicture = "data:image/png,not%20a%20picture";
    api.addPage("en", "Wharf",
                "<p>A <b>wharf</b> is a landing place.</p>" + kWords + figure("Crane", dataPng(2)) +
                    figure("Text", notPicture));
    scan("Wharf", 0);
    build();
    ASSERT_TRUE(w.file) << w.buildStatus;
    EXPECT_EQ(w.buildStatus, "Built " + w.file->fileName + " (" + qb::app::formatBytes(w.file->data.size()) +
                                 "), 1 article, 1 image.");
    EXPECT_TRUE(logHas(app, "Warning: Image " + notPicture + " left out: Not a picture the program can read."));
}

TEST_F(PackJobs, ACancelledBuildResumesWithoutFetchingDonePagesAgain) {
    scan("Quay");
    for (auto& p : w.pack->pages) p.candidate.selected = p.candidate.key != "Harbour";
    PageGate gate;
    // The wiki stops at Pier while Quay has already been fetched, so the cancel falls between
    // finished and unfinished pages.
    gate.hold("Pier");
    api.setOverride([&](const FakeWikiApi::Request& r) -> std::optional<FakeWikiApi::Reply> {
        gate.onRequest(r);
        return std::nullopt;
    });
    qb::app::jobPackBuild(app);
    ASSERT_TRUE(gate.waitArrived());
    app.cancelAllJobs();
    gate.release();
    drain(app);
    EXPECT_EQ(w.buildStatus, "Cancelled. Fetched pages are kept. Click \"build pack\" to continue.");
    EXPECT_EQ(w.step, 2);
    EXPECT_FALSE(w.file);
    EXPECT_EQ(pageOf("Quay")->state, qb::PackPageState::done);
    EXPECT_TRUE(pageOf("Quay")->article);
    // A cancelled build stores nothing. The pages fetched so far live only in the wizard's pack,
    // and the second build takes them from there.
    EXPECT_FALSE(exists("packs/" + w.pack->id + "/pack.json"));
    // Totals are noted after the cancel and compared after the second build, so requests made
    // earlier do not disturb the check: any new one for a finished page raises its total. The
    // later lookup by key works because keys and titles are equal for these pages.
    std::map<std::string, int> fetchedBefore;
    for (const auto& p : w.pack->pages)
        if (p.state == qb::PackPageState::done) fetchedBefore[p.candidate.key] = pageFetches(p.candidate.title);
    build();
    ASSERT_TRUE(w.file) << w.buildStatus;
    for (const auto& [key, count] : fetchedBefore) EXPECT_EQ(pageFetches(key), count) << key;
    for (const auto& p : w.pack->pages) {
        if (p.candidate.selected) {
            EXPECT_EQ(p.state, qb::PackPageState::done) << p.candidate.key;
        }
    }
}

// A cancel while the pack's pictures decode stops the build at once, as one while its pages
// arrive does: two large pictures take seconds to decode and shrink.
TEST_F(PackJobs, ACancelWhileThePicturesDecodeStopsTheBuild) {
    // Each picture has 4000 x 4000 = 16 million pixels, which gives the cancel time to arrive
    // while they are decoded. Depth 0 keeps the pack to this one page.
    api.addPage("en", "Gallery", "<p>A <b>gallery</b> of the quay.</p>" + kWords +
                                     figure("Wide", dataPng(3, 4000, 4000)) + figure("Tall", dataPng(4, 4000, 4000)));
    scan("Gallery", 0);
    qb::app::jobPackBuild(app);
    bool cancelled = false;
    drainWatching(app, [&] {
        // The cancel is sent at the first update that shows the building status, once only. If
        // that status were never seen, the check of the flag below would fail instead of letting
        // an uncancelled build pass unnoticed.
        if (!cancelled && w.buildStatus.rfind("Building", 0) == 0) {
            app.cancelAllJobs();
            cancelled = true;
        }
    });
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(w.buildStatus, "Cancelled. Fetched pages are kept. Click \"build pack\" to continue.");
    EXPECT_FALSE(w.file);
    EXPECT_FALSE(exists("packs/" + w.pack->id + "/pack.json"));
}

// The book as a reader meets it: every page's file name, the text of each article page, the
// external-links and missing pages, and the pack's external links.
std::string bookText(const qb::Pack& pack, const qb::OutputFile& file) {
    // Keyed by page and therefore sorted, so two packs that list their pages in a different order
    // give the same text. The external links at the end keep the order of the pack, and a
    // difference there does count.
    std::map<std::string, std::string> byKey;
    for (const auto& p : pack.pages) {
        // Every page gives its file name, but only a finished one gives text. Package data such as
        // the title is left out, so the comparison is about pages and links.
        std::string text = "file " + p.fileName + "\n";
        if (p.state == qb::PackPageState::done && p.article)
            text += qbtest::zipMember(file.data, "EPUB/articles/" + p.fileName) + "\n";
        byKey[p.candidate.key] = text;
    }
    std::string out;
    for (const auto& [key, text] : byKey) out += "== " + key + ": " + text;
    for (const char* page : {"external-links.xhtml", "missing.xhtml"})
        out += std::string("== ") + page + "\n" + qbtest::zipMember(file.data, std::string("EPUB/articles/") + page);
    for (const auto& l : pack.externalLinks) out += "\nlink " + l.key + " | " + l.title + " | " + l.url + " | " + l.fromKey;
    return out;
}

// The fixture below runs after the constructor of PackJobs, so its Dock replaces the one with the
// two figures. Links to Pier and Crane let a change of selection turn inside links into outside
// ones and back.
class PackRebuild : public PackJobs {
protected:
    PackRebuild() {
        // Dock links to pages that come and go between the builds.
        api.addPage("en", "Dock", "<p>A <b>dock</b> holds ships.</p>" + kWords + seeAlso({"Pier", "Crane", "Quay"}));
    }
    void select(const std::set<std::string>& keys) {
        // Walks over a copy, since each call changes the pack the pages come from. Pages whose key
        // is not in the set are deselected; a key the pack does not have is passed over silently.
        for (const auto& p : std::vector<qb::PackPage>(w.pack->pages))
            ASSERT_TRUE(qb::app::setCandidateSelected(app, p.candidate.key, keys.count(p.candidate.key) > 0));
    }
    // The book of a new pack of the selection, built once.
    std::string firstBuild(const std::set<std::string>& keys) {
        // The scan puts a new pack in the wizard, so nothing of an earlier build can leak into the
        // book. It also means that a test wanting its former pack back must open it by id.
        scan("Quay");
        select(keys);
        build();
        // The reason becomes the returned text, so a failed build shows up as a readable
        // difference in the caller's comparison.
        if (!w.file) return "no book: " + w.buildStatus;
        return bookText(*w.pack, *w.file);
    }
};

// A rebuild after the selection changed gives the book a first build of that selection gives:
// links to pages that joined point inside without the outside marker, links to pages that left
// are outside links again.
TEST_F(PackRebuild, ARebuildGivesTheBookOfAFirstBuild) {
    const std::set<std::string> a = {"Quay", "Dock", "Pier"};
    const std::set<std::string> b = {"Quay", "Dock", "Crane"};
    const std::string expected = firstBuild(b);
    // Guards the comparison: if Crane had not made it into the book, two equally wrong books could
    // match.
    ASSERT_NE(expected.find("crane.xhtml"), std::string::npos) << expected;

    scan("Quay");
    select(a);
    build();
    ASSERT_TRUE(w.file) << w.buildStatus;
    // Pier leaves and Crane joins. Dock and Quay stay and link to both, so their bodies must be
    // rewritten although they are not fetched for the first time.
    select(b);
    build();
    ASSERT_TRUE(w.file) << w.buildStatus;
    EXPECT_EQ(bookText(*w.pack, *w.file), expected);
    const std::string id = w.pack->id;

    // And once more, back to the first selection, from the stored pack opened in the library;
    // the page that comes back is fetched anew.
    api.addPage("en", "Pier", "<p>A <b>pier</b> reaches out, now further.</p>" + kWords);
    // Built after Pier's text changed, so the expected book holds the new words. The rebuilt pack
    // can match only if it fetches Pier again instead of using the copy from its first build.
    const std::string expectedA = firstBuild(a);
    ASSERT_NE(expectedA.find("now further"), std::string::npos);
    qb::app::jobPackOpen(app, id);
    drain(app);
    ASSERT_EQ(w.pack->id, id);
    select(a);
    build();
    ASSERT_TRUE(w.file) << w.buildStatus;
    EXPECT_EQ(bookText(*w.pack, *w.file), expectedA);
}

// A pack stored by an earlier program holds only the rewritten bodies: it opens, and rebuilds
// with another selection, to the books of first builds.
TEST_F(PackRebuild, AStoredPackWithRewrittenBodiesOnlyRebuildsToTheSameBook) {
    const std::set<std::string> a = {"Quay", "Dock", "Pier"};
    const std::set<std::string> b = {"Quay", "Dock", "Crane"};
    const std::string expectedA = firstBuild(a);
    const std::string expectedB = firstBuild(b);

    scan("Quay");
    select(a);
    build();
    ASSERT_TRUE(w.file) << w.buildStatus;
    const std::string id = w.pack->id;
    nlohmann::json stored = storedPackJson(id);
    int kept = 0;
    // erase returns how many fields it removed, 1 or 0. It stands on the left of the &&, so it
    // runs for every page, while only pages that also have an article are counted: Quay, Dock and
    // Pier make 3.
    for (auto& page : stored["pack"]["pages"]) kept += page.erase("fetchedBodyHtml") == 1 && !page["article"].is_null();
    ASSERT_EQ(kept, 3);
    put("packs/" + id + "/pack.json", stored.dump(2));

    // Puts another pack in the wizard first, so that the pack and book checked next can only come
    // from the edited file on disk.
    scan("Dock", 0);
    qb::app::jobPackOpen(app, id);
    drain(app);
    ASSERT_EQ(w.pack->id, id);
    // Opening alone gives a book, without a build, and it has to equal a first build of the same
    // selection.
    ASSERT_TRUE(w.file);
    EXPECT_EQ(bookText(*w.pack, *w.file), expectedA);
    select(b);
    build();
    ASSERT_TRUE(w.file) << w.buildStatus;
    EXPECT_EQ(bookText(*w.pack, *w.file), expectedB);
}

TEST_F(PackJobs, NoSelectedPageIsRefusedAndNoFetchedPageFails) {
    scan("Quay");
    for (auto& p : w.pack->pages) p.candidate.selected = false;
    qb::app::jobPackBuild(app);
    // The refusal comes before any job is queued, so no drain is needed here.
    EXPECT_TRUE(app.jobs.empty());
    EXPECT_EQ(app.toasts.back().text, "Select at least one page in step 3.");

    // Set after the scan, so the candidates exist and only the fetching fails. With Pier as the
    // sole selected page no article remains, which fails the build, whereas one missing page among
    // others is merely listed.
    api.answerAll("{}", 500);
    for (auto& p : w.pack->pages) p.candidate.selected = p.candidate.key == "Pier";
    build();
    EXPECT_EQ(w.buildStatus, "Build failed: no page could be fetched. Look at the errors, then try again.");
    EXPECT_EQ(app.toasts.back().text, w.buildStatus);
    EXPECT_EQ(pageOf("Pier")->state, qb::PackPageState::failed);
    EXPECT_FALSE(w.file);
}

// The fetch reports name a page by its title; the wizard marks pages by key, and only in the
// pack the build belongs to.
TEST_F(PackJobs, FetchProgressMarksPagesByKeyInTheirOwnPackOnly) {
    qbtest::LoopbackHttpServer site;
    site.server().Get("/a", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><head><title>Read more</title></head><body><article><h1>Read more</h1>" + kWords +
                            kWords + "</article></body></html>",
                        "text/html");
    });
    site.server().Get("/b", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    site.start();
    qb::Pack pack;
    pack.id = "webpack1";
    pack.kind = qb::PackKind::web;
    pack.title = "Links pack";
    pack.rootKey = site.url("/a");
    pack.limits.requestDelayMs = 0;
    for (const char* path : {"/a", "/b"}) {
        qb::PackPage p;
        p.candidate.key = p.candidate.url = site.url(path);
        // With equal titles a report by title alone fits both pages, and the failure of /b could
        // be shown on /a.
        p.candidate.title = "Read more";  // two links with the same text
        p.candidate.selected = true;
        pack.pages.push_back(p);
    }
    w.pack = pack;
    qb::app::jobPackBuild(app);
    std::vector<std::pair<qb::PackPageState, qb::PackPageState>> seen;
    // States are recorded at every update, because a mark on the wrong page might be corrected by
    // the end and escape a final check.
    drainWatching(app, [&] { seen.emplace_back(w.pack->pages[0].state, w.pack->pages[1].state); });
    ASSERT_FALSE(seen.empty());
    for (const auto& [a, b] : seen) EXPECT_NE(a, qb::PackPageState::failed);  // never the other page's failure
    EXPECT_EQ(w.pack->pages[0].state, qb::PackPageState::done);
    EXPECT_EQ(w.pack->pages[1].state, qb::PackPageState::failed);

    // Another pack shown meanwhile (for example one opened from the library) is left alone.
    qb::Pack other = pack;
    other.id = "otherpack";
    for (auto& p : other.pages) p.state = qb::PackPageState::queued;
    w.pack = pack;
    // The first build left a book here. Without this reset the last check could not tell that the
    // second build keeps its book out of another pack's wizard.
    w.file.reset();
    for (auto& p : w.pack->pages) p.state = qb::PackPageState::queued;
    qb::app::jobPackBuild(app);
    // Swapped after the job was queued and before its updates are drained, so every report of the
    // build meets a pack with a different id. One page still fails on the site, yet no issue may
    // appear in the wizard.
    w.pack = other;
    w.buildStatus = "Opened from the library.";
    const int revision = w.revision;
    drainWatching(app, [&] {
        for (const auto& p : w.pack->pages) EXPECT_EQ(p.state, qb::PackPageState::queued);
        EXPECT_TRUE(w.issues.empty());
    });
    EXPECT_EQ(w.pack->id, "otherpack");
    EXPECT_EQ(w.revision, revision);
    EXPECT_FALSE(w.file);
}

TEST_F(PackJobs, ATitleEditedDuringTheBuildStaysAndTheNextExportBuildsAgain) {
    scan("Quay", 0);
    PageGate gate;
    gate.hold("Quay");
    api.setOverride([&](const FakeWikiApi::Request& r) -> std::optional<FakeWikiApi::Reply> {
        gate.onRequest(r);
        return std::nullopt;
    });
    qb::app::jobPackBuild(app);
    ASSERT_TRUE(gate.waitArrived());
    // The edit is made while the page is held, so the build has already begun with the old title.
    // Its book keeps "Quay pack", and builtTitle differing from the pack's title is what shows
    // that the book is out of date.
    w.pack->title = "Harbour book";
    w.pack->author = "Ann";
    gate.release();
    drain(app);
    ASSERT_TRUE(w.file) << w.buildStatus;
    EXPECT_EQ(w.pack->title, "Harbour book");
    EXPECT_EQ(w.pack->author, "Ann");
    EXPECT_EQ(w.builtTitle, "Quay pack");
    EXPECT_NE(qbtest::zipMember(w.file->data, "EPUB/package.opf").find("Quay pack"), std::string::npos);

    const fs::path out = dir / "out" / "first.epub";
    qb::app::jobPackExport(app, out.string());
    drain(app);
    // The count matters more than the presence: the first export rebuilds once, and after the
    // second the total is still 1, because title and built title agree again.
    EXPECT_EQ(apptest::countLines(app, "Pack: the title or the author changed. Building the EPUB again."), 1);
    EXPECT_EQ(w.builtTitle, "Harbour book");
    EXPECT_NE(qbtest::zipMember(qbtest::readAll(out), "EPUB/package.opf").find("Harbour book"), std::string::npos);
    // The rebuilt book also replaces the one in the wizard; the exported file is that same book,
    // byte for byte.
    EXPECT_EQ(qbtest::readAll(out), w.file->data);
    qb::app::jobPackExport(app, (dir / "out" / "second.epub").string());
    drain(app);
    EXPECT_EQ(apptest::countLines(app, "Pack: the title or the author changed. Building the EPUB again."), 1);
    EXPECT_EQ(app.exportStatus, "Saved " + (dir / "out" / "second.epub").string() + " (" +
                                    qb::app::formatBytes(w.file->data.size()) + ").");
}

TEST_F(PackJobs, ExportAndSendAreRecordedWithTheStoredPack) {
    scan("Quay", 0);
    build();
    ASSERT_TRUE(w.file);
    w.fileName = "Harbour Reading.EPUB";
    // The ending is brought to small letters, and this name is the one used on the device and in
    // the stored pack.
    EXPECT_EQ(qb::app::packFileName(app), "Harbour Reading.epub");
    const fs::path out = dir / "exports" / "pack.epub";
    qb::app::jobPackExport(app, out.string());
    drain(app);
    EXPECT_EQ(qbtest::readAll(out), w.file->data);

    qbtest::FakeReaderHttp reader;
    reader.start();
    apptest::storeAndChoose(app, reader.profile());
    qb::app::jobPackSend(app);
    drain(app);
    EXPECT_EQ(reader.file("/Books/Quillbeam/Harbour Reading.epub"), w.file->data);
    EXPECT_EQ(app.sendProgress.phase, qb::TransferPhase::complete);

    const nlohmann::json stored = storedPackJson(w.pack->id);
    EXPECT_EQ(stored.value("fileName", ""), "Harbour Reading.epub");
    // One record for the export and one for the send, in the order they happened. For a local
    // export the file name of the record is the full path, not just the name of the book.
    ASSERT_EQ(stored["transfers"].size(), 2u);
    EXPECT_EQ(stored["transfers"][0].value("deviceName", ""), "Local export");
    EXPECT_EQ(stored["transfers"][0].value("fileName", ""), out.string());
    EXPECT_EQ(stored["transfers"][0].value("articleId", ""), w.pack->id);
    EXPECT_TRUE(stored["transfers"][1].value("ok", false));
    EXPECT_EQ(stored["transfers"][1].value("method", ""), "crosspoint-http");

    // A path that cannot be written.
    put("blocker", "x");
    // "blocker" is a plain file, so no file can be created beneath it. The failed attempt is
    // recorded all the same, as the third transfer.
    qb::app::jobPackExport(app, (dir / "blocker" / "pack.epub").string());
    drain(app);
    EXPECT_EQ(app.exportStatus, "Cannot write " + (dir / "blocker" / "pack.epub").string());
    EXPECT_EQ(storedPackJson(w.pack->id)["transfers"][2].value("error", ""), "Cannot write the file.");
}

TEST_F(PackJobs, OutputRefusalsWithoutABookOrDevice) {
    qb::app::jobPackExport(app, (dir / "x.epub").string());
    EXPECT_EQ(app.toasts.back().text, "Build the pack first (pack tab, step 4).");
    // There is neither a book nor a device here, and the message shows that the device is asked
    // for first. The stored pack below is refused in the same way, before its unknown id matters.
    qb::app::jobPackSend(app);
    EXPECT_EQ(app.sendStatus, "Add or choose a device first.");
    qb::app::jobPackSendStored(app, "nothing");
    EXPECT_EQ(app.libraryStatus, "Add or choose a device first.");
    EXPECT_EQ(app.toasts.back().text, "Add or choose a device first.");
    EXPECT_TRUE(app.jobs.empty());
}

TEST(PackFileName, FromTheFieldOrTheBuiltName) {
    App app;
    struct Case {
        const char* field;
        const char* built;
        const char* name;
    } cases[] = {
        {"", nullptr, "pack.epub"},
        {"", "Built Name.epub", "Built Name.epub"},
        {"My Book.EPUB", nullptr, "My Book.epub"},
        {".epub", nullptr, "epub.epub"},
    };
    // A typed name wins over the built one, and "pack.epub" serves when both are absent. A null
    // built name stands for no book at all. A field of just ".epub" still gives a name with
    // something before the dot.
    for (const Case& c : cases) {
        app.packWizard.fileName = c.field;
        app.packWizard.file = std::nullopt;
        if (c.built) {
            qb::OutputFile built;
            built.fileName = c.built;
            app.packWizard.file = std::move(built);
        }
        EXPECT_EQ(qb::app::packFileName(app), c.name) << c.field;
    }
}

TEST_F(PackJobs, StoredPacksOpenAndGoOutAgainWithoutTouchingTheWizardsStatus) {
    scan("Quay", 0);
    build();
    ASSERT_TRUE(w.file);
    const std::string stored = w.pack->id;
    const std::string storedName = w.file->fileName;

    // The wizard moves on to a new pack; the stored one goes out again from the library.
    scan("Dock", 0);
    // A marker that no job would write, so any change to the wizard's status by the library jobs
    // is noticed.
    w.buildStatus = "the wizard's own line";
    const fs::path out = dir / "again.epub";
    qb::app::jobPackReexport(app, stored, out.string());
    drain(app);
    EXPECT_EQ(app.libraryStatus, "Saved " + out.string());
    EXPECT_TRUE(logHas(app, "Re-exported " + out.string()));
    // The wizard holds the Dock pack at this point, so finding Quay's title proves that the book
    // came from the stored pack.
    EXPECT_NE(qbtest::zipMember(qbtest::readAll(out), "EPUB/package.opf").find("Quay pack"), std::string::npos);
    EXPECT_EQ(w.buildStatus, "the wizard's own line");

    qbtest::FakeReaderHttp reader;
    reader.start();
    apptest::storeAndChoose(app, reader.profile());
    qb::app::jobPackSendStored(app, stored);
    drain(app);
    EXPECT_TRUE(reader.file("/Books/Quillbeam/" + storedName).has_value());
    EXPECT_EQ(w.buildStatus, "the wizard's own line");
    EXPECT_EQ(w.pack->title, "Dock pack");

    qb::app::jobPackOpen(app, stored);
    drain(app);
    EXPECT_EQ(w.pack->id, stored);
    EXPECT_EQ(w.step, 4);
    EXPECT_EQ(w.buildStatus, "Opened from the library.");
    EXPECT_EQ(app.sourceMode, 6);
    EXPECT_TRUE(w.showPack);
    ASSERT_TRUE(w.file);
    EXPECT_EQ(w.file->fileName, storedName);
    EXPECT_EQ(w.fileName, storedName);
    EXPECT_EQ(app.toasts.back().text, "opened pack: Quay pack");
    // One record from the re-export and one from the send; opening the pack adds none.
    EXPECT_EQ(storedPackJson(stored)["transfers"].size(), 2u);

    // An unknown id is only logged, and the wizard keeps the pack it had.
    qb::app::jobPackOpen(app, "0123456789abcdef");
    drain(app);
    EXPECT_TRUE(logHas(app, "The pack is not in the library: 0123456789abcdef"));
    EXPECT_EQ(w.pack->id, stored);
}

}  // namespace
