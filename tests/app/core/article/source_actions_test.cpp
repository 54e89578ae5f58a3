// The input actions: what a drop, a paste, convert and fetch put where, and which load they start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "../app_test_support.h"
#include "app/core/app.h"
#include "app/core/article/source_actions.h"
#include "app/core/labels.h"
#include "core/helpers.h"
#include "store/data_dir_fixture.h"

namespace {

using apptest::drain;
using apptest::logHas;
using qb::app::App;
using qb::app::JobKind;
using qb::app::kModeText;

// An App whose jobs are only recorded, never run.
struct HeldApp {
    App app;
    std::vector<std::function<void()>> bodies;
    HeldApp() {
        app.launchThread = [this](std::function<void()> body) { bodies.push_back(std::move(body)); };
    }
    std::string jobName() const { return app.jobs.size() == 1 ? app.jobs[0]->name : "(" + std::to_string(app.jobs.size()) + " jobs)"; }
};

const std::string kPayload = R"({"v":1,"url":"https://example.com/p","title":"Payload","html":"<p>Hi</p>"})";

TEST(DroppedText, GoesToTheBoxAndModeOfItsKind) {
    struct Case {
        std::string text;
        std::int32_t mode;
        std::string App::*box;  // null: the URL box holds the normalised URL
        std::string job;
    };
    const Case cases[] = {
        {"  https://example.com/story?utm_source=x  \n", 0, nullptr, "Fetch https://example.com/story"},
        {"example.com/a", 0, nullptr, "Fetch https://example.com/a"},
        // A second line: never fetched, sniffed (a URL-like text becomes text).
        {"https://example.com/story\nsecond line", 3, &App::textBox, "Convert text"},
        {"<html><body><p>Hi</p></body></html>", 2, &App::htmlBox, "Convert html"},
        {"# Title\n\nSome *words* and a [link](https://example.com).\n", 4, &App::markdownBox, "Convert markdown"},
        {"Just a few plain words.", 3, &App::textBox, "Convert text"},
        // A bookmarklet payload shows in the text box and keeps its kind.
        {kPayload, 3, &App::textBox, "Convert bookmarklet"},
    };
    for (const Case& c : cases) {
        HeldApp h;
        h.app.sourceMode = 5;
        qb::app::onDropText(h.app, c.text);
        EXPECT_EQ(h.app.sourceMode, c.mode) << c.text;
        EXPECT_EQ(h.jobName(), c.job) << c.text;
        if (c.box) {
            EXPECT_EQ(h.app.*(c.box), c.text);  // untrimmed
            EXPECT_EQ(h.app.urlBox, "");
            EXPECT_EQ(h.app.log[0].text, "Dropped text (" + qb::app::formatBytes(qb::trim(c.text).size()) + ").");
        } else {
            EXPECT_EQ("Fetch " + h.app.urlBox, c.job);
            EXPECT_EQ(h.app.log[0].text, "Dropped URL: " + h.app.urlBox);
        }
    }
}

TEST(DroppedFile, IsReadFromItsPath) {
    HeldApp h;
    qb::app::onDropFile(h.app, "/tmp/some where/story.md");
    EXPECT_EQ(h.app.fileBox, "/tmp/some where/story.md");
    EXPECT_EQ(h.app.sourceMode, 5);
    EXPECT_EQ(h.jobName(), "Read file");
    EXPECT_EQ(h.app.log[0].text, "Dropped file: /tmp/some where/story.md");
    EXPECT_EQ(h.app.sourceStatus, "Reading /tmp/some where/story.md");
}

class PasteTest : public storetest::DataDirTest {};

// A link shared as its title's line, then its address's (as phones and chat programs share
// one), loads its page on every road: dropped, pasted as found, the program's own copy and
// another owner's read on a job. A longer text stays text on each.
TEST_F(PasteTest, ALinkSharedWithItsTitleLoadsItsPageOnEveryRoad) {
    const std::string address = "http://127.0.0.1:8080/ledger.html";
    const auto roads = [](HeldApp& h, const std::string& text) {
        return std::vector<std::pair<const char*, std::function<void()>>>{
            {"drop", [&h, text] { qb::app::onDropText(h.app, text); }},
            {"paste", [&h, text] { qb::app::pasteContent(h.app, "", "", text); }},
            {"own copy", [&h, text] {
                 h.app.ownClipboardText = [text] { return std::optional<std::string>(text); };
                 qb::app::jobPaste(h.app, [] { return qb::app::PastedClipboard{}; });
             }},
            {"another owner", [&h, text] {
                 h.app.ownClipboardText = nullptr;
                 qb::app::jobPaste(h.app, [text] { return qb::app::PastedClipboard{"", "", text, ""}; });
                 h.bodies.at(0)();
                 h.app.pump();
                 std::erase_if(h.app.jobs, [](const auto& job) { return job->done.load(); });  // the read
             }},
        };
    };
    for (const std::string& text : {"The Harbour Master's Winter Ledger\n" + address,
                                   "  Огни района\r\n\r\n" + address + " \n"}) {
        HeldApp h;
        for (const auto& [road, run] : roads(h, text)) {
            SCOPED_TRACE(std::string(road) + ": " + text);
            h.app.jobs.clear();
            h.bodies.clear();
            h.app.log.clear();
            h.app.urlBox.clear();
            h.app.sourceMode = kModeText;
            run();
            EXPECT_EQ(h.jobName(), "Fetch " + address);
            EXPECT_EQ(h.app.urlBox, address);
            EXPECT_EQ(h.app.sourceMode, qb::app::kModeUrl);
            EXPECT_TRUE(logHas(h.app, "Dropped URL: " + address));
            EXPECT_EQ(h.app.textBox, "");
        }
    }
    // A longer text, and a two-line note whose second line only reads as a host, stay text.
    const std::string texts[] = {
        "The Harbour Master's Winter Ledger\n" + address + "\nA winter of storms, told by Ada Quay.",
        "Hello Anna,\nThanks.",
        "Total:\n3.50",
        "Version\n2.0.1",
        "Meeting moved to\n10.30",
        "Shopping list\nmilk.eggs",
        "Jane Doe\njane.doe@example.com",
    };
    for (const std::string& text : texts) {
        HeldApp h;
        for (const auto& [road, run] : roads(h, text)) {
            SCOPED_TRACE(std::string(road) + ": " + text);
            h.app.jobs.clear();
            h.bodies.clear();
            h.app.textBox.clear();
            run();
            EXPECT_EQ(h.jobName(), "Convert text");
            EXPECT_EQ(h.app.textBox, text);
            EXPECT_EQ(h.app.urlBox, "");
        }
    }
}

// The log line of a loaded article counts its words and pictures as a person says them.
TEST_F(PasteTest, TheLoadedLineSaysOneWordAsOne) {
    // The first line is the title, which the body does not repeat.
    const std::pair<const char*, const char*> cases[] = {{"Harbour\n\nlights", "1 word, 0 images."},
                                                         {"Harbour\n\nlights ahead", "2 words, 0 images."}};
    for (const auto& [text, counts] : cases) {
        App app;
        qb::app::convertText(app, text, qb::InputKind::text);
        drain(app);
        ASSERT_TRUE(app.article.has_value()) << app.sourceError;
        const std::vector<std::string> lines = apptest::logTexts(app);
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&counts = counts](const std::string& line) {
            return line.starts_with("Loaded: ") && line.ends_with(counts);
        })) << ::testing::PrintToString(lines);
    }
}

