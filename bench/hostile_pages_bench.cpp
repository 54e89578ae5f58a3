// Pages under the page cap shaped to make the conversion slow or large: each is converted by
// the built program into an EPUB, from a file and (the HTML ones) over loopback HTTP. A page of
// pictures names them relative to itself, and is converted over HTTP only. The counters are the
// wall time, the peak resident size of the program's process (or of a worker it reaped, when
// larger) and the peak of the summed resident memory of the program and its workers, sampled
// from /proc; each row must stay within 15 s and 1.5 GB summed. The rows of numbered entries must
// also keep each entry as a paragraph of its own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/output_text.h"
#include "extract/fetch/http.h"
#include "extract/document/raw_text.h"
#include "support/http_server.h"
#include "support/process_tree.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/test_images.h"
#include "support/zip_reader.h"

namespace {

constexpr double kMaxSeconds = 15.0;
constexpr double kMaxPeakMB = 1536.0;

std::string repeated(const std::string& piece, std::size_t times) { return qb::repeatString(piece, times); }

std::string htmlPage(const std::string& body) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Shapes</title></head><body><article>" + body +
           "</article></body></html>";
}

// Ten million words of what an author line carries beside a name: numbers with date words, job
// titles, label phrases and handles.
std::string hostileAuthor() { return repeated("updated 1 Senior Editor view all posts @jd Jane Doe, ", 1'000'000); }

// A short article whose head holds the given author source.
std::string authorPage(const std::string& head) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Shapes</title>" + head +
           "</head><body><article><p>" + repeated("The harbour wakes before the town, nets are mended. ", 10) +
           "</p></article></body></html>";
}

// A short article whose byline holds the given markup.
std::string bylinePage(const std::string& byline) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Shapes</title></head><body><article>" + byline +
           "<p>" + repeated("The harbour wakes before the town, nets are mended. ", 10) + "</p></article></body></html>";
}

struct Shape {
    const char* name;
    const char* extension;  // "html" pages are also served over HTTP
    std::function<std::string()> make;
    std::function<std::string()> picture = {};  // what pic/N.png serves; such a page is converted over HTTP only
    int entries = 0;  // "Entry N:" for N from 1, each to stay a paragraph of its own
};

// A page of numbered entries, each after the given opening; %N in it is the entry's number.
std::string entriesPage(const std::string& opening, int count) {
    std::string body;
    for (int i = 1; i <= count; ++i) {
        std::string open = opening;
        if (const std::size_t n = open.find("%N"); n != std::string::npos) open.replace(n, 2, std::to_string(i));
        body += open + "Entry " + std::to_string(i) + ": the tide was logged at the pier and the boats went out.\n";
    }
    return htmlPage(body);
}

// How many entries of 1 to count the book holds each as the only entry of a paragraph.
int entriesApart(const std::string& epub, int count) {
    std::vector<bool> seen(static_cast<std::size_t>(count) + 1, false);
    int apart = 0;
    for (const qbtest::ZipMember& member : qbtest::readZip(epub)) {
        if (member.name.size() < 6 || member.name.compare(member.name.size() - 6, 6, ".xhtml") != 0) continue;
        const std::string& text = member.data;
        for (std::size_t at = text.find("<p"); at != std::string::npos; at = text.find("<p", at + 1)) {
            const std::size_t end = text.find("</p>", at);
            if (end == std::string::npos) break;
            const std::string paragraph = text.substr(at, end - at);
            const std::size_t entry = paragraph.find("Entry ");
            if (entry == std::string::npos || paragraph.find("Entry ", entry + 1) != std::string::npos) continue;
            const int n = std::atoi(paragraph.c_str() + entry + 6);
            if (n >= 1 && n <= count && !seen[static_cast<std::size_t>(n)]) {
                seen[static_cast<std::size_t>(n)] = true;
                ++apart;
            }
        }
    }
    return apart;
}

// An RGBA PNG of side x side pixels of one colour, of 8 or 16 bits a sample: small to send,
// long and large to decode.
std::string flatPng(int side, int bits, bool interlaced) {
    const std::string rows(static_cast<std::size_t>(side) * static_cast<std::size_t>(side) * 4 * (bits / 8), '\x7F');
    return qbtest::makePng(side, side, 6, bits, rows, interlaced);
}

std::string picturesPage(int count) {
    std::string body = "<p>The harbour wakes before the town: nets are mended, boats are painted and gulls argue over "
                       "the quay while the tide turns.</p>";
    for (int i = 0; i < count; ++i) body += "<p>A picture.</p><img src=\"pic/" + std::to_string(i) + ".png\" alt=\"Picture\">";
    return htmlPage(body);
}

