#include "extract/markdown/markdown_pieces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/output_text.h"
#include "core/work_cancel.h"
#include "extract/markdown/markdown_sections.h"
#include "extract/markdown/text_to_html.h"

namespace {

using namespace qb::extract::detail;

// A table whose head and delimiter row have the given columns, over rows of one cell.
std::string wideTable(std::size_t columns, std::size_t rows) {
    return "|" + qb::repeatString("a|", columns) + "\n|" + qb::repeatString("---|", columns) + "\n" +
           qb::repeatString("|a\n", rows);
}

// Every stretch that can be cut off is a piece of its own.
MarkdownTuning finest() {
    MarkdownTuning tuning;
    tuning.pieceCost = 0;
    return tuning;
}

struct Document {
    const char* name;
    std::string markdown;
    std::size_t pieces;  // at least this many
};

std::vector<Document> ordinaryDocuments() {
    std::vector<Document> documents = {
        {"link references defined after their use, the last lines with no blank after them",
         "# Harbour\n\nSee [the port][p] and [Docks].\n\nBoats leave at dawn.\n\n[p]: https://example.org/port \"Port\"\n"
         "[docks]: /docks\n",
         3},
        {"a definition given twice: the first counts", "[x]: /first\n\n[x] here\n\n[x]: /second\n\n![pic][x]\n", 4},
        {"definitions inside a list item and a quote",
         "- item\n\n  [l]: /in-list\n\n> [q]: /in-quote\n\n[l] and [q]\n", 2},
        {"nested lists, tight and loose",
         "- a\n  - b\n\n    c\n- d\n\ntext\n\n1. one\n2. two\n\n* x\n* y\n\n  z\n", 2},
        {"fenced code holding blank lines, headings and definitions",
         "```\ncode\n\n# not a heading\n\n[x]: /not-a-definition\n```\n\n[x]\n\n~~~ js\nlet a;\n\n~~~\n\nend\n", 3},
        {"HTML blocks across blank lines",
         "<!-- note\n\nstill the note -->\n\n<pre>\n\n*kept*\n</pre>\n\n<div>\nblock\n\ntext *em*\n\n<script>\n\n</script>\n", 4},
        {"setext headings one after the other", "Title\n=====\nSub\n---\nText\nMore\n===\n\nlast\n", 3},
        {"tables", "| a | b |\n|---|---|\n| 1 | [x] |\n| 2 | *y* |\n\nafter\n\n[x]: /t\n", 2},
        {"lines like definitions that md4c takes for text: a tab after the destination or the title",
         "[x]: /first\n\npara\n\n[x]: /second\t\n\n[x]: /third \"t\"\t\n\n[y]: /y \"t\"  \n\n[y]\n", 5},
        {"a table whose head looks like a link reference definition",
         "[a]: /def\n\ntext\n\n[a]: /url\n--- | ---\n| x |\n\n[b]: /b\n-|-\n", 3},
        {"a paragraph of definitions with an underline", "[a]: /u\n===\n\ntext [a]\n\n[b]:\n/dest\n---\n\n[b]\n", 2},
        {"an HTML block ended on its line before indented text", "<!-- c -->\n    code?\n\nnext\n\n    code\n", 2},
        {"line ends CR LF and CR", "# T\r\n\r\npara [r]\r\n\r\n[r]: /crlf\r\n\rlast\r", 2},
        {"task lists and emphasis", "- [ ] open\n- [x] done\n\n*a* **b** ~~c~~ `d` www.example.org a@b.cd\n\ne\n", 2},
    };
    // A list item whose heading is followed by two blank lines: md4c reads the record of that
    // heading as a block type, and at offsets whose low byte reads as a list item it ends the
    // list there (the fence then opens outside it). The item stands at offsets around that.
    for (const std::size_t shift : {0, 1, 2, 3, 250, 251, 252, 253, 254, 255, 256, 257, 510}) {
        documents.push_back({"a list item's heading followed by two blank lines",
                             std::string(shift, 'x') + "\n\n- # h\n\n\n  ```\n\nx\n\ny\n\n```\n\nend\n", 2});
    }
    // The last stretch may define link references and end without a line break: whatever its
    // length, nothing is read as following it.
    for (std::size_t fill = 0; fill < 256; ++fill) {
        documents.push_back({"the last stretch defines and ends without a line break",
                             "see [x]\n\n" + std::string(fill, 'f') + "\n\n[x]: /u\n```\ncode\n```", 3});
    }
    return documents;
}

TEST(MarkdownPieces, EachPieceRenderedOnItsOwnGivesWhatTheWholeTextGives) {
    for (const Document& d : ordinaryDocuments()) {
        SCOPED_TRACE(std::string(d.name) + ": " + d.markdown.substr(0, 40));
        const MarkdownPlan plan = planMarkdown(d.markdown, finest());
        EXPECT_GE(plan.pieces.size(), d.pieces);
        EXPECT_EQ(plan.markdownEnd, d.markdown.size());
        EXPECT_EQ(plan.warning, nullptr);
        EXPECT_EQ(renderMarkdownInPieces(d.markdown, plan, finest()), renderMarkdown(d.markdown));
        // The tuning in use takes the same text in fewer pieces, to the same end.
        EXPECT_EQ(renderMarkdownInPieces(d.markdown, planMarkdown(d.markdown)), renderMarkdown(d.markdown));
    }
}

TEST(MarkdownPieces, ACancelBetweenPiecesStopsTheRenderingThere) {
    for (const Document& d : ordinaryDocuments()) {
        SCOPED_TRACE(d.name);
        const MarkdownPlan plan = planMarkdown(d.markdown, finest());
        ASSERT_GE(plan.pieces.size(), 2u);
        // Yes from the second question on: after the first piece.
        int asked = 0;
        const std::function<bool()> test = [&asked] { return ++asked >= 2; };
        const qb::WorkCancelScope scope(test);
        EXPECT_THROW(renderMarkdownInPieces(d.markdown, plan, finest()), qb::WorkCancelled);
        EXPECT_EQ(asked, 2);
    }
}

// Where md4c's reading depends on whether lines are link reference definitions, every outcome is
// followed; past the number of outcomes followed the rest is one piece, rendered after them all.
TEST(MarkdownPieces, PastTheReadingsFollowedTheRestIsOnePiece) {
    const std::string markdown = "intro [a]\n\n[a]: /one\nText\n===\n\n[b]\n\nmore\n\n[b]: /two\n";
    for (const std::size_t followed : {std::size_t{1}, std::size_t{16}}) {
        SCOPED_TRACE(followed);
        MarkdownTuning tuning = finest();
        tuning.maxReadings = followed;
        const MarkdownPlan plan = planMarkdown(markdown, tuning);
        EXPECT_EQ(plan.pieces.size(), followed == 1 ? 2u : 4u);
        EXPECT_EQ(renderMarkdownInPieces(markdown, plan, tuning), renderMarkdown(markdown));
    }
}

// Lines of many kinds, joined at random: what md4c reads differently from one line to the next.
TEST(MarkdownPieces, RandomMixturesOfBlocksComeOutAsAWhole) {
    const std::vector<std::string> lines = {
        "", "", "", " ", "\t", "a", "b c", "  d", "    code", "text [x] here", "[a]: /url", "[a]: /url \"t\"", "[b]:",
        "[a]: /url\t", "[a]: /u \"t\"\t", "[a]: <u>", "[a]: /u (t)", "[a]:\v/u",
        "  /dest", "[a]", "[x][a]", "![i][a]", "# h", "## h ##", "#no", "===", "---", "- - -", "***", "- item", "-",
        "* item", "+ item", "1. one", "2. two", "1) p", "  - nested", "    - deep", "> quote", ">", "> > deep", "> - in",
        "> ```", "```", "````", "~~~", "``` js", "```a`b", "  ```", "<div>", "</div>", "<pre>", "</pre>", "<script>",
        "</script>", "<!-- c", "-->", "<?php", "?>", "<!DOCTYPE x>", "<![CDATA[", "]]>", "<custom-tag>",
        "<a href=\"x\">", "| a | b |", "|---|---|", "| 1 | 2 |", "- [ ] task", "www.a.org", "*em* **st**", "\\[e\\]",
        "[l](http://u \"t\")", "[multi", "line]: /m", "  [a]: /in", "- [a]: /li", "> [a]: /q", "- # h", "  b", "a\rb",
        "\t- tab", "1.", "<table>",
    };
    std::mt19937 random(20240511);
    std::uniform_int_distribution<std::size_t> pick(0, lines.size() - 1);
    std::size_t pieces = 0;
    for (int n = 0; n < 1500; ++n) {
        std::string markdown;
        const int count = 3 + static_cast<int>(random() % 40);
        for (int i = 0; i < count; ++i) {
            markdown += random() % 8 == 0 ? "> " : "";
            markdown += std::string(random() % 6 == 0 ? random() % 5 : 0, ' ');
            markdown += lines[pick(random)];
            if (i + 1 < count || random() % 2 == 0) markdown += "\n";
        }
        const MarkdownPlan plan = planMarkdown(markdown, finest());
        pieces += plan.pieces.size();
        ASSERT_EQ(renderMarkdownInPieces(markdown, plan, finest()), renderMarkdown(markdown)) << markdown;
    }
    EXPECT_GT(pieces, 1500u * 3 / 2) << "the mixtures are cut";
}

TEST(MarkdownPieces, PlanningALargeTextStopsOnceCancelled) {
    const std::string markdown = qb::repeatString("a\n=\n", 200000);
    const std::function<bool()> yes = [] { return true; };
    const qb::WorkCancelScope scope(yes);
    EXPECT_THROW(planMarkdown(markdown), qb::WorkCancelled);
}

// The estimate of one stretch that cannot be cut, against the bound, from both sides.
TEST(MarkdownPieces, AStretchPastItsCostIsPlainTextFromItsStart) {
    const std::string head = "# Title\n\nFirst *part*.\n\n";
    const std::string markdown = head + qb::repeatString("[a] ", 5000) + "\n" + qb::repeatString("[a]\n", 100) + "\nlast\n";
    MarkdownTuning unbounded = finest();
    unbounded.stretchCostLimit = 1e18;
    const MarkdownPlan whole = planMarkdown(markdown, unbounded);
    ASSERT_EQ(whole.warning, nullptr);
    double heaviest = 0;
    for (const MarkdownPiece& p : whole.pieces) heaviest = std::max(heaviest, p.cost);

    MarkdownTuning at = unbounded;
    at.stretchCostLimit = heaviest;
    const MarkdownPlan kept = planMarkdown(markdown, at);
    EXPECT_EQ(kept.warning, nullptr);
    EXPECT_EQ(kept.markdownEnd, markdown.size());

    MarkdownTuning below = unbounded;
    below.stretchCostLimit = heaviest * 0.999;
    const MarkdownPlan cut = planMarkdown(markdown, below);
    EXPECT_EQ(cut.warning, costlyMarkdownWarning);
    EXPECT_EQ(cut.markdownEnd, head.size());
    EXPECT_EQ(renderMarkdownInPieces(markdown, cut, below), renderMarkdown(head));
}

TEST(MarkdownPieces, DefinitionsPastTheirCostEndTheMarkdownBeforeTheStretchThatPassesIt) {
    const std::string first = "[a]: /one\n\nuse [a] and [b]\n\n";
    const std::string second = "[b]: /two\n\n";
    const std::string markdown = first + second + "last [b]\n";
    MarkdownTuning unbounded = finest();
    unbounded.definitionsCostLimit = 1e18;
    const MarkdownPlan whole = planMarkdown(markdown, unbounded);
    ASSERT_EQ(whole.warning, nullptr);

    MarkdownTuning at = unbounded;
    at.definitionsCostLimit = whole.definitionsCost;
    EXPECT_EQ(planMarkdown(markdown, at).warning, nullptr);

    MarkdownTuning below = unbounded;
    below.definitionsCostLimit = whole.definitionsCost * 0.999;
    const MarkdownPlan cut = planMarkdown(markdown, below);
    EXPECT_EQ(cut.warning, costlyMarkdownWarning);
    EXPECT_EQ(cut.markdownEnd, first.size());
}

// Texts whose one block took md4c seconds before it rendered anything: their Markdown ends
// before that block, and the rest is plain text. Smaller ones of the same kind stay Markdown.
TEST(MarkdownPieces, BlocksThatWouldTakeTooLongAreKeptAsPlainTextWithAWarning) {
    const std::string head = "# Title\n\n";
    const struct {
        const char* name;
        std::string block;
        bool plain;
    } cases[] = {
        {"many bracketed words in one line", qb::repeatString("[a] ", 400000), true},
        {"a few bracketed words", qb::repeatString("[a] ", 2000), false},
        {"bracketed words on many lines of one paragraph", qb::repeatString("[a]\n", 30000), true},
        {"web addresses in one paragraph", qb::repeatString("www.example.org ", 30000), true},
        {"a few web addresses", qb::repeatString("www.example.org ", 300), false},
        {"one list of many items", qb::repeatString("- a\n", 400000), true},
        {"a list of some items", qb::repeatString("- a\n", 2000), false},
        // md4c writes each row with a cell for every column of the delimiter row.
        {"a wide head over many rows of one cell", wideTable(127, 20000), true},
        {"a wide head over some rows of one cell", wideTable(127, 2000), false},
    };
    // The bound on the number of blocks, which a list of many items passes too, is not in play.
    MarkdownTuning costOnly;
    costOnly.maxBlocks = std::numeric_limits<std::size_t>::max();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MarkdownPlan plan = planMarkdown(head + c.block + "\n", costOnly);
        EXPECT_EQ(plan.warning, c.plain ? costlyMarkdownWarning : nullptr);
        EXPECT_EQ(plan.markdownEnd, c.plain ? head.size() : head.size() + c.block.size() + 1);
    }