TEST_F(PasteTest, HtmlIsConvertedWithItsPageAddress) {
    App app;
    const std::string html = "<html><body><article><h1>Pasted</h1><p>From the clipboard, a paragraph of words.</p>"
                             "</article></body></html>";
    qb::app::pasteContent(app, html, "https://example.com/pasted", "");
    EXPECT_EQ(app.htmlBox, html);
    EXPECT_EQ(app.sourceMode, 2);
    EXPECT_EQ(app.log[0].text, "Paste: CF_HTML " + qb::app::formatBytes(html.size()) + " from https://example.com/pasted");
    ASSERT_EQ(app.jobs.size(), 1u);
    EXPECT_EQ(app.jobs[0]->name, "Convert html");
    drain(app);
    ASSERT_TRUE(app.lastInput.has_value()) << app.sourceError;
    EXPECT_EQ(app.lastInput->kind, qb::InputKind::html);
    EXPECT_EQ(app.lastInput->sourceUrl, "https://example.com/pasted");
    EXPECT_EQ(app.article->sourceUrl, "https://example.com/pasted");

    App bare;
    qb::app::pasteContent(bare, html, "", "");
    EXPECT_EQ(bare.log[0].text, "Paste: CF_HTML " + qb::app::formatBytes(html.size()));
    drain(bare);
    EXPECT_FALSE(bare.lastInput->sourceUrl.has_value());
}

