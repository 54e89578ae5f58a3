// The jobs that bring an article in, against saved pages on a loopback server and files on disk.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "../app_test_support.h"
#include "app/core/app.h"
#include "app/core/article/article_file.h"
#include "app/core/article/source_actions.h"
#include "app/core/article/source_fetch.h"
#include "app/core/article/source_jobs.h"
#include "app/core/labels.h"
#include "core/helpers.h"
#include "extract/document/attribute_limit.h"
#include "extract/fetch/http.h"
#include "store/data_dir_fixture.h"
#include "support/file_signatures.h"
#include "support/http_server.h"
#include "support/stuck_fifo.h"
#include "support/temp_dir.h"
#include "support/web_pages.h"

namespace {

using apptest::drain;
using apptest::logHas;
using qb::app::App;
using qb::app::JobKind;
using ::testing::ElementsAre;

// Compared as a whole list, so wording and order both matter. The tests expect these hints after a
// failed fetch and after a fetched page without article text, but not for a refused picture, a
// file or pasted HTML.
const std::vector<std::string> kFetchHints = {
    "Open the page in your browser, select all, copy, then press Paste here.",
    "Save the page as HTML and drop the file on this window.",
    "Use the bookmarklet in the web app, then paste its payload as HTML."};

// Both the served body and the expected title are taken from this one file, so the tests hold no
// copy of the page's title.
std::string savedPage(const std::string& name) {
    return qbtest::readAll(qbtest::webPagesDir() / name / "source.html");
}

// Gives a body a complete document with a title. A page built this way has a title even when its
// body shows nothing, so a title alone cannot make it count as an article.
std::string quayPage(const std::string& body) {
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>The quay reopens</title></head><body>" + body +
           "</body></html>";
}

// A page whose article its scripts write: the HTML as served holds none.
const std::string kScriptedPage =
    quayPage("<div id=\"app\"></div><script>document.getElementById('app').textContent = 'The quay';</script>");

// The title the command line gets for the same input.
std::string titleOf(const qb::RawInput& raw) { return qb::app::extractArticle(raw, qb::ExtractOptions{}).title; }

// Joins a loopback server with an App. A test starts a load on the app, lets its job run, and then
// reads the app's status, error, hints, toasts and log. The server's counters and the release flag
// let a test see and steer what happens on the server side.
class SourceJobsTest : public storetest::DataDirTest {
protected:
    void SetUp() override {
        auto& s = server.server();
        // Counts its requests, so that a test can tell a second conversion from a second fetch.
        s.Get("/page", [this](const httplib::Request&, httplib::Response& res) {
            ++pageHits;
            res.set_content(savedPage("daringfireball-1"), "text/html; charset=utf-8");
        });
        s.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/page"); });
        s.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
        s.Get("/scripted", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kScriptedPage, "text/html; charset=utf-8");
        });
        // The length is spelled out because the bytes hold NULs: 8 bytes of PNG signature, 4 of
        // length and 4 of chunk name make 16.
        s.Get("/picture.png", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "image/png");
        });
        // The same page as "/page", but under a type that says nothing about it.
        s.Get("/untyped", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(savedPage("daringfireball-1"), "application/octet-stream");
        });
        s.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
            // Counted before the wait begins, so a test that sees the count knows its request is
            // in flight and not yet answered.
            ++stallHits;
            // The answer is held back until the test sets release. The limit of ten seconds ends
            // the handler even if nobody does.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!release && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            res.set_content("<html><body><p>late</p></body></html>", "text/html");
        });
        server.start();
    }
    // Runs after a failed assertion too, so a handler still waiting in "/stall" is let go instead
    // of sitting out its ten seconds while the server shuts down.
    void TearDown() override { release = true; }

    // Job bodies are kept here instead of running, so a test decides when each one runs.
    void holdJobs() {
        // Must be set before a load is started, since it replaces what the app does with the job's
        // body. The bodies are kept in the order in which the loads were started.
        app.launchThread = [this](std::function<void()> body) { held.push_back(std::move(body)); };
    }
    // The body has finished when this returns, but its results reach the app only with the next
    // pump. The body is moved out, so each index can be run once.
    void runHeld(std::size_t i) { std::thread(std::move(held.at(i))).join(); }

    // The flag and the counters are atomic because the server's handlers use them on other threads
    // than the test.
    std::atomic<int> stallHits{0};
    std::atomic<int> pageHits{0};
    std::atomic<bool> release{false};
    // Declared after the counters and the flag: members are destroyed in reverse order, so these
    // outlive the server whose handlers refer to them.
    qbtest::LoopbackHttpServer server;
    App app;
    std::vector<std::function<void()>> held;
};

