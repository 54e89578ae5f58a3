/*
 * Drives ZenityChooser against a scripted zenity and checks both the arguments it passes and the
 * path it ends with. A request object describes the dialog, chosen() polls the chooser until it is
 * done, and the FakeZenity fixture supplies numbered answers and stores the arguments of each
 * call. Since one choice can take several zenity runs, such as a replace question and a second
 * file dialog, answers and calls are matched by their order. The tests at the end cover the two
 * path helpers alone, without starting a program.
 */
#include "app/platform/file_dialogs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_programs.h"
#include "support/temp_dir.h"

namespace {

using namespace qb::app;
using Args = std::vector<std::string>;

// The chooser's answer once zenity is done with the question.
std::optional<std::string> chosen(const ChooserRequest& request) {
    ZenityChooser chooser(request);
    // The chooser may start zenity several times before poll() returns true, for instance to ask
    // about replacing a file, so path() is read only after the loop.
    while (!chooser.poll(-1)) {
    }
    return chooser.path();
}

// A zenity stand-in first on PATH: it stores each call's arguments (NUL-separated) as callN
// and answers with line N of "answers": "OK path" prints the path and succeeds, "YES" succeeds,
// "CANCEL" and "NO" exit 1, anything else exits 255 as a failing zenity does.
class FakeZenity : public ::testing::Test {
protected:
    void SetUp() override {
        // The counter lives in a file because each call is a new process. Call N raises it to N,
        // stores its arguments as callN and takes line N of the answers. A call beyond the last
        // line gets an empty string and exits with 255, so an unexpected extra dialog looks like a
        // failure.
        fakes_.add("zenity", "n=$(cat \"$dir/count\" 2>/dev/null || echo 0)\n"
                             "n=$((n + 1))\n"
                             "echo $n > \"$dir/count\"\n" +
                                 std::string(qbtest::kPrintArgs) + " > \"$dir/call$n\"\n"
                             "line=$(sed -n \"${n}p\" \"$dir/answers\")\n"
                             "case \"$line\" in\n"
                             "  'OK '*) printf '%s\\n' \"${line#OK }\"; exit 0 ;;\n"
                             "  YES) exit 0 ;;\n"
                             "  CANCEL|NO) exit 1 ;;\n"
                             "  *) exit 255 ;;\n"
                             "esac\n");
    }

    // Must come before the dialog is opened. Removing the counter makes the next call number 1
    // again. The callN files of earlier rounds stay, so calls() has to be checked before call(n)
    // is trusted to be from this round.
    void answer(const std::vector<std::string>& lines) {
        std::string text;
        for (const auto& line : lines) text += line + "\n";
        qbtest::writeAll(fakes_.dir() / "answers", text);
        std::filesystem::remove(fakes_.dir() / "count");
    }

    // An empty count means that zenity was not started since the last answer().
    int calls() const {
        const std::string count = qbtest::readAll(fakes_.dir() / "count");
        return count.empty() ? 0 : std::stoi(count);
    }

    // Counts from 1, as the script does.
    Args call(int n) const { return qbtest::storedArgs(fakes_.dir() / ("call" + std::to_string(n))); }