TEST_F(PasteTest, PlainTextIsTreatedAsDroppedText) {
    HeldApp pasted, dropped;
    const std::string text = "  https://example.com/story  ";
    qb::app::pasteContent(pasted.app, "", "", text);
    qb::app::onDropText(dropped.app, text);
    EXPECT_EQ(pasted.jobName(), dropped.jobName());
    EXPECT_EQ(pasted.app.urlBox, dropped.app.urlBox);
    EXPECT_EQ(pasted.app.sourceMode, dropped.app.sourceMode);
    EXPECT_EQ(apptest::logTexts(pasted.app), apptest::logTexts(dropped.app));
}

TEST_F(PasteTest, AnEmptyClipboardChangesNothingButTheError) {
    for (const std::string text : {"", " \n\t "}) {
        HeldApp h;
        h.app.sourceMode = 4;
        h.app.sourceStatus = "Loaded: x";
        h.app.sourceHints = {"hint"};
        h.app.htmlBox = "kept";
        qb::app::pasteContent(h.app, "", "", text);
        EXPECT_EQ(h.app.sourceError, "The clipboard is empty.");
        EXPECT_EQ(h.app.sourceMode, 4);
        EXPECT_EQ(h.app.sourceStatus, "Loaded: x");
        EXPECT_EQ(h.app.sourceHints.size(), 1u);
        EXPECT_EQ(h.app.htmlBox, "kept");
        EXPECT_TRUE(h.app.jobs.empty());
        EXPECT_TRUE(h.app.log.empty());
        EXPECT_TRUE(h.app.toasts.empty());
    }
}

// A clipboard whose text was too large to read says so, with the limit, where an empty one says
// it is empty; both from the paste's read and from what it found.
TEST_F(PasteTest, ATooLargeClipboardSaysSoWithTheLimit) {
    const std::string reason = qb::app::clipboardTooLargeText(std::uint64_t{64} << 20);
    EXPECT_EQ(reason, "The clipboard's text is too large (more than 64 MiB).");
    HeldApp found;
    qb::app::pasteContent(found.app, "", "", "", reason);
    EXPECT_EQ(found.app.sourceError, reason);
    EXPECT_TRUE(found.app.jobs.empty());

    HeldApp read;
    qb::app::jobPaste(read.app, [reason] { return qb::app::PastedClipboard{"", "", "", reason}; });
    read.bodies.at(0)();
    read.app.pump();
    EXPECT_EQ(read.app.sourceError, reason);
}

// The program's own copy (the log window's Copy, Ctrl+C in a box) is pasted at once: asking the
// clipboard's owner for it would wait on the window itself.
TEST_F(PasteTest, TheProgramsOwnCopyIsPastedWithoutReadingTheClipboard) {
    const std::string copied = "12:00:01  Data folder: /tmp/x\n12:00:02  UI test: action open_log\n";
    HeldApp own;
    own.app.ownClipboardText = [&] { return std::optional<std::string>(copied); };
    int reads = 0;
    const auto read = [&reads] {
        ++reads;
        return qb::app::PastedClipboard{};
    };
    qb::app::jobPaste(own.app, read);
    EXPECT_EQ(own.jobName(), "Convert text");
    EXPECT_EQ(own.app.textBox, copied);
    EXPECT_EQ(own.app.sourceMode, 3);

    // Another program owns the clipboard since: it is read.
    HeldApp other;
    other.app.ownClipboardText = [] { return std::optional<std::string>(); };
    qb::app::jobPaste(other.app, read);
    EXPECT_EQ(other.jobName(), "Read the clipboard");
    EXPECT_EQ(reads, 0);
}

