// Extraction of every saved web page, from the fetched bytes to the finished article, beside
// libxml2's own parse of the same bytes. The page is parsed in a worker started from the built
// program, as the program parses it; the worker's processor time counts with the extraction's.
#include <benchmark/benchmark.h>
#include <libxml/HTMLparser.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/article.h"
#include "extract/article/extract_input.h"
#include "extract/document/dom.h"
#include "support/process_tree.h"
#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

const fs::path kPages = fs::path(QB_FIXTURES_DIR) / "web-pages";

// The thread's processor time in seconds: a busy machine does not stretch it as it does wall time.
double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The processor time of this process's live workers so far, to the nanosecond.
double workerSeconds() {
    double seconds = 0;
    for (const qbtest::TreeProcess& process : qbtest::processesBelow(::getpid())) {
        clockid_t clock{};
        timespec t{};
        if (process.ended || clock_getcpuclockid(process.pid, &clock) != 0 || clock_gettime(clock, &t) != 0) continue;
        seconds += static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    }
    return seconds;
}

std::string readPage(const fs::path& dir) {
    std::ifstream in(dir / "source.html", std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// libxml2's htmlReadMemory of the bytes, with the options a page parse uses.
double libxml2ParseSeconds(const std::string& bytes) {
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET |
                        HTML_PARSE_IGNORE_ENC;
    const double start = cpuSeconds();
    qb::extract::detail::XmlDocPtr doc(
        htmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, "UTF-8", options));
    benchmark::DoNotOptimize(doc.get());
    doc.reset();
    return cpuSeconds() - start;
}

// One extraction per iteration, each followed by one libxml2 parse of the page (not timed), so
// that a busy machine slows both alike; vs_parse compares the median processor times.
void extractPage(benchmark::State& state, const qb::RawInput& input) {
    xmlInitParser();
    const qb::ExtractOptions options;
    std::vector<double> ours;
    std::vector<double> parse;
    qb::RawInput page = input;
    std::size_t round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A comment of its own each round: the thread answers a page it parsed last from its
        // records, and the worker's parse is part of what is measured.
        page.content = input.content + "<!--" + std::to_string(++round) + "-->";
        const double workerStart = workerSeconds();
        state.ResumeTiming();
        const double start = cpuSeconds();
        qb::Article article = qb::extract::extractInput(page, options);
        benchmark::DoNotOptimize(article.bodyHtml.data());
        const double own = cpuSeconds() - start;
        state.PauseTiming();
        ours.push_back(own + workerSeconds() - workerStart);
        parse.push_back(libxml2ParseSeconds(page.content));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.content.size()));
    state.counters["vs_parse"] = median(ours) / median(parse);
}

const bool kRegistered = [] {
    qbtest::startWorkersFromTheBuiltProgram();
    static std::vector<std::pair<std::string, qb::RawInput>> pages;
    if (fs::is_directory(kPages)) {
        for (const auto& entry : fs::directory_iterator(kPages)) {
            if (!fs::exists(entry.path() / "source.html")) continue;
            qb::RawInput input;
            input.kind = qb::InputKind::url;
            input.content = readPage(entry.path());
            input.sourceUrl = "http://fakehost/test/page.html";
            pages.emplace_back(entry.path().filename().string(), std::move(input));
        }
    }
    std::sort(pages.begin(), pages.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [name, input] : pages) {
        benchmark::RegisterBenchmark(("extractInput/" + name).c_str(), extractPage, input)->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
