// Stored library entries written again, bundled into one book and sent to readers, from the
// stored articles and images only: the images' site is a closed port.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "../app_test_support.h"
#include "../send_test_support.h"
#include "app/core/app.h"
#include "app/core/devices/send_jobs.h"
#include "app/core/labels.h"
#include "app/core/library/library_jobs.h"
#include "app/core/library/library_output_jobs.h"
#include "extract/article/extract_input.h"
#include "store/data_dir_fixture.h"
#include "store/library_store.h"
#include "support/epubcheck.h"
#include "support/fake_reader_http.h"
#include "support/http_server.h"
#include "support/test_images.h"
#include "support/zip_reader.h"

namespace fs = std::filesystem;

namespace {

using apptest::drain;
using apptest::logHas;
using apptest::logTexts;
using qb::app::App;
using qb::app::JobCtx;
using qb::app::JobKind;
using ::testing::ElementsAre;
using ImageMap = std::map<std::string, std::string>;

class LibraryOutputJobs : public storetest::DataDirTest {
protected:
    // Images live at a port where nothing listens: only stored bytes can reach a file.
    const std::string site = "http://127.0.0.1:" + std::to_string(qbtest::closedLoopbackPort());

    // Stores an article with one stored image in the format; each one is newer than the last.
    std::string store(const std::string& title, qb::OutputFormat format = qb::OutputFormat::epub,
                      const std::string& imageBytes = qbtest::solidPng(24, 16, 200, 90, 40)) {
        qb::LibraryEntry e;
        e.article = apptest::sampleArticle(title);
        const std::string url = site + "/" + e.article.id + ".png";
        e.article.bodyHtml += "<p><img src=\"" + url + "\" alt=\"picture\"/></p>";
        e.article.images.push_back({url, "picture"});
        e.fileName = title + ".x";
        e.lastFormat = format;
        e.savedAt = e.updatedAt = "2024-05-01T09:" + std::to_string(10 + stored++) + ":00Z";
        const ImageMap images = {{url, imageBytes}};
        qb::store::saveLibraryEntry(e, &images);
        return e.article.id;
    }
    int stored = 0;

    // Stores an article showing the pictures, each of its own bytes, named by the article's id
    // and their place; each one is newer than the last. Gives the id and the pictures' sources.
    std::pair<std::string, std::vector<std::string>> storePictures(const std::string& title,
                                                                   const std::vector<std::string>& pictures,
                                                                   const std::vector<std::string>& shared = {}) {
        qb::LibraryEntry e;
        e.article = apptest::sampleArticle(title);
        ImageMap images;
        std::vector<std::string> sources = shared;
        for (std::size_t i = 0; i < pictures.size(); ++i)
            sources.push_back(site + "/" + e.article.id + "-" + std::to_string(10000 + i) + ".png");
        for (std::size_t i = 0; i < sources.size(); ++i) {
            e.article.bodyHtml += "<p><img src=\"" + sources[i] + "\" alt=\"\"/></p>";
            e.article.images.push_back({sources[i], ""});
            images.emplace(sources[i], i < shared.size() ? pictures.front() : pictures[i - shared.size()]);
        }
        e.fileName = title + ".x";
        e.lastFormat = qb::OutputFormat::epub;
        e.savedAt = e.updatedAt = "2024-05-01T09:" + std::to_string(10 + stored++) + ":00Z";
        qb::store::saveLibraryEntry(e, &images);
        return {e.article.id, std::move(sources)};
    }

    std::vector<std::string> warnings() {
        std::vector<std::string> lines;
        for (const std::string& line : logTexts(app))
            if (line.rfind("Warning: ", 0) == 0) lines.push_back(line);
        return lines;
    }

    qb::LibraryEntry entry(const std::string& id) {
        auto e = qb::store::loadLibraryEntry(id);
        EXPECT_TRUE(e.has_value()) << id;
        return e.value_or(qb::LibraryEntry{});
    }

