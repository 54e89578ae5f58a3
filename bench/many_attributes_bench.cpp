// Converting a page whose one paragraph has a million distinct attributes (about 9 MB, under the
// fetch cap) into an EPUB: extraction and the book, no images. The page must convert in under
// 2 s of processor time in a Release build; "seconds" is the slowest conversion.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <string>

#include "extract/article/extract_input.h"
#include "output/epub_article.h"

namespace {

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::string manyAttributesPage() {
    const std::string text =
        "The lighthouse keeper climbs the stairs at dusk, trims the wick, and watches the ships pass the reef.";
    std::string page = "<!doctype html><html><head><meta charset=\"utf-8\"><title>A Million Attributes</title></head>"
                       "<body><article><p";
    for (int i = 0; i < 1000000; ++i) page += " at" + std::to_string(i);
    page += ">" + text + "</p><p>" + text + "</p></article></body></html>";
    return page;
}

void convertManyAttributes(benchmark::State& state) {
    qb::RawInput input;
    input.kind = qb::InputKind::html;
    input.content = manyAttributesPage();
    input.sourceUrl = "http://fakehost/many-attributes.html";
    double slowest = 0;
    for (auto _ : state) {
        const double start = cpuSeconds();
        const qb::Article article = qb::extract::extractInput(input, qb::ExtractOptions{});
        const qb::OutputFile book = qb::output::buildEpub(article, qb::BuildOptions{}, {});
        benchmark::DoNotOptimize(book.data.data());
        slowest = std::max(slowest, cpuSeconds() - start);
    }
    state.counters["page_MB"] = static_cast<double>(input.content.size()) / 1e6;
    state.counters["seconds"] = slowest;
    if (slowest >= 2.0) state.SkipWithError("the page took 2 s or more to convert");
}

}  // namespace

BENCHMARK(convertManyAttributes)->Unit(benchmark::kMillisecond)->Iterations(3);