// Markdown tables whose head and delimiter row have 127 columns, over 100000 rows of one cell:
// md4c writes every row with 127 cells.
std::string wideMarkdownTables(int count) {
    const std::string table = "|" + repeated("a|", 127) + "\n|" + repeated("---|", 127) + "\n" + repeated("|a\n", 100'000);
    return "# Tables\n\n" + repeated(table + "\n", static_cast<std::size_t>(count));
}

const std::vector<Shape>& shapes() {
    static const std::vector<Shape> list = {
        {"comments_2M", "html", [] { return htmlPage(repeated("a<!---->", 2'000'000)); }},
        {"comments_7_5M", "html", [] { return htmlPage(repeated("a<!---->", 7'500'000)); }},
        {"blockquotes_100k", "html", [] { return htmlPage(repeated("<blockquote>\n<p>a</p>", 100'000)); }},
        {"blockquotes_400k", "html", [] { return htmlPage(repeated("<blockquote>\n<p>a</p>", 400'000)); }},
        {"md_list_markers_100k", "md", [] { return "# Lists\n\n" + repeated("- ", 100'000) + "a\n"; }},
        {"md_list_markers_1M", "md", [] { return "# Lists\n\n" + repeated("- ", 1'000'000) + "a\n"; }},
        {"md_quotes_1M", "md", [] { return "# Quotes\n\n" + repeated(">", 1'000'000) + " a\n"; }},
        {"md_emphasis_15M", "md", [] { return "# Emphasis\n\n" + repeated("*a* ", 15'000'000) + "\n"; }},
        {"md_refs_10M", "md", [] { return repeated("[a] ", 10'000'000) + "\n\n[a]: http://x\n"; }},
        {"md_setext_10M", "md", [] { return repeated("a\n=\n", 10'000'000); }},
        {"md_tables_127_columns_4x100k", "md", [] { return wideMarkdownTables(4); }},
        {"md_tables_127_columns_16x100k", "md", [] { return wideMarkdownTables(16); }},
        {"em_5_4M", "html", [] { return htmlPage("<p>" + repeated("<em>a</em> ", 5'400'000) + "</p>"); }},
        {"h2_1M", "html",
         [] {
             std::string body;
             for (int i = 0; i < 1'000'000; ++i) body += "<h2>H" + std::to_string(i) + "</h2>\n";
             return htmlPage(body);
         }},
        {"links_1M", "html",
         [] {
             std::string body = "<p>";
             for (int i = 0; i < 1'000'000; ++i) body += "<a href=\"https://example.org/p" + std::to_string(i) + "\">l</a> ";
             return htmlPage(body + "</p>");
         }},
        {"class_names_30M", "html",
         [] {
             return htmlPage("<div class=\"" + repeated("a ", 30'000'000) + "\"><p>" +
                             repeated("The harbour wakes before the town, nets are mended. ", 10) + "</p></div>");
         }},
        {"class_names_100_on_280k_elements", "html",
         [] {
             return htmlPage("<p>" + repeated("<i class=\"" + repeated("a ", 100) + "\">x</i>", 280'000) + "</p><p>" +
                             repeated("The harbour wakes before the town, nets are mended. ", 10) + "</p>");
         }},
        {"title_h1_words_10M", "html",
         [] {
             const std::string words = repeated("a ", 10'000'000);
             return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + words +
                    "</title></head><body><article><h1>" + words + "</h1><p>" +
                    repeated("The harbour wakes before the town, nets are mended. ", 10) + "</p></article></body></html>";
         }},
        {"title_words_10M_h2_100k", "html",
         [] {
             return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + repeated("a ", 10'000'000) +
                    "</title></head><body><article>" + repeated("<h2>a</h2>", 100'000) + "<p>" +
                    repeated("The harbour wakes before the town, nets are mended. ", 10) + "</p></article></body></html>";
         }},
        {"author_meta_words_10M", "html",
         [] { return authorPage("<meta name=\"author\" content=\"" + hostileAuthor() + "\">"); }},
        {"author_linked_data_words_10M", "html",
         [] {
             return authorPage(R"(<script type="application/ld+json">{"@type":"NewsArticle","author":")" +
                               hostileAuthor() + "\"}</script>");
         }},
        {"author_content_attribute_20M", "html",
         [] {
             return bylinePage("<span itemprop=\"author\"><meta itemprop=\"name\" content=\"" +
                               repeated("updated 1 Senior Editor view all posts @jd Jane Doe, ", 380'000) + "\"></span>");
         }},
        {"book_280k_elements", "html",
         [] {
             std::string body;
             for (int chapter = 1; chapter <= 13334; ++chapter) {
                 body += "<h2>Chapter " + std::to_string(chapter) + "</h2>";
                 body += repeated("<p>The tide turns at dawn.</p>", 20);
             }
             return htmlPage(body);
         }},
        {"header_around_book_280k_elements", "html",
         [] {
             // The book of the row above inside the site's header: the header holds the article.
             std::string body = "<header><nav><a href=\"/\">Home</a></nav>";
             for (int chapter = 1; chapter <= 13334; ++chapter) {
                 body += "<h2>Chapter " + std::to_string(chapter) + "</h2>";
                 body += repeated("<p>The tide turns at dawn again.</p>", 20);
             }
             return htmlPage(body + "<footer><p>Harbour Press, every right reserved.</p></footer></header>");
         }},
        {"asides_nested_100k", "html",
         [] {
             return htmlPage(repeated("<aside class=\"sidebar\"><p>The tide turns at dawn and the boats go out.</p>",
                                      100'000));
         }},
        {"table_rows_named_100k", "html",
         [] {
             return htmlPage("<table><tr><td>Menu</td></tr>" +
                             repeated("<tr><td class=\"comment\">A letter</td><td><p>The harbour wakes before the "
                                      "town, nets are mended.</p></td><td><a href=\"/more\">More</a></td></tr>",
                                      100'000) +
                             "</table>");
         }},
        {"tables_nested_5k", "html",
         [] {
             // Each table's first cell holds a paragraph beside the next table's cell.
             return htmlPage(repeated("<table><tr><td><p>The harbour wakes before the town, nets are mended.</p></td>"
                                      "<td>Letters",
                                      5'000) +
                             repeated("</td></tr></table>", 5'000));
         }},
        {"cell_divisions_300k", "html",
         [] {
             return htmlPage("<table><tr><th>Gauge</th><th>State</th></tr><tr><td>North</td><td>" +
                             repeated("Readings<div>none</div>", 300'000) + "</td></tr></table>");
         }},
        {"cell_divisions_100k_in_120_inline_levels", "html",
         [] {
             return htmlPage("<table><tr><th>Gauge</th><th>State</th></tr><tr><td>North</td><td>" + repeated("<b>", 120) +
                             repeated("<i><div>none</div></i><u>off</u>", 100'000) + repeated("</b>", 120) +
                             "</td></tr></table>");
         }},
        // Shapes that take the HTML5 parser's work to the square of their size, make it fail, or
        // are simply large: each gives a book within the bounds.
        {"nested_elements_100k", "html", [] { return htmlPage(repeated("<div>", 100'000) + "The harbour wakes."); }},
        {"unclosed_b_100k", "html", [] { return htmlPage(repeated("<b>The tide turns. ", 100'000)); }},
        {"unclosed_a_100k", "html",
         [] { return htmlPage(repeated("<a href=\"/p\">The tide turns. ", 100'000)); }},
        {"misnested_formatting_100k", "html",
         [] { return htmlPage(repeated("<b><nobr><r><d><r><ol></b><nobr>The tide turns. ", 100'000)); }},
        // Formatting left open in every paragraph, which the HTML5 parser opens again in each
        // later one: of its own colour in each of 3,000 paragraphs, and italics of their own
        // class before each of 1,265 (2,530 tags, 800,000 elements when each is opened again).
        {"unclosed_font_3000_paragraphs", "html", [] { return entriesPage("<p><font color=\"#%N\">", 3000); }, {}, 3000},
        {"reopened_italics_1265_paragraphs", "html", [] { return entriesPage("<i class=\"i%N\"><p>", 1265); }, {}, 1265},
        // The same with the italics' end tags in textareas, where the scan before the parse reads
        // them and the parser reads text: the parser's bound on nodes ends it.
        {"reopened_italics_behind_textareas_1265_paragraphs", "html",
         [] { return entriesPage("<i class=\"i%N\"><textarea></i></textarea><p>", 1265); }, {}, 1265},
        // 256 attributes on each element, 31 MB of them: ten million attributes.
        {"attributes_256_on_40k_elements_31MB", "html",
         [] {
             std::string tag = "<i";
             for (int i = 0; i < 256; ++i) tag += " " + std::string(1, static_cast<char>('a' + i / 26)) + static_cast<char>('a' + i % 26);
             return htmlPage("<p>" + repeated(tag + ">x</i>", 40'000) + "</p><p>" +
                             repeated("The harbour wakes before the town, nets are mended. ", 10) + "</p>");
         }},
        // A page over 8 MiB whose article is chosen again on later passes (a short article beside a
        // long list), and whose script's text reads as the marker of text set aside before the parse.
        {"script_marker_later_passes_9MB", "html",
         [] {
             return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Shapes</title><script>" +
                    qb::extract::detail::setAsideMarker(0) + "</script><script>" +
                    repeated("var tide = 'high'; ", 10) +
                    "</script></head><body><article><p>The quay opened again on Monday, after a winter of repairs "
                    "to its stones.</p></article><ul>" +
                    repeated("<li>The harbour wakes before the town: nets are mended and gulls argue over the "
                             "quay.</li>",
                             105'000) +
                    "</ul></body></html>";
         }},
        {"article_20MB", "html",
         [] {
             return htmlPage(repeated("<h2>Chapter</h2>" + repeated("<p>The harbour wakes before the town: nets are "
                                                                  "mended, <a href=\"/boats\">boats</a> are painted "
                                                                  "and <em>gulls</em> argue over the quay.</p>",
                                                                  20),
                                      7'500));
         }},
        {"png_16bit_interlaced_7700_10", "html", [] { return picturesPage(10); }, [] { return flatPng(7700, 16, true); }},
        {"png_16bit_interlaced_5150_10", "html", [] { return picturesPage(10); }, [] { return flatPng(5150, 16, true); }},
        {"png_8bit_interlaced_5150_10", "html", [] { return picturesPage(10); }, [] { return flatPng(5150, 8, true); }},
    };
    return list;
}

void report(benchmark::State& state, const qbtest::ProgramRun& run, double seconds, long summedPeakKib,
            const Shape& shape, const qbtest::TempDir& dir) {
    const double peakMB = static_cast<double>(run.peakKib) / 1024.0;
    const double summedPeakMB = static_cast<double>(std::max(summedPeakKib, run.peakKib)) / 1024.0;
    state.counters["seconds"] = seconds;
    state.counters["peakMB"] = peakMB;
    state.counters["summedPeakMB"] = summedPeakMB;
    state.counters["cpuSeconds"] = run.cpuSeconds;  // user and system time, less stretched by load
    state.counters["exit"] = run.code;
    bool whole = true;
    if (shape.entries > 0 && run.code == 0) {
        const int apart = entriesApart(qbtest::readAll(dir / "out.epub"), shape.entries);
        state.counters["entriesApart"] = apart;
        whole = apart == shape.entries;
    }
    // 1 when within 15 s and 1.5 GB summed (and every entry apart); the figures are shown either way.
    state.counters["within"] = seconds <= kMaxSeconds && summedPeakMB <= kMaxPeakMB && whole ? 1 : 0;
    if (run.code != 0) state.SkipWithError(("the conversion failed: " + run.err.substr(0, 300)).c_str());
}

qbtest::ProgramRun convert(const std::string& input, const qbtest::TempDir& dir, double& seconds, long& summedPeakKib) {
    qbtest::TreeWatch watch;
    const auto start = std::chrono::steady_clock::now();
    qbtest::ProgramRun run = qbtest::runQuillbeam({"--convert", input, "--out", (dir / "out.epub").string()},
                                                  {{"QB_DATA_DIR", (dir / "data").string()}}, dir.str(), 300'000);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    watch.stop();
    summedPeakKib = watch.peakKib();
    return run;
}

void fromFile(benchmark::State& state, const Shape& shape) {
    qbtest::TempDir dir;
    const std::string path = (dir / (std::string("page.") + shape.extension)).string();
    qbtest::writeAll(path, shape.make());
    for (auto _ : state) {
        double seconds = 0;
        long summedPeakKib = 0;
        const qbtest::ProgramRun run = convert(path, dir, seconds, summedPeakKib);
        report(state, run, seconds, summedPeakKib, shape, dir);
    }
}

void overHttp(benchmark::State& state, const Shape& shape) {
    qbtest::TempDir dir;
    const std::string page = shape.make();
    const std::string picture = shape.picture ? shape.picture() : std::string();
    qbtest::LoopbackHttpServer server;
    // A type the server does not compress: its slowest compression would be timed with the program.
    server.server().Get("/page", [&page](const httplib::Request&, httplib::Response& res) {
        res.set_content(page, "application/octet-stream");
    });
    server.server().Get(R"(/pic/\d+\.png)", [&picture](const httplib::Request&, httplib::Response& res) {
        res.set_content(picture, "image/png");
    });
    server.start();
    for (auto _ : state) {
        double seconds = 0;
        long summedPeakKib = 0;
        const qbtest::ProgramRun run = convert(server.url("/page"), dir, seconds, summedPeakKib);
        report(state, run, seconds, summedPeakKib, shape, dir);
    }
}

const bool registered = [] {
    for (const Shape& shape : shapes()) {
        if (!shape.picture) {
            benchmark::RegisterBenchmark((std::string("HostilePage/file/") + shape.name).c_str(),
                                         [&shape](benchmark::State& state) { fromFile(state, shape); })
                ->Iterations(1)
                ->Unit(benchmark::kSecond);
        }
        if (std::string(shape.extension) != "html") continue;
        benchmark::RegisterBenchmark((std::string("HostilePage/http/") + shape.name).c_str(),
                                     [&shape](benchmark::State& state) { overHttp(state, shape); })
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
    }
    return true;
}();

}  // namespace
