// What the command line prints: text from input files never reaches the terminal as control
// sequences, while the written files stay as they were; output that cannot be written fails
// the command.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/cli/terminal_text.h"
#include "core/article.h"
#include "extract/extract_input.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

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
        // Their neighbours stay: U+2029, U+202F, U+2065 and U+206A; U+200D joins an emoji.
        {"\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa", "\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
        {"\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb", "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb"},
        {"\xd8\x9b\xd8\x9d", "\xd8\x9b\xd8\x9d"},                      // U+061B and U+061D around U+061C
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

}  // namespace
