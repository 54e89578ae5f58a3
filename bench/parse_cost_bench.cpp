// Where the parse as browsers do it spends its time, for each saved web page, beside libxml2's
// parse of the same markup: the worker's start (from its spawn to its hello, by the clock), the
// worker's part (the page sent, parsed by gumbo and its records read back, by the clock; a fresh
// worker each time, so no page is answered from a kept one), and the program's rebuild of the tree
// from the records. Counters in milliseconds: start_ms, worker_ms, rebuild_ms, libxml2_ms
// (htmlReadMemory of the same markup), and records_KB.
#include <benchmark/benchmark.h>
#include <libxml/HTMLparser.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/worker_process.h"
#include "extract/document/attribute_limit.h"
#include "extract/document/browser_parse.h"
#include "extract/document/parse_worker.h"
#include "extract/document/parsed_tree.h"
#include "extract/document/raw_text.h"
#include "support/program_run.h"

namespace fs = std::filesystem;
using namespace qb::extract::detail;

namespace {

using Clock = std::chrono::steady_clock;

const fs::path kPages = fs::path(QB_FIXTURES_DIR) / "web-pages";

std::string readPage(const fs::path& dir) {
    std::ifstream in(dir / "source.html", std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The records of the markup from a fresh worker; the times of its start and of its part.
std::optional<std::string> parseOnce(std::string_view markup, double& startMs, double& workerMs) {
    const auto keepGoing = [] { return true; };
    auto start = Clock::now();
    const std::string helper = qb::workerHelper(qb::extract::kParseWorkerHelper);
    std::unique_ptr<qb::WorkerProcess> worker =
        qb::WorkerProcess::spawn(helper.empty() ? qb::workerProgram() : helper, qb::extract::kParseWorkerArgument);
    if (!worker || !worker->greeted(std::string_view(kParseWorkerHello, sizeof kParseWorkerHello), std::chrono::seconds(10)))
        return std::nullopt;
    startMs = msSince(start);
    const BrowserParseLimits limits = browserParseLimits(markup.size());
    const ParseRequest request = parseRequest(markup.size(), limits);
    using Moved = qb::WorkerProcess::Moved;
    start = Clock::now();
    ParseReply reply;
    if (worker->send(&request, sizeof request, keepGoing) != Moved::all ||
        worker->send(markup.data(), markup.size(), keepGoing) != Moved::all ||
        worker->receive(&reply, sizeof reply, keepGoing) != Moved::all || reply.result != ParseResult::parsed)
        return std::nullopt;
    std::string records(reply.treeBytes, '\0');
    if (worker->receive(records.data(), records.size(), keepGoing) != Moved::all) return std::nullopt;
    workerMs = msSince(start);
    return records;
}

void parseParts(benchmark::State& state, const std::string& page) {
    xmlInitParser();
    // The markup as the program sends it: the text of scripts and styles set aside.
    const std::optional<SetAsideText> aside = setAsideRawText(page);
    const std::string_view markup = aside ? std::string_view(aside->markup) : std::string_view(page);
    const std::vector<std::string_view>* texts = aside ? &aside->texts : nullptr;
    std::vector<double> starts, workers, rebuilds, libxml2s;
    std::size_t recordBytes = 0;
    for (auto _ : state) {
        double startMs = 0, workerMs = 0;
        const std::optional<std::string> records = parseOnce(markup, startMs, workerMs);
        if (!records) {
            state.SkipWithError("the worker did not answer");
            return;
        }
        recordBytes = records->size();
        auto start = Clock::now();
        XmlDocPtr doc = readParsedTree(*records, 2 * kMaxMarkupNodes, texts);
        benchmark::DoNotOptimize(doc.get());
        rebuilds.push_back(msSince(start));
        doc.reset();
        const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET |
                            HTML_PARSE_IGNORE_ENC;
        start = Clock::now();
        XmlDocPtr own(htmlReadMemory(page.data(), static_cast<int>(page.size()), nullptr, "UTF-8", options));
        benchmark::DoNotOptimize(own.get());
        libxml2s.push_back(msSince(start));
        starts.push_back(startMs);
        workers.push_back(workerMs);
    }
    state.counters["start_ms"] = median(starts);
    state.counters["worker_ms"] = median(workers);
    state.counters["rebuild_ms"] = median(rebuilds);
    state.counters["libxml2_ms"] = median(libxml2s);
    state.counters["records_KB"] = static_cast<double>(recordBytes) / 1024.0;
}

const bool kRegistered = [] {
    qbtest::startWorkersFromTheBuiltProgram();
    static std::vector<std::pair<std::string, std::string>> pages;
    if (fs::is_directory(kPages)) {
        for (const auto& entry : fs::directory_iterator(kPages))
            if (fs::exists(entry.path() / "source.html"))
                pages.emplace_back(entry.path().filename().string(), readPage(entry.path()));
    }
    std::sort(pages.begin(), pages.end());
    for (const auto& [name, page] : pages)
        benchmark::RegisterBenchmark(("parseParts/" + name).c_str(), parseParts, page)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    return true;
}();

}  // namespace
