// Parsing, querying and serialising the saved web pages, against libxml2's own parser. A page is
// parsed in a worker started from the built program, as the program parses it; the parse rows are
// timed by the clock, so that the worker's time counts, and shown beside the same parse by
// libxml2's parser alone (parseHtmlDocumentLibxml2).
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <libxml/HTMLparser.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "extract/document/dom.h"
#include "extract/document/selector.h"
#include "extract/text/text_utils.h"
#include "support/program_run.h"

using namespace qb::extract::detail;
namespace fs = std::filesystem;

namespace {

// Must stay above kRegistered, whose initialiser reads pages through it: statics of one source
// file are initialised in the order they are written.
const fs::path kPages = fs::path(QB_FIXTURES_DIR) / "web-pages";

// A file that cannot be opened gives an empty string, which the registration below takes as a
// missing page.
std::string readPage(const std::string& name) {
    std::ifstream in(kPages / name / "source.html", std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> pageNames() {
    std::vector<std::string> names;
    // directory_iterator throws on a missing directory, and a throw during static initialisation
    // would end the program before main.
    if (!fs::is_directory(kPages)) return names;
    for (const auto& entry : fs::directory_iterator(kPages)) {
        if (fs::exists(entry.path() / "source.html")) names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified; sorting gives each run the same sequence of pages.
    std::sort(names.begin(), names.end());
    return names;
}

// The page re-encoded as windows-1252 behind a Latin-1 declaration: the transcoding path.
std::string asLatin1Page(const std::string& utf8) {
    iconv_t cd = iconv_open("WINDOWS-1252//TRANSLIT", "UTF-8");
    // Windows-1252 takes one byte per character where UTF-8 takes one to four, so the output
    // starts at the input's size and is trimmed afterwards.
    std::string out(utf8.size(), '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* o = out.data();
    std::size_t outLeft = out.size();
    // iconv stops at what it cannot convert and leaves the pointers there, so the loop steps over
    // one byte and resumes. The remaining bytes of a longer character cannot start one and are
    // skipped the same way.
    while (inLeft > 0 && iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<std::size_t>(-1)) {
        ++in;  // skip what cannot be written
        --inLeft;
    }
    iconv_close(cd);
    // outLeft is the unused tail: of 100 bytes with 8 left, 92 are kept.
    out.resize(out.size() - outLeft);
    // Browsers read the label iso-8859-1 as windows-1252, so the declaration fits the bytes.
    return "<meta charset=\"iso-8859-1\">" + out;
}

const char* const kSelectors[] = {
    "p",
    "a[href]",
    "meta[property^=\"og:\" i], meta[name]",
    "[class*=\"content\"], [id*=\"content\"], .article-body",
    "figcaption, [class*=\"caption\"], [class*=\"Caption\"], .credit",
    "h1, h2, h3, h4, h5, h6, ul, ol, table",
    "div p a",
};

void libxml2HtmlReadMemory(benchmark::State& state, const std::string& bytes) {
    xmlInitParser();
    // IGNORE_ENC disregards the encoding the page declares, leaving the "UTF-8" passed below in
    // force, and NONET forbids network access. Errors are recovered from silently, so no time goes
    // into printing them.
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET |
                        HTML_PARSE_IGNORE_ENC;
    for (auto _ : state) {
        XmlDocPtr doc(htmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, "UTF-8", options));
        // Keeps the compiler from dropping a result that nothing else reads.
        benchmark::DoNotOptimize(doc.get());
    }
    // Total bytes over all iterations, from which the library reports a throughput.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

void parseDocument(benchmark::State& state, const std::string& bytes, PageParse parse) {
    for (auto _ : state) {
        auto dom = parseHtmlDocument(bytes, parse);
        benchmark::DoNotOptimize(dom.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

void query(benchmark::State& state, const std::string& bytes) {
    // Page and selectors are parsed once, outside the loop, so the timing covers matching alone.
    auto dom = parseHtmlDocument(bytes);
    std::vector<SelectorList> lists;
    for (const char* s : kSelectors) lists.push_back(parseSelector(s));
    for (auto _ : state) {
        std::size_t hits = 0;
        for (const SelectorList& list : lists) hits += selectAllParsed(dom->root(), list).size();
        benchmark::DoNotOptimize(hits);
    }
}

void serialiseHtml(benchmark::State& state, const std::string& bytes) {
    auto dom = parseHtmlDocument(bytes);
    for (auto _ : state) benchmark::DoNotOptimize(outerHtml(dom->root()));
}

void serialiseXml(benchmark::State& state, const std::string& bytes) {
    auto dom = parseHtmlDocument(bytes);
    for (auto _ : state) benchmark::DoNotOptimize(innerXml(dom->body()));
}

void textOfPage(benchmark::State& state, const std::string& bytes) {
    auto dom = parseHtmlDocument(bytes);
    // Times both steps together, gathering the text and collapsing its whitespace.
    for (auto _ : state) benchmark::DoNotOptimize(collapseWhitespace(textContent(dom->body())));
}

// Every saved page: parse, query, change, serialise.
void allPages(benchmark::State& state, const std::vector<std::string>& pages) {
    std::vector<SelectorList> lists;
    for (const char* s : kSelectors) lists.push_back(parseSelector(s));
    const SelectorList junk = parseSelector("script, style, noscript, iframe");
    std::size_t total = 0;
    for (const std::string& p : pages) total += p.size();
    for (auto _ : state) {
        for (const std::string& page : pages) {
            // Parsed anew in each round because the removals below change the tree.
            auto dom = parseHtmlDocument(page);
            for (const SelectorList& list : lists) benchmark::DoNotOptimize(selectAllParsed(dom->root(), list));
            for (xmlNode* n : selectAllParsed(dom->root(), junk)) {
                // The matches are collected before any is removed, so one may lie inside another.
                // After a noscript is removed, an iframe within it is no longer in the document
                // and is passed over.
                if (isInDocument(n)) dom->remove(n);
            }
            benchmark::DoNotOptimize(outerHtml(dom->root()));
            benchmark::DoNotOptimize(innerXml(dom->body()));
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(total));
}

// This and the next function only fix the parser, so both rows run the same timed loop.
void parseAsBrowsers(benchmark::State& state, const std::string& bytes) {
    parseDocument(state, bytes, PageParse::asBrowsers);
}

void parseWithLibxml2(benchmark::State& state, const std::string& bytes) {
    parseDocument(state, bytes, PageParse::libxml2);
}

// The initialiser runs before main and registers the benchmarks as a side effect; the value itself
// carries nothing.
const bool kRegistered = [] {
    qbtest::startWorkersFromTheBuiltProgram();
    static std::vector<std::pair<std::string, std::string>> pages;
    // aclu is the ~200 KB page of the target; wikipedia-2 the largest.
    for (const char* name : {"aclu", "wikipedia-2"}) {
        std::string bytes = readPage(name);
        // A page that could not be read is left out, and its rows are not registered.
        if (!bytes.empty()) pages.emplace_back(name, std::move(bytes));
    }
    for (const auto& [name, bytes] : pages) {
        benchmark::RegisterBenchmark(("libxml2HtmlReadMemory/" + name).c_str(), libxml2HtmlReadMemory, bytes)
            ->Unit(benchmark::kMillisecond);
        // UseRealTime is needed here because the library otherwise goes by this process's CPU
        // time, which leaves out work done in the worker.
        benchmark::RegisterBenchmark(("parseHtmlDocument/" + name).c_str(), parseAsBrowsers, bytes)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("parseHtmlDocumentLibxml2/" + name).c_str(), parseWithLibxml2, bytes)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("query7Selectors/" + name).c_str(), query, bytes)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("outerHtml/" + name).c_str(), serialiseHtml, bytes)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("innerXml/" + name).c_str(), serialiseXml, bytes)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("collapsedText/" + name).c_str(), textOfPage, bytes)->Unit(benchmark::kMillisecond);
    }
    if (!pages.empty()) {
        // front() is the first page that could be read, which is aclu when its file is there.
        static const std::string latin1 = asLatin1Page(pages.front().second);
        // In UTF-8 the byte 0xE9 opens a three-byte sequence, so without two continuation bytes
        // after it the page breaks the encoding it declares.
        static const std::string stray = "<meta charset=utf-8>\xE9" + pages.front().second;
        benchmark::RegisterBenchmark("parseHtmlDocument/aclu-as-windows-1252", parseAsBrowsers, latin1)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark("parseHtmlDocument/aclu-with-stray-byte", parseAsBrowsers, stray)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    // Read into memory up front, so that file access stays out of the timing.
    static std::vector<std::string> all;
    for (const std::string& name : pageNames()) all.push_back(readPage(name));
    benchmark::RegisterBenchmark("allPages/parseQuerySerialise", allPages, all)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    return true;
}();

}  // namespace