    App app;
};

TEST_F(LibraryOutputJobs, ReexportWritesEveryFormatFromStoredImagesAndRecordsALocalExport) {
    const std::string id = store("Harbour Walls");
    const std::vector<std::pair<qb::OutputFormat, std::string>> formats = {
        {qb::OutputFormat::epub, "epub"}, {qb::OutputFormat::html, "html"}, {qb::OutputFormat::txt, "txt"},
        {qb::OutputFormat::md, "md"}, {qb::OutputFormat::zip, "zip"}};
    qbtest::EpubBatch books;
    for (std::size_t i = 0; i < formats.size(); ++i) {
        const auto [format, ext] = formats[i];
        const std::string path = (dir / ("out." + ext)).string();
        qb::app::jobReexport(app, id, format, path);
        ASSERT_EQ(app.jobs.size(), 1u);
        EXPECT_EQ(app.jobs[0]->name, "Re-export");
        EXPECT_EQ(app.jobs[0]->kind, JobKind::Export);
        drain(app);
        ASSERT_TRUE(fs::exists(path)) << ext;
        EXPECT_EQ(app.libraryStatus, "Saved " + path);
        EXPECT_TRUE(logHas(app, "Re-exported " + path));
        const qb::LibraryEntry e = entry(id);
        EXPECT_EQ(e.lastFormat, format);
        EXPECT_EQ(e.fileName, "Harbour Walls." + ext);
        ASSERT_EQ(e.transfers.size(), i + 1);
        const qb::TransferRecord& r = e.transfers.back();
        EXPECT_EQ(r.deviceName, "Local export");
        EXPECT_EQ(r.deviceId, "");
        EXPECT_EQ(r.method, qb::TransportMethod::folder);
        EXPECT_EQ(r.format, format);
        EXPECT_EQ(r.fileName, path);
        EXPECT_EQ(r.bytes, fs::file_size(path));
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.error, "");
        const std::string bytes = qbtest::readAll(path);
        if (format == qb::OutputFormat::epub || format == qb::OutputFormat::zip) {
            std::string book = bytes;
            if (format == qb::OutputFormat::zip) {
                for (const auto& m : qbtest::readZip(bytes))
                    if (m.name.size() > 5 && m.name.substr(m.name.size() - 5) == ".epub") book = m.data;
            }
            const auto names = qbtest::zipNames(book);
            const bool picture = std::any_of(names.begin(), names.end(), [](const std::string& n) {
                return n.find(".jpg") != std::string::npos;
            });
            EXPECT_TRUE(picture) << ext << ": the stored image is in the file";
        }
        if (format == qb::OutputFormat::epub) books.add("reexport.epub", bytes);
    }
    EXPECT_TRUE(logHas(app, "Start: Read library"));  // every re-export refreshes
    if (qbtest::epubcheckAvailable()) {
        for (const auto& [path, result] : books.check()) EXPECT_TRUE(result.ok) << result.output;
    }
}

TEST_F(LibraryOutputJobs, AReexportThatCannotWriteIsRecordedAsAFailedAttempt) {
    const std::string id = store("Tide Tables", qb::OutputFormat::epub);
    put("a-file", "x");
    const std::string path = (dir / "a-file" / "x.html").string();
    qb::app::jobReexport(app, id, qb::OutputFormat::html, path);
    drain(app);
    EXPECT_EQ(app.libraryStatus, "Cannot write " + path);
    EXPECT_TRUE(logHas(app, "Cannot write " + path));
    const qb::LibraryEntry e = entry(id);
    ASSERT_EQ(e.transfers.size(), 1u);
    EXPECT_FALSE(e.transfers[0].ok);
    EXPECT_EQ(e.transfers[0].error, "");
    EXPECT_EQ(e.transfers[0].deviceName, "Local export");
    EXPECT_EQ(e.lastFormat, qb::OutputFormat::html);
    EXPECT_EQ(e.fileName, "Tide Tables.html");

    // A missing entry ends the job without a word.
    app.log.clear();
    qb::app::jobReexport(app, "gone", qb::OutputFormat::html, (dir / "gone.html").string());
    drain(app);
    EXPECT_THAT(logTexts(app), ElementsAre("Start: Re-export"));
    EXPECT_FALSE(fs::exists(dir / "gone.html"));
}

