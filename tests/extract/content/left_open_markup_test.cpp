// Pages that leave a link or formatting open, which a browser's parse carries into every later
// block: the book keeps every paragraph, each its own, and the furniture beside the article
// still goes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/article.h"
#include "extract/article/extract_input.h"
#include "extract/document/dom.h"
#include "extract/document/selector.h"
#include "extract/text/text_utils.h"
#include "support/body_checks.h"

namespace {

using namespace qb::extract::detail;

// Each text must hold a comma followed by a space, because paragraphs puts the open tag after the
// last one. The texts are also compared word for word with the extracted body, so they are plain
// words without markup.
const std::vector<std::string> kParagraphs = {
    "The net makers of Pier Road work in a row of low sheds that once stored salt for the herring fleet, and on "
    "wet mornings the smell of tar drifts up the road so that walkers stop to watch them knot.",
    "Each shed keeps to one kind of net, from fine mesh for prawns to heavy trawl wings stitched with blue twine, "
    "and the makers share one drying loft at the end of the row, which they book on a slate by the door.",
    "Falling catches have closed two of the sheds since the winter, and the makers who stay have begun to teach "
    "evening classes for beginners, which pay for the loft's repairs and bring new faces to the road.",
    "The oldest maker on the road, a man in his eighties who learned from his mother, says he will knot until his "
    "fingers stop him, and each spring he mends one net for free for the first boat to ask.",
    "Places at an evening class can be booked at the harbour office, and the makers ask beginners to bring gloves "
    "and patience, since the first net most people make is fit only for holding potatoes.",
};

// The page's words around its article: a header with a menu, the most read stories beside, a
// footer; `beside` goes after the article.
std::string page(const std::string& article, const std::string& beside = "") {
    // "About us" is the menu item the first test looks for afterwards, so it has to stay in this
    // list and out of the article texts.
    std::string menu;
    for (const char* item : {"News", "Harbour", "Weather", "About us"})
        menu += "<li><a href=\"/" + std::string(item) + "\">" + item + "</a></li>";
    // Five items that share the words "Popular story", so one search finds out whether any of them
    // got into the body.
    std::string mostRead;
    for (int i = 1; i <= 5; ++i)
        mostRead += "<li><a href=\"/story/" + std::to_string(i) + "\">Popular story number " + std::to_string(i) +
                    " from the archive</a></li>";
    // The extra block goes inside the main element, next to the article, while the most read list
    // comes after main has closed. A tag left open in the article is thus followed by both, and a
    // parse can carry it into them.
    return "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Nets on Pier Road | Coast "
           "Weekly</title></head><body><header class=\"site-header\"><a class=\"logo\" href=\"/\">Coast Weekly</a>"
           "<nav><ul>" + menu + "</ul></nav></header><main><article><h1>Nets on Pier Road</h1>" + article +
           "</article>" + beside + "</main><aside class=\"sidebar\"><h3>Most read</h3><ul>" + mostRead +
           "</ul></aside><footer class=\"site-footer\"><p>Coast Weekly, every right reserved. <a href=\"/privacy\">"
           "Privacy</a></p></footer></body></html>";
}

// The paragraphs, the one numbered `open` (from 0) holding an element `tag` left open before its
// last words.
std::string paragraphs(std::size_t open = kParagraphs.size(), const std::string& tag = "") {
    // The default position is the size of the list, 5, which no index from 0 to 4 equals, so a
    // call without arguments gives the paragraphs untouched.
    std::string out;
    for (std::size_t i = 0; i < kParagraphs.size(); ++i) {
        std::string text = kParagraphs[i];
        // In paragraph 0 the last comma follows "herring fleet", so the tag lands before "and on
        // wet mornings" and is still open when the paragraph ends. The text on both sides of it is
        // unchanged, so it still reads as one run once the tags are gone.
        if (i == open) text.insert(text.rfind(", ") + 2, tag);
        out += "<p>" + text + "</p>\n";
    }
    return out;
}

qb::Article extract(const std::string& html) {
    qb::RawInput input;
    input.kind = qb::InputKind::url;
    input.content = html;
    input.sourceUrl = "https://coast.example/2024/nets.html";
    return qb::extract::extractInput(input, qb::ExtractOptions{});
}

TEST(LeftOpenMarkup, ALinkLeftOpenCostsNoParagraph) {
    std::string moreLinks;
    for (int i = 1; i <= 6; ++i)
        moreLinks += "<li><a href=\"/more/" + std::to_string(i) + "\">Another story from the harbour, number " +
                     std::to_string(i) + "</a></li>";
    // A div start tag closes an open paragraph in an HTML parse, so each card's link is carried
    // out of its paragraph although its end tag is written.
    std::string moreCards;
    for (int i = 1; i <= 5; ++i)
        moreCards += "<p class=\"card\"><a href=\"/more/" + std::to_string(i) + "\"><div>Another story from the "
                     "harbour, number " + std::to_string(i) + "</div><div>A short teaser that sends the reader to "
                     "another page of the site.</div></a></p>";
    // The paragraph isn't closed here: the cases that use it add the rest of the sentence, with
    // the open anchor in it, and then the end tag.
    const std::string lead = "<p class=\"standfirst\">A row of sheds on the harbour keeps an old trade going, ";
    // An HTML parse ignores the slash of a self-closed anchor, so the XHTML case leaves an anchor
    // open in each heading just as the others do. The last two fields have defaults, so a case
    // without a block beside the article or headings to look for leaves them out.
    const struct {
        const char* name;
        std::string article;
        std::string beside = "";
        std::vector<std::string> headings = {};
    } cases[] = {
        {"a link left open in the first paragraph",
         "<div class=\"entry-content\">" + paragraphs(0, "<a href=\"/map\">") + "</div>"},
        {"in the second", "<div class=\"entry-content\">" + paragraphs(1, "<a href=\"/map\">") + "</div>"},
        {"in the standfirst",
         lead + "as our <a href=\"/series\">series on old trades shows.</p><div class=\"entry-content\">" +
             paragraphs() + "</div>"},
        {"a named anchor left open in the first paragraph",
         "<div class=\"entry-content\">" + paragraphs(0, "<a name=\"more\">") + "</div>"},
        {"in the standfirst",
         lead + "as our <a name=\"series\">series on old trades shows.</p><div class=\"entry-content\">" +
             paragraphs() + "</div>"},
        {"a heading's link left open",
         "<div class=\"entry-content\"><h2><a href=\"/part/1\">Part 1</h2>" + paragraphs() + "</div>"},
        {"XHTML's self-closed anchors in headings",
         "<div class=\"entry-content\"><h2><a name=\"s1\"/>Part 1</h2><p>" + kParagraphs[0] + "</p><p>" +
             kParagraphs[1] + "</p><h2><a name=\"s2\"/>Part 2</h2><p>" + kParagraphs[2] + "</p><h2><a name=\"s3\"/>Part 3</h2><p>" +
             kParagraphs[3] + "</p><h2><a name=\"s4\"/>Part 4</h2><p>" + kParagraphs[4] + "</p></div>",
         "",
         {"Part 1", "Part 2", "Part 3", "Part 4"}},
        {"a list of links beside, in a named anchor", "<div class=\"entry-content\">" + paragraphs() + "</div>",
         "<div><h3>More from the harbour</h3><a name=\"more\"><ul>" + moreLinks + "</ul></a></div>"},
        {"a link left open beside cards of divisions in paragraphs",
         "<div class=\"entry-content\">" + paragraphs(1, "<a href=\"/map\">") + "</div>",
         "<div><h3>More from the harbour</h3>" + moreCards + "</div>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qb::Article a = extract(page(c.article, c.beside));
        EXPECT_EQ(qbtest::bodyFormFault(a.bodyHtml), "");
        // The text is taken without its tags and with whitespace collapsed, so a paragraph matches
        // even where an anchor starts in the middle of it.
        const std::string body = collapseWhitespace(textContent(parseHtmlFragment(a.bodyHtml)->body()));
        for (const std::string& text : kParagraphs) EXPECT_NE(body.find(text), std::string::npos) << text;
        for (const std::string& text : c.headings) EXPECT_NE(body.find(text), std::string::npos) << text;
        // The menu and the most read list are on each page, but "Another story" comes from the
        // links or cards beside the article, which two of the cases have.
        EXPECT_EQ(body.find("Popular story"), std::string::npos);
        EXPECT_EQ(body.find("Another story"), std::string::npos);
        EXPECT_EQ(body.find("About us"), std::string::npos);
    }
}

// Formatting opened in every paragraph of a long page and never closed, or misnested there: every
// entry stays a paragraph of its own.
TEST(LeftOpenMarkup, FormattingLeftOpenKeepsEachParagraph) {
    // The number makes each opening tag differ from the ones before. An HTML parse carries at most
    // three identical open formatting elements into later blocks, but elements with different
    // attributes each count, so here the number carried can grow with every entry.
    const struct {
        const char* name;
        const char* opening;  // before each entry; %N is its number
        int entries;
    } cases[] = {
        {"font of its own colour in each paragraph", "<p><font color=\"#%N\">", 3000},
        {"italics of their own class left open before each paragraph", "<i class=\"i%N\"><p>", 1300},
        {"bold and italics misnested around each paragraph", "<b class=\"b%N\"><i><p></b>", 1300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string entries;
        for (int i = 1; i <= c.entries; ++i) {
            std::string opening = c.opening;
            // The placeholder is two characters long and has to occur in the opening; without it
            // the search gives npos and replace throws.
            opening.replace(opening.find("%N"), 2, std::to_string(i));
            entries += opening + "Entry " + std::to_string(i) + ": the tide was logged at the pier, the nets hung "
                                                                  "to dry and the boats went out at dawn.\n";
        }
        const qb::Article a = extract(page("<div class=\"entry-content\">" + entries + "</div>"));
        auto body = parseHtmlFragment(a.bodyHtml);
        const NodeList blocks = selectAll(body->body(), "p");
        // The exact count catches merged, split and lost entries, and also a stray paragraph from
        // the page's footer. It has to stop the test on failure, because the loop below indexes
        // the list by entry number.
        ASSERT_EQ(blocks.size(), static_cast<std::size_t>(c.entries));
        for (int i = 1; i <= c.entries; ++i) {
            const std::string text = collapsedText(blocks[static_cast<std::size_t>(i - 1)]);
            // A reverse search limited to position 0 is a test for the prefix. The colon after the
            // number keeps "Entry 1" from matching "Entry 10".
            ASSERT_EQ(text.rfind("Entry " + std::to_string(i) + ": ", 0), 0u) << text;
            // Searching from position 1 skips the entry's own label, so a match means that a
            // second entry ran into this paragraph. The first failure ends the test, which spares
            // the log thousands of repeats.
            ASSERT_EQ(text.find("Entry ", 1), std::string::npos) << text;
        }
    }
}

}  // namespace