// Title and language are both trimmed, the language is put in lower case and an empty one means
// en. No value comes back when the language is refused.
TEST(WikipediaTitleUrl, BuildsTheArticleUrlOnlyForAPlainLanguageCode) {
    struct Case {
        std::string title;
        std::string lang;
        std::optional<std::string> url;
    };
    // Blanks become underscores and other characters are percent-encoded as UTF-8 bytes, so "50% ~
    // #1?" gives "50%25_%7E_%231%3F", while brackets, commas, dots and hyphens stay. A Wikipedia
    // address is returned as it is, whatever the language. A code of 20 letters passes and one of
    // 21 does not; hyphens are allowed, a leading digit is not.
    const Case cases[] = {
        {"Café au lait", "  DE ", "https://de.wikipedia.org/wiki/Caf%C3%A9_au_lait"},
        {"  Harbour  ", "", "https://en.wikipedia.org/wiki/Harbour"},
        {"A (b), c-d.e_f", "en", "https://en.wikipedia.org/wiki/A_(b),_c-d.e_f"},
        {"50% ~ #1?", "en", "https://en.wikipedia.org/wiki/50%25_%7E_%231%3F"},
        {"https://fr.wikipedia.org/wiki/Phare", "en", "https://fr.wikipedia.org/wiki/Phare"},
        // Any other URL is a title: its ":" and "/" are encoded.
        {"https://example.com/a", "en", "https://en.wikipedia.org/wiki/https%3A%2F%2Fexample.com%2Fa"},
        // The language becomes part of a host name: only a plain code may.
        {"Harbour", "evil.example/x?", std::nullopt},
        {"Harbour", "de.attacker", std::nullopt},
        {"Harbour", "1en", std::nullopt},
        {"Harbour", "abcdefghijklmnopqrst", "https://abcdefghijklmnopqrst.wikipedia.org/wiki/Harbour"},
        {"Harbour", "abcdefghijklmnopqrstu", std::nullopt},
        {"Harbour", "zh-min-nan", "https://zh-min-nan.wikipedia.org/wiki/Harbour"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qb::app::wikipediaTitleUrl(c.title, c.lang), c.url) << c.title << " / " << c.lang;
    }
}

// These inputs are turned down before a job exists, so the checks follow the call directly,
// without a drain.
TEST_F(SourceJobsTest, RefusedInputSetsOnlyTheErrorText) {
    struct Case {
        std::function<void(App&)> start;
        std::string error;
        // True for the two URL loads, which drop the old hints even when they refuse. The other
        // ways in leave them standing.
        bool hintsCleared;
    };
    const Case cases[] = {
        {[](App& a) { qb::app::jobLoadUrl(a, "   "); }, "This is not a valid http or https URL.", true},
        {[](App& a) { qb::app::jobLoadUrl(a, "ftp://example.com/x"); }, "This is not a valid http or https URL.", true},
        {[](App& a) { a.fetchWikipedia(" \t ", "en"); }, "Type an article title or a Wikipedia URL first.", false},
        {[](App& a) { a.fetchWikipedia("Harbour", "en.evil"); },
         "The language must be a Wikipedia language code such as en or de.", false},
        {[](App& a) { qb::app::jobLoadFile(a, "  "); }, "Choose a file first.", false},
        {[](App& a) { qb::app::jobExtract(a, qb::RawInput{qb::InputKind::html, " \n ", {}, {}}); }, "The box is empty.",
         false},
    };
    for (const Case& c : cases) {
        App a;
        // Old values are set first, so the checks can tell a field that was left alone from one
        // that was cleared.
        a.sourceStatus = "Loaded: before";
        a.sourceHints = {"hint"};
        c.start(a);
        EXPECT_EQ(a.sourceError, c.error);
        EXPECT_EQ(a.sourceStatus, "Loaded: before");
        EXPECT_EQ(a.sourceHints.empty(), c.hintsCleared) << c.error;
        EXPECT_TRUE(a.jobs.empty());
        EXPECT_TRUE(a.log.empty());
        EXPECT_TRUE(a.toasts.empty());
        EXPECT_EQ(a.sourceTicket, 0);
    }
}