// A bundle reads each entry's stored pictures when it makes that entry's chapter and lets them go
// after it: five entries each storing 64 MiB (the cap of one picture) are all read, more than the
// 256 MiB one book holds at once, and each picture is judged on its own (these are no pictures).
TEST_F(LibraryOutputJobs, ABundleReadsTheStoredPicturesOfOneEntryAtATime) {
    const std::string stored(64u << 20, 'x');
    std::vector<std::string> ids;
    for (int i = 0; i < 5; ++i) ids.push_back(store("Quay " + std::to_string(i), qb::OutputFormat::epub, stored));
    const std::string path = (dir / "quays.epub").string();
    qb::app::jobBundle(app, ids, "Quays", path);
    drain(app);
    ASSERT_TRUE(fs::exists(path)) << app.exportStatus;
    std::vector<std::string> warnings;
    for (const std::string& line : logTexts(app))
        if (line.rfind("Warning: ", 0) == 0) warnings.push_back(line);
    ASSERT_EQ(warnings.size(), 5u) << ::testing::PrintToString(logTexts(app));
    for (const std::string& id : ids) {
        const std::string line =
            "Warning: Image " + entry(id).article.images.at(0).src + " left out: Not a picture the program can read.";
        EXPECT_NE(std::find(warnings.begin(), warnings.end(), line), warnings.end()) << line;
    }
}

