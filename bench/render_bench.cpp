// Rendering the plain output formats of the saved real pages (images aside).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/output_text.h"
#include "output/body_document.h"
#include "output/html_output.h"
#include "output/stylesheet.h"
#include "output/text_files.h"

namespace fs = std::filesystem;
using namespace qb;

namespace {

const fs::path kPages = fs::path(QB_FIXTURES_DIR) / "web-pages";

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// One article per saved page; its readable HTML stands in for the stored body.
std::vector<std::pair<std::string, Article>> pageArticles() {
    std::vector<std::pair<std::string, Article>> articles;
    if (!fs::is_directory(kPages)) return articles;
    for (const auto& entry : fs::directory_iterator(kPages)) {
        if (!fs::exists(entry.path() / "expected.html")) continue;
        Article a;
        a.title = entry.path().filename().string();
        a.bodyHtml = readFile(entry.path() / "expected.html");
        a.sourceUrl = "http://fakehost/" + a.title;
        // Extraction stores the word count, so the estimate need not parse the body again.
        xmlNode* root = nullptr;
        const auto doc = output::detail::parseBodyDocument(a.bodyHtml, root);
        a.wordCount = countWords(output::detail::textContent(root));
        articles.emplace_back(a.title, std::move(a));
    }
    std::sort(articles.begin(), articles.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    return articles;
}

void prepare(benchmark::State& state, const Article& article) {
    for (auto _ : state) benchmark::DoNotOptimize(output::detail::prepareBody(article, StyleSettings{}).root);
}

template <OutputFile (*Build)(const Article&, const BuildOptions&)>
void build(benchmark::State& state, const Article& article) {
    const BuildOptions options;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const OutputFile file = Build(article, options);
        bytes = file.data.size();
        benchmark::DoNotOptimize(file.data.data());
    }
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
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(article.bodyHtml.size()));
}

void stylesheet(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(output::buildStylesheet(output::presetStyle(0)).size());
}
BENCHMARK(stylesheet);

const int registered = [] {
    static const auto articles = pageArticles();
    for (const auto& [name, article] : articles) {
        benchmark::RegisterBenchmark(("prepare/" + name).c_str(), prepare, article);
        benchmark::RegisterBenchmark(("html/" + name).c_str(), build<output::buildHtml>, article);
        benchmark::RegisterBenchmark(("txt/" + name).c_str(), build<output::buildTxt>, article);
        benchmark::RegisterBenchmark(("md/" + name).c_str(), build<output::buildMarkdown>, article);
        benchmark::RegisterBenchmark(("all/" + name).c_str(), allPlainFormats, article);
    }
    return 0;
}();

}  // namespace
