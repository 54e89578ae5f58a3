// The one way the window asks for a path: zenity beside the frame loop, or the window's own
// path box without it; either way the answer comes later, through the asker's callback.
#include "app/platform/chooser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_programs.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

using namespace qb::app;

class ChooserTest : public ::testing::Test {
protected:
    Chooser::OnChosen keep() {
        return [this](const std::string& path) { chosen_.push_back(path); };
    }
    std::string at(const std::string& name) const { return (files_ / name).string(); }

    qbtest::TempDir files_;
    Chooser chooser_;
    std::vector<std::string> chosen_;
};

// Every chooser of the window, without zenity: the path box asks instead, and what is typed
// into it reaches the asker.
TEST_F(ChooserTest, WithoutZenityEveryChooserOpensThePathBoxAndItsAnswerArrives) {
    qbtest::TempDir empty;
    qbtest::ScopedEnv path("PATH", empty.str());
    qbtest::writeAll(files_ / "story.md", "# Story\n");
    qbtest::writeAll(files_ / "font.ttf", "font");
    qbtest::writeAll(files_ / "theme.json", "{}");
    struct Case {
        const char* name;
        ChooserRequest request;
        std::string typed;
        std::string chosen;
    };
    const std::vector<Case> cases = {
        {"article", articleRequest(), at("story.md"), at("story.md")},
        {"article export", exportRequest(files_.str(), "Story.epub", qb::OutputFormat::epub), at("out"), at("out.epub")},
        {"pack export", exportRequest("", "Pack.epub", qb::OutputFormat::epub), at("pack.epub"), at("pack.epub")},
        {"re-export as text", exportRequest(files_.str(), "Story.txt", qb::OutputFormat::txt), at("again"),
         at("again.txt")},
        {"reader drive", folderRequest("Choose the reader drive"), files_.str(), files_.str()},
        {"export folder", folderRequest("Choose the export folder"), files_.str(), files_.str()},
        {"font", openFileRequest("Choose a font", "Font files", "*.ttf;*.otf"), at("font.ttf"), at("font.ttf")},
        {"theme import", openFileRequest("Import theme", "Theme files", "*.json"), at("theme.json"), at("theme.json")},
        {"theme export", saveFileRequest("Export theme", "Theme files", "*.json", at("dark.json")), at("mine"),
         at("mine.json")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chosen_.clear();
        ASSERT_TRUE(chooser_.ask(c.request, keep()));
        ASSERT_TRUE(chooser_.box().isOpen());
        EXPECT_TRUE(chooser_.busy());
        EXPECT_EQ(chooser_.box().request().title, c.request.title);
        EXPECT_TRUE(chosen_.empty());
        chooser_.box().text() = c.typed;
        chooser_.box().accept();
        EXPECT_EQ(chosen_, std::vector<std::string>{c.chosen});
        EXPECT_FALSE(chooser_.busy());
    }
    // A cancelled box answers nothing.
    ASSERT_TRUE(chooser_.ask(articleRequest(), keep()));
    chosen_.clear();
    chooser_.box().cancel();
    chooser_.poll();
    EXPECT_TRUE(chosen_.empty());
    EXPECT_FALSE(chooser_.busy());
}

// A second question while the box is open asks nothing: the first stays open and its answer
// goes to its own asker alone.
TEST_F(ChooserTest, TheOpenPathBoxKeepsItsQuestionAndItsAsker) {
    qbtest::TempDir empty;
    qbtest::ScopedEnv path("PATH", empty.str());
    qbtest::writeAll(files_ / "story.md", "# Story\n");
    std::vector<std::string> second;
    ASSERT_TRUE(chooser_.ask(articleRequest(), keep()));
    EXPECT_FALSE(chooser_.ask(folderRequest("Choose the reader drive"),
                              [&second](const std::string& p) { second.push_back(p); }));
    ASSERT_TRUE(chooser_.box().isOpen());
    EXPECT_EQ(chooser_.box().request().title, articleRequest().title);
    chooser_.box().text() = at("story.md");
    chooser_.box().accept();
    EXPECT_EQ(chosen_, std::vector<std::string>{at("story.md")});
    EXPECT_TRUE(second.empty());
    EXPECT_FALSE(chooser_.busy());
}

// zenity runs beside the asker: ask and poll return at once while it is open, and its answer
// arrives with the poll after it ended.
TEST_F(ChooserTest, ZenityIsAskedWithoutWaitingForItsAnswer) {
    qbtest::FakePrograms fakes;
    // Answers once the test writes "go"; "started" tells it runs.
    fakes.add("zenity", "echo started >> \"$dir/started\"\n"
                        "while [ ! -e \"$dir/go\" ]; do sleep 0.02; done\n"
                        "cat \"$dir/answer\"\n");
    qbtest::writeAll(fakes.dir() / "answer", at("chosen.md") + "\n");
    ASSERT_TRUE(chooser_.ask(articleRequest(), keep()));
    EXPECT_TRUE(chooser_.busy());
    EXPECT_FALSE(chooser_.box().isOpen());
    ASSERT_TRUE(qbtest::waitUntil([&] { return std::filesystem::exists(fakes.dir() / "started"); }));
    for (int i = 0; i < 10; ++i) chooser_.poll();
    EXPECT_TRUE(chosen_.empty());
    // A second question waits for the first.
    EXPECT_FALSE(chooser_.ask(folderRequest("Choose the reader drive"), keep()));

    qbtest::writeAll(fakes.dir() / "go", "");
    ASSERT_TRUE(qbtest::waitUntil([&] {
        chooser_.poll();
        return !chosen_.empty();
    }));
    EXPECT_EQ(chosen_, std::vector<std::string>{at("chosen.md")});
    EXPECT_FALSE(chooser_.busy());
    EXPECT_EQ(qbtest::readAll(fakes.dir() / "started"), "started\n");

    // Cancelled: zenity ends and its answer never arrives.
    std::filesystem::remove(fakes.dir() / "go");
    chosen_.clear();
    ASSERT_TRUE(chooser_.ask(articleRequest(), keep()));
    ASSERT_TRUE(qbtest::waitUntil([&] { return qbtest::readAll(fakes.dir() / "started") == "started\nstarted\n"; }));
    chooser_.cancel();
    EXPECT_FALSE(chooser_.busy());
    qbtest::writeAll(fakes.dir() / "go", "");
    for (int i = 0; i < 10; ++i) chooser_.poll();
    EXPECT_TRUE(chosen_.empty());
}

}  // namespace