// A bundle is one book of at most 2,000 pictures: a picture two articles show counts once, so
// the pictures of these three reach the count with the last one, which is left out. The stored
// bytes are no pictures, so that the ones within the count are tried and cheaply refused.
TEST_F(LibraryOutputJobs, ABundleHoldsTwoThousandPicturesAndLeavesOutTheNext) {
    const std::vector<std::string> thousand(1000, "not a picture");
    const auto first = storePictures("Many One", thousand);
    const auto second = storePictures("Many Two", thousand, {first.second.front()});
    const auto third = storePictures("Many Three", {thousand.front()});
    const std::string path = (dir / "many.epub").string();
    qb::app::jobBundle(app, {third.first, second.first, first.first}, "Many", path);
    drain(app);
    ASSERT_TRUE(fs::exists(path)) << app.exportStatus;
    // Every other warning says the bytes are no picture: they were within the count.
    std::vector<std::string> counted;
    for (const std::string& line : warnings()) {
        const std::string tail = " left out: Not a picture the program can read.";
        if (line.size() <= tail.size() || line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
            counted.push_back(line);
    }
    EXPECT_THAT(counted, ElementsAre("Warning: Image " + third.second.front() +
                                     " left out: The book already holds 2000 pictures, as many as it takes."));
}

// One article's stored pictures are held together while its chapter is made: up to 256 MiB they
// are all tried, one byte more and the picture that passes the bound is left out with the reason.
TEST_F(LibraryOutputJobs, OneArticlesStoredPicturesAreHeldUpTo256MiB) {
    const std::string quarter(64u << 20, 'x');
    const auto at = storePictures("At the bound", {quarter, quarter, quarter, quarter});
    const auto past = storePictures("Past the bound", {quarter, quarter, quarter, quarter + "x"});
    const std::string path = (dir / "bound.epub").string();
    qb::app::jobBundle(app, {past.first, at.first}, "Bound", path);
    // Half a GiB of stored pictures takes this bundle about 10 s in a sanitizer build alone.
    drain(app, std::chrono::minutes(2));
    ASSERT_TRUE(fs::exists(path)) << app.exportStatus;
    std::vector<std::string> expected;
    for (const auto* stored : {&at, &past}) {
        for (std::size_t i = 0; i < 4; ++i) {
            const bool over = stored == &past && i == 3;
            expected.push_back("Warning: Image " + stored->second[i] + " left out: " +
                               (over ? "The book's pictures would hold more than 256 MiB together."
                                     : "Not a picture the program can read."));
        }
    }
    EXPECT_THAT(warnings(), ::testing::UnorderedElementsAreArray(expected));
}

TEST_F(LibraryOutputJobs, ABundleOfThreeIsOneCleanBookOldestFirstWithOneNavigation) {
    const std::string first = store("First Light");
    const std::string second = store("Second Tide");
    const std::string third = store("Third Storm");
    const std::string path = (dir / "bundle.epub").string();
    app.librarySelection = {first, second, third};
    // Table order is newest first; a missing id is skipped.
    qb::app::jobBundle(app, {third, "gone", second, first}, "My picks", path);
    ASSERT_EQ(app.jobs.size(), 1u);
    EXPECT_EQ(app.jobs[0]->name, "Bundle 4 articles");
    EXPECT_EQ(app.jobs[0]->kind, JobKind::Export);
    drain(app);
    ASSERT_TRUE(fs::exists(path));
    const std::string book = qbtest::readAll(path);
    EXPECT_EQ(app.exportStatus, "Bundle saved: " + path);
    EXPECT_EQ(app.libraryStatus, "Bundle saved: " + path);
    EXPECT_TRUE(logHas(app, "Bundle written: " + path + " (" + qb::app::formatBytes(book.size()) + ")."));
    EXPECT_FALSE(logHas(app, "Start: Read library"));  // a bundle changes nothing stored

    std::string opf;
    int navs = 0, pictures = 0;
    for (const auto& m : qbtest::readZip(book)) {
        if (m.name.size() > 4 && m.name.substr(m.name.size() - 4) == ".opf") opf = m.data;
        if (m.name.find(".jpg") != std::string::npos) ++pictures;
    }
    for (std::size_t at = 0; (at = opf.find("properties=\"nav\"", at)) != std::string::npos; ++at) ++navs;
    EXPECT_EQ(navs, 1);
    EXPECT_EQ(pictures, 3);
    EXPECT_NE(opf.find("My picks"), std::string::npos);
    // Chapters in reading order: the oldest stored first.
    std::string text;
    for (const auto& m : qbtest::readZip(book)) {
        if (m.name.find(".xhtml") != std::string::npos && m.name.find("nav") == std::string::npos) text += m.data;
    }
    const auto a = text.find("First Light"), b = text.find("Second Tide"), c = text.find("Third Storm");
    ASSERT_NE(a, std::string::npos);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    if (qbtest::epubcheckAvailable()) {
        const auto checked = qbtest::epubcheck({path});
        EXPECT_TRUE(checked.at(path).ok) << checked.at(path).output;
    }
    for (const std::string& id : {first, second, third}) EXPECT_TRUE(entry(id).transfers.empty());

    // A bundle that cannot be written says so in both places.
    put("a-file", "x");
    const std::string bad = (dir / "a-file" / "b.epub").string();
    qb::app::jobBundle(app, {first}, "One", bad);
    ASSERT_EQ(app.jobs.size(), 1u);
    EXPECT_EQ(app.jobs[0]->name, "Bundle 1 article");
    drain(app);
    EXPECT_EQ(app.exportStatus, "Cannot write " + bad);
    EXPECT_EQ(app.libraryStatus, "Cannot write " + bad);
    EXPECT_TRUE(logHas(app, "Cannot write " + bad));
}

// An input kind whose title is taken from the top of the body: the source of an entry made now,
// and the top of a body stored by an earlier build, which still opens with the title's block.
struct TitleTopCase {
    const char* name;
    qb::InputKind kind;
    std::string madeTop;     // "Paper Boats" as the source's first block
    std::string earlierTop;  // "Harbour Lights" as the stored body's first block
    std::vector<qb::TocEntry> earlierToc;
};

void PrintTo(const TitleTopCase& c, std::ostream* os) { *os << c.name; }

class TitleOnce : public LibraryOutputJobs, public ::testing::WithParamInterface<TitleTopCase> {};

// Entries made from Markdown or text show their title once in a bundle and a re-export: one made
// now, whose body no longer opens with its title, and one stored by an earlier build, whose body
// still does.
TEST_P(TitleOnce, EntriesShowTheirTitleOnceInABundleAndAReexport) {
    const TitleTopCase& c = GetParam();
    const std::string story = "The ferry leaves at dawn and returns before noon with the mail.";
    qb::LibraryEntry made;
    made.article = qb::extract::extractInput(
        qb::RawInput{c.kind, c.madeTop + "\n\n" + story, std::nullopt, std::nullopt}, {});
    qb::LibraryEntry earlier;
    earlier.article = apptest::sampleArticle("Harbour Lights");
    earlier.article.bodyHtml = c.earlierTop + "\n<p>" + story + "</p>";
    earlier.article.toc = c.earlierToc;
    earlier.article.images.clear();
    earlier.article.inputKind = c.kind;
    for (qb::LibraryEntry* e : {&made, &earlier}) {
        e->fileName = e->article.title + ".epub";
        e->savedAt = e->updatedAt = "2024-05-01T09:" + std::to_string(10 + stored++) + ":00Z";
        qb::store::saveLibraryEntry(*e, nullptr);
    }
    const auto count = [](const std::string& text, const std::string& word) {
        std::size_t n = 0;
        for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
        return n;
    };

    const std::string path = (dir / "bundle.epub").string();
    qb::app::jobBundle(app, {earlier.article.id, made.article.id}, "Boats and lights", path);
    drain(app);
    ASSERT_TRUE(fs::exists(path)) << app.exportStatus;
    const std::string book = qbtest::readAll(path);
    const std::string nav = qbtest::zipMember(book, "OEBPS/nav.xhtml");
    for (const std::string& title : {made.article.title, earlier.article.title}) {
        SCOPED_TRACE(title);
        std::string bodies;
        for (const char* name : {"OEBPS/chapter-001.xhtml", "OEBPS/chapter-002.xhtml"}) {
            const std::string chapter = qbtest::zipMember(book, name);
            bodies += chapter.substr(chapter.find("<body"));
        }
        EXPECT_EQ(count(bodies, title), 1u) << bodies;
        EXPECT_EQ(count(nav, ">" + title + "</a>"), 1u) << nav;
    }
    if (qbtest::epubcheckAvailable()) {
        const auto checked = qbtest::epubcheck({path});
        EXPECT_TRUE(checked.at(path).ok) << checked.at(path).output;
    }

    const std::string markdown = (dir / "again.md").string();
    qb::app::jobReexport(app, earlier.article.id, qb::OutputFormat::md, markdown);
    drain(app);
    EXPECT_EQ(count(qbtest::readAll(markdown), "Harbour Lights"), 1u) << qbtest::readAll(markdown);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, TitleOnce,
    ::testing::Values(
        TitleTopCase{"Markdown", qb::InputKind::markdown, "# Paper Boats", "<h1 id=\"sec-1\">Harbour Lights</h1>",
                     {{"sec-1", 1, "Harbour Lights"}}},
        TitleTopCase{"Text", qb::InputKind::text, "Paper Boats", "<p>Harbour Lights</p>", {}}),
    [](const ::testing::TestParamInfo<TitleTopCase>& info) { return std::string(info.param.name); });

class SendEntries : public LibraryOutputJobs {
protected:
    void SetUp() override {
        reader.start();
        device = apptest::storeAndChoose(app, reader.profile());
    }
    qbtest::FakeReaderHttp reader;
    qb::DeviceProfile device;
};

TEST_F(SendEntries, WithoutADeviceNothingStarts) {
    App bare;
    qb::app::jobSendEntries(bare, {"a"});
    EXPECT_EQ(bare.libraryStatus, "Add or choose a device first.");
    EXPECT_TRUE(bare.jobs.empty());
}

// Each entry goes in its own stored format; the second is refused and the others arrive.
TEST_F(SendEntries, EachEntryIsSentInItsOwnFormatAndGainsTheRecordOfItsAttempt) {
    const std::string a = store("Alpha Bay", qb::OutputFormat::html);
    const std::string b = store("Beta Cove", qb::OutputFormat::epub);
    const std::string c = store("Gamma Reef", qb::OutputFormat::txt);
    // The reader holds a file of that name and will not delete it.
    reader.addFile("/Books/Quillbeam/Beta Cove.epub", "already there");
    reader.setDeleteStatus(500);
    app.lastVoduZiror = qb::TransferError(0, "older");

    qb::app::jobSendEntries(app, {a, "gone", b, c});
    EXPECT_FALSE(app.lastVoduZiror.has_value());
    ASSERT_EQ(app.jobs.size(), 1u);
    EXPECT_EQ(app.jobs[0]->name, "Send 4 to " + device.name);
    EXPECT_EQ(app.jobs[0]->kind, JobKind::Send);
    const auto ctl = app.jobs[0];
    drain(app);

    EXPECT_EQ(app.libraryStatus, "Sent 2 of 4.") << ::testing::PrintToString(logTexts(app));
    ASSERT_TRUE(app.lastVoduZiror.has_value());
    EXPECT_EQ(app.lastVoduZiror->kind, static_cast<int>(qb::TransferErrorKind::exists));
    EXPECT_EQ(ctl->progress.load(), 1.0f);
    EXPECT_TRUE(reader.file("/Books/Quillbeam/Alpha Bay.html").has_value());
    EXPECT_TRUE(reader.file("/Books/Quillbeam/Gamma Reef.txt").has_value());
    EXPECT_EQ(*reader.file("/Books/Quillbeam/Beta Cove.epub"), "already there");

    std::vector<std::string> lines;
    for (const std::string& l : logTexts(app)) {
        if (l.rfind("Send ", 0) == 0 || l.rfind("Sent ", 0) == 0 || l.rfind("Failed: ", 0) == 0) lines.push_back(l);
    }
    ASSERT_EQ(lines.size(), 6u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "Send Alpha Bay.html to " + device.name);
    EXPECT_EQ(lines[1], "Sent /Books/Quillbeam/Alpha Bay.html");
    EXPECT_EQ(lines[2], "Send Beta Cove.epub to " + device.name);
    EXPECT_EQ(lines[3], "Failed: " + app.lastVoduZiror->message);
    EXPECT_EQ(lines[4], "Send Gamma Reef.txt to " + device.name);
    EXPECT_EQ(lines[5], "Sent /Books/Quillbeam/Gamma Reef.txt");

    struct Want {
        std::string id;
        bool ok;
        qb::OutputFormat format;
    };
    for (const Want& w : {Want{a, true, qb::OutputFormat::html}, Want{b, false, qb::OutputFormat::epub},
                          Want{c, true, qb::OutputFormat::txt}}) {
        const qb::LibraryEntry e = entry(w.id);
        ASSERT_EQ(e.transfers.size(), 1u) << w.id;
        const qb::TransferRecord& r = e.transfers[0];
        EXPECT_EQ(r.ok, w.ok) << w.id;
        EXPECT_EQ(r.format, w.format) << w.id;
        EXPECT_EQ(r.deviceId, device.id);
        EXPECT_EQ(r.deviceName, device.name);
        EXPECT_EQ(r.method, device.method);
        EXPECT_EQ(r.error, w.ok ? "" : app.lastVoduZiror->message);
        EXPECT_EQ(e.lastFormat, w.format);
    }
    // The send box and the device's connection mark belong to other sends.
    EXPECT_EQ(app.sendProgress.phase, qb::TransferPhase::idle);
    EXPECT_TRUE(app.toasts.empty());
    EXPECT_TRUE(logHas(app, "Start: Read library"));
}

// Cancel while the second of five uploads hangs: it is recorded as cancelled, nothing after
// it is touched, and the result still arrives.
TEST_F(SendEntries, ACancelStopsCleanlyAndTheInterruptedEntrySaysItWasCancelled) {
    std::vector<std::string> ids;
    for (const char* t : {"One", "Two", "Three", "Four", "Five"}) ids.push_back(store(t));
    std::reverse(ids.begin(), ids.end());  // newest first, as the table passes them: Five .. One
    reader.stallUploads(true);
    qb::app::jobSendEntries(app, ids);
    const auto ctl = app.jobs.at(0);
    // Pumps until the condition holds.
    auto until = [&](const std::function<bool()>& holds) {
        for (int i = 0; i < 4000 && !holds(); ++i) {
            app.pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return holds();
    };
    // The first upload is let through once the reader holds it, and alone: the second starts
    // only after the first has arrived. The second is then held until the end of the test, so
    // the reader never reads its body; its whole bytes may already wait in the connection.
    ASSERT_TRUE(until([&] { return reader.stalledUploads() == 1; }));
    reader.releaseStall();
    ASSERT_TRUE(until([&] { return logHas(app, "Sent /Books/Quillbeam/Five.epub"); }));
    ASSERT_TRUE(until([&] { return reader.stalledUploads() == 1; })) << "the second upload reached the reader";
    ASSERT_TRUE(until([&] { return logHas(app, "Send Four.epub to " + device.name); }));
    ctl->requestCancel();
    drain(app);

    EXPECT_EQ(app.libraryStatus, "Sent 1 of 5.");
    ASSERT_TRUE(app.lastVoduZiror.has_value());
    EXPECT_EQ(app.lastVoduZiror->kind, static_cast<int>(qb::TransferErrorKind::cancelled));
    EXPECT_TRUE(reader.file("/Books/Quillbeam/Five.epub").has_value());
    EXPECT_FALSE(reader.file("/Books/Quillbeam/Four.epub").has_value());
    // Only the two uploads ever reached the reader: the one that arrived and the one still held.
    int uploads = 0;
    for (const auto& r : reader.requests()) uploads += r.path == "/upload";
    EXPECT_EQ(uploads, 1);
    EXPECT_EQ(reader.stalledUploads(), 1);
    ASSERT_EQ(entry(ids[0]).transfers.size(), 1u);
    EXPECT_TRUE(entry(ids[0]).transfers[0].ok);
    const auto second = entry(ids[1]).transfers;
    ASSERT_EQ(second.size(), 1u);
    EXPECT_FALSE(second[0].ok);
    EXPECT_EQ(second[0].error, app.lastVoduZiror->message);
    for (std::size_t i = 2; i < ids.size(); ++i) EXPECT_TRUE(entry(ids[i]).transfers.empty()) << i;
    EXPECT_EQ(apptest::countLines(app, "Send Three.epub to " + device.name), 0);
    EXPECT_TRUE(logHas(app, "Start: Read library"));
}

// A cancel that comes before the file is built stops the rendering: nothing is written, sent or
// recorded, and the job says it was cancelled.
TEST_F(SendEntries, ACancelBeforeTheFileIsBuiltStopsTheRendering) {
    const std::string id = store("Harbour Walls");
    const std::string path = (dir / "again.epub").string();
    struct Case {
        const char* name;
        std::function<void()> start;
        std::function<void()> check;
    };
    const std::vector<Case> cases = {
        {"re-export", [&] { qb::app::jobReexport(app, id, qb::OutputFormat::epub, path); },
         [&] {
             EXPECT_FALSE(fs::exists(path));
             EXPECT_EQ(app.libraryStatus, "Cancelled.");
             EXPECT_TRUE(entry(id).transfers.empty());
         }},
        {"send of the current article",
         [&] {
             qb::Article current = apptest::sampleArticle("Tide Tables");
             current.id = "current-article";
             app.setArticle(std::move(current), {});
             qb::app::jobSend(app);
         },
         [&] {
             ASSERT_TRUE(app.lastVoduZiror.has_value());
             EXPECT_EQ(app.lastVoduZiror->kind, static_cast<int>(qb::TransferErrorKind::cancelled));
             EXPECT_FALSE(qb::store::loadLibraryEntry("current-article").has_value());
             EXPECT_FALSE(logHas(app, "Send Tide Tables.epub"));
         }},
    };
    std::vector<std::function<void()>> held;
    app.launchThread = [&held](std::function<void()> body) { held.push_back(std::move(body)); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        held.clear();
        c.start();
        ASSERT_EQ(held.size(), 1u);
        app.cancelAllJobs();
        std::thread(std::move(held[0])).join();
        drain(app);
        c.check();
        for (const auto& r : reader.requests()) EXPECT_NE(r.path, "/upload");
    }
}

// Two refreshes at once, a delete between them: the older, ending last, brings nothing back.
TEST_F(LibraryOutputJobs, AnOlderRefreshNeverBringsDeletedRowsBack) {
    const std::string kept = store("Kept");
    const std::string gone = store("Gone");
    std::vector<std::function<void()>> held;
    app.launchThread = [&](std::function<void()> body) { held.push_back(std::move(body)); };
    qb::app::jobRefreshLibrary(app);
    std::thread(std::move(held.at(0))).join();  // reads both entries; its result waits
    std::vector<std::function<void(App&)>> late;
    {
        std::lock_guard<std::mutex> lock(app.shared->mutex);
        late.swap(app.shared->closures);
    }
    app.launchThread = qb::app::launchDetachedThread;
    app.librarySelection = {gone};
    qb::app::jobDeleteLibraryEntries(app, {gone});
    app.librarySelection.clear();
    drain(app);  // the delete and the refresh it starts
    ASSERT_EQ(app.libraryEntries.size(), 1u);
    for (auto& closure : late) app.shared->post(std::move(closure));
    drain(app);
    ASSERT_EQ(app.libraryEntries.size(), 1u);
    EXPECT_EQ(app.libraryEntries[0].article.id, kept);
}

}  // namespace
