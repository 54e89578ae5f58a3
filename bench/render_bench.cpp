// Rendering the plain output formats of the saved real pages (images aside), beside the cost
// of extracting the same pages. Run inside a network namespace: nothing is fetched.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "extract/article/extract_input.h"
#include "output/body_document.h"
#include "output/html_output.h"
#include "output/stylesheet.h"
#include "output/text_files.h"

namespace fs = std::filesystem;
using namespace qb;

namespace {

// Must stay above the registration below: initializers in one source file run from top to bottom,
// and that one reads this path through pageInputs.
const fs::path kPages = fs::path(QB_FIXTURES_DIR) / "web-pages";

// Binary mode keeps the saved bytes as they are. A file that is empty or can't be opened gives an
// empty string, not an error.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// One article per saved page, made by the extraction entry from the saved bytes.
std::vector<std::pair<std::string, RawInput>> pageInputs() {
    std::vector<std::pair<std::string, RawInput>> inputs;
    // directory_iterator would throw on a missing folder; an empty list just leaves the per-page
    // rows out.
    if (!fs::is_directory(kPages)) return inputs;
    for (const auto& entry : fs::directory_iterator(kPages)) {
        if (!fs::exists(entry.path() / "source.html")) continue;
        RawInput input;
        input.kind = InputKind::html;
        input.content = readFile(entry.path() / "source.html");
        input.sourceUrl = "http://fakehost/test/page.html";
        inputs.emplace_back(entry.path().filename().string(), std::move(input));
    }
    // Directory order is unspecified, so sorting by name gives the rows the same order on each
    // run.
    std::sort(inputs.begin(), inputs.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    return inputs;
}

// The cost to compare against: extracting the same page.
void extract(benchmark::State& state, const RawInput& input) {
    // A name before `::` is looked up only among namespaces and types, so `extract::` finds the
    // namespace despite this function's own name.
    for (auto _ : state) benchmark::DoNotOptimize(extract::extractInput(input, ExtractOptions{}).bodyHtml.size());
}

void prepare(benchmark::State& state, const Article& article) {
    // The prepared body is a temporary, so freeing it is timed too.
    for (auto _ : state) benchmark::DoNotOptimize(output::detail::prepareBody(article, StyleSettings{}).root);
}

// The builder is a template argument, so each format gets its own function with the plain (state,
// article) signature that registration takes.
template <OutputFile (*Build)(const Article&, const BuildOptions&)>
void build(benchmark::State& state, const Article& article) {
    const BuildOptions options;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const OutputFile file = Build(article, options);
        bytes = file.data.size();
        benchmark::DoNotOptimize(file.data.data());
    }
    // Counts the body HTML going in, not the file coming out, so the rates of different formats on
    // one page compare directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(article.bodyHtml.size()));
    state.counters["out_bytes"] = static_cast<double>(bytes);
}

void allPlainFormats(benchmark::State& state, const Article& article) {
    const BuildOptions options;
    for (auto _ : state) {
        benchmark::DoNotOptimize(output::buildHtml(article, options).data.size());
        benchmark::DoNotOptimize(output::buildTxt(article, options).data.size());
        benchmark::DoNotOptimize(output::buildMarkdown(article, options).data.size());
    }
    // The body counts once per iteration though three files are built: 10 iterations over a 100 KB
    // body count 1000 KB, not 3000.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(article.bodyHtml.size()));
}

void stylesheet(benchmark::State& state) {
    // The preset is made anew inside the loop, so its cost is included.
    for (auto _ : state) benchmark::DoNotOptimize(output::buildStylesheet(output::presetStyle(0)).size());
}
BENCHMARK(stylesheet);

// Runs before main, so every page is extracted once at startup, even when a filter later skips its
// rows.
const int registered = [] {
    static std::vector<std::pair<std::string, RawInput>> inputs = pageInputs();
    static std::vector<Article> articles;
    articles.reserve(inputs.size());
    for (const auto& [name, input] : inputs) articles.push_back(extract::extractInput(input, ExtractOptions{}));
    // articles[i] was made from inputs[i], so one index pairs a page's name, input and article.
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const std::string& name = inputs[i].first;
        const Article& article = articles[i];
        benchmark::RegisterBenchmark(("extract/" + name).c_str(), extract, inputs[i].second);
        benchmark::RegisterBenchmark(("prepare/" + name).c_str(), prepare, article);
        benchmark::RegisterBenchmark(("html/" + name).c_str(), build<output::buildHtml>, article);
        benchmark::RegisterBenchmark(("txt/" + name).c_str(), build<output::buildTxt>, article);
        benchmark::RegisterBenchmark(("md/" + name).c_str(), build<output::buildMarkdown>, article);
        benchmark::RegisterBenchmark(("all/" + name).c_str(), allPlainFormats, article);
    }
    return 0;
}();

}  // namespace
