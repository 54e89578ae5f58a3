// What the command line prints and where it writes: text from input files never reaches the
// terminal as control sequences and titles are shortened, while the written files stay as
// they were; the book goes into standard output, pipes and devices; output that cannot be
// written fails the command with the reason.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <thread>

#include "app/cli/terminal_text.h"
#include "core/article.h"
#include "core/text_characters.h"
#include "extract/article/extract_input.h"
#include "support/ordinary_user.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/zip_reader.h"

namespace fs = std::filesystem;

namespace {

using qb::app::terminalText;

TEST(TerminalText, ControlCharactersBecomeQuestionMarks) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Plain title", "Plain title"},
        {"tab\tand\nline feed stay", "tab\tand\nline feed stay"},
        {"\x1b]0;Owned\x07\x1b[2J", "?]0;Owned??[2J"},
        {"carriage\rreturn", "carriage?return"},
        {std::string("nul\0byte", 8), "nul?byte"},
        {"\x1f\x20", "? "},                          // the last C0 control, then the space
        {"~\x7f", "~?"},                             // DEL
        {"\xc2\x80\xc2\x9b\xc2\x9f\xc2\xa0", "???\xc2\xa0"},  // C1 from U+0080 to U+009F; U+00A0 stays
        {"stray \x9b[31m byte", "stray ?[31m byte"},  // an 8-bit CSI outside UTF-8
        {"cut \xe2\x82", "cut ??"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x9a", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x9a"},
        // Bidirectional controls and marks are dropped: a name cannot reorder what follows it.
        {"reader\xe2\x80\xaeusb.exe", "readerusb.exe"},                  // U+202E right-to-left override
        {"\xe2\x80\xaa" "a\xe2\x80\xab" "b\xe2\x80\xac" "c\xe2\x80\xad" "d", "abcd"},  // U+202A to U+202D
        {"\xe2\x81\xa6x\xe2\x81\xa7y\xe2\x81\xa8z\xe2\x81\xa9", "xyz"},   // U+2066 to U+2069 isolates
        {"\xe2\x80\x8el\xe2\x80\x8fr\xd8\x9c", "lr"},                  // U+200E, U+200F, U+061C marks
        // Their neighbours stay: U+202F, U+2065 and U+206A; U+200D joins an emoji.
        {"\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa", "\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
        {"\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb", "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb"},
        {"\xd8\x9b\xd8\x9d", "\xd8\x9b\xd8\x9d"},                      // U+061B and U+061D around U+061C
        // Line and paragraph separators, zero-width characters and byte-order marks are dropped.
        {"line\xe2\x80\xa8" "break\xe2\x80\xa9" "end", "linebreakend"},              // U+2028, U+2029
        {"zero\xe2\x80\x8bwidth\xe2\x81\xa0joiner\xe2\x81\xa4" "end", "zerowidthjoinerend"},  // U+200B, U+2060, U+2064
        {"\xef\xbb\xbfTitle\xef\xbb\xbf mid\xe1\xa0\x8e" "dle", "Title middle"},     // U+FEFF, U+180E
        {"pay\xe2\x80\x8dpal \xe2\x80\x8cx \xf0\x9f\x91\xa9\xe2\x80\x8d", "paypal x \xf0\x9f\x91\xa9"},  // joining nothing
        // Joiners between letters beyond ASCII stay: a Persian word's U+200C.
        {"\xd9\x85\xdb\x8c\xe2\x80\x8c\xd8\xae\xd9\x88\xd8\xa7\xd9\x87\xd9\x85",
         "\xd9\x85\xdb\x8c\xe2\x80\x8c\xd8\xae\xd9\x88\xd8\xa7\xd9\x87\xd9\x85"},
        // The neighbours of the dropped ones stay: U+2027, U+200A, U+2065, U+180D, U+FEFC.
        {"\xe2\x80\xa7\xe2\x80\x8a\xe2\x81\xa5\xe1\xa0\x8d\xef\xbb\xbc", "\xe2\x80\xa7\xe2\x80\x8a\xe2\x81\xa5\xe1\xa0\x8d\xef\xbb\xbc"},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(terminalText(text), shown) << text;
}

TEST(CliOutput, TitleAndNameFromAFileAreShownWithoutControlSequences) {
    qbtest::TempDir work;
    qbtest::TempDir data;
    const std::string content =
        "\x1b]0;Owned\x07\x1b[2JStorm \xc2\x9bNotes\n\nThe harbour was quiet before the storm came in from the west.\n";
    const std::string name = "notes\x1b[31m.txt";
    qbtest::writeAll(work / name, content);

    const auto run = qbtest::runQuillbeam({"--convert", name, "--out", "out.txt"}, {{"QB_DATA_DIR", data.str()}},
                                          work.str());
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("\xc2\x9b"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("\x07"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Read notes?[31m.txt ("), std::string::npos) << run.out;

    qb::RawInput raw;
    raw.kind = qb::InputKind::text;
    raw.content = content;
    raw.fileName = name;
    const qb::Article article = qb::extract::extractInput(raw, qb::ExtractOptions{});
    ASSERT_NE(article.title.find('\x1b'), std::string::npos) << "the title no longer carries the sequence";
    EXPECT_NE(run.out.find("Title: " + terminalText(article.title) + "\n"), std::string::npos) << run.out;
    // The file is written as before: no replacement marks in it.
    const std::string written = qbtest::readAll(work / "out.txt");
    EXPECT_NE(written.find("]0;Owned"), std::string::npos) << written;
    EXPECT_EQ(written.find('?'), std::string::npos) << written;
}

TEST(CliOutput, LostOutputFailsTheCommand) {
    qbtest::TempDir work;
    qbtest::TempDir data;
    qbtest::writeAll(work / "notes.txt", "Harbour notes\n\nThe boats came in before the storm.\n");
    fs::create_directories(work / "drive");
    const std::vector<std::string> send = {"--send", "notes.txt", "--method", "folder", "--host", "drive", "--folder", "/"};
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* redirect;
        int code;
    };
    const std::vector<Case> cases = {
        {"help to a full device", {"--help"}, "> /dev/full", 1},
        {"help to an empty sink", {"--help"}, "> /dev/null", 0},
        {"help beside a full error stream", {"--help"}, "2> /dev/full", 0},
        {"refusal to a full error stream", {"--nothing"}, "2> /dev/full", 1},
        {"convert to a full device", {"--convert", "notes.txt", "--out", "out.txt"}, "> /dev/full", 1},
        {"convert to an empty sink", {"--convert", "notes.txt", "--out", "out.txt"}, "> /dev/null", 0},
        {"send to a full device", send, "> /dev/full", 1},
        {"send to an empty sink", send, "> /dev/null", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"-c", std::string("exec \"$0\" \"$@\" ") + c.redirect, QB_BINARY_PATH};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto run = qbtest::runProgram("/bin/sh", args, {{"QB_DATA_DIR", data.str()}}, work.str());
        EXPECT_EQ(run.code, c.code) << run.err;
        const bool outFull = std::string(c.redirect) == "> /dev/full";
        EXPECT_EQ(run.err, outFull ? "Error: cannot write to standard output (No space left on device).\n" : "");
    }
}

std::size_t characterCount(const std::string& text) { return qb::characterStarts(text).size() - 1; }

// A title of up to 200 characters is shown whole; a longer one keeps its first 99 and last
// 98 characters around "...", cut between characters in any script.
TEST(TerminalText, LongTitlesAreShortenedInTheMiddle) {
    const auto repeated = [](const std::string& unit, std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) text += unit;
        return text;
    };
    const std::vector<std::string> titles = {
        "Short title",
        "B" + repeated("x", 198) + "E",                 // 200: whole
        "B" + repeated("x", 199) + "E",                 // 201: shortened
        repeated("\xe7\x8c\xab", 200),                  // 200 Han characters
        repeated("\xe7\x8c\xab", 201),
        repeated("e\xcc\x81", 300),                     // a letter and its combining accent, 300 times
        repeated("&", 1000000),
    };
    for (const std::string& title : titles) {
        const std::vector<std::size_t> starts = qb::characterStarts(title);
        const std::size_t count = starts.size() - 1;
        SCOPED_TRACE(std::to_string(count) + " characters");
        const std::string shown = qb::app::shownTitle(title);
        if (count <= qb::app::kShownTitleCharacters) {
            EXPECT_EQ(shown, title);
            continue;
        }
        EXPECT_EQ(characterCount(shown), qb::app::kShownTitleCharacters);
        EXPECT_TRUE(shown == title.substr(0, starts[99]) + "..." + title.substr(starts[count - 98]))
            << shown.substr(0, 400);
    }
}

// The text of a book the bytes hold, or a failure when they are no EPUB.
void expectBook(const std::string& bytes, const std::string& words) {
    ASSERT_GT(bytes.size(), 58u);
    EXPECT_EQ(qbtest::zipMember(bytes, "mimetype"), "application/epub+zip");
    bool found = false;
    for (const auto& member : qbtest::readZip(bytes))
        if (member.data.find(words) != std::string::npos) found = true;
    EXPECT_TRUE(found) << words;
}

const char kNotes[] = "Harbour notes\n\nThe boats came in before the storm.\n";

// --out naming standard output: the book is written through it (into a pipe, appended to a
// log, into a file the shell opened), never renamed over it, and the progress lines go to
// standard error so that they do not break the book.
TEST(CliOutput, BookIntoTheStandardOutput) {
    qbtest::TempDir work;
    qbtest::TempDir data;
    qbtest::writeAll(work / "notes.txt", kNotes);
    struct Case {
        std::string out;       // the --out value
        std::string redirect;  // of the shell's standard output
        std::string file;      // where the book lands; "" for the pipe to this test
        std::string before;    // what the file held
    };
    const std::vector<Case> cases = {
        {"/dev/stdout", "", "", ""},
        {"/dev/fd/1", "", "", ""},
        {"/proc/self/fd/1", "", "", ""},
        {"/dev/stdout", ">> log.txt", "log.txt", "An earlier run.\n"},
        {"/dev/stdout", "> book.epub", "book.epub", "An old book."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out + " " + c.redirect);
        struct stat before {};
        if (!c.file.empty()) {
            qbtest::writeAll(work / c.file, c.before);
            ASSERT_EQ(::stat((work / c.file).c_str(), &before), 0);
        }
        const auto run = qbtest::runProgram(
            "/bin/sh", {"-c", "exec \"$0\" --convert notes.txt --out " + c.out + " " + c.redirect, QB_BINARY_PATH},
            {{"QB_DATA_DIR", data.str()}}, work.str());
        EXPECT_EQ(run.code, 0) << run.err;
        if (run.code != 0) continue;
        EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1),
                  "Read notes.txt (" + std::to_string(std::string(kNotes).size()) + " B).\n");
        EXPECT_NE(run.err.find("\nTitle: Harbour notes\n"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("\nWrote " + c.out + " ("), std::string::npos) << run.err;
        std::string book = run.out;
        if (!c.file.empty()) {
            EXPECT_EQ(run.out, "");
            book = qbtest::readAll(work / c.file);
            struct stat after {};
            ASSERT_EQ(::stat((work / c.file).c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
            if (c.redirect.starts_with(">>")) {
                EXPECT_EQ(book.substr(0, c.before.size()), c.before) << "the old content is lost";
                book.erase(0, c.before.size());
            }
        }
        expectBook(book, "The boats came in before the storm.");
    }
}

// Reads a named pipe whole once a writer opens it; a reader still waiting when the test is
// done is let go.
class FifoReader {
public:
    explicit FifoReader(const fs::path& path) : path_(path) {
        if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
        thread_ = std::thread([this] {
            int fd = -1;
            while ((fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC)) < 0 && errno == EINTR) {
            }
            if (fd < 0) return;
            char buffer[65536];
            for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) bytes_.append(buffer, static_cast<std::size_t>(n));
            ::close(fd);
        });
    }
    ~FifoReader() { finish(); }
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;

    // What was read, once the writer has closed its end.
    const std::string& finish() {
        if (thread_.joinable()) {
            // A reader that never saw a writer gets one that writes nothing.
            const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
            thread_.join();
        }
        return bytes_;
    }

private:
    fs::path path_;
    std::string bytes_;
    std::thread thread_;
};

// A named pipe with a reader gets the book streamed into it, and stays a pipe.
TEST(CliOutput, BookIntoANamedPipe) {
    qbtest::TempDir work;
    qbtest::TempDir data;
    qbtest::writeAll(work / "notes.txt", kNotes);
    FifoReader reader(work / "book.epub");
    const auto run = qbtest::runQuillbeam({"--convert", "notes.txt", "--out", "book.epub"}, {{"QB_DATA_DIR", data.str()}},
                                          work.str(), 60000);
    const std::string book = reader.finish();
    ASSERT_EQ(run.code, 0) << run.err << run.out;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("\nWrote book.epub ("), std::string::npos) << run.out;
    expectBook(book, "The boats came in before the storm.");
    EXPECT_EQ(fs::symlink_status(work / "book.epub").type(), fs::file_type::fifo);
}

// As an ordinary user: what the user may not write is refused with the reason and left as it
// was; a file the user may write keeps its permissions.
TEST(CliOutput, RefusedTargetsSayWhyAndWrittenOnesKeepTheirMode) {
    const qbtest::OrdinaryUserProgram program;
    qbtest::TempDir work(qbtest::ordinaryUserTempBase());
    qbtest::TempDir data(qbtest::ordinaryUserTempBase());
    qbtest::writeAll(work / "notes.txt", kNotes);
    fs::create_directories(work / "locked");
    fs::create_directories(work / "books");
    struct Case {
        std::string out;
        mode_t mode;  // of the file before, 0 for none
        std::string err;
    };
    const std::vector<Case> cases = {
        {"locked/book.epub", 0, "Error: cannot write locked/book.epub: permission denied.\n"},
        {"read-only.epub", 0444, "Error: cannot write read-only.epub: permission denied.\n"},
        {"owner-reads.epub", 0400, "Error: cannot write owner-reads.epub: permission denied.\n"},
        {"books", 0, "Error: cannot write books: it is a folder.\n"},
        {"private.epub", 0600, ""},
        {"group.epub", 0660, ""},
    };
    for (const Case& c : cases) {
        if (c.mode == 0) continue;
        qbtest::writeAll(work / c.out, "old");
        fs::permissions(work / c.out, fs::perms(c.mode));
        qbtest::giveToOrdinaryUser(work / c.out);
    }
    fs::permissions(work / "locked", fs::perms(0555));
    for (const fs::path& path : {work / "locked", work / "books", work.path(), data.path()})
        qbtest::giveToOrdinaryUser(path);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const std::vector<std::string> command = program.command({"--convert", "notes.txt", "--out", c.out});
        const auto run = qbtest::runProgram(command[0], command, {{"QB_DATA_DIR", data.str()}},
                                            work.str());
        EXPECT_EQ(run.code, c.err.empty() ? 0 : 1);
        EXPECT_EQ(run.err, c.err);
        if (c.mode == 0) continue;
        EXPECT_EQ(fs::status(work / c.out).permissions(), fs::perms(c.mode));
        if (c.err.empty())
            expectBook(qbtest::readAll(work / c.out), "The boats came in before the storm.");
        else
            EXPECT_TRUE(qbtest::readAll(work / c.out) == "old") << "the file was replaced";
    }
    EXPECT_TRUE(fs::is_empty(work / "locked"));
    EXPECT_TRUE(fs::is_empty(work / "books"));
}

