// The preview's display blocks: paragraphs, headings found through the table of contents, and
// blank separators.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/core/article/preview_blocks.h"

namespace {

using qb::app::collapseSpaces;
using qb::app::PreviewBlock;

// The blocks as "level:text", blank ones as "-".
std::vector<std::string> shape(const std::vector<PreviewBlock>& blocks) {
    std::vector<std::string> out;
    for (const PreviewBlock& b : blocks) out.push_back(b.text.empty() ? "-" : std::to_string(b.level) + ":" + b.text);
    return out;
}

qb::Article articleOf(const std::string& body, std::vector<std::pair<int, std::string>> toc = {}) {
    qb::Article a;
    a.bodyHtml = body;
    for (auto& [level, text] : toc) a.toc.push_back(qb::TocEntry{"", level, text});
    return a;
}

TEST(CollapseSpaces, MakesEveryRunOneBlankAndTrimsTheEnds) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {" \t\n\v\f\r ", ""},
        {"  a  b\t\tc\n", "a b c"},
        {"a\r\nb", "a b"},
        {"caf\xC3\xA9 \xC2\xA0x", "caf\xC3\xA9 \xC2\xA0x"},  // a no-break space is not white space
        {"one", "one"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(collapseSpaces(in), out) << in;
}

TEST(PreviewBlocks, WithoutTocGivesParagraphsAndSingleBlanks) {
    const auto blocks = qb::app::previewBlocks(articleOf("<p>  First   line </p><p></p><p></p><p>Second</p><h2>Not listed</h2>"));
    EXPECT_THAT(shape(blocks), ::testing::ElementsAre("0:First line", "-", "0:Second", "-", "0:Not listed"));
    EXPECT_TRUE(qb::app::previewBlocks(articleOf("")).empty());
    EXPECT_TRUE(qb::app::previewBlocks(articleOf("<p> </p>")).empty());
}

TEST(PreviewBlocks, HeadingsAreMatchedInTocOrderWithinFourEntries) {
    struct Case {
        std::string name;
        std::string body;
        std::vector<std::pair<int, std::string>> toc;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"levels clamped", "<h1>Top</h1><p>x</p><h6>Deep</h6>", {{0, "Top"}, {9, "Deep"}},
         {"1:Top", "-", "0:x", "-", "6:Deep"}},
        {"toc text collapsed", "<h2>Two  words</h2>", {{2, " Two\n words "}}, {"2:Two words"}},
        // Three missing entries are passed over; the fourth entry ahead still matches.
        {"fourth ahead", "<h2>Real</h2>", {{2, "Gone 1"}, {2, "Gone 2"}, {2, "Gone 3"}, {3, "Real"}}, {"3:Real"}},
        // Four missing entries: the fifth is out of reach, the heading is a paragraph.
        {"fifth ahead", "<h2>Real</h2>", {{2, "Gone 1"}, {2, "Gone 2"}, {2, "Gone 3"}, {2, "Gone 4"}, {3, "Real"}},
         {"0:Real"}},
        // A repeated text is a heading once per entry, in order.
        {"repeated", "<h2>Notes</h2><p>a</p><h2>Notes</h2><p>b</p><h2>Notes</h2>", {{2, "Notes"}, {3, "Notes"}},
         {"2:Notes", "-", "0:a", "-", "3:Notes", "-", "0:b", "-", "0:Notes"}},
        // The cursor moved past an entry: an earlier heading text is a paragraph again.
        {"cursor moves", "<h2>B</h2><p>x</p><h2>A</h2>", {{2, "A"}, {2, "B"}}, {"2:B", "-", "0:x", "-", "0:A"}},
    };
    for (const Case& c : cases) {
        EXPECT_THAT(shape(qb::app::previewBlocks(articleOf(c.body, c.toc))), ::testing::ElementsAreArray(c.expected))
            << c.name;
    }
}

TEST(PreviewBlocks, AHeadingDirectlyAfterTextGetsABlankBeforeIt) {
    // A line break puts the heading's text on the line right after the paragraph's.
    const auto blocks = qb::app::previewBlocks(articleOf("<p>intro<br/>Next</p><p>after</p>", {{3, "Next"}}));
    EXPECT_THAT(shape(blocks), ::testing::ElementsAre("0:intro", "-", "3:Next", "-", "0:after"));
}

}  // namespace