    qbtest::FakePrograms fakes_;
    qbtest::TempDir files_;
};

// The dialog is held as a function so that it opens only after answer() has prepared the reply for
// its case.
struct DialogCase {
    const char* name;
    std::function<std::optional<std::string>()> open;
    Args args;
    std::string answer;
    std::optional<std::string> result;
};

TEST_F(FakeZenity, EachChooserPassesItsArgumentsAsTheyAreAndReturnsThePath) {
    // A folder of its own for the test, so none of the chosen names exists there and no replace
    // question gets in between.
    const std::string dir = files_.str();
    // Names from article titles: a leading "-", quotes, blanks, shell characters, non-ASCII.
    const std::string title = "-rf \"quoted\" 'single' $(x) `y` Ünïcödé  two blanks";
    // Each filter pattern is passed in lower and upper case. "Book.EPUB" is left alone because the
    // extension is compared without regard to case, while "My.Notes" becomes "My.Notes.txt" since
    // ".Notes" is not the format's extension. An empty name leaves the folder with a trailing
    // slash, and an empty folder leaves the bare name; joined to --filename=, its leading "-"
    // cannot be taken for an option.
    const std::vector<DialogCase> cases = {
        {"open article", [] { return chosen(articleRequest()); },
         {"--file-selection", "--title=Open article",
          "--file-filter=Articles (*.html;*.htm;*.md;*.txt) | *.html *.HTML *.htm *.HTM *.xhtml *.XHTML *.md *.MD "
          "*.markdown *.MARKDOWN *.txt *.TXT",
          "--file-filter=All files (*) | *"},
         "OK " + dir + "/Grüße \"aus\" $HOME.html", dir + "/Grüße \"aus\" $HOME.html"},
        {"folder", [&] { return chosen(folderRequest(title)); }, {"--file-selection", "--title=" + title, "--directory"},
         "OK /media/u/READER", "/media/u/READER"},
        {"font file", [] { return chosen(openFileRequest("Choose a font", "Font files", "*.ttf;*.otf")); },
         {"--file-selection", "--title=Choose a font", "--file-filter=Font files (*.ttf;*.otf) | *.ttf *.TTF *.otf *.OTF",
          "--file-filter=All files (*) | *"},
         "OK /usr/share/fonts/a.ttf", "/usr/share/fonts/a.ttf"},
        {"theme export adds .json",
         [&] { return chosen(saveFileRequest("Export theme", "Theme files", "*.json", dir + "/-dark.json")); },
         {"--file-selection", "--title=Export theme", "--save", "--confirm-overwrite", "--filename=" + dir + "/-dark.json",
          "--file-filter=Theme files (*.json) | *.json *.JSON", "--file-filter=All files (*) | *"},
         "OK " + dir + "/mine", dir + "/mine.json"},
        {"export starts in the last folder with the title as name",
         [&] { return chosen(exportRequest(dir, title + ".epub", qb::OutputFormat::epub)); },
         {"--file-selection", "--title=Export", "--save", "--confirm-overwrite", "--filename=" + dir + "/" + title + ".epub",
          "--file-filter=EPUB (*.epub) | *.epub *.EPUB", "--file-filter=All files (*) | *"},
         "OK " + dir + "/Book.EPUB", dir + "/Book.EPUB"},
        {"export without a last folder", [] { return chosen(exportRequest("", "-note.txt", qb::OutputFormat::txt)); },
         {"--file-selection", "--title=Export", "--save", "--confirm-overwrite", "--filename=-note.txt",
          "--file-filter=TXT (*.txt) | *.txt *.TXT", "--file-filter=All files (*) | *"},
         "OK " + dir + "/My.Notes", dir + "/My.Notes.txt"},
        {"export without a name opens in the folder", [&] { return chosen(exportRequest(dir, "", qb::OutputFormat::md)); },
         {"--file-selection", "--title=Export", "--save", "--confirm-overwrite", "--filename=" + dir + "/",
          "--file-filter=Markdown (*.md) | *.md *.MD", "--file-filter=All files (*) | *"},
         "OK " + dir + "/x.md", dir + "/x.md"},
    };
    for (const DialogCase& c : cases) {
        SCOPED_TRACE(c.name);
        answer({c.answer});
        EXPECT_EQ(c.open(), c.result);
        // Stops here on a wrong count, because call(1) could otherwise be missing or left from the
        // case before.
        ASSERT_EQ(calls(), 1);
        EXPECT_EQ(call(1), c.args);
    }
}

TEST_F(FakeZenity, CancelAndFailureGiveNothing) {
    const std::vector<std::function<std::optional<std::string>()>> dialogs = {
        [] { return chosen(articleRequest()); },
        [] { return chosen(openFileRequest("Import theme", "Theme files", "*.json")); },
        [] { return chosen(saveFileRequest("Export theme", "Theme files", "*.json", "/tmp/a.json")); },
        [] { return chosen(exportRequest("/tmp", "a.epub", qb::OutputFormat::epub)); },
        [] { return chosen(folderRequest("Choose the export folder")); },
    };
    // "OK " with nothing behind it makes zenity succeed with an empty line, which must count as no
    // choice just like a cancel or a failure.
    for (const std::string reply : {"CANCEL", "FAIL", "OK "}) {
        for (std::size_t i = 0; i < dialogs.size(); ++i) {
            SCOPED_TRACE(reply + " in dialog " + std::to_string(i));
            answer({reply});
            EXPECT_EQ(dialogs[i](), std::nullopt);
            // One call only: neither a cancel nor a failure makes the chooser ask again.
            EXPECT_EQ(calls(), 1);
        }
    }
}

TEST_F(FakeZenity, ZenityOnPathIsFound) { EXPECT_TRUE(nativeChooserAvailable()); }

TEST_F(FakeZenity, AnAddedExtensionAsksBeforeReplacingAndNoAsksForANameAgain) {
    const std::string dir = files_.str();
    // The user types "exists" and zenity's own overwrite check sees only that name. The file at
    // risk is "exists.epub", known once the extension is added, so the chooser has to ask itself.
    qbtest::writeAll(files_ / "exists.epub", "old");
    // A file name may contain characters such as & or <, which zenity would read as markup without
    // --no-markup.
    const Args question = {"--question", "--no-markup", "--title=Export",
                           "--text=A file named \"exists.epub\" already exists. Replace it?"};
    // After a "no" the dialog opens again with the completed name, not with the suggested "a.epub"
    // of the first call.
    const Args again = {"--file-selection",
                        "--title=Export",
                        "--save",
                        "--confirm-overwrite",
                        "--filename=" + dir + "/exists.epub",
                        "--file-filter=EPUB (*.epub) | *.epub *.EPUB",
                        "--file-filter=All files (*) | *"};
    struct Case {
        const char* name;
        std::vector<std::string> answers;
        std::optional<std::string> result;
        // Its length is also the number of calls expected, so an entry that is not compared still
        // has to be there.
        std::vector<std::optional<Args>> calls;  // nothing: not checked
    };
    // Take "no, then another name": call 1 returns "exists", call 2 asks about "exists.epub" and
    // gets a no, call 3 returns "fresh". As "fresh.epub" does not exist, there is no fourth call.
    // The first call is left unchecked in these cases; its arguments are covered by the test of
    // the plain choosers.
    const std::vector<Case> cases = {
        {"yes replaces", {"OK " + dir + "/exists", "YES"}, dir + "/exists.epub", {std::nullopt, question}},
        {"no asks again, then yes",
         {"OK " + dir + "/exists", "NO", "OK " + dir + "/exists", "YES"},
         dir + "/exists.epub",
         {std::nullopt, question, again, question}},
        {"no, then another name", {"OK " + dir + "/exists", "NO", "OK " + dir + "/fresh"}, dir + "/fresh.epub",
         {std::nullopt, question, again}},
        {"no, then cancel", {"OK " + dir + "/exists", "NO", "CANCEL"}, std::nullopt, {std::nullopt, question, again}},
        {"a failing question counts as no", {"OK " + dir + "/exists", "FAIL", "CANCEL"}, std::nullopt,
         {std::nullopt, question, again}},
        {"a name typed with its extension was asked about by zenity", {"OK " + dir + "/exists.epub"},
         dir + "/exists.epub", {std::nullopt}},
        {"a new file asks nothing", {"OK " + dir + "/new"}, dir + "/new.epub", {std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer(c.answers);
        EXPECT_EQ(chosen(exportRequest(dir, "a.epub", qb::OutputFormat::epub)), c.result);
        ASSERT_EQ(calls(), static_cast<int>(c.calls.size()));
        for (std::size_t i = 0; i < c.calls.size(); ++i) {
            // Skips the calls that a case leaves open.
            if (!c.calls[i]) continue;
            EXPECT_EQ(call(static_cast<int>(i) + 1), *c.calls[i]) << "call " << i + 1;
        }
    }
}

TEST(WithExtension, AddsTheExtensionOnlyWhenTheNameLacksIt) {
    struct Case {
        std::string path, extension, result;
    };
    // Only the end of the last path component counts: a ".epub" in a folder name does not help,
    // nor does "bookepub" without its dot. An empty extension adds nothing.
    const std::vector<Case> cases = {
        {"/a/book", "epub", "/a/book.epub"},       {"/a/book.epub", "epub", "/a/book.epub"},
        {"/a/book.EPUB", "epub", "/a/book.EPUB"},  {"/a/My.Title", "epub", "/a/My.Title.epub"},
        {"/a.epub/book", "epub", "/a.epub/book.epub"}, {"/a/bookepub", "epub", "/a/bookepub.epub"},
        {"/a/theme.json", "json", "/a/theme.json"}, {"/a/theme", "", "/a/theme"},
    };
    for (const Case& c : cases) EXPECT_EQ(withExtension(c.path, c.extension), c.result) << c.path;
}

TEST(RememberExportDir, KeepsTheFolderOfANewChoice) {
    struct Case {
        std::string before, chosen, after;
        bool changed;
    };
    const std::vector<Case> cases = {
        {"", "/home/u/Books/a.epub", "/home/u/Books", true},
        {"/home/u/Books", "/home/u/Books/b.epub", "/home/u/Books", false},
        {"/home/u/Books", "/media/u/READER/c.epub", "/media/u/READER", true},
        {"/home/u/Books", "c.epub", "/home/u/Books", false},
        {"/home/u/Books", "/c.epub", "/home/u/Books", false},
        {"", "C:\\Users\\u\\d.epub", "C:\\Users\\u", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        // A copy, because rememberExportDir() changes its first argument in place and returns
        // whether it did.
        std::string dir = c.before;
        EXPECT_EQ(rememberExportDir(dir, c.chosen), c.changed);
        EXPECT_EQ(dir, c.after);
    }
}

}  // namespace
