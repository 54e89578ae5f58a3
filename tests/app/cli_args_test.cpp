// Argument handling of the built program: help forms, unknown arguments, letter case,
// missing and repeated values and the order in which commands are chosen.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/program_run.h"
#include "support/temp_dir.h"

namespace {

// Compared byte for byte with the program's output, so a change to its help text must be made here
// too.
const std::string kUsage =
    "QuillbeamVoduzi desktop 0.1\n"
    "\n"
    "Usage:\n"
    "  quillbeam_voduzi                      Start the window.\n"
    "  quillbeam_voduzi --send <file> --host <ip> [--port 80]\n"
    "                    [--folder /Books/Quillbeam/] [--method webdav|http|ws|folder]\n"
    "                    [--user <name> --password <pw>]\n"
    "                                         Send a file to a CrossPoint reader.\n"
    "  quillbeam_voduzi --convert <url-or-file> --out <file.epub|.html|.txt|.md|.zip>\n"
    "                                         Fetch or read an article and write it.\n"
    "  quillbeam_voduzi --pack <wikipedia-url-or-title> --out <file.epub>\n"
    "                    [--depth 1] [--max 20] [--lang en]\n"
    "                                         Build a spider pack: the article and the\n"
    "                                         articles it links to, in one EPUB.\n"
    "                                         Send it after with --send.\n"
    "  quillbeam_voduzi --help               Show this text.\n"
    "\n"
    "Exit code: 0 on success, 1 on failure.\n";

// Printed when some argument made this a command line call but no command was found, as with "word
// -h". kNoWindow below is for arguments that do not even do that, such as "word" or "-help".
const std::string kUnknown = "Unknown arguments.\n\n" + kUsage;
const std::string kNoWindow = "The window is not part of this build; use one of the commands below.\n\n" + kUsage;

// One run of the program: its arguments, exit code and the exact text of both output streams. Help
// goes to standard output with code 0; the failures leave that stream empty and write to standard
// error.
struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;
    std::string err;
};

// All cases share one working directory. Its only file, book.epub, gives the sends that also ask
// for help a file that exists, so help wins there and not a read error.
TEST(CliArgs, Table) {
    qbtest::TempDir work;
    qbtest::TempDir data;
    qbtest::writeAll(work / "book.epub", "epub");
    // Some rows also fix the order of the checks within a send: the host is asked for first, then
    // the method, then the file. "--send missing --host h --method" therefore complains about
    // method "1", the value of an option with nothing after it, although the file does not exist
    // either. "--send nothing.epub --host" gets the host "1" in the same way and goes on to the
    // file. A "-h" is help only as the first argument; after "--send" it is a file name, and after
    // "word" it leads to the unknown arguments text. "--h" is help anywhere, even with a value.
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
        // Not the command line at all: the window is not part of this build.
        {{}, 1, "", kNoWindow},
        {{"word"}, 1, "", kNoWindow},
        {{"-x", "/h", "-help", ""}, 1, "", kNoWindow},
    };
    for (const auto& c : cases) {
        std::string shown;
        // Brackets keep an empty argument visible in a failure message, as "[]".
        for (const auto& a : c.args) shown += "[" + a + "] ";
        // A new process for each case, with its data directory pointed at a temporary one, so the
        // user's own settings neither change the result nor get changed.
        const auto run = qbtest::runQuillbeam(c.args, {{"QB_DATA_DIR", data.str()}}, work.str());
        EXPECT_EQ(run.code, c.code) << shown;
        // The whole stream is compared, so an extra line fails the case as much as a missing one.
        EXPECT_EQ(run.out, c.out) << shown;
        EXPECT_EQ(run.err, c.err) << shown;
    }
}

// Checks the constant above, not the program: a line lost from the literal, or one without its
// line end, changes the count. The two blank lines are included in the 18.
TEST(CliArgs, UsageTextHasEighteenLines) {
    EXPECT_EQ(std::count(kUsage.begin(), kUsage.end(), '\n'), 18);
}

}  // namespace