// The address is typed with blanks around it and leads to a redirect. The job's name and its first
// log lines carry the trimmed address as typed; the stored input and the extraction carry the
// address of the page that answered.
TEST_F(SourceJobsTest, AFetchedPageBecomesTheCurrentArticleWithTheCommandLineTitle) {
    const std::string url = server.url("/moved");
    app.sourceError = "old error";
    app.sourceHints = {"old hint"};
    qb::app::jobLoadUrl(app, "  " + url + "  ");
    // Set by the call itself, before the job has delivered anything.
    EXPECT_EQ(app.sourceStatus, "Fetching...");
    EXPECT_EQ(app.sourceError, "");
    EXPECT_EQ(app.sourceHints.size(), 1u);  // kept until the load ends
    ASSERT_EQ(app.jobs.size(), 1u);
    EXPECT_EQ(app.jobs[0]->name, "Fetch " + url);
    drain(app);

    const std::string finalUrl = server.url("/page");
    // The expected title comes from extracting the same bytes under the final address, so the job
    // must agree with a direct extraction and not with a title written down here.
    qb::RawInput expected{qb::InputKind::url, savedPage("daringfireball-1"), finalUrl, {}};
    const std::string title = titleOf(expected);
    ASSERT_FALSE(title.empty());
    ASSERT_TRUE(app.article.has_value()) << app.sourceError;
    EXPECT_EQ(app.article->title, title);
    EXPECT_FALSE(app.article->id.empty());
    EXPECT_FALSE(app.article->capturedAt.empty());
    EXPECT_FALSE(app.previewBlocks.empty());
    EXPECT_EQ(app.sourceStatus, "Loaded: " + title);
    EXPECT_EQ(app.sourceError, "");
    EXPECT_TRUE(app.sourceHints.empty());
    ASSERT_EQ(app.toasts.size(), 1u);
    // Kind 0 goes with a finished load; the failures in this file show kind 2.
    EXPECT_EQ(app.toasts[0].kind, 0);
    EXPECT_EQ(app.toasts[0].text, "loaded: " + title);
    ASSERT_TRUE(app.lastInput.has_value());
    EXPECT_EQ(app.lastInput->kind, qb::InputKind::url);
    EXPECT_EQ(app.lastInput->sourceUrl, finalUrl);  // after the redirect
    EXPECT_FALSE(app.lastInput->fileName.has_value());

    const auto lines = apptest::logTexts(app);
    // Five lines are read by index below, so fewer must stop the test here. More are allowed.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Start: Fetch " + url);
    EXPECT_EQ(lines[1], "Fetch: " + url);
    // The size depends on the saved page, so only its form is checked. The pattern has to match
    // the whole line.
    EXPECT_THAT(lines[2], ::testing::MatchesRegex("Fetched [0-9.]+ KB \\(HTTP 200\\)\\."));
    EXPECT_EQ(lines[3], "Extract: url from " + finalUrl);
    // A count of one is said as one: "1 image".
    EXPECT_EQ(app.article->images.size(), 1u);
    EXPECT_EQ(lines[4], "Loaded: \"" + title + "\", " + std::to_string(app.article->wordCount) + " words, 1 image.");
}

// Converts lastInput a second time under changed settings. The hit counter staying at 1 shows that
// the stored page was used.
TEST_F(SourceJobsTest, ExtractAgainConvertsTheStoredPageWithoutFetching) {
    qb::app::jobLoadUrl(app, server.url("/page"));
    drain(app);
    ASSERT_TRUE(app.lastInput.has_value());
    EXPECT_EQ(pageHits, 1);
    const std::string firstId = app.article->id;
    // Changed between the two conversions, so the missing links below show that the second one
    // used the settings as they now are.
    app.settings.extract.keepLinks = false;

    qb::app::jobExtract(app, *app.lastInput);
    EXPECT_EQ(app.sourceStatus, "Converting...");
    ASSERT_EQ(app.jobs.size(), 1u);
    EXPECT_EQ(app.jobs[0]->name, "Convert url");
    drain(app);
    EXPECT_EQ(pageHits, 1);
    // A new conversion makes a new article with its own id, even from the same input.
    EXPECT_NE(app.article->id, firstId);
    EXPECT_EQ(app.article->bodyHtml.find("<a "), std::string::npos);
    EXPECT_TRUE(logHas(app, "Extract: url from " + server.url("/page")));
}

