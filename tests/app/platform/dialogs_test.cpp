// The file choosers over a stand-in zenity that records its arguments and answers as told.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/core/app.h"
#include "app/platform/dialogs.h"
#include "support/temp_dir.h"

using namespace qb::app;
using qb::OutputFormat;

namespace {

class Dialogs : public ::testing::Test {
protected:
    qbtest::TempDir dir;
    // Declared after dir and so destroyed before it: the PATH override goes while the folder still
    // exists.
    std::unique_ptr<qbtest::ScopedEnv> path;

    void SetUp() override {
        // zenity: one argument a line into args.txt, then the answer file (exit code, path).
        qbtest::writeAll(dir / "zenity",
                         "#!/bin/sh\n"
                         ": > \"" + (dir / "args.txt").string() + "\"\n"
                         "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" + (dir / "args.txt").string() + "\"; done\n"
                         "code=$(head -1 \"" + (dir / "answer").string() + "\")\n"
                         "tail -n +2 \"" + (dir / "answer").string() + "\"\n"
                         "exit $code\n");
        // Without the execute bit the PATH lookup would pass over the script.
        std::filesystem::permissions(dir / "zenity", std::filesystem::perms::owner_all);
        path = std::make_unique<qbtest::ScopedEnv>("PATH", dir.str() + ":/usr/bin:/bin");
    }
    // The first line is the exit code and the rest is printed as it stands, so answer(1, "") makes
    // zenity print an empty line and exit with 1.
    void answer(int code, const std::string& chosen) { qbtest::writeAll(dir / "answer", std::to_string(code) + "\n" + chosen + "\n"); }
    // Holds the last call only, since the script empties args.txt at each start. One line is one
    // argument, so an argument containing a line break would come back as two.
    std::vector<std::string> args() {
        std::vector<std::string> lines;
        std::string text = qbtest::readAll(dir / "args.txt");
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }
};

TEST_F(Dialogs, ExportStartsInTheLastFolderAndRemembersTheNewOne) {
    App app;
    app.settings.lastExportDir = "/home/me/books";
    answer(0, "/home/me/new/My \"quoted\"; title");
    // The suggested name goes to zenity unchanged, shell characters and .epub included; the txt
    // format matters only for the name that comes back.
    const auto chosen = saveDialog(app, "A; rm -rf ~ $(x).epub", OutputFormat::txt);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, "/home/me/new/My \"quoted\"; title.txt");  // the format's extension is added
    EXPECT_EQ(args(), (std::vector<std::string>{"--file-selection", "--title=Export", "--save", "--confirm-overwrite",
                                                "--filename=/home/me/books/A; rm -rf ~ $(x).epub",
                                                "--file-filter=TXT (*.txt) | *.txt",
                                                "--file-filter=All files (*.*) | *"}));
    EXPECT_EQ(app.settings.lastExportDir, "/home/me/new");
    EXPECT_TRUE(app.settingsDirty);

    // The same folder again changes nothing; a typed extension stays.
    app.settingsDirty = false;
    answer(0, "/home/me/new/book.md");
    // "book.md" keeps its extension although epub was asked for, and its folder equals the
    // remembered one, so the settings stay clean.
    EXPECT_EQ(saveDialog(app, "book", OutputFormat::epub).value_or(""), "/home/me/new/book.md");
    EXPECT_FALSE(app.settingsDirty);
}

TEST_F(Dialogs, CancelFailureAndAMissingZenityGiveNothing) {
    App app;
    answer(1, "");
    EXPECT_FALSE(saveDialog(app, "x", OutputFormat::epub));
    EXPECT_FALSE(app.settingsDirty);
    // Success with an empty path counts as no choice.
    answer(0, "");
    EXPECT_FALSE(openArticleDialog());
    // The exit code outweighs the output: a path printed along with 255 is ignored.
    answer(255, "/tmp/a.html");
    EXPECT_FALSE(openArticleDialog());
    // The folder named here is not created, so no zenity can be found. The answer set next would
    // succeed, which leaves the missing program as the reason for getting nothing.
    qbtest::ScopedEnv nowhere("PATH", (dir / "empty").string());
    answer(0, "/tmp/a.html");
    EXPECT_FALSE(openArticleDialog());
    EXPECT_FALSE(browseFolderDialog("Folder"));
}

TEST_F(Dialogs, OpenAndSaveFileOfferTheirFiltersAndDefaults) {
    answer(0, "/tmp/article.md");
    EXPECT_EQ(openArticleDialog().value_or(""), "/tmp/article.md");
    EXPECT_EQ(args().at(1), "--title=Open article");
    // The label shows four patterns, while the filter itself also takes .xhtml and .markdown.
    EXPECT_EQ(args().at(2), "--file-filter=Articles (*.html;*.htm;*.md;*.txt) | *.html *.htm *.xhtml *.md *.markdown *.txt");

    answer(0, "/usr/share/fonts/x.otf");
    EXPECT_EQ(openFileDialog("Font", "Fonts", "*.ttf;*.otf;*.ttc").value_or(""), "/usr/share/fonts/x.otf");
    EXPECT_EQ(args().at(2), "--file-filter=Fonts (*.ttf;*.otf;*.ttc) | *.ttf *.otf *.ttc");

    answer(0, "/tmp/themes/mine");
    // The extension to add is taken from the filter: "*.json" turns "mine" into "mine.json".
    EXPECT_EQ(saveFileDialog("Export theme", "Theme", "*.json", "/tmp/themes/Marlo Dark.json").value_or(""),
              "/tmp/themes/mine.json");
    // Index 4 follows --file-selection, the title, --save and --confirm-overwrite.
    EXPECT_EQ(args().at(4), "--filename=/tmp/themes/Marlo Dark.json");

    answer(0, "/media/me/READER");
    EXPECT_EQ(browseFolderDialog("Reader folder").value_or(""), "/media/me/READER");
    EXPECT_EQ(args(), (std::vector<std::string>{"--file-selection", "--title=Reader folder", "--directory"}));
}

}  // namespace
