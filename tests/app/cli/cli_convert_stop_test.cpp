// Ctrl+C while the built program converts large Markdown: it ends by the signal soon after,
// in whichever part of the work the signal finds it, and leaves nothing behind.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "support/process_tree.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// The processor time the program may spend from the signal to its end: in the sanitizer build it
// spends under 3 s (one paragraph of ten million brackets is rendered in one go); before it
// checked for the stop inside the Markdown work it went on for 9 to 26 s. Processor time, not the
// clock, measures the work done after the signal on a busy machine; the clock only guards against
// a stop that waits.
constexpr double kStopWithinCpuSeconds = 5.0;
constexpr double kStopWithinSeconds = 60.0;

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
    double secondsToEnd = 0;     // from the signal to the end of the process
    double cpuSecondsToEnd = 0;  // the processor time the process used in that while
};

// When to send SIGINT: once the program, after its "Read" line, used this much processor time
// more, or once it printed the "Words:" line that shows the book being made, whichever comes
// first. Processor time, not the clock, finds the same point of the work on a busy machine; the
// line finds the work still running on a fast one.
struct StopPoint {
    double cpuSecondsAfterRead;
};

// Converts input into out in work and sends SIGINT at the stop point.
StoppedRun interruptAt(const qbtest::TempDir& work, const std::string& input, const std::string& out,
                       StopPoint point) {
    const qbtest::TempDir data;
    StoppedRun stopped;
    std::mutex mutex;
    std::condition_variable changed;
    int pid = 0;
    bool read = false;
    bool words = false;
    bool ended = false;
    Clock::time_point sent;
    double cpuAtSignal = 0;
    // Watches the processor time beside the run, which reads the program's output.
    std::thread watch([&] {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return read || ended; });
        const double atRead = qbtest::cpuSecondsOf(pid);
        while (!ended && !words && qbtest::cpuSecondsOf(pid) - atRead < point.cpuSecondsAfterRead)
            changed.wait_for(lock, std::chrono::milliseconds(10));
        if (ended) return;
        sent = Clock::now();
        cpuAtSignal = qbtest::cpuSecondsOf(pid);
        ::kill(pid, SIGINT);  // not yet reaped: the run waits for this thread's word below
        stopped.signalled = true;
        changed.notify_all();
    });
    stopped.run = qbtest::runQuillbeam(
        {"--convert", input, "--out", out}, {{"QB_DATA_DIR", data.str()}}, work.str(), 600000,
        [&](int started) {
            const std::lock_guard<std::mutex> lock(mutex);
            pid = started;
        },
        [&](int, const std::string& soFar) {
            {
                const std::lock_guard<std::mutex> lock(mutex);
                read = soFar.find("Read " + input) != std::string::npos;
                words = soFar.find("\nWords: ") != std::string::npos;
                if (!read && !words) return;
            }
            changed.notify_all();
            // The output reader holds on until the signal went, so the program is not reaped first.
            std::unique_lock<std::mutex> lock(mutex);
            if (words) changed.wait(lock, [&] { return stopped.signalled; });
        });
    {
        const std::lock_guard<std::mutex> lock(mutex);
        ended = true;
    }
    changed.notify_all();
    watch.join();
    stopped.secondsToEnd = std::chrono::duration<double>(Clock::now() - sent).count();
    stopped.cpuSecondsToEnd = stopped.run.cpuSeconds - cpuAtSignal;
    return stopped;
}

TEST(CliConvertStop, CtrlCEndsTheConversionOfLargeMarkdownSoonInEachPartOfTheWork) {
    const qbtest::TempDir work;
    // One paragraph of ten million bracketed words, without and with a reference definition
    // that makes each a link, and ten million setext headings.
    writeTenMillion(work / "brackets.md", "[a] ");
    writeTenMillion(work / "references.md", "[a] ", "\n\n[a]: http://x\n");
    writeTenMillion(work / "headings.md", "a\n=\n");
    // Early in the Markdown work, and later on (or while the book is made, where the machine is
    // fast enough to have ended the Markdown work by then).
    const struct {
        const char* input;
        const char* out;
        double cpuSecondsAfterRead;
    } cases[] = {
        {"brackets.md", "brackets.epub", 0.3},  {"brackets.md", "brackets.txt", 2.5},
        {"references.md", "references.epub", 2.5}, {"headings.md", "headings.epub", 0.3},
        {"headings.md", "headings.md.md", 2.5},  {"headings.md", "headings.html", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " -> " + c.out + " after " + std::to_string(c.cpuSecondsAfterRead) +
                     " s of processor time");
        const StoppedRun stopped = interruptAt(work, c.input, c.out, {c.cpuSecondsAfterRead});
        ASSERT_TRUE(stopped.signalled) << stopped.run.out << stopped.run.err;
        EXPECT_EQ(stopped.run.code, 128 + SIGINT) << stopped.run.out << stopped.run.err;
        EXPECT_NE(stopped.run.err.find("Error: Stopped; nothing was written.\n"), std::string::npos) << stopped.run.err;
        EXPECT_LT(stopped.cpuSecondsToEnd, kStopWithinCpuSeconds);
        EXPECT_LT(stopped.secondsToEnd, kStopWithinSeconds);
        EXPECT_FALSE(fs::exists(work / c.out));
    }
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(work.path())) ++files;
    EXPECT_EQ(files, 3u) << "only the inputs: neither a book nor a temporary file is left";
}

}  // namespace