// Covers two ways to fail: a server that answers 404, and a port where nothing listens. Both end
// with the same hints and leave the current article in place.
TEST_F(SourceJobsTest, AFailedFetchShowsTheReasonAndTheHints) {
    app.sourceStatus = "Loaded: before";
    struct Case {
        std::string url;
        std::string error;
    };
    // The reason for the 404 is asked of fetchPage itself, with a request of its own, so the test
    // does not depend on its wording. The text for the closed port is fixed.
    const Case cases[] = {
        {server.url("/missing"), "Fetch failed: " + qb::extract::fetchPage(server.url("/missing"), nullptr, 20).error},
        {"http://127.0.0.1:" + std::to_string(qbtest::closedLoopbackPort()) + "/x",
         "Fetch failed: The connection to the site failed."},
    };
    // Without this check an empty reason would pass: the expected text would be the bare prefix,
    // and so would the one shown.
    ASSERT_NE(cases[0].error, "Fetch failed: ");
    for (const Case& c : cases) {
        App a;
        // Gives the app a current article before the revision is noted, so there is something the
        // failed load could replace.
        a.setArticle(qb::Article{}, {});
        const std::int32_t revision = a.articleRevision;
        qb::app::jobLoadUrl(a, c.url);
        drain(a);
        EXPECT_EQ(a.sourceError, c.error);
        EXPECT_EQ(a.sourceHints, kFetchHints);
        // The "Fetching..." set at the start must not stay behind once the load has failed.
        EXPECT_EQ(a.sourceStatus, "");
        ASSERT_EQ(a.toasts.size(), 1u);
        EXPECT_EQ(a.toasts[0].kind, 2);
        EXPECT_EQ(a.toasts[0].text, c.error);
        EXPECT_TRUE(logHas(a, "Source error: " + c.error));
        EXPECT_EQ(a.articleRevision, revision);  // the current article stays
        EXPECT_FALSE(a.lastInput.has_value());
    }
}

// A picture fetched by its address is refused before extraction, with no hints to paste it.
TEST_F(SourceJobsTest, AnAnswerThatIsNoPageIsRefusedAndChangesNothingElse) {
    // An article is in place first, so the unchanged revision below shows that the refusal did not
    // touch it.
    app.setArticle(qb::Article{}, {});
    const std::int32_t revision = app.articleRevision;
    const std::string url = server.url("/picture.png");
    qb::app::jobLoadUrl(app, url);
    drain(app);
    const std::string error = "This is not a web page: " + url + " answered with image/png.";
    EXPECT_EQ(app.sourceError, error);
    EXPECT_TRUE(app.sourceHints.empty());
    ASSERT_EQ(app.toasts.size(), 1u);
    EXPECT_EQ(app.toasts[0].kind, 2);
    EXPECT_EQ(app.toasts[0].text, error);
    // A job that fails is logged under its own name, here "Fetch " and the address. The
    // bookmarklet test further down finds "Convert bookmarklet failed: " in the same form.
    EXPECT_TRUE(logHas(app, "Fetch " + url + " failed: " + error));
    EXPECT_EQ(app.articleRevision, revision);
    EXPECT_FALSE(app.lastInput.has_value());

    // A page whose server names no better type than octet-stream loads.
    const std::string page = server.url("/untyped");
    // Uses the same app again, so it also shows that a good load clears the error left by the
    // refused one.
    qb::app::jobLoadUrl(app, page);
    drain(app);
    EXPECT_EQ(app.sourceError, "");
    EXPECT_EQ(app.article->title, titleOf(qb::RawInput{qb::InputKind::url, savedPage("daringfireball-1"), page, {}}));
    EXPECT_EQ(app.lastInput->sourceUrl, page);
}

