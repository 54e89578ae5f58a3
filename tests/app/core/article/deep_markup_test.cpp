// Markup nested far deeper than pages usually are: every level's text reaches every output
// format, the pack book included, without running out of stack (these tests run under the
// sanitizers, which make every frame larger). Up to the bound the structure is kept and no
// warning is given; deeper markup is flattened, keeps its text and is reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/core/article/render_output.h"
#include "core/pack.h"
#include "extract/article/extract_input.h"
#include "extract/article/preview_text.h"
#include "extract/document/nesting_limit.h"
#include "output/pack_epub.h"
#include "spider/pack_rewrite.h"
#include "spider/web_links.h"
#include "support/pack_samples.h"
#include "support/zip_reader.h"

namespace {

using namespace qb;

// Opening markup repeated count times, each time followed by the level's own word; the
// deepest level holds "Omega"; closing markup (when there is any) repeated after.
std::string nest(const std::string& open, const std::string& close, int count) {
    std::string out;
    for (int i = 1; i <= count; ++i) out += open + "lvl" + std::to_string(i) + " ";
    out += "Omega";
    for (int i = 0; i < count; ++i) out += close;
    return out;
}

std::string page(const std::string& nested) {
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>Deep Water</title></head><body><article>"
           "<h1>Deep Water</h1><p>Alpha opens the page with a paragraph long enough to read as the start of an "
           "article about rivers, their banks and the boats that travel on them every day.</p>" +
           nested + "<p>Coda closes the page after every level has been left behind.</p></article></body></html>";
}

// Every member of an archive, or the file itself.
std::string allText(const OutputFile& file) {
    if (file.format != OutputFormat::epub && file.format != OutputFormat::zip) return file.data;
    std::string text;
    for (const auto& member : qbtest::readZip(file.data)) text += member.data + "\n";
    return text;
}

void expectWords(const std::string& text, const std::vector<std::string>& words, const std::string& where) {
    for (const auto& word : words) EXPECT_NE(text.find(word), std::string::npos) << word << " missing in " << where;
}

void expectEveryFormatKeeps(const Article& article, const std::vector<std::string>& words) {
    for (const OutputFormat format :
         {OutputFormat::epub, OutputFormat::html, OutputFormat::txt, OutputFormat::md, OutputFormat::zip}) {
        const OutputFile file = app::renderOutput(article, format, BuildOptions{}, {});
        expectWords(allText(file), words, outputFormatName(format));
    }
    // Nested tables made lines of their outer cells.
    if (article.bodyHtml.find("<table") == std::string::npos) return;
    BuildOptions linear;
    linear.style.tableHandling = TableHandling::linearize;
    expectWords(allText(app::renderOutput(article, OutputFormat::html, linear, {})), words, "linearised tables");
}

struct DeepPage {
    std::string name;
    InputKind kind;
    std::string content;
    std::vector<std::string> words;  // besides the opening, the deepest and the closing words
    bool flattened;
};

std::vector<DeepPage> deepPages() {
    const int bound = extract::detail::kMaxNestingDepth;
    return {
        // The parser's own limit of 256 levels used to drop the rest of the page.
        {"300 divs", InputKind::html, page(nest("<div>", "</div>", 300)), {"lvl257"}, false},
        {"300 unclosed fonts", InputKind::html, page(nest("<font size=\"2\">", "", 300)), {"lvl299"}, false},
        {"2000 quotes", InputKind::html, page(nest("<blockquote>", "</blockquote>", 2000)), {"lvl1500"}, false},
        {"1000 lists", InputKind::html, page(nest("<ul><li>", "</li></ul>", 1000)), {"lvl999"}, false},
        {"2000 inline", InputKind::html, page(nest("<b><i><span>", "</span></i></b>", 666)), {"lvl666"}, false},
        // Four levels each: a table's rows are in a tbody, as browsers read them.
        {"500 tables", InputKind::html, page(nest("<table><tr><td>", "</td></tr></table>", 500)), {"lvl500"},
         false},
        {"1990 quotes in Markdown", InputKind::markdown,
         "# Deep Water\n\nAlpha\n\n" + std::string(1990, '>') + " Omega\n\nCoda\n", {}, false},
        // Past the bound: flattened, all text kept, and said so.
        {"bound + 10 divs", InputKind::html, page(nest("<div>", "</div>", bound + 10)), {"lvl2050"}, true},
        {"5000 unclosed spans", InputKind::html, page(nest("<span>", "", 5000)), {"lvl2047", "lvl4999"}, true},
        // Formatting: past the third of a name left open a start tag is left out, its text kept.
        {"5000 unclosed fonts", InputKind::html, page(nest("<font>", "", 5000)), {"lvl2047", "lvl4999"}, false},
        {"3000 quotes", InputKind::html, page(nest("<blockquote>", "</blockquote>", 3000)), {"lvl2999"}, true},
        {"2000 tables", InputKind::html, page(nest("<table><tr><td>", "</td></tr></table>", 2000)),
         {"lvl1000", "lvl2000"}, true},
        {"3000 quotes in Markdown", InputKind::markdown,
         "# Deep Water\n\nAlpha\n\n" + std::string(3000, '>') + " Omega\n\nCoda\n", {}, true},
    };
}

TEST(DeepMarkup, PagesKeepEveryLevelInEveryFormatAndDeeperOnesAreFlattenedWithAWarning) {
    for (const DeepPage& deep : deepPages()) {
        SCOPED_TRACE(deep.name);
        RawInput raw;
        raw.kind = deep.kind;
        raw.content = deep.content;
        std::vector<std::string> warnings;
        const Article article = extract::extractInput(raw, ExtractOptions{}, &warnings);
        std::vector<std::string> words = {"Alpha", "Omega", "Coda"};
        words.insert(words.end(), deep.words.begin(), deep.words.end());
        expectWords(article.bodyHtml, words, "the body");
        if (deep.flattened) {
            EXPECT_EQ(warnings, std::vector<std::string>{extract::detail::deepNestingWarning});
        } else {
            EXPECT_EQ(warnings, std::vector<std::string>{});
        }
        expectEveryFormatKeeps(article, words);
        expectWords(extract::previewText(article.bodyHtml), words, "the preview");
        Article linking = article;
        linking.bodyHtml += "<p><a href=\"https://deep.test/next\">next</a></p>";
        EXPECT_EQ(spider::collectWebLinks(linking, "https://deep.test/", PackLimits{}).size(), 1u);
    }
}

TEST(DeepMarkup, StoredBodiesOnBothSidesOfTheBoundRenderWhole) {
    const int bound = extract::detail::kMaxNestingDepth;
    // A stored body is parsed as XML inside one wrapper; malformed ones go the HTML way.
    const std::vector<std::pair<std::string, std::string>> bodies = {
        {"XML just inside", "<p>Alpha</p>" + nest("<blockquote>", "</blockquote>", bound - 2) + "<p>Coda</p>"},
        {"XML past the bound", "<p>Alpha</p>" + nest("<blockquote>", "</blockquote>", bound + 500) + "<p>Coda</p>"},
        {"HTML past the bound", "<p>Alpha<br></p>" + nest("<div>", "</div>", bound + 500) + "<p>Coda</p>"},
    };
    for (const auto& [name, body] : bodies) {
        SCOPED_TRACE(name);
        Article article;
        article.id = "0b6c7a52-6f0e-4c38-9d55-0f1f5b2d1a11";
        article.title = "Deep Store";
        article.bodyHtml = body;
        expectEveryFormatKeeps(article, {"Alpha", "Omega", "Coda", "lvl2000"});
    }
}

TEST(DeepMarkup, PackBookOfDeepPagesKeepsTheirText) {
    Pack pack;
    pack.title = "Deep pack";
    pack.rootKey = "Deep";
    for (const auto& [key, levels] : std::vector<std::pair<std::string, int>>{{"Deep", 2000}, {"Deeper", 2100}}) {
        RawInput raw;
        raw.content = page(nest("<blockquote>", "</blockquote>", levels) + " " + key + "End");
        const Article article = extract::extractInput(raw, ExtractOptions{});
        pack.pages.push_back(qbtest::articlePage(key, key, "https://en.wikipedia.org/wiki/" + key, article.bodyHtml));
    }
    pack.pages = spider::rewritePackPages(pack.pages, pack.kind).pages;
    const OutputFile book = output::buildPackEpub(pack, BuildOptions{}, {}, nullptr);
    expectWords(allText(book), {"Alpha", "Omega", "Coda", "lvl1999", "lvl2099", "DeepEnd", "DeeperEnd"}, "the book");
}

}  // namespace