// Another owner may answer late: the read runs on a job, not on the caller's thread, and its
// answer counts only while no newer load began.
TEST_F(PasteTest, AnotherOwnerIsReadOnAJobAndALateAnswerYieldsToANewerLoad) {
    const auto slowOwner = [] { return qb::app::PastedClipboard{"", "", "Words from a slow owner.", ""}; };
    HeldApp h;
    qb::app::jobPaste(h.app, slowOwner);
    EXPECT_EQ(h.jobName(), "Read the clipboard");
    EXPECT_EQ(h.app.textBox, "");  // nothing read yet: the job is held
    h.bodies.at(0)();
    h.app.pump();
    EXPECT_EQ(h.app.textBox, "Words from a slow owner.");
    EXPECT_EQ(h.app.sourceMode, 3);
    ASSERT_EQ(h.bodies.size(), 2u);  // its conversion

    HeldApp late;
    qb::app::jobPaste(late.app, slowOwner);
    qb::app::onDropText(late.app, "Newer words dropped meanwhile.");
    late.bodies.at(0)();
    late.app.pump();
    EXPECT_EQ(late.app.textBox, "Newer words dropped meanwhile.");
    EXPECT_EQ(late.bodies.size(), 2u);  // no conversion of the late answer

    // HTML with its page address goes the way of pasteContent.
    HeldApp html;
    qb::app::jobPaste(html.app, [] {
        return qb::app::PastedClipboard{"<html><body><p>Hi</p></body></html>", "https://example.com/p", "", ""};
    });
    html.bodies.at(0)();
    html.app.pump();
    EXPECT_EQ(html.app.sourceMode, 2);
    EXPECT_EQ(html.app.htmlBox, "<html><body><p>Hi</p></body></html>");
}

TEST(ConvertAction, LoadsTheInputOfTheMode) {
    struct Case {
        std::int32_t mode;
        std::string job;
    };
    const Case cases[] = {{0, "Fetch https://example.com/u"}, {1, "Fetch https://fr.wikipedia.org/wiki/Phare"},
                          {2, "Convert html"},                {3, "Convert text"},
                          {4, "Convert markdown"},            {5, "Read file"},
                          {6, "(0 jobs)"},                    {9, "(0 jobs)"}};
    for (const Case& c : cases) {
        HeldApp h;
        h.app.urlBox = "example.com/u";
        h.app.wikiBox = "Phare";
        h.app.wikiLang = "FR";
        h.app.htmlBox = "<p>html</p>";
        h.app.textBox = "text";
        h.app.markdownBox = "# md";
        h.app.fileBox = "/tmp/f.txt";
        h.app.sourceMode = c.mode;
        qb::app::convertSource(h.app);
        EXPECT_EQ(h.jobName(), c.job) << c.mode;
        // While a load runs, convert does nothing.
        qb::app::convertSource(h.app);
        EXPECT_EQ(h.jobName(), c.job) << c.mode;
    }
}

TEST(FetchAction, FetchesTheUrlBoxOrFocusesItWhenBlank) {
    HeldApp blank;
    blank.app.sourceMode = 3;
    blank.app.urlBox = "  ";
    qb::app::fetchUrlBox(blank.app);
    EXPECT_EQ(blank.app.sourceMode, 0);
    EXPECT_TRUE(blank.app.focusUrlBox);
    EXPECT_TRUE(blank.app.jobs.empty());
    EXPECT_EQ(blank.app.sourceError, "");

    HeldApp filled;
    filled.app.sourceMode = 2;
    filled.app.urlBox = " example.com/x ";
    qb::app::fetchUrlBox(filled.app);
    EXPECT_EQ(filled.app.sourceMode, 0);
    EXPECT_FALSE(filled.app.focusUrlBox);
    EXPECT_EQ(filled.jobName(), "Fetch https://example.com/x");
    qb::app::fetchUrlBox(filled.app);  // a load runs: nothing more
    EXPECT_EQ(filled.app.jobs.size(), 1u);
}

// A paste of several addresses into the URL box: the log and an info toast say that the first
// went in; a paste of one says nothing.
TEST(PastedAddresses, SeveralAreNotedOneIsNot) {
    for (const std::size_t count : {0u, 1u}) {
        App app;
        qb::app::notePastedAddresses(app, count);
        EXPECT_TRUE(app.log.empty()) << count;
        EXPECT_TRUE(app.toasts.empty()) << count;
    }
    for (const std::size_t count : {2u, 3u}) {
        App app;
        qb::app::notePastedAddresses(app, count);
        const std::string news = "Pasted the first of " + std::to_string(count) + " addresses.";
        EXPECT_TRUE(logHas(app, news)) << count;
        ASSERT_EQ(app.toasts.size(), 1u);
        EXPECT_EQ(app.toasts[0].kind, 0);
        EXPECT_EQ(app.toasts[0].text, news);
    }
}

// A paste or a drop starts its load even while another one runs.
TEST(DropWhileLoading, StartsASecondLoad) {
    HeldApp h;
    qb::app::onDropText(h.app, "first text");
    qb::app::onDropText(h.app, "second text");
    EXPECT_EQ(h.app.jobs.size(), 2u);
    EXPECT_EQ(h.app.sourceTicket, 2);
}

}  // namespace
