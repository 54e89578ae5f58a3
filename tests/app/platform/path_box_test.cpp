/*
 * Tests PathBox, where the user types a path instead of picking it in a native chooser. open()
 * takes a request and a callback, text() is the editable field, and accept() either reports a
 * problem, asks about replacing a file, or closes the box and hands the path to the callback. The
 * tests follow these states through isOpen(), asksReplace(), problem() and prompt(). The files
 * they type are made by the fixture in a temporary folder.
 */
#include "app/platform/path_box.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

using namespace qb::app;

class PathBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        qbtest::writeAll(dir_ / "article.html", "<p>x</p>");
        qbtest::writeAll(dir_ / "old.epub", "old");
        // A folder whose name ends in .epub, so that typing "folder" for an export meets it once
        // the extension has been added.
        std::filesystem::create_directories(dir_ / "folder.epub");
    }

    // Opens the box, types the text and accepts once.
    void typeAndAccept(const ChooserRequest& request, const std::string& text) {
        // Cleared so that a path accepted in an earlier case cannot pass for the result of this
        // one.
        chosen_.reset();
        box_.open(request, [this](const std::string& path) { chosen_ = path; });
        // Replaces whatever the request filled in.
        box_.text() = text;
        box_.accept();
    }

    std::string at(const std::string& name) const { return (dir_ / name).string(); }

    qbtest::TempDir dir_;
    PathBox box_;
    std::optional<std::string> chosen_;
};

TEST_F(PathBoxTest, AcceptsOnlyAPathThatFitsTheRequest) {
    struct Case {
        const char* name;
        ChooserRequest request;
        std::string typed;
        std::optional<std::string> chosen;
        std::string problem;
    };
    const ChooserRequest exportEpub = exportRequest(dir_.str(), "a.epub", qb::OutputFormat::epub);
    // Blanks around the path are trimmed. An export is checked with its extension in place:
    // "folder" becomes "folder.epub", which is a folder, and is refused. A bare relative name has
    // no folder part to be missing, so it is accepted.
    const std::vector<Case> cases = {
        {"an existing article", articleRequest(), "  " + at("article.html") + " ", at("article.html"), ""},
        {"a missing article", articleRequest(), at("missing.html"), std::nullopt, "No such file."},
        {"a folder as article", articleRequest(), dir_.str(), std::nullopt, "That is a folder."},
        {"nothing typed", articleRequest(), "  ", std::nullopt, "Type a path first."},
        {"an existing folder", folderRequest("Choose the reader drive"), dir_.str(), dir_.str(), ""},
        {"a file as folder", folderRequest("Choose the reader drive"), at("article.html"), std::nullopt,
         "No such folder."},
        {"a new export gets its extension", exportEpub, at("-new"), at("-new.epub"), ""},
        {"an export into a missing folder", exportEpub, at("missing/new"), std::nullopt, "No such folder."},
        {"an export onto a folder", exportEpub, at("folder"), std::nullopt, "That is a folder."},
        {"a relative export name", exportEpub, "relative-name", "relative-name.epub", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        typeAndAccept(c.request, c.typed);
        EXPECT_EQ(chosen_, c.chosen);
        // A refused path leaves the box open for correction; only an accepted one closes it.
        EXPECT_EQ(box_.isOpen(), !c.chosen.has_value());
        EXPECT_EQ(box_.problem(), c.problem);
    }
}

TEST_F(PathBoxTest, AsksBeforeReplacingAFile) {
    const ChooserRequest request = exportRequest(dir_.str(), "a.epub", qb::OutputFormat::epub);
    typeAndAccept(request, at("old"));
    EXPECT_FALSE(chosen_);
    ASSERT_TRUE(box_.asksReplace());
    EXPECT_EQ(box_.prompt(), "A file named \"old.epub\" already exists. Replace it?");

    box_.cancel();  // back to the path, box still open
    EXPECT_TRUE(box_.isOpen());
    EXPECT_FALSE(box_.asksReplace());
    // The text keeps the extension that accept() added, so the user sees the name that the
    // question was about.
    EXPECT_EQ(box_.text(), at("old.epub"));
    EXPECT_EQ(box_.prompt(), "Path to save to:");

    // The cancelled question is not remembered: the same path is asked about again, and only the
    // second accept() in a row confirms it.
    box_.accept();
    ASSERT_TRUE(box_.asksReplace());
    box_.accept();
    EXPECT_EQ(chosen_, at("old.epub"));
    EXPECT_FALSE(box_.isOpen());
}

TEST_F(PathBoxTest, OpensPrefilledAndCancelClosesWithoutAPath) {
    bool called = false;
    box_.open(saveFileRequest("Export theme", "Theme files", "*.json", at("dark.json")),
              [&](const std::string&) { called = true; });
    EXPECT_EQ(box_.text(), at("dark.json"));
    EXPECT_EQ(box_.request().title, "Export theme");
    box_.cancel();
    EXPECT_FALSE(box_.isOpen());
    // Accepting a closed box must do nothing, even though a usable path had been filled in.
    box_.accept();
    EXPECT_FALSE(called);
}

TEST_F(PathBoxTest, TheCallbackMayOpenTheBoxAgain) {
    int opened = 0;
    box_.open(articleRequest(), [&](const std::string&) {
        ++opened;
        // Opens the box from inside accept(). The box therefore has to be closed before the
        // callback runs; closing it afterwards would shut the new request.
        box_.open(folderRequest("next"), [](const std::string&) {});
    });
    box_.text() = at("article.html");
    box_.accept();
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(box_.isOpen());
    EXPECT_EQ(box_.request().title, "next");
    // The folder request fills in nothing, so an empty text shows that the article's path did not
    // carry over.
    EXPECT_EQ(box_.text(), "");
}

}  // namespace
