// Argument handling of the built program: help forms, unknown arguments, letter case,
// missing and repeated values and the order in which commands are chosen.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/cli/cli.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace {

const std::string kUsage = qb::app::usageText;

const std::string kUnknown = "Unknown arguments.\n\n" + kUsage;

struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;
    std::string err;
};

TEST(CliArgs, Table) {
    qbtest::TempDir work;
    qbtest::TempDir data;
    qbtest::writeAll(work / "book.epub", "epub");
    const std::vector<Case> cases = {
        // Help, in every form and ahead of any command.
        {{"--help"}, 0, kUsage, ""},
        {{"--h"}, 0, kUsage, ""},
        {{"-h"}, 0, kUsage, ""},
        {{"/?"}, 0, kUsage, ""},
        {{"-h", "--send", "book.epub"}, 0, kUsage, ""},
        {{"--send", "book.epub", "--host", "127.0.0.1", "--method", "folder", "--help"}, 0, kUsage, ""},
        {{"--convert", "x", "--out", "y.epub", "--h", "value"}, 0, kUsage, ""},
        // Not help: other letter case, "=" forms, short forms after the first argument.
        {{"--HELP"}, 1, "", kUnknown},
        {{"--Help"}, 1, "", kUnknown},
        {{"--help=yes"}, 1, "", kUnknown},
        {{"word", "-h"}, 1, "", kUnknown},
        {{"word", "/?"}, 1, "", kUnknown},
        {{"--out", "x.epub"}, 1, "", kUnknown},
        {{"--"}, 1, "", kUnknown},
        {{"--", "--"}, 1, "", kUnknown},
        {{"--timeout", "5"}, 1, "", kUnknown},
        {{"--Send", "book.epub", "--host", "h"}, 1, "", kUnknown},
        {{"--SEND", "book.epub", "--CONVERT", "x", "--Pack", "p", "--DISCOVER"}, 1, "", kUnknown},
        // A value is the next argument unless that starts with "--"; else it is "1".
        {{"--send", "--host", "127.0.0.1"}, 1, "", "Error: cannot read 1\n"},
        {{"--send", "", "--host", "127.0.0.1"}, 1, "", "Error: cannot read \n"},
        {{"--send", "-h", "--host", "127.0.0.1"}, 1, "", "Error: cannot read -h\n"},
        {{"word", "--send", "/?", "--host", "h"}, 1, "", "Error: cannot read /?\n"},
        {{"--send", "nothing.epub", "--host"}, 1, "", "Error: cannot read nothing.epub\n"},
        {{"--send", "missing", "--host", "h", "--method"}, 1, "", "Error: unknown method \"1\".\n"},
        // Repeated options: the last one wins.
        {{"--send", "first", "--send", "second", "--host", "h"}, 1, "", "Error: cannot read second\n"},
        {{"--send", "x", "--host", "h", "--method", "ble", "--method", "Carrier"}, 1, "",
         "Error: unknown method \"Carrier\".\n"},
        // Bare words between options are ignored.
        {{"alpha", "--send", "gone.epub", "beta", "--host", "h", "-x", "gamma"}, 1, "", "Error: cannot read gone.epub\n"},
        // Dispatch order: send, convert, pack, discover.
        {{"--discover", "--pack", "P", "--convert", "C", "--send", "nothing.epub", "--host", "h"}, 1, "",
         "Error: cannot read nothing.epub\n"},
        {{"--convert", "C", "--send", "s"}, 1, "", "Error: --send needs --host <ip>.\n"},
        {{"--discover", "--pack", "P", "--convert", "C"}, 1, "", "Error: --convert needs --out <file>.\n"},
        {{"--discover", "--pack", "P"}, 1, "", "Error: --pack needs --out <file.epub>.\n"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += "[" + a + "] ";
        const auto run = qbtest::runQuillbeam(c.args, {{"QB_DATA_DIR", data.str()}}, work.str());
        EXPECT_EQ(run.code, c.code) << shown;
        EXPECT_EQ(run.out, c.out) << shown;
        EXPECT_EQ(run.err, c.err) << shown;
    }
}

TEST(CliArgs, AnythingElseOpensTheWindow) {
    // Without a display the window cannot open: the program says so instead of the usage.
    qbtest::TempDir data;
    const std::vector<std::vector<std::string>> windowed = {{}, {"word"}, {"-x", "/h", "-help", ""}};
    for (const auto& args : windowed) {
        const auto run =
            qbtest::runQuillbeam(args, {{"QB_DATA_DIR", data.str()}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(("\n" + run.err).find("\nSDL_Init failed: "), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("Usage"), std::string::npos);
    }
}

TEST(CliArgs, UsageTextLines) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t nl; (nl = kUsage.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(kUsage.substr(start, nl - start));
    EXPECT_EQ(start, kUsage.size());  // ends with a line break
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines[0], "QuillbeamVoduzi desktop 0.1");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[3], "  quillbeam_voduzi" + std::string(22, ' ') + "Start the window.");
    EXPECT_EQ(lines[5], std::string(20, ' ') + "[--folder /Books/Quillbeam/] [--method webdav|http|ws|folder]");
    EXPECT_EQ(lines[7], std::string(41, ' ') + "Send a file to a CrossPoint reader.");
    // What --host means for the folder method.
    EXPECT_EQ(lines[8], std::string(41, ' ') + "With --method folder, --host is the folder");
    EXPECT_EQ(lines[9], std::string(41, ' ') + "where the reader's drive is mounted.");
    EXPECT_EQ(lines[10], "  quillbeam_voduzi --convert <url-or-file> --out <file.epub|.html|.txt|.md|.zip>");
    EXPECT_EQ(lines[16], std::string(41, ' ') + "Send it after with --send.");
    EXPECT_EQ(lines[17], "  quillbeam_voduzi --help" + std::string(15, ' ') + "Show this text.");
    EXPECT_EQ(lines[18], "");
    EXPECT_EQ(lines[19], "Exit code: 0 on success, 1 on failure.");
    EXPECT_EQ(kUsage.find("discover"), std::string::npos);
    EXPECT_EQ(kUsage.find("timeout"), std::string::npos);
}

}  // namespace
