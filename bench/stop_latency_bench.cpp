// Ctrl+C while the built program converts large Markdown, text or HTML (parsed in a worker, which
// goes with the program): for each shape and output,
// SIGINT at several moments after the "Read" line. The counter "stopSeconds" is the longest time
// from a signal to the end of the process; "within" is 1 when that is under 1 s (build the
// program as Release for this target) and every run ended by the signal.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/output_text.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kMaxStopSeconds = 1.0;
constexpr std::size_t kTenMillion = 10'000'000;

struct Shape {
    const char* name;
    const char* file;
    std::string piece;  // written `times` times
    const char* out;
    const char* tail = "";  // written once after
    std::size_t times = kTenMillion;
};

const std::vector<Shape>& shapes() {
    static const std::vector<Shape> list = {
        {"brackets_md_epub", "in.md", "[a] ", "out.epub"},
        {"references_md_epub", "in.md", "[a] ", "out.epub", "\n\n[a]: http://x\n"},
        {"setext_md_epub", "in.md", "a\n=\n", "out.epub"},
        {"setext_md_txt", "in.md", "a\n=\n", "out.txt"},
        {"setext_md_md", "in.md", "a\n=\n", "out.md"},
        {"setext_md_html", "in.md", "a\n=\n", "out.html"},
        {"paragraphs_md_epub", "in.md", "a\n\n", "out.epub"},
        {"lines_txt_epub", "in.txt", "a b\n", "out.epub"},
        {"lines_txt_txt", "in.txt", "a b\n", "out.txt"},
        {"paragraphs_html_epub", "in.html", "<p>The tide, the boats.</p>", "out.epub", "", 1'000'000},
    };
    return list;
}

// Seconds from SIGINT, sent the given time after the "Read" line, to the end of the process;
// 0 when the conversion was done before, negative when the process did not end by the signal.
double stopAfter(const qbtest::TempDir& dir, const Shape& shape, std::chrono::milliseconds after) {
    const qbtest::TempDir data;
    bool sent = false;
    Clock::time_point at;
    const qbtest::ProgramRun run = qbtest::runQuillbeam(
        {"--convert", shape.file, "--out", shape.out}, {{"QB_DATA_DIR", data.str()}}, dir.str(), 600'000, {},
        [&](int pid, const std::string& out) {
            if (sent || out.find("Read ") == std::string::npos) return;
            std::this_thread::sleep_for(after);
            at = Clock::now();
            ::kill(pid, SIGINT);
            sent = true;
        });
    const double seconds = std::chrono::duration<double>(Clock::now() - at).count();
    if (run.code == 0) return 0;
    return sent && run.code == 128 + SIGINT ? seconds : -1;
}

void stopLatency(benchmark::State& state, const Shape& shape) {
    const qbtest::TempDir dir;
    qbtest::writeAll((dir / shape.file).string(), qb::repeatString(shape.piece, shape.times) + shape.tail);
    for (auto _ : state) {
        double longest = 0;
        bool allStopped = true;
        for (const int ms : {100, 500, 1500, 3000, 5000, 8000}) {
            const double seconds = stopAfter(dir, shape, std::chrono::milliseconds(ms));
            allStopped = allStopped && seconds >= 0;
            longest = std::max(longest, seconds);
        }
        state.counters["stopSeconds"] = longest;
        state.counters["within"] = allStopped && longest < kMaxStopSeconds ? 1 : 0;
    }
}

const bool registered = [] {
    for (const Shape& shape : shapes()) {
        benchmark::RegisterBenchmark((std::string("StopLatency/") + shape.name).c_str(),
                                     [&shape](benchmark::State& state) { stopLatency(state, shape); })
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
    }
    return true;
}();

}  // namespace
