// The command line's small pieces, in-process.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <filesystem>

#include "app/cli/cli.h"
#include "app/cli/cli_interrupt.h"
#include "app/cli/output_file.h"
#include "app/cli/send_printer.h"
#include "app/cli/terminal_text.h"
#include "app/core/pack/pack_extract_options.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

using namespace qb;

// The result has no dot and is in lower case. Both kinds of slash end the directory part, so the
// dot in "a\\b.c\\d" does not count, and a name that starts with its only dot, ".epub", still has
// an extension.
TEST(ExtensionOf, LastDotOfTheFileNameOnly) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"book.EPUB", "epub"},   {"a/b.c/d", ""},       {"a\\b.c\\d", ""},  {"ends.", ""},
        {".epub", "epub"},       {"x.tar.GZ", "gz"},    {"none", ""},       {"dir.d/file.Md", "md"},
        {"", ""},
    };
    for (const auto& [path, ext] : cases) EXPECT_EQ(app::extensionOf(path), ext) << path;
}

// Blanks, then one sign, then digits up to the first other character: "  42abc" gives 42, while "-
// 5" gives 0 because a space follows the sign. Numbers out of range stop at the limits of int,
// where atoi itself promises nothing. The smallest int is written as a subtraction because
// 2147483648 is no int literal.
TEST(CliNumber, ReadLikeAtoi) {
    const std::vector<std::pair<std::string, int>> cases = {
        {"80", 80},         {"  42abc", 42},           {"-1", -1},          {"+7", 7},
        {"", 0},            {"abc", 0},                {"\t\n 9", 9},       {"- 5", 0},
        {"2147483647", 2147483647}, {"99999999999999999999", 2147483647},
        {"-2147483648", -2147483647 - 1}, {"-99999999999999999999", -2147483647 - 1},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(app::cliNumber(text), value) << text;
}

// The pointers lead into the strings of args, so args must outlive the result and stay unchanged
// while it is used. The closing null matches main's argv and is not part of the count the tests
// pass.
std::vector<char*> argvOf(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

TEST(CliInvocation, OptionsAndShortHelpAnywhere) {
    const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
        {{"prog"}, false},
        {{"prog", "file.epub", "-x", ""}, false},
        {{"prog", "a", "--"}, true},
        {{"prog", "a", "-h"}, true},
        {{"prog", "a", "/?"}, true},
        {{"prog", "/??"}, false},
        {{"prog", "--anything"}, true},
    };
    // A copy on purpose: the table is const, and argvOf needs strings it can hand out as char*.
    for (auto [args, cli] : cases) {
        auto argv = argvOf(args);
        EXPECT_EQ(app::isCliInvocation(static_cast<int>(args.size()), argv.data()), cli) << args.size();
    }
}

TEST(CliOptions, ValuesNamesAndRepeats) {
    // "--a=1" is not split at the equals sign, so its name is "a=1" and "x" its value. An empty
    // string and "-1" are taken as values, but "--d" is followed by another option and gets "1".
    // The second "--e" replaces the first, "bare" belongs to no option and is dropped, and the
    // last "--" is an option with an empty name.
    std::vector<std::string> args = {"prog", "--a=1", "x", "--b", "", "--c", "-1", "bare", "--d", "--e", "1st",
                                     "--e", "2nd", "--"};
    auto argv = argvOf(args);
    const app::CliOptions options = app::parseCliOptions(static_cast<int>(args.size()), argv.data());
    const app::CliOptions expected = {{"a=1", "x"}, {"b", ""}, {"c", "-1"}, {"d", "1"}, {"e", "2nd"}, {"", "1"}};
    EXPECT_EQ(options, expected);
}

// The parts of a TransferProgress that the cases vary. A fraction of -1 means that no percent is
// known.
struct Report {
    TransferPhase phase;
    double fraction;
    std::string message;
};

// What was written to the temporary file, which is closed.
std::string writtenTo(std::FILE* out) {
    // The position after the last write is the length, so it is read before the rewind. The rewind
    // is also what allows reading after writing on the same stream.
    std::string text(static_cast<std::size_t>(std::ftell(out)), '\0');
    std::rewind(out);
    const std::size_t n = std::fread(text.data(), 1, text.size(), out);
    std::fclose(out);
    text.resize(n);
    return text;
}

// One printer takes the whole list, since what it prints depends on the line it printed last; each
// call starts with a new one.
std::string printed(const std::vector<Report>& reports) {
    std::FILE* out = std::tmpfile();
    app::SendPrinter printer(out);
    for (const auto& r : reports) printer(TransferProgress{r.phase, r.fraction, 0, 0, r.message});
    return writtenTo(out);
}

TEST(SendPrinter, PhaseChangesAndTenPercentSteps) {
    const auto up = TransferPhase::uploading;
    // Steps count from the last printed percent: after 0, 5 is too little and 12 prints; after 12,
    // 19 is only 7 more and 25 prints. A line without percent counts as -1, which is why 9 is
    // enough after it further down.
    EXPECT_EQ(printed({{up, 0.0, "a"}, {up, 0.05, "b"}, {up, 0.12, "c"}, {up, 0.19, "d"}, {up, 0.25, "e"}}),
              "  Uploading  0% a\n  Uploading  12% c\n  Uploading  25% e\n");
    // A phase change prints whatever the percent; a phase without a total prints once.
    EXPECT_EQ(printed({{TransferPhase::connecting, -1, "x"}, {TransferPhase::connecting, -1, "y"},
                       {up, 0.5, "m"}, {TransferPhase::verifying, 0.5, "v"}}),
              "  Connecting x\n  Uploading  50% m\n  Verifying  50% v\n");
    // After a line without percent, the same phase needs 9 percent or more.
    EXPECT_EQ(printed({{up, -1, "n"}, {up, 0.08, "p"}, {up, 0.09, "q"}}), "  Uploading  n\n  Uploading  9% q\n");
    // The first idle report prints only with a known fraction.
    EXPECT_EQ(printed({{TransferPhase::idle, -1, "i"}}), "");
    EXPECT_EQ(printed({{TransferPhase::idle, 0.0, "i"}}), "  Idle       0% i\n");
    // An unknown phase borrows the name Idle, yet it prints without a percent, unlike the idle
    // report above, because it differs from the phase the printer starts with.
    EXPECT_EQ(printed({{static_cast<TransferPhase>(12), -1, "odd"}}), "  Idle       odd\n");
}

// A pack page's title in the progress lines is shortened; a short one is shown whole.
TEST(PackPrinter, LongTitlesAreShortened) {
    // 500 letters of two bytes each, so a cut at an odd place would split one.
    std::string longTitle = "Start";
    for (int i = 0; i < 500; ++i) longTitle += "\xce\xb1";
    longTitle += "End";
    std::FILE* out = std::tmpfile();
    const auto print = app::printer("page", out);
    print({PackPhase::fetching, 1, 3, "Harbour", "", {}});
    print({PackPhase::fetching, 2, 3, longTitle, "slow", {}});
    // The expected title comes from shownTitle itself: this checks that the printer uses it, not
    // how it shortens. The note follows in brackets only when there is one.
    EXPECT_EQ(writtenTo(out), "  page 1/3 Harbour\n  page 2/3 " + app::shownTitle(longTitle) + " (slow)\n");
}

TEST(PackExtractOptions, FromLimitsAndSettings) {
    Settings settings;
    PackLimits limits;
    // Four bits give all 16 combinations of the four switches.
    for (int bits = 0; bits < 16; ++bits) {
        limits.includeInfobox = bits & 1;
        limits.includeReferences = bits & 2;
        settings.includeImages = bits & 4;
        settings.extract.keepTables = bits & 8;
        // Links are off in the settings but must come out on, and the infobox setting is the
        // opposite of the limit, so a result taken from the wrong source fails.
        settings.extract.keepLinks = false;
        settings.extract.keepInfobox = !limits.includeInfobox;
        const ExtractOptions o = app::packExtractOptions(settings, limits);
        EXPECT_EQ(o.keepInfobox, limits.includeInfobox);
        EXPECT_EQ(o.keepReferences, limits.includeReferences);
        EXPECT_TRUE(o.keepLinks);
        EXPECT_EQ(o.keepImages, settings.includeImages);
        EXPECT_EQ(o.keepTables, settings.extract.keepTables);
    }
}

}  // namespace

namespace {

// Each case runs in a child process, since the signal ends the command and would take the test
// program with it.
TEST(CliInterrupt, AnOutputAfterCtrlCIsNeverWrittenAndTheCommandEndsByTheSignal) {
    for (const bool caught : {false, true}) {
        SCOPED_TRACE(caught);
        qbtest::TempDir dir;
        const std::string path = (dir / "book.epub").string();
        const int code = qbtest::runInChild([&] {
            if (caught) {
                // This must come before the raise: under the default action of SIGINT the child
                // would end there and never reach the write.
                qb::app::catchCliInterrupts();
                ::raise(SIGINT);  // recorded only
            }
            return qb::app::writeCliOutput(path, "bytes") ? 0 : 1;
        });
        EXPECT_EQ(code, caught ? 128 + SIGINT : 0);
        EXPECT_EQ(std::filesystem::exists(path), !caught);
        // Counting the files in the directory also finds a leftover under a name other than
        // book.epub.
        std::size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files += entry.is_regular_file();
        EXPECT_EQ(files, caught ? 0u : 1u) << "no temporary file is left";
    }
}

}  // namespace