// A title of a million entities is printed as a line of 200 characters; the book keeps it whole.
TEST(CliOutput, TitleOfAMillionEntitiesIsShortened) {
    qbtest::TempDir work;
    qbtest::TempDir data;
    std::string title;
    for (int i = 0; i < 1000000; ++i) title += "&amp;";
    qbtest::writeAll(work / "page.html", "<html><head><title>Storm " + title + " end</title></head><body><article>"
                                         "<p>The boats came in before the storm, and the harbour was quiet.</p>"
                                         "</article></body></html>");
    const auto run = qbtest::runQuillbeam({"--convert", "page.html", "--out", "page.md"}, {{"QB_DATA_DIR", data.str()}},
                                          work.str());
    ASSERT_EQ(run.code, 0) << run.err;
    const std::size_t start = run.out.find("\nTitle: ");
    ASSERT_NE(start, std::string::npos) << run.out.substr(0, 300);
    const std::string line = run.out.substr(start + 8, run.out.find('\n', start + 1) - start - 8);
    EXPECT_EQ(characterCount(line), qb::app::kShownTitleCharacters);
    EXPECT_EQ(line.substr(0, 9), "Storm &&&");
    EXPECT_EQ(line.substr(line.size() - 7), "&&& end");
    EXPECT_LT(run.out.size(), 2000u);
}

}  // namespace
