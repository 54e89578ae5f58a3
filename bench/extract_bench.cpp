// Extraction of every saved web page, from the fetched bytes to the finished article.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/article.h"
#include "extract/extract_input.h"

namespace fs = std::filesystem;

namespace {

const fs::path kPages = fs::path(QB_FIXTURES_DIR) / "web-pages";

std::string readPage(const fs::path& dir) {
    std::ifstream in(dir / "source.html", std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void extractPage(benchmark::State& state, const qb::RawInput& input) {
    const qb::ExtractOptions options;
    for (auto _ : state) {
        qb::Article article = qb::extract::extractInput(input, options);
        benchmark::DoNotOptimize(article.bodyHtml.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.content.size()));
}

const bool kRegistered = [] {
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