    std::vector<std::string> warnings;
    const std::string html = markdownToHtml(head + cases[0].block + "\n", &warnings);
    EXPECT_EQ(html.rfind("<h1>Title</h1><p>[a] [a] [a] ", 0), 0u) << html.substr(0, 100);
    EXPECT_EQ(warnings, std::vector<std::string>{costlyMarkdownWarning});
}

}  // namespace

// The blocks and containers a text opens against the bound, from both sides: past it the
// Markdown ends where the stretch that passes the bound begins, and the rest is plain text.
TEST(MarkdownPieces, BlocksPastTheBoundAreKeptAsPlainTextFromTheStretchThatPassesIt) {
    const struct {
        const char* name;
        std::string markdown;
        std::size_t blocks;  // what the text opens
        std::size_t cutAt;   // where the Markdown ends one block below that
    } cases[] = {
        {"setext headings", qb::repeatString("a\n=\n", 6), 6, 20},
        {"paragraphs", qb::repeatString("p\n\n", 6), 6, 15},
        {"one list: its items and their paragraphs", "# T\n\n" + qb::repeatString("- a\n", 5), 11, 5},
        {"quotes", qb::repeatString("> q\n\n", 3), 6, 10},
        // The table, its head and body groups, and each row with a cell per column.
        {"a table whose rows hold fewer cells than its columns", "# T\n\n" + wideTable(3, 2), 16, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MarkdownTuning at = finest();
        at.maxBlocks = c.blocks;
        const MarkdownPlan kept = planMarkdown(c.markdown, at);
        EXPECT_EQ(kept.warning, nullptr);
        EXPECT_EQ(kept.markdownEnd, c.markdown.size());

        MarkdownTuning below = finest();
        below.maxBlocks = c.blocks - 1;
        const MarkdownPlan cut = planMarkdown(c.markdown, below);
        EXPECT_EQ(cut.warning, manyBlocksWarning);
        EXPECT_EQ(cut.markdownEnd, c.cutAt);
        EXPECT_EQ(renderMarkdownInPieces(c.markdown, cut, below), renderMarkdown(c.markdown.substr(0, c.cutAt)));
    }
    // In use: as many headings as a page keeps elements, and one more.
    const std::string heading = "a\n=\n";
    EXPECT_EQ(planMarkdown(qb::repeatString(heading, kMaxMarkupNodes)).warning, nullptr);
    const MarkdownPlan past = planMarkdown(qb::repeatString(heading, kMaxMarkupNodes + 1));
    EXPECT_EQ(past.warning, manyBlocksWarning);
    EXPECT_NE(std::string(manyBlocksWarning).find(" " + std::to_string(kMaxMarkupNodes) + " "), std::string::npos);
    EXPECT_EQ(past.markdownEnd, heading.size() * kMaxMarkupNodes);
}

// A wide head over rows of one cell makes as many cells as rows times columns: a table that
// stays within a page's elements is rendered as a table, one row more is plain text.
TEST(MarkdownPieces, AWideTablePastTheElementsOfAPageIsKeptAsPlainText) {
    const std::string head = "# Rows\n\n";
    // The table, its head row and groups, and each row: 4 + 127 + rows x 128 elements.
    const std::size_t fit = (kMaxMarkupNodes - 1 - 4 - 127) / 128;
    const std::string within = head + wideTable(127, fit);
    const MarkdownPlan kept = planMarkdown(within);
    EXPECT_EQ(kept.warning, nullptr);
    EXPECT_EQ(kept.markdownEnd, within.size());

    const std::string past = head + wideTable(127, fit + 1) + "\nafter\n";
    const MarkdownPlan cut = planMarkdown(past);
    EXPECT_EQ(cut.warning, manyBlocksWarning);
    EXPECT_EQ(cut.markdownEnd, head.size());

    std::vector<std::string> warnings;
    const std::string html = markdownToHtml(past, &warnings);
    EXPECT_EQ(warnings, std::vector<std::string>{manyBlocksWarning});
    EXPECT_EQ(html.find("<table"), std::string::npos);
    EXPECT_EQ(html.rfind("<h1>Rows</h1><p>|a|a|a|", 0), 0u) << html.substr(0, 100);
    EXPECT_NE(html.find("<p>after</p>"), std::string::npos) << html.substr(html.size() - std::min<std::size_t>(html.size(), 100));

    warnings.clear();
    const std::string ordinary = markdownToHtml(head + "| Port | Boats |\n|---|---|\n| Leith | 12 |\n| Wick\n", &warnings);
    EXPECT_TRUE(warnings.empty());
    EXPECT_NE(ordinary.find("<td>Wick</td>\n<td></td>"), std::string::npos) << ordinary;
}