TEST_F(SourceJobsTest, CancellingDuringTheTransferShowsCancelled) {
    qb::app::jobLoadUrl(app, server.url("/stall"));
    while (stallHits == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The request has reached the server by now, so the cancellation meets a transfer under way
    // and not a job that has yet to begin.
    app.cancelAllJobs();
    drain(app);
    // Released only after the drain, so the job has to end through the cancellation and not
    // because the answer came in.
    release = true;
    EXPECT_EQ(app.sourceStatus, "Cancelled.");
    EXPECT_TRUE(logHas(app, "Fetch cancelled."));
    EXPECT_FALSE(app.article.has_value());
    EXPECT_EQ(app.sourceError, "");
    EXPECT_TRUE(app.toasts.empty());
}

// A load cancelled after its last fetch (or without one) must not leave "Fetching...",
// "Reading ..." or "Converting..." standing.
TEST_F(SourceJobsTest, CancellingBeforeOrDuringExtractionShowsCancelled) {
    // Each load is cancelled while its body is still held back, so the body begins with the
    // cancellation already in place. It must still run, because the status text is settled by the
    // job's end.
    const qbtest::TempDir files;
    qbtest::writeAll(files / "a.txt", "Some words.");
    struct Case {
        std::function<void(App&)> start;
        // The status set when the load starts. It is checked before the cancellation, so the
        // change to "Cancelled." is seen to happen.
        std::string running;
    };
    const Case cases[] = {
        {[&](App& a) { qb::app::jobLoadFile(a, (files / "a.txt").string()); }, "Reading " + (files / "a.txt").string()},
        {[](App& a) { qb::app::jobExtract(a, qb::RawInput{qb::InputKind::text, "Some words.", {}, {}}); },
         "Converting..."},
        {[&](App& a) { qb::app::jobLoadUrl(a, server.url("/page")); }, "Fetching..."},
    };
    for (const Case& c : cases) {
        App a;
        std::vector<std::function<void()>> bodies;
        a.launchThread = [&bodies](std::function<void()> body) { bodies.push_back(std::move(body)); };
        c.start(a);
        EXPECT_EQ(a.sourceStatus, c.running);
        // Cancelling does not take back the launch: the one body is still there to be run, as the
        // next check shows.
        a.cancelAllJobs();
        ASSERT_EQ(bodies.size(), 1u);
        std::thread(std::move(bodies[0])).join();
        drain(a);
        EXPECT_EQ(a.sourceStatus, "Cancelled.") << c.running;
        EXPECT_FALSE(a.article.has_value());
        EXPECT_TRUE(a.toasts.empty());
    }
}

TEST_F(SourceJobsTest, CancellingDuringTheExtractionStopsItBeforeItsEnd) {
    // A page past the node bound: its extraction takes a while and warns only at its end.
    std::string page = "<html><head><title>Many</title></head><body><article>";
    // One paragraph for each node allowed: the elements alone reach the bound, and the text inside
    // them goes past it.
    for (std::size_t i = 0; i < qb::extract::detail::kMaxMarkupNodes; ++i) page += "<p>Word and more words.</p>";
    page += "</article></body></html>";
    qb::app::jobExtract(app, qb::RawInput{qb::InputKind::html, page, {}, {}});
    // The "Extract: " line is logged when an extraction begins, which makes it the sign that the
    // job is inside one. Searching backwards from position 0 tests whether the text starts with
    // those words.
    const auto extracting = [this] {
        for (const std::string& text : apptest::logTexts(app))
            if (text.rfind("Extract: ", 0) == 0) return true;
        return false;
    };
    // Each pass pumps, so that log lines from the job can reach the app. The limit of 20000
    // passes, each at least a millisecond, makes the test fail instead of hanging.
    for (int i = 0; i < 20000 && !extracting(); ++i) {
        app.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(extracting());
    app.cancelAllJobs();
    drain(app);
    EXPECT_EQ(app.sourceStatus, "Cancelled.");
    EXPECT_FALSE(app.article.has_value());
    // The warning comes only when an extraction ends, so finding none shows that the cancelled one
    // stopped on its way.
    for (const std::string& text : apptest::logTexts(app))
        EXPECT_NE(text.rfind("Warning: ", 0), 0u) << "the extraction went on to its end: " << text;
}

TEST_F(SourceJobsTest, OnlyTheNewestLoadBecomesCurrent) {
    // Holds the bodies of the fixture's app, used in the last part of the test. The apps in the
    // loop below get a launcher of their own.
    holdJobs();
    // The older load ends last: it is dropped, whatever its outcome.
    const std::vector<std::function<void(App&)>> olderLoads = {
        [&](App& a) { qb::app::jobLoadUrl(a, server.url("/page")); },
        [&](App& a) { qb::app::jobLoadUrl(a, server.url("/missing")); },
        [](App& a) { qb::app::jobLoadFile(a, "/no/such/file.html"); },
        // A payload that extraction refuses: the job fails.
        [](App& a) { qb::app::jobExtract(a, qb::RawInput{qb::InputKind::bookmarklet, "{not json", {}, {}}); },
    };
    for (std::size_t i = 0; i < olderLoads.size(); ++i) {
        App a;
        std::vector<std::function<void()>> bodies;
        a.launchThread = [&bodies](std::function<void()> body) { bodies.push_back(std::move(body)); };
        olderLoads[i](a);
        // Started second, so its body is at index 1. It is run first, which makes the older load
        // the last to finish.
        qb::app::jobExtract(a, qb::RawInput{qb::InputKind::text, "Newer\n\nThe newer text.", {}, {}});
        ASSERT_EQ(bodies.size(), 2u);
        std::thread(std::move(bodies[1])).join();
        a.pump();
        ASSERT_TRUE(a.article.has_value()) << i;
        EXPECT_EQ(a.article->title, "Newer");
        // Marks the loaded article by hand. The title alone would not show it if the article were
        // set a second time; the lost edit would.
        a.article->author = "edited by the user";
        // The older body runs to its end only now, and the pump after it offers its result to an
        // app that has moved on.
        std::thread(std::move(bodies[0])).join();
        a.pump();
        EXPECT_EQ(a.article->title, "Newer") << i;
        EXPECT_EQ(a.article->author, "edited by the user");
        EXPECT_EQ(a.sourceStatus, "Loaded: Newer");
        EXPECT_EQ(a.sourceError, "") << i;
        EXPECT_TRUE(a.sourceHints.empty());
        EXPECT_EQ(a.lastInput->kind, qb::InputKind::text);
        ASSERT_EQ(a.toasts.size(), 1u) << i;  // only the newer load's
    }
    // Ending before the newer load does not help the older one: a newer load was started.
    qb::app::jobLoadUrl(app, server.url("/page"));
    // The bodies are held in starting order: 0 is the page and 1 is this text.
    qb::app::jobExtract(app, qb::RawInput{qb::InputKind::text, "Newer\n\nThe newer text.", {}, {}});
    runHeld(0);
    app.pump();
    EXPECT_FALSE(app.article.has_value());
    // The status belongs to the newer load, which has not run yet; the end of the older one must
    // not change it.
    EXPECT_EQ(app.sourceStatus, "Converting...");
    runHeld(1);
    app.pump();
    EXPECT_EQ(app.article->title, "Newer");
}

TEST_F(SourceJobsTest, FilesAreReadByTheirExtensionAndPathAsGiven) {
    const qbtest::TempDir files;
    struct Case {
        std::string name;
        std::string bytes;
        qb::InputKind kind;
    };
    // The last name ends in a blank, and so does its path. Trimming the path would look for a file
    // that does not exist, and the name still counts as a text file.
    const Case cases[] = {
        {"story.html", savedPage("daringfireball-1"), qb::InputKind::html},
        {"notes.md", "# Harbour notes\n\nBoats *rest* here.\n\n## Tides\n\nTwice a day.\n", qb::InputKind::markdown},
        {"plain.txt", "Quay\n\nThe quay is long.\n", qb::InputKind::text},
        {"trailing space.txt ", "Spaced\n\nRead with its blank.\n", qb::InputKind::text},
    };
    for (const Case& c : cases) {
        const std::string path = (files / c.name).string();
        qbtest::writeAll(path, c.bytes);
        App a;
        qb::app::jobLoadFile(a, path);
        EXPECT_EQ(a.sourceStatus, "Reading " + path);
        ASSERT_EQ(a.jobs.size(), 1u);
        EXPECT_EQ(a.jobs[0]->name, "Read file");
        drain(a);
        ASSERT_TRUE(a.article.has_value()) << c.name << ": " << a.sourceError;
        // The expected kind and title come from reading the same bytes without a job.
        const qb::RawInput raw = qb::app::readArticleFile(path, c.bytes);
        EXPECT_EQ(raw.kind, c.kind);
        EXPECT_EQ(a.article->title, titleOf(raw)) << c.name;
        EXPECT_EQ(a.lastInput->kind, c.kind);
        // Only the last part of the path is kept as the file name, with its trailing blank.
        EXPECT_EQ(a.lastInput->fileName, c.name);
        EXPECT_TRUE(logHas(a, "Read " + path + " (" + qb::app::formatBytes(c.bytes.size()) + ")."));
        EXPECT_TRUE(logHas(a, "Extract: " + qb::inputKindName(c.kind)));
    }
}

// A file that cannot be read clears the old hints and the status. A failed extraction, tested
// further down, leaves both standing.
TEST_F(SourceJobsTest, AFileThatCannotBeReadShowsItsPathAndNoHints) {
    app.sourceHints = {"old"};
    const std::string path = (dir / "gone.html").string();
    qb::app::jobLoadFile(app, path);
    drain(app);
    EXPECT_EQ(app.sourceError, "Cannot read the file: " + path);
    EXPECT_TRUE(app.sourceHints.empty());
    EXPECT_EQ(app.sourceStatus, "");
    ASSERT_EQ(app.toasts.size(), 1u);
    EXPECT_EQ(app.toasts[0].kind, 2);
    EXPECT_FALSE(app.article.has_value());
}

// Only a regular file within the fetcher's page limit is read. Anything else is refused at
// once, by its path: nothing waits for a pipe's writer or reads a device without end.
TEST_F(SourceJobsTest, OnlyARegularFileWithinThePageLimitIsRead) {
    // A named pipe with no writer: reading it like a file would wait without end. The fifo notes
    // whether a reader came to wait, which is checked after all cases have run.
    qbtest::StuckFifo fifo(dir / "pipe.html");
    const std::uint64_t limit = qb::extract::kMaxPageBytes;
    // Pins the limit to 64 times 1048576, or 67108864 bytes, because the error text below names 64
    // MiB.
    ASSERT_EQ(limit, 64ull << 20);
    // Sparse files: no disk space used.
    const auto sized = [&](const std::string& name, std::uint64_t size) {
        const std::string path = (dir / name).string();
        qbtest::writeAll(path, "");
        // Growing an empty file fills it with zero bytes, so these files have a size but nothing
        // that reads as text.
        std::filesystem::resize_file(path, size);
        return path;
    };
    // The two sides of the limit: a file of exactly the limit is still read, one byte more is
    // refused.
    const std::string atLimit = sized("at.html", limit), overLimit = sized("over.html", limit + 1);
    struct Case {
        std::string path;
        std::string error;
        // Whether the log must hold the line that reports the bytes read. It tells a refusal made
        // before reading from one made because of the content.
        bool read;
    };
    const Case cases[] = {
        {fifo.str(), "This is not a regular file: " + fifo.str(), false},
        {dir.str(), "This is not a regular file: " + dir.str(), false},
        {"/dev/zero", "This is not a regular file: /dev/zero", false},
        {overLimit, "The file is too large (more than 64 MiB): " + overLimit, false},
        {atLimit, "This is not an HTML, Markdown or text file: " + atLimit, true},  // read, refused by its bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        App a;
        qb::app::jobLoadFile(a, c.path);
        drain(a);
        EXPECT_EQ(a.sourceError, c.error);
        EXPECT_TRUE(a.sourceHints.empty());
        ASSERT_EQ(a.toasts.size(), 1u);
        EXPECT_EQ(a.toasts[0].kind, 2);
        EXPECT_EQ(a.toasts[0].text, c.error);
        EXPECT_FALSE(a.article.has_value());
        EXPECT_EQ(logHas(a, "Read " + c.path + " (" + qb::app::formatBytes(limit) + ")."), c.read);
    }
    // Checked last, after the load of the pipe has been drained.
    EXPECT_FALSE(fifo.readerWaited());
}

// A picture or an archive opened by mistake is refused; it never becomes an article.
TEST_F(SourceJobsTest, ABinaryFileIsRefusedAndChangesNothingElse) {
    app.setArticle(qb::Article{}, {});
    const std::int32_t revision = app.articleRevision;
    std::string png = "\x89PNG\r\n\x1a\n";
    // The length is needed because this part begins with NUL bytes; the bare literal would add
    // nothing.
    png += std::string("\0\0\0\rIHDR", 8) + "some more bytes";
    // A small PDF holds no NUL byte: its start tells what it is.
    const std::string pdf = qbtest::nonPageFile("pdf");
    // The same bytes come under a fitting name, a misleading one and, for the picture, none of the
    // known endings. The error is the same for each, so the content decides and not the name.
    for (const auto& [name, bytes] : {std::pair{"picture.png", png}, std::pair{"picture.html", png},
                                      std::pair{"picture", png}, std::pair{"paper.pdf", pdf},
                                      std::pair{"paper.txt", pdf}}) {
        const std::string path = (dir / name).string();
        qbtest::writeAll(path, bytes);
        // The app is shared by all five files, so its toasts are cleared to count only those of
        // this one.
        app.toasts.clear();
        qb::app::jobLoadFile(app, path);
        drain(app);
        EXPECT_EQ(app.sourceError, "This is not an HTML, Markdown or text file: " + path);
        EXPECT_TRUE(app.sourceHints.empty());
        EXPECT_EQ(app.sourceStatus, "");
        ASSERT_EQ(app.toasts.size(), 1u);
        EXPECT_EQ(app.toasts[0].kind, 2);
        EXPECT_EQ(app.articleRevision, revision) << name;
        EXPECT_FALSE(app.lastInput.has_value());
    }
    // UTF-16 text has NUL bytes too, after its byte-order mark: it is read.
    const std::string utf16("\xFF\xFEH\0i\0 \0t\0h\0e\0r\0e\0", 18);
    // The 18 bytes are a mark of 2 and eight characters of 2 bytes each, "Hi there". Half of the
    // text is NUL bytes, so the mark is what sets it apart from a binary file.
    qbtest::writeAll(dir / "wide.txt", utf16);
    qb::app::jobLoadFile(app, (dir / "wide.txt").string());
    drain(app);
    EXPECT_EQ(app.article->title, "Hi there") << app.sourceError;
}

// The payload is not valid JSON, so the extraction fails inside the job. Unlike a failed fetch,
// this leaves the status and the hints as they were and adds only the error and a toast.
TEST_F(SourceJobsTest, AnExtractionFailureKeepsTheStatusAndShowsTheReason) {
    app.sourceHints = {"kept"};
    qb::app::jobExtract(app, qb::RawInput{qb::InputKind::bookmarklet, "{not json", {}, {}});
    drain(app);
    EXPECT_EQ(app.sourceStatus, "Converting...");
    // The reason comes from the extraction, so the test asks only that there is one and that the
    // log and the toast repeat it.
    EXPECT_NE(app.sourceError, "");
    EXPECT_THAT(app.sourceHints, ElementsAre("kept"));
    EXPECT_TRUE(logHas(app, "Convert bookmarklet failed: " + app.sourceError));
    ASSERT_EQ(app.toasts.size(), 1u);
    EXPECT_EQ(app.toasts[0].text, app.sourceError);
}

// A page, a paste or a file whose article shows nothing says so where the source is, and
// changes nothing else: what the user typed stays in its box, the current article stays.
TEST_F(SourceJobsTest, AnArticleThatShowsNothingKeepsTheSourceAndSaysSo) {
    const std::string message = "The page holds no article text the program could find.";
    // Holds the zero-width space twice, once as the character and once as a numeric reference
    // (8203 is hexadecimal 200B), so neither spelling may count as visible text.
    const std::string invisible = quayPage("<article><p>\u200B&#8203;</p></article>");
    // Hides the fixture's member of the same name for the rest of this test.
    const qbtest::TempDir dir;
    qbtest::writeAll(dir / "zero-width.txt", "\u200B\n");
    struct Case {
        const char* name;
        std::int32_t mode;
        // Points to the box that belongs to the mode, so one loop can fill it before the load and
        // check afterwards that its text is still there.
        std::string App::*box;
        std::string input;
        std::vector<std::string> hints;
    };
    // Only the fetched page gets hints, since they tell how to bring in a page that a fetch could
    // not.
    const std::vector<Case> cases = {
        {"fetched page", qb::app::kModeUrl, &App::urlBox, server.url("/scripted"), kFetchHints},
        {"pasted HTML", qb::app::kModeHtml, &App::htmlBox, invisible, {}},
        {"opened file", qb::app::kModeFile, &App::fileBox, (dir / "zero-width.txt").string(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        App a;
        qb::Article before;
        before.title = "Before";
        before.bodyHtml = "<p>Kept.</p>";
        a.setArticle(std::move(before), {});
        const std::int32_t revision = a.articleRevision;
        a.sourceMode = c.mode;
        a.*c.box = c.input;
        // Chooses the load by sourceMode and takes its input from that mode's box, so both have to
        // be set first.
        qb::app::convertSource(a);
        drain(a);
        EXPECT_EQ(a.sourceError, message);
        EXPECT_EQ(a.sourceHints, c.hints);
        EXPECT_EQ(a.sourceStatus, "");
        ASSERT_EQ(a.toasts.size(), 1u);
        EXPECT_EQ(a.toasts[0].kind, 2);
        EXPECT_EQ(a.toasts[0].text, message);
        EXPECT_TRUE(logHas(a, "Source error: " + message));
        EXPECT_EQ(a.*c.box, c.input);
        EXPECT_EQ(a.sourceMode, c.mode);
        EXPECT_EQ(a.articleRevision, revision);
        ASSERT_TRUE(a.article);
        EXPECT_EQ(a.article->title, "Before");
        // Stays empty although the source was read and converted: an input is stored only together
        // with an article that is kept.
        EXPECT_FALSE(a.lastInput.has_value());
    }

    // A page of one picture beside them is an article.
    app.htmlBox = quayPage("<article><img src=\"" + server.url("/picture.png") + "\" alt=\"\"></article>");
    app.sourceMode = qb::app::kModeHtml;
    qb::app::convertSource(app);
    drain(app);
    EXPECT_EQ(app.sourceError, "");
    ASSERT_TRUE(app.article);
    // The picture has no alternative text and no words beside it, so the image alone makes this an
    // article.
    EXPECT_EQ(app.article->images.size(), 1u);
}

}  // namespace
