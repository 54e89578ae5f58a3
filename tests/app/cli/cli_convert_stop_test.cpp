// Ctrl+C while the built program converts large Markdown: it ends by the signal soon after,
// in whichever part of the work the signal finds it, and leaves nothing behind.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/program_run.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// The program on a loaded machine in the sanitizer build stops in well under this; before it
// checked for the stop inside the Markdown work it took 9 to 26 s.
constexpr double kStopWithinSeconds = 5.0;

// The piece ten million times over, then the tail: 40 MB, under the input bound.
void writeTenMillion(const fs::path& path, const std::string& piece, const std::string& tail = "") {
    constexpr std::size_t kTimes = 10'000'000;
    constexpr std::size_t kBlock = 1 << 16;
    std::string block;
    for (std::size_t i = 0; i < kBlock; ++i) block += piece;
    std::ofstream out(path, std::ios::binary);
    for (std::size_t done = 0; done < kTimes; done += kBlock)
        out.write(block.data(), static_cast<std::streamsize>(std::min(kBlock, kTimes - done) * piece.size()));
    out << tail;
}

struct StoppedRun {
    qbtest::ProgramRun run;
    bool signalled = false;
    double secondsToEnd = 0;  // from the signal to the end of the process
};

// Converts input into out in work and sends SIGINT once the program printed the marker and then
// the given time passed.
StoppedRun interruptOnLine(const qbtest::TempDir& work, const std::string& input, const std::string& out,
                           const std::string& marker, std::chrono::milliseconds after) {
    const qbtest::TempDir data;
    StoppedRun stopped;
    Clock::time_point sent;
    stopped.run = qbtest::runQuillbeam(
        {"--convert", input, "--out", out}, {{"QB_DATA_DIR", data.str()}}, work.str(), 600000, {},
        [&](int pid, const std::string& soFar) {
            if (stopped.signalled || soFar.find(marker) == std::string::npos) return;
            std::this_thread::sleep_for(after);
            sent = Clock::now();
            ::kill(pid, SIGINT);
            stopped.signalled = true;
        });
    stopped.secondsToEnd = std::chrono::duration<double>(Clock::now() - sent).count();
    return stopped;
}

TEST(CliConvertStop, CtrlCEndsTheConversionOfLargeMarkdownSoonInEachPartOfTheWork) {
    const qbtest::TempDir work;
    // One paragraph of ten million bracketed words, without and with a reference definition
    // that makes each a link, and ten million setext headings.
    writeTenMillion(work / "brackets.md", "[a] ");
    writeTenMillion(work / "references.md", "[a] ", "\n\n[a]: http://x\n");
    writeTenMillion(work / "headings.md", "a\n=\n");
    // The line "Read" comes before the Markdown work starts, "Words:" once the article is
    // extracted and its book is being made: a stop early in the Markdown work, and one while the
    // book is made, however fast the machine.
    const struct {
        const char* input;
        const char* out;
        const char* marker;
        int afterMs;
    } cases[] = {
        {"brackets.md", "brackets.epub", "Read ", 300},
        {"brackets.md", "brackets.txt", "\nWords: ", 0},
        {"references.md", "references.epub", "\nWords: ", 0},
        {"headings.md", "headings.epub", "Read ", 300},
        {"headings.md", "headings.md.md", "\nWords: ", 0},
        {"headings.md", "headings.html", "\nWords: ", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " -> " + c.out + " " + std::to_string(c.afterMs) + " ms after " + c.marker);
        const StoppedRun stopped =
            interruptOnLine(work, c.input, c.out, c.marker, std::chrono::milliseconds(c.afterMs));
        ASSERT_TRUE(stopped.signalled) << stopped.run.out << stopped.run.err;
        EXPECT_EQ(stopped.run.code, 128 + SIGINT) << stopped.run.out << stopped.run.err;
        EXPECT_NE(stopped.run.err.find("Error: Stopped; nothing was written.\n"), std::string::npos) << stopped.run.err;
        EXPECT_LT(stopped.secondsToEnd, kStopWithinSeconds);
        EXPECT_FALSE(fs::exists(work / c.out));
    }
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(work.path())) ++files;
    EXPECT_EQ(files, 3u) << "only the inputs: neither a book nor a temporary file is left";
}

}  // namespace
