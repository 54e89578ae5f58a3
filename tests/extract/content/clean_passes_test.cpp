/*
 * Runs small HTML fragments through the cleaning passes and compares what is left with the
 * expected markup. A fragment is parsed, a pass edits the tree in place below the body, and the
 * body's content is written out again as XML, which is why expected images end in "/>". The
 * furniture tests put a long filler paragraph after the block under test, because a block that
 * makes up much of the page's text is kept whatever its name. Two name tests are also compared
 * with plain regular expressions over pseudo-random strings from fixed seeds. The tests share
 * helpers but no state, so they can run in any order.
 */
#include <gtest/gtest.h>

// GCC 12 reports false maybe-uninitialized warnings inside <regex>.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <functional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/helpers.h"
#include "extract/content/clean_hidden.h"
#include "extract/content/media_passes.h"
#include "extract/document/dom.h"
#include "extract/document/selector.h"
#include "extract/text/text_utils.h"

using namespace qb::extract::detail;

namespace {

using Pass = std::function<void(Dom&, xmlNode*)>;

// The fragment after the pass, as the body's XML text.
std::string afterPass(const std::string& html, const Pass& pass) {
    // The document is local to this call, so the result has to be turned into a string before
    // returning; a node handed out of here would point into a document that is gone.
    auto dom = parseHtmlFragment(html);
    pass(*dom, dom->body());
    return innerXml(dom->body());
}

// With stripUnlikely left false, the rules for names such as "sidebar" stay out of play, so a test
// can look at the fixed tags, hidden elements and comments on their own.
std::string hidden(const std::string& html, bool stripUnlikely = false) {
    return afterPass(html, [&](Dom& dom, xmlNode* body) { removeHiddenAndUnlikely(dom, body, stripUnlikely); });
}

std::string images(const std::string& html) { return afterPass(html, fixImages); }
std::string figures(const std::string& html) { return afterPass(html, fixFigures); }
std::string tables(const std::string& html, bool keepTables) {
    // fixTables takes a third argument that Pass has no room for, so the lambda carries keepTables
    // along. fixImages and fixFigures already have the right signature and are passed as they are.
    return afterPass(html, [&](Dom& dom, xmlNode* body) { fixTables(dom, body, keepTables); });
}

// Returns exactly the number of characters asked for, with a blank as every tenth one and never at
// either end. For 20, index 9 is a blank, but index 19 is an 'x' because 19 + 1 is not below 20.
// No two blanks meet, so collapsing whitespace leaves the length alone, and the size tests depend
// on that. The text has no full stop, so it holds no finished sentence.
std::string repeatText(std::size_t chars) {
    std::string out;
    while (out.size() < chars) out += (out.size() % 10 == 9 && out.size() + 1 < chars) ? ' ' : 'x';
    return out;
}

// A block before a long paragraph, and whether its words stay after the furniture pass.
struct BlockCase {
    std::string block;
    // Searched for in the written-out markup, attributes included. Where the bare word would be
    // ambiguous a case adds the tag brackets, as in ">3<". For a block that must go, the text has
    // to be gone from class and id values too.
    const char* words;
    bool stays;
};

void expectWordsStay(const std::vector<BlockCase>& cases) {
    // 2000 characters of filler keep each block a small part of the page. Without them a short
    // block would be nearly all of the text and could be kept for its size, hiding what its name
    // does.
    const std::string filler = "<p>" + repeatText(2000) + "</p>";
    for (const BlockCase& c : cases) {
        const std::string out = hidden(c.block + filler, true);
        // The comparison works both ways: a case fails when words that should stay are missing and
        // also when words that should go are still there. The output is cut to 300 characters in
        // the message because the filler would drown the block.
        EXPECT_EQ(out.find(c.words) != std::string::npos, c.stays) << c.block << "\n" << out.substr(0, 300);
    }
}

}  // namespace

// ---- hidden and unlikely content

TEST(RemoveHiddenAndUnlikely, FixedTagsGoTheRootStays) {
    // These tags go without stripUnlikely. The form takes its input along, and the paragraphs on
    // both sides close up with nothing left between them.
    EXPECT_EQ(hidden("<p>a</p><script>x()</script><nav>n</nav><footer>f</footer><form><input></form><p>b</p>"),
              "<p>a</p><p>b</p>");
    // The pass cleans what lies below the node it is given, not the node itself. Here the root is
    // a script, a tag that goes anywhere else, and it must still be attached afterwards, since a
    // caller goes on using its root.
    auto dom = parseHtmlFragment("<script>x()</script>");
    xmlNode* script = selectFirst(dom->body(), "script");
    removeHiddenAndUnlikely(*dom, script, true);
    EXPECT_TRUE(isInDocument(script));
}

TEST(RemoveHiddenAndUnlikely, HiddenElements) {
    struct Case {
        const char* html;
        const char* expected;
    };
    // The values are compared exactly. "Navigation" in a capital, a role of two words and
    // aria-hidden="TRUE" hide nothing, while an image with aria-hidden="true" stays although a
    // span with it goes. In a style, "display:none" is found with no blank or one blank after the
    // colon and anywhere in the list, but not in capitals or with two blanks.
    const Case cases[] = {
        {"<div role=\"navigation\">x</div><p>k</p>", "<p>k</p>"},
        {"<div role=\"Navigation\">x</div>", "<div role=\"Navigation\">x</div>"},
        {"<div role=\"navigation main\">x</div>", "<div role=\"navigation main\">x</div>"},
        {"<img src=\"a.jpg\" aria-hidden=\"true\">", "<img src=\"a.jpg\" aria-hidden=\"true\"/>"},
        {"<span aria-hidden=\"true\">x</span>k", "k"},
        {"<span aria-hidden=\"TRUE\">x</span>", "<span aria-hidden=\"TRUE\">x</span>"},
        {"<p hidden>x</p>k", "k"},
        {"<p style=\"color:red;display: none\">x</p>k", "k"},
        {"<p style=\"display:none;\">x</p>k", "k"},
        {"<p style=\"display:none !important\">x</p>k", "k"},
        {"<p style=\"DISPLAY:NONE\">x</p>", "<p style=\"DISPLAY:NONE\">x</p>"},
        {"<p style=\"display:  none\">x</p>", "<p style=\"display:  none\">x</p>"},
    };
    for (const auto& c : cases) EXPECT_EQ(hidden(c.html), c.expected) << c.html;
}

TEST(RemoveHiddenAndUnlikely, CommentsAtAnyDepth) {
    // Comments at the top level, before and after the block, go as well as the one inside the
    // paragraph, and the text on both sides of a removed comment reads on as "xy".
    EXPECT_EQ(hidden("<!--a--><div><p>x<!-- inner -->y</p></div><!--b-->"), "<div><p>xy</p></div>");
    auto dom = parseHtmlFragment("<p>a<!--c-->b</p>");
    removeComments(*dom, nullptr);  // a null chain is fine
    // The argument is the first node of a chain of siblings, not a parent. The chain here is just
    // the paragraph and the comment is its child, so this also shows that the walk goes down into
    // the nodes of the chain.
    removeComments(*dom, dom->body()->children);
    EXPECT_EQ(innerHtml(dom->body()), "<p>ab</p>");
}

TEST(RemoveHiddenAndUnlikely, UnlikelyBlocksOnlyWhenAsked) {
    // The block holds 4 characters beside 100 of article text, so its size cannot save it and the
    // flag alone makes the difference between the two checks.
    const std::string html = "<div class=\"sidebar\">side</div><p>" + repeatText(100) + "</p>";
    EXPECT_NE(hidden(html, false).find("sidebar"), std::string::npos);
    EXPECT_EQ(hidden(html, true).find("sidebar"), std::string::npos);
}

TEST(RemoveHiddenAndUnlikely, LargeUnlikelyBlocksStay) {
    struct Case {
        std::size_t inside;
        std::size_t total;
        bool stays;
    };
    // Text lengths are collapsed code points; the rest of the root's text sits in a p.
    const Case cases[] = {{300, 2000, false}, {900, 2000, true}, {600, 1000, true}, {450, 1000, false}};
    // A share of the text does not decide alone: 900 of 2000 and 450 of 1000 are both 45 per cent,
    // yet the first stays and the second goes. 600 of 1000 stays as well, and 300 of 2000 goes. A
    // change to either limit has to be checked against these four pairs.
    for (const auto& c : cases) {
        const std::string html = "<div class=\"sidebar\">" + repeatText(c.inside) + "</div><p>" +
                                 repeatText(c.total - c.inside) + "</p>";
        auto dom = parseHtmlFragment(html);
        // Guards the set-up. The two texts meet without whitespace, 'x' against 'x', so nothing
        // collapses at the join and the lengths add up to the total. If this failed, the check
        // below would be measuring other sizes than the table says.
        ASSERT_EQ(utf8Length(collapseWhitespace(textContent(dom->body()))), c.total);
        removeHiddenAndUnlikely(*dom, dom->body(), true);
        EXPECT_EQ(selectFirst(dom->body(), ".sidebar") != nullptr, c.stays) << c.inside << " of " << c.total;
    }
}

TEST(RemoveHiddenAndUnlikely, UnlikelyBlocksThatHoldTheArticleStay) {
    const std::string filler = "<p>" + repeatText(200) + "</p>";
    // An article element or an articleBody property anywhere inside protects the block around it.
    // The searches are for the class name, which appears nowhere else in the output, so finding it
    // means that the element itself survived.
    EXPECT_NE(hidden("<div class=\"share-tools\"><article>a</article></div>" + filler, true).find("share-tools"),
              std::string::npos);
    EXPECT_NE(hidden("<div class=\"x ads\"><div itemprop=\"articleBody\">a</div></div>" + filler, true).find("ads"),
              std::string::npos);
    // A heading and a main element are spared for what they are, without anything inside them to
    // vouch for them.
    EXPECT_NE(hidden("<h2 class=\"related\">r</h2>" + filler, true).find("related"), std::string::npos);
    EXPECT_NE(hidden("<main class=\"comments\">m</main>" + filler, true).find("comments"), std::string::npos);
}

TEST(RemoveHiddenAndUnlikely, FirstUnlikelyTokenDecides) {
    const std::string filler = "<p>" + repeatText(200) + "</p>";
    // A harmless name gives no protection to the names after it: "content" is passed over and
    // "sidebar" still removes the block. The next check does the same across attributes, where the
    // class "story" does not save a block whose id is "comments".
    EXPECT_EQ(hidden("<div class=\"content sidebar\">s</div>" + filler, true).find("sidebar"), std::string::npos);
    EXPECT_EQ(hidden("<div class=\"story\" id=\"comments\">s</div>" + filler, true).find("comments"),
              std::string::npos);
    // The id is one token, blanks and all.
    EXPECT_NE(hidden("<div id=\"comments section\">s</div>" + filler, true).find("comments"), std::string::npos);
}

// Only the first kMaxClassNames names of a class are read: an unlikely name among them removes
// the block, one past them does not.
TEST(RemoveHiddenAndUnlikely, OnlyTheFirstClassNamesAreRead) {
    const std::string filler = "<p>" + repeatText(200) + "</p>";
    // With one name fewer than the limit before it, "sidebar" is the last name that is read and
    // the block goes. With the full limit before it, "sidebar" is one past the end and the block
    // stays. The filler names n0, n1 and so on match no rule themselves.
    for (const std::size_t before : {kMaxClassNames - 1, kMaxClassNames}) {
        SCOPED_TRACE(before);
        std::string names;
        for (std::size_t i = 0; i < before; ++i) names += "n" + std::to_string(i) + " ";
        const std::string out = hidden("<div class=\"" + names + "sidebar\">s</div>" + filler, true);
        EXPECT_EQ(out.find("sidebar") == std::string::npos, before < kMaxClassNames);
    }
}

TEST(RemoveHiddenAndUnlikely, SectionsNamedAfterTheirOwnHeadingStay) {
    // Documentation generators make section ids from the heading text, furniture words and all.
    struct Case {
        const char* block;
        bool stays;
    };
    // The id has to say the words of the block's first heading, in lower case and joined by
    // hyphens. Punctuation and a pilcrow in the heading do not count, and a number at the end of
    // the id is allowed, so "sharing-changes-2" fits "Sharing: changes!". Capitals in the id, a
    // trailing hyphen, an extra "-x", a paragraph in place of a heading or a match with the second
    // heading only are not enough. "comments" over "Comments" goes too, and so does a block whose
    // class is furniture.
    const Case cases[] = {
        {"<div class=\"section\" id=\"sharing-with-a-single-developer\"><h2><a href=\"#id5\">Sharing with a "
         "single developer</a><a class=\"headerlink\" href=\"#sharing-with-a-single-developer\">\u00b6</a></h2>"
         "<p>Push to a private repository.</p></div>",
         true},
        {"<section id=\"sharing-changes-2\"><div><h3>Sharing: changes!</h3></div><p>Again.</p></section>", true},
        {"<div id=\"Sharing-With-Others\"><h2>Sharing with others</h2><p>p</p></div>", false},
        {"<div id=\"sidebar\"><h3>Archives</h3><ul><li><a href=\"/2020\">2020</a></li></ul></div>", false},
        {"<div id=\"comments\"><h3>Comments</h3><p>First!</p></div>", false},
        {"<div id=\"related-stories\"><p>Related stories</p><h3>Elsewhere</h3></div>", false},
        {"<div class=\"share-tools\" id=\"sharing-options\"><h3>Sharing options</h3></div>", false},
        {"<div id=\"sharing-with-a-single-developer\"><p>Sharing with a single developer</p></div>", false},
        {"<div id=\"sharing-with-a-single-developer-x\"><h2>Sharing with a single developer</h2></div>", false},
        {"<div id=\"sharing-with-a-single-developer-\"><h2>Sharing with a single developer</h2></div>", false},
        {"<div id=\"sharing-tips\"><h2>Sharing</h2><h2>Sharing tips</h2></div>", false},
    };
    const std::string filler = "<p>" + repeatText(2000) + "</p>";
    for (const auto& c : cases) {
        // The leading h1 stands outside the block, so its words must not be taken for the block's
        // own heading.
        auto dom = parseHtmlFragment(std::string("<h1>Guide</h1>") + c.block + filler);
        removeHiddenAndUnlikely(*dom, dom->body(), true);
        // Neither the h1 nor the filler has an id, so a match for "[id]" can come only from the
        // block.
        EXPECT_EQ(selectFirst(dom->body(), "[id]") != nullptr, c.stays) << c.block;
    }
}

// A word that page builders give to every block ("widget", "cmp") names no furniture on its own
// when the block holds running text: sentences of a paragraph's length, or a heading, mostly
// outside links. Blocks also named by a word of furniture go, as do labels, captions and links.
TEST(RemoveHiddenAndUnlikely, BuilderWordsAloneSpareRunningText) {
    // Long enough to count as running text and closed by a full stop. Several cases below hold the
    // same sentence, so they differ only in the names around it.
    const std::string sentence = "We began by taking a look at the kind of file we are dealing with.";
    struct Case {
        std::string block;
        bool stays;
    };
    // The limits are met exactly. 24 letters and a full stop make 25 code points and stay; 23 and
    // a full stop make 24 and go. For links, 75 + 1 + 24 is 100 with 24 linked, below a quarter,
    // and stays; 74 + 1 + 25 is 100 with 25 linked, a full quarter, and goes. The figure label is
    // longer than 25 but ends in no full stop, so it goes. "share-buttons", "w-newsletter" and the
    // id "comments" outweigh the sentences they hold.
    const Case cases[] = {
        {"<div class=\"cmp cmp-text\"><p>" + sentence + "</p></div>", true},
        {"<div class=\"elementor-widget elementor-widget-text-editor\"><div class=\"elementor-widget-container\"><p>" +
             sentence + "</p></div></div>",
         true},
        {"<div id=\"story-widget\"><p>" + sentence + " Then more</p></div>", true},
        {"<div class=\"elementor-widget elementor-widget-heading\"><h2>Battery life</h2></div>", true},
        // A sentence of 25 code points stays, one of 24 goes.
        {"<div class=\"widget\"><p>" + std::string(24, 'a') + ".</p></div>", true},
        {"<div class=\"widget\"><p>" + std::string(23, 'a') + ".</p></div>", false},
        // Links may hold less than a quarter of the text.
        {"<div class=\"cmp\"><p>" + std::string(75, 'a') + ".<a href=\"/x\">" + std::string(24, 'b') + "</a></p></div>", true},
        {"<div class=\"cmp\"><p>" + std::string(74, 'a') + ".<a href=\"/x\">" + std::string(25, 'b') + "</a></p></div>", false},
        {"<div class=\"cmp cmp-image\"><img src=\"/f.png\"><span>Figure 1: files contained in the package</span></div>", false},
        {"<div class=\"widget widget_recent_entries\"><h2>Recent Posts</h2><ul><li><a href=\"/a\">Keeping a rye starter "
         "alive on holiday</a></li><li><a href=\"/b\">The lazy focaccia, baked in a tray</a></li></ul></div>",
         false},
        {"<div class=\"elementor-widget elementor-widget-share-buttons\"><p>Share this review with your friends.</p></div>",
         false},
        {"<div class=\"widget w-newsletter\"><p>Keep me up to date on the latest happenings.</p></div>", false},
        {"<div class=\"cmp\" id=\"comments\"><p>" + sentence + "</p></div>", false},
    };
    const std::string filler = "<p>" + repeatText(2000) + "</p>";
    for (const auto& c : cases) {
        auto dom = parseHtmlFragment("<h1>Guide</h1>" + c.block + filler);
        removeHiddenAndUnlikely(*dom, dom->body(), true);
        // The page around the block has no class or id. When the block goes, its inner wrappers go
        // with it, so any match means that the block stayed.
        EXPECT_EQ(selectFirst(dom->body(), "[class], [id]") != nullptr, c.stays) << c.block;
    }
}

// A name inside a heading made from the heading's own words ("Sponsorship_and_promotion") does not
// empty it; a label of the same words outside any heading still goes.
TEST(RemoveHiddenAndUnlikely, HeadingsKeepTheWordsTheirNamesAreMadeOf) {
    // The name may be an id or a class, and letter case, hyphens and underscores make no
    // difference: "related-articles" fits "Related articles". One word is enough here, unlike for
    // the id of a whole section. The order of the words counts, so "promotion_and_sponsorship"
    // does not fit "Sponsorship and promotion", and "sponsor-badge" goes because the span says
    // "Sponsored".
    const std::vector<BlockCase> cases = {
        {"<h2><span class=\"mw-headline\" id=\"Sponsorship_and_promotion\">Sponsorship and promotion</span>"
         "<span class=\"mw-editsection\">[<a href=\"/edit\">edit</a>]</span></h2>",
         "Sponsorship and promotion", true},
        {"<h2><span class=\"mw-headline\" id=\"Advertising\">Advertising</span></h2>", "Advertising", true},
        {"<h3><a class=\"related-articles\" href=\"#r\">Related articles</a></h3>", "Related articles", true},
        {"<h2><span id=\"Sponsorship_and_promotion\">Sponsorship and promotion \u00b6</span></h2>", "promotion", true},
        {"<h2><b><span id=\"Promotion_f\u00fcr_Kinder\">Promotion f\u00fcr Kinder</span></b></h2>", "f\u00fcr Kinder",
         true},
        {"<h2><span id=\"promotion_and_sponsorship\">Sponsorship and promotion</span></h2>", "Sponsorship", false},
        {"<h2><span class=\"sponsor-badge\">Sponsored</span> Ten ways to save</h2>", "Sponsored", false},
        {"<p><span class=\"sponsored-content\">Sponsored content</span> by Acme.</p>", "Sponsored content", false},
    };
    expectWordsStay(cases);
}

// A link, a span or an emphasis of a furniture class inside a sentence is part of the sentence:
// its words stay, also when they say the class's name. The same element as the whole of its
// block, among furniture only, in a heading, as a label that says its own name at either end of
// its line or as text left to screen readers still goes, and so do furniture blocks and what they
// hold.
TEST(RemoveHiddenAndUnlikely, InlineElementsInsideRunningTextStay) {
    // Neighbours of a furniture class do not count as words of the sentence: in "Please share
    // social it now" both links go although "Please" and "it now" stand around them. A line break
    // starts a new line, so in "Posted today" followed by "Share this story" the label is at the
    // start of its line and goes. Among labels that say their own name, "newsletter" stays because
    // words follow it and "subscribe" because the full stop does.
    const std::vector<BlockCase> cases = {
        {"<p>I am a rather <a class=\"popup\" href=\"#\">elderly</a> man.</p>", "elderly", true},
        {"<p><a class=\"popup\" href=\"#\">Nippers</a> was the second on my list.</p>", "Nippers", true},
        {"<p>He <a class=\"popup\">silently retired into his hermitage</a>.</p>", "hermitage", true},
        {"<p>\"<a class=\"popup\">With kings and counsellors</a>,\" murmured I.</p>", "counsellors", true},
        // Only a mark that ends the sentence is outside the link.
        {"<p><a class=\"popup\">Ah Bartleby! Ah humanity</a>!</p>", "humanity", true},
        // A whole paragraph of sentences in one link.
        {"<p><a class=\"popup\">\"I would prefer not to,\" said he, and gently disappeared.</a></p>", "gently", true},
        {"<p>It was <strong class=\"promo\">not</strong> the first time.</p>", "not", true},
        {"<p>Some <b>very <span class=\"share\">strange</span></b> words.</p>", "strange", true},
        {"<div>Text right in a block, <em class=\"ad\">emphasised</em> here.<p>A paragraph.</p></div>", "emphasised",
         true},
        {"I am a <a class=\"popup\">rather elderly</a> man.", "rather elderly", true},
        // The whole of its block, or among other furniture only.
        {"<p><a class=\"share\" href=\"/s\">Share this</a></p>", "Share this", false},
        {"<p><span class=\"comments\">0 comments</span></p>", "0 comments", false},
        {"<div class=\"buttons\"><span class=\"share\">Share</span><button>f</button><button>t</button></div>", "Share",
         false},
        {"<p><a class=\"share\">Facebook</a> | <a class=\"social\">Twitter</a></p>", "Facebook", false},
        {"<p>(<a class=\"comments\">3</a>)</p>", ">3<", false},
        {"<div><span class=\"share\">Share it</span><p>A paragraph of its own.</p></div>", "Share it", false},
        // A label that says its own name stays inside a sentence: words before it, and words or the
        // sentence's end after it.
        {"<p>Sign up for our <a class=\"newsletter\" href=\"/n\">newsletter</a> to get them.</p>", "newsletter", true},
        {"<p>Residents can <a class=\"share\">share</a> their views.</p>", "share", true},
        {"<p>If you liked it, please <a class=\"subscribe\">subscribe</a>.</p>", "subscribe", true},
        {"<p>Read the <b><a class=\"comments\">comments</a></b> below.</p>", "comments", true},
        // At either end of its line, or beside furniture only, it goes, as does text for screen readers.
        {"<p>Try it free for thirty days! <span class=\"pill-sponsored\">Sponsored</span></p>", "Sponsored", false},
        {"<p><span class=\"sponsored\">Sponsored</span> Great deals on shoes this week</p>", "Sponsored", false},
        {"<p>By Ana Lima <a class=\"comments\">Comments</a> | 3</p>", "Comments", false},
        {"<p>Posted today<br><a class=\"share\">Share</a> this story</p>", ">Share<", false},
        {"<p>Follow <a class=\"share\">share</a> <a class=\"social\">social</a></p>", "social", false},
        {"<p>Please <a class=\"share\">share</a> <a class=\"social\">social</a> it now.</p>", "share", false},
        {"<p>Read the <a href=\"/m\">menu<span class=\"sr-only\"> (opens in a new tab)</span></a> first.</p>",
         "new tab", false},
        // Blocks of furniture go with the sentences they hold.
        {"<div class=\"popup\"><p>Sign up for our newsletter and never miss a story.</p></div>", "newsletter", false},
        {"<div class=\"sidebar\">Read <a class=\"popup\">this one</a> now.</div>", "this one", false},
        {"<div>Read on: <span class=\"related\"><div>Another story entirely</div></span></div>", "Another story",
         false},
    };
    expectWordsStay(cases);
}

// A layout table's row or cell named a header that holds a section's heading or a column's name
// stays, as do a data table's header cells, header rows and caption whatever their names say. A
// layout table's row or cell named as other furniture, or a header that holds links or sentences,
// goes as any block does; a block inside a cell, and a table named as furniture, are judged by
// their names.
TEST(RemoveHiddenAndUnlikely, TheHeadersOfATableStay) {
    // The name has to say header and nothing worse: "vuln_table_td_header" stays, while
    // "site-header" and "comments_header" go. The content counts next. An anchor with a name and
    // no href is no obstacle, but a row of links or a full sentence is. The cell with 300
    // characters stays because its h3 makes it the start of a section and the filler words form no
    // sentence. In a real header cell the names are ignored altogether, even below a thead classed
    // as a sidebar.
    const std::vector<BlockCase> cases = {
        {"<table><tr><td class=\"vuln_table_td_header\"><a name=\"s0\">Section heading</a></td></tr></table>",
         "Section heading", true},
        {"<table><tr class=\"header\"><td>Name of the fund</td><td>Sum granted</td></tr></table>", "Sum granted",
         true},
        {"<table><tr><td class=\"header\"><h3>Section heading</h3><p>" + repeatText(300) + "</p></td></tr></table>",
         "Section heading", true},
        {"<table><thead class=\"sidebar\"><tr><th class=\"tr-pale_banner_color\">Name of the fund</th></tr></thead>"
         "</table>",
         "Name of the fund", true},
        {"<table><caption class=\"related\">Sums granted</caption><tr><td>1</td></tr></table>", "Sums granted", true},
        {"<table><tr class=\"header\"><td><a href=\"/\">Home</a> | <a href=\"/news\">News</a> | "
         "<a href=\"/sport\">Sport</a></td></tr></table>",
         "Sport", false},
        {"<table><tr><td class=\"site-header\">The Harbour Daily</td></tr></table>", "Harbour Daily", false},
        {"<table><tr><td class=\"comments_header\">Your letters</td></tr></table>", "Your letters", false},
        {"<table><tr><td class=\"box_header\">We are an independent paper run by volunteers.</td></tr></table>",
         "independent paper", false},
        {"<table><tr><td class=\"maintext\">Article</td><td class=\"comments\"><b>Your comments</b><p>I grew up "
         "here and my father fished from that harbour.</p></td></tr></table>",
         "my father fished", false},
        {"<table><tr class=\"ad\"><td>Advertisement</td></tr></table>", "Advertisement", false},
        {"<table><tr class=\"sponsored\"><td><a href=\"/boats\">Boats for sale at the quay</a></td></tr></table>",
         "Boats for sale", false},
        {"<table><tr class=\"footer\"><td>Copyright 2004 Harbour Media</td></tr></table>", "Copyright", false},
        {"<table><tr><td><div class=\"share\">Share this table</div></td></tr></table>", "Share this table", false},
        {"<table class=\"sidebar\"><tr><td>Other stories</td></tr></table>", "Other stories", false},
        {"<div class=\"header\">Site header</div>", "Site header", false},
    };
    expectWordsStay(cases);
}

// A table that holds data keeps every row and cell whatever their classes say, so no value moves
// under another column's name; the same names on a layout table's rows and cells, and on a block
// inside a data cell, still take them out.
TEST(RemoveHiddenAndUnlikely, ADataTableKeepsEveryRowAndCell) {
    // The name is used both as the row's class and as the text of its first cell; the value is
    // what the test looks for, since it appears nowhere but in the second cell.
    struct Row {
        const char* name;
        const char* value;
    };
    const std::vector<Row> named = {
        {"comment", "Value of a comment"}, {"discussion", "Value of a discussion"}, {"nav", "Value of a nav"},
        {"share", "Value of a share"},     {"share-class", "Value of a class"},     {"sponsor", "Value of a sponsor"},
        {"menu-item", "Value of an item"}, {"cookie", "Value of a cookie"},         {"social", "Value of a social"},
        {"adv", "Value of an adv"},        {"footer", "Value of a footer"},         {"header", "Value of a header"}};
    // All the named rows go into one table, so each case below has furniture names on every row
    // but the header row. A row turns into a tr of class "nav", for example, with the cells "nav"
    // and "Value of a nav".
    std::string rows;
    for (const Row& row : named) {
        rows += std::string("<tr class=\"") + row.name + "\"><td>" + row.name + "</td><td>" + row.value + "</td></tr>";
    }
    std::vector<BlockCase> cases;
    // The same table is checked once for each row, so a failure names the value that was lost and
    // not just the table.
    for (const Row& row : named) {
        cases.push_back({"<table><tr><th>Item</th><th>Note</th></tr>" + rows + "</table>", row.value, true});
    }
    // Here the names sit on cells and not on rows. Losing one would shift the row: without its
    // "share-class" cell, the 100.4 of the growth fund would move up into the column of the
    // letters.
    const std::string values =
        "<tr><td>Growth fund</td><td class=\"share-class\">A</td><td class=\"nav\">100.4</td></tr>"
        "<tr><td>Income fund</td><td class=\"share-class\">B</td><td class=\"nav\">101.4</td></tr>";
    // The cells hold paragraphs, as a layout table's cells often do, yet the short version numbers
    // beside them mark the table as data.
    const std::string notes = "<tr><td>2.1</td><td class=\"comment\"><p>Tide heights for the quay</p></td></tr>"
                              "<tr><td>2.0</td><td class=\"comment\"><p>Times in summer time</p></td></tr>";
    // The opposite of the rows above: a cell with a reader's letter in it. It goes into tables
    // that lay out a page, where its class must still remove it.
    const std::string comments = "<td class=\"comments\"><p>I grew up here and my father fished there.</p></td>";
    // One piece of markup is used twice, with a data table nested in a layout table. "Tide
    // heights" in the inner cell of class "comment" must stay, and "my father fished" in the outer
    // cell of class "comments" must go. Each table is therefore judged for itself, and a nested
    // data table does not lend its protection to the table around it.
    const std::vector<BlockCase> more = {
        {"<table>" + rows + "</table>", "Value of an item", true},
        {"<table>" + values + "</table>", "101.4", true},
        {"<table>" + notes + "</table>", "Times in summer time", true},
        {"<table><thead><tr><td>Fund</td><td>Sum</td></tr></thead><tr><td>Parks</td><td>2</td></tr>"
         "<tfoot class=\"footer\"><tr><td>Total of the year</td><td>7</td></tr></tfoot></table>",
         "Total of the year", true},
        {"<table><caption>Funds</caption><tr class=\"ad\"><td>Parks fund</td></tr></table>", "Parks fund", true},
        {"<table><tr><td><p>Article</p><table><tr><th>Version</th><th>Notes</th></tr><tr><td>2.1</td>"
         "<td class=\"comment\">Tide heights for the quay</td></tr></table></td>" + comments + "</tr></table>",
         "Tide heights", true},
        // Neighbours: a layout table's rows and cells, and a block inside a data cell.
        {"<table><tr><td><p>Article</p><table><tr><th>Version</th><th>Notes</th></tr><tr><td>2.1</td>"
         "<td class=\"comment\">Tide heights for the quay</td></tr></table></td>" + comments + "</tr></table>",
         "my father fished", false},
        {"<table><tr><td><p>Article</p></td>" + comments + "</tr><tr><td class=\"footer\">Copyright 2004</td>"
         "<td><a href=\"/imprint\">Imprint</a></td></tr></table>",
         "my father fished", false},
        {"<table><tr><td><p>Article</p></td>" + comments + "</tr><tr><td><p>More</p></td><td class=\"comments\">"
         "<p>Another letter from a reader.</p></td></tr></table>",
         "Another letter", false},
        {"<table><tr class=\"menu-item\"><td><a href=\"/\">Home</a></td></tr><tr class=\"menu-item\"><td>"
         "<a href=\"/contact\">Contact us</a></td></tr></table>",
         "Contact us", false},
        {"<table><tr><th>Item</th></tr><tr><td><div class=\"share\">Share this table</div></td></tr></table>",
         "Share this table", false},
        // Values of two lines beside a paragraph are values still: a glossary's word and its part of
        // speech, a fare with its price online, a departure with its Sunday time, a dish's two prices.
        {"<table><tr class=\"noun\"><td>bollard<br><i>noun</i></td><td><p>A short post on the quay.</p></td></tr>"
         "<tr class=\"adv\"><td>astern<br><i>adverb</i></td><td><p>Behind the boat, or moving backwards.</p></td></tr>"
         "</table>",
         "Behind the boat", true},
        {"<table><tr><td><p><b>Adult</b> one way</p></td><td>6.50<br>(5.50 online)</td></tr><tr class=\"popular\"><td>"
         "<p><b>Family</b> two adults and three children</p></td><td>18.00<br>(15.00 online)</td></tr></table>",
         "two adults and three children", true},
        {"<table><tr><td>09:15</td><td>North quay</td><td class=\"comment\"><p>Calls at the island pier.</p></td></tr>"
         "<tr><td>11:30<br>(Sundays 12:00)</td><td>North quay</td><td class=\"comment\"><p>Goes on to the "
         "lighthouse.</p></td></tr></table>",
         "Goes on to the lighthouse", true},
        {"<table><tr><td><b>Crab salad</b><p>brown and white meat</p></td><td>11.00<br>half 6.50</td></tr>"
         "<tr class=\"recommended\"><td><b>Fish stew</b><p>mussels, cod and saffron</p></td><td>14.50<br>half 8.00</td>"
         "</tr></table>",
         "mussels, cod and saffron", true},
        // Rows of a menu of links and line breaks beside text lay out a page, whose menu goes by its name.
        {"<table><tr><td class=\"menu\"><a href=\"/\">Home</a><br><a href=\"/boats\">Our boats</a></td><td>The "
         "story<br><br>goes on</td></tr><tr><td class=\"menu\">&nbsp;</td><td>The rest<br><br>of it</td></tr></table>",
         "Our boats", false},
    };
    cases.insert(cases.end(), more.begin(), more.end());
    expectWordsStay(cases);
}

TEST(IsUnlikelyToken, Table) {
    // Names are cut at hyphens and underscores and letter case is ignored. Empty parts do no harm,
    // so "a--ad", "nav-" and "-nav" still match. "readmore" counts anywhere in a name because it
    // is a word of its own.
    for (const char* token : {"Sidebar", "ads-wrapper", "ad", "comment-list", "author_bio", "author-bio", "authorbio",
                              "read-more", "readmore", "more-stories", "sr-only", "site-header", "skip-to-content",
                              "privacy-notice-bar", "most-popular", "a--ad", "also_read", "x-also-read",
                              "screen-reader-only", "visually_hidden", "the-readmore-link", "tags-list", "follow-us", "nav-", "-nav"}) {
        EXPECT_TRUE(isUnlikelyToken(token)) << token;
    }
    // Near misses. "add" and "shadow" contain "ad" but not as a whole part, "bio-author" has the
    // two words in the wrong order, "most_" lacks its second word, and "xalso-read" has no break
    // before "also". "article-header" and "page-header" name the head of an article, while
    // "site-header" above does not. A token with a blank in it is not cut there, so "comments
    // section" matches nothing.
    for (const char* token : {"content", "MAIN", "article-header", "post-heading", "page-header", "entry-title",
                              "headline", "add", "shadow", "author", "bio-author", "", "comments section",
                              "xalso-read", "reading-more", "screen-reader-text", "most_", "footnote"}) {
        EXPECT_FALSE(isUnlikelyToken(token)) << token;
    }
}

// The token test against a plain rendering of its rules with regular expressions, over many
// tokens made of the words the rules look for.
TEST(IsUnlikelyToken, AgreesWithTheRegularExpressionRules) {
    // Compared with whole parts of a token, never with a piece of one, so "footer" is found in
    // "page-footer" but not in "footers".
    const std::set<std::string> keywords = {
        "ad", "ads", "adv", "advert", "adverts", "advertisement", "advertising", "adsbygoogle", "adslot", "adunit",
        "adbox", "adcontainer", "adwrapper", "dfp", "gpt", "sponsor", "sponsored", "sponsors", "promo", "promoted",
        "promotion", "outbrain", "taboola", "revcontent", "zergnet", "mgid", "teads", "affiliate", "cookie",
        "cookies", "consent", "gdpr", "cmp", "onetrust", "cookiebanner", "cookiebar", "didomi", "comment",
        "comments", "commentlist", "disqus", "respond", "replies", "discussion", "coral", "related", "recommended",
        "recommendations", "readmore", "popular", "trending", "upnext", "share", "sharing", "sharebar",
        "sharetools", "social", "socials", "sociallinks", "addthis", "sharethis", "nav", "navbar", "navigation",
        "menu", "breadcrumb", "breadcrumbs", "sidebar", "masthead", "topbar", "toolbar", "skiplink", "pagination",
        "pager", "header", "footer", "sitefooter", "siteheader", "newsletter", "subscribe", "subscription",
        "signup", "paywall", "regwall", "popup", "modal", "overlay", "banner", "lightbox", "toast", "widget",
        "screenreader", "tagcloud"};
    // These words clear a token only when they are the whole of it. "content" is cleared here, but
    // "content-ad" goes on to the later steps and is caught by its second part.
    const std::set<std::string> safe = {"article", "entry", "post", "story", "content", "main", "body", "text"};
    // Both expressions have to match for a token to be cleared. "article-header" meets both.
    // "site-header" meets only the first, so it goes on and is caught by the keyword "header".
    const std::regex header("(^|[-_])(header|heading|headline|title)([-_]|$)");
    const std::regex articleHeader("(article|entry|post|story|content|page)[-_]?(header|heading)");
    // The anchors matter. A pattern that starts with "^" holds only at the front of the token:
    // "read-more" matches and "the-read-more" does not, while "more-stories" is found anywhere.
    const std::vector<std::regex> patterns = {
        std::regex("^read[-_]?more"), std::regex("more[-_](stories|articles|from|news|like)"),
        std::regex("most[-_](read|popular|viewed)"), std::regex("(^|[-_])also[-_]read"),
        std::regex("^(next|prev)[-_](post|article|story)"), std::regex("^site[-_]?(header|footer|nav|menu)"),
        std::regex("^print[-_]?(only|button)"), std::regex("^(sr|screen[-_]?reader|visually)[-_]?(only|hidden)"),
        std::regex("^skip[-_]?(link|to)"), std::regex("^follow[-_]?(us|button)"),
        std::regex("^(login|register)[-_]?(form|wall|prompt)"), std::regex("^tags?[-_]?(list|cloud|links)"),
        std::regex("privacy[-_]?(banner|notice|popup)")};
    auto reference = [&](const std::string& token) {
        const std::string t = qb::toLowerAscii(token);
        // The clearing steps come before the search for keywords, and the order decides some
        // tokens: "article-header-ad" is cleared by the next line and its "ad" is never looked at.
        if (t.empty() || safe.count(t)) return false;
        if (std::regex_search(t, header) && std::regex_search(t, articleHeader)) return false;
        // Starts with one empty part so that there is always a last part to add letters to. "nav-"
        // gives "nav" and an empty part, "a--ad" gives "a", an empty part and "ad", and an empty
        // part is no keyword.
        std::vector<std::string> parts{""};
        for (char c : t) {
            if (c == '-' || c == '_') {
                parts.emplace_back();
            } else {
                parts.back() += c;
            }
        }
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (keywords.count(parts[i]) || parts[i] == "authorbio") return true;
            // The bound is checked before the next part is read, so a token that ends in "author"
            // is handled. "author-bio" is caught here, "authorbio" by the line above.
            if (parts[i] == "author" && i + 1 < parts.size() && parts[i + 1] == "bio") return true;
        }
        for (const auto& p : patterns) {
            if (std::regex_search(t, p)) return true;
        }
        return false;
    };
    // Both separators are listed twice to be drawn more often, since the rules turn on where a
    // token is cut. The single letters and the empty piece make near misses such as "xalso" or
    // "links" grown out of "link", and the pieces in capitals test the folding of case.
    const std::vector<std::string> pieces = {
        "read", "more", "stories", "articles", "from", "news", "like", "most", "popular", "viewed", "also",
        "next", "prev", "post", "article", "story", "site", "header", "footer", "nav", "menu", "print", "only",
        "button", "sr", "screen", "reader", "visually", "hidden", "skip", "link", "to", "follow", "us", "login",
        "register", "form", "wall", "prompt", "tag", "tags", "list", "cloud", "links", "privacy", "banner",
        "notice", "popup", "heading", "headline", "title", "entry", "content", "page", "author", "bio", "ad",
        "x", "Read", "MORE", "-", "_", "-", "_", "", "s"};
    // The fixed seed gives the same tokens on each run with the same standard library, so a
    // failure can be repeated.
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> count(1, 5);
    for (int i = 0; i < 6000; ++i) {
        // One to five pieces are joined without anything between them; separators come in only as
        // pieces. The token can be empty, and the reference answers false for that.
        std::string token;
        for (int n = count(rng); n > 0; --n) token += pieces[pick(rng)];
        ASSERT_EQ(isUnlikelyToken(token), reference(token)) << token;
    }
}

// ---- images

TEST(IsPlaceholderImage, Table) {
    // The prefix has 22 characters, so this address is 62 long and the next one 422. An inline GIF
    // counts as a placeholder only when it is this short, as a real picture would need more data.
    const std::string smallGif = "data:image/gif;base64," + std::string(40, 'R');
    const std::string bigGif = "data:image/gif;base64," + std::string(400, 'R');
    struct Case {
        std::string url;
        bool placeholder;
    };
    // The word and the ending have to be in the same path segment: "/lazy/photo.png" is a real
    // image because a slash parts them. "lazy-photo.jpg" is one too, as jpg is not among the
    // endings. The query is searched as well, so "placeholder.svg" after the question mark counts.
    // Inline SVG is a placeholder in any letter case, but an inline PNG is not, however short.
    const Case cases[] = {
        {"", true}, {"  \t", true}, {smallGif, true}, {"DATA:IMAGE/SVG+xml,<svg/>", true}, {bigGif, false},
        {"data:image/png;base64,AAAA", false}, {"/img/blank.gif", true}, {"/img/pixel.gif", true},
        {"/p/lazy-photo.jpg", false}, {"/ui/transparent-bg.png", true}, {"/x/Spacer_1x1.PNG", true},
        {"/lazy/photo.png", false}, {"/a.jpg?fallback=placeholder.svg", true}, {"photo.jpg", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isPlaceholderImage(c.url), c.placeholder) << c.url;
}

TEST(IsPlaceholderImage, PlaceholderNameAgreesWithTheRegularExpression) {
    // No anchor at either end: the ending may be followed by more text, so "/blank.gif?x" matches.
    // Only a slash between the word and the ending prevents a match.
    const std::regex name("(blank|spacer|placeholder|transparent|pixel|lazy)[^/]*\\.(gif|png|svg)",
                          std::regex::icase);
    const std::vector<std::string> pieces = {"blank", "PIXEL", "lazy", "spacer", "/", ".", "gif", "png", "SVG",
                                             "jpg", "x", "-", "?", "=", "placeholder", "transparent", "a/b"};
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    for (int i = 0; i < 4000; ++i) {
        // The prefix keeps the address from being empty or a data address, which other rules would
        // decide, so that the answer depends on the name alone.
        std::string url = "http://h/";
        for (int n = 0; n < 5; ++n) url += pieces[pick(rng)];
        ASSERT_EQ(isPlaceholderImage(url), std::regex_search(url, name)) << url;
    }
}

TEST(ParseSrcset, Table) {
    struct Case {
        const char* srcset;
        const char* best;
    };
    // Widths and densities are put on one scale where 1x weighs as much as 1000w: 1.5x beats
    // 1499w, and 2x draws level with 2000w. On a tie the last candidate of the list wins, but
    // between earlier ones the first does: with 5w, 9w, 9w the answer is c.jpg, and with a further
    // 1w behind them it is b.jpg. A capital "X" is not read as a density. Commas inside an address
    // do not split it.
    const Case cases[] = {
        {"a.jpg 320w, b.jpg 1024w", "b.jpg"}, {"a.jpg, b.jpg", "b.jpg"}, {"a.jpg 2000w, b.jpg 2x", "b.jpg"},
        {"a.jpg 3x, b.jpg 2x", "a.jpg"},      {"a.jpg 800w,b.jpg 400w", "a.jpg"}, {"", ""},
        {"a.jpg 1.5x, b.jpg 1499w", "a.jpg"}, {"a.jpg 2X, b.jpg 1w", "b.jpg"},  {"a.jpg 1.2.3x, b.jpg 1201w", "b.jpg"},
        {"  ,  ", ","}, {"a.jpg 100w, ", "a.jpg"}, {"a.jpg 5w, b.jpg 9w, c.jpg 9w, d.jpg 1w", "b.jpg"},
        {"a.jpg 5w, b.jpg 9w, c.jpg 9w", "c.jpg"}, {"img,1.jpg 640w, img,2.jpg 1280w", "img,2.jpg"},
    };
    for (const auto& c : cases) EXPECT_EQ(parseSrcset(c.srcset), c.best) << c.srcset;
}

TEST(FixImages, LazyAndResponsiveSources) {
    // 60 characters in all, short enough to be taken for a placeholder, so the lazy source has to
    // replace it.
    const std::string gif60 = "data:image/gif;base64," + std::string(38, 'R');
    struct Case {
        std::string html;
        std::string expected;
    };
    // A usable src is left alone even when a srcset offers a larger picture, and the srcset
    // attributes are dropped either way. Otherwise the lazy attributes are tried: a data-src that
    // is itself a placeholder is passed over for data-original, whose value is copied with its
    // leading blank. An image that ends up with no usable source is removed.
    const Case cases[] = {
        {"<img src=\"" + gif60 + "\" data-src=\"photo.jpg\" srcset=\"s.jpg 2x\" data-srcset=\"d.jpg 1x\">",
         "<img src=\"photo.jpg\" data-src=\"photo.jpg\"/>"},
        {"<img src=\"/img/blank.gif\" data-lazy-src=\"/p/x.jpg\">", "<img src=\"/p/x.jpg\" data-lazy-src=\"/p/x.jpg\"/>"},
        {"<img src=\"/img/pixel.gif\">", ""},
        {"<img src=\"/p/lazy-photo.jpg\">", "<img src=\"/p/lazy-photo.jpg\"/>"},
        {"<img src=\"/ui/transparent-bg.png\">", ""},
        {"<img data-srcset=\"a.jpg 1x, b.jpg 2x\">", "<img src=\"b.jpg\"/>"},
        {"<img src=\"photo.jpg\" srcset=\"big.jpg 2x\">", "<img src=\"photo.jpg\"/>"},
        {"<img data-src=\"/img/spacer.gif\" data-original=\" o.jpg\">", "<img data-src=\"/img/spacer.gif\" data-original=\" o.jpg\" src=\" o.jpg\"/>"},
        {"<img>", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(images(c.html), c.expected) << c.html;
}

TEST(FixImages, TrackingPixelsByDeclaredSize) {
    struct Case {
        const char* attrs;
        bool stays;
    };
    // One side is enough: a width of 1 removes the image although its height is 300. The whole
    // value has to read as a number above 0 and at most 2. " 2 ", "0x2" and "2e0" do and are
    // removed; "2px" and "50%" have characters left over, 2.5 is too large, and 0, -1, "nan" and
    // an empty value are out of range or no number, so those images stay.
    const Case cases[] = {{"width=\"1\" height=\"300\"", false}, {"width=\"2.5\"", true}, {"width=\"2px\"", true},
                          {"width=\"0\" height=\"0\"", true},     {"height=\" 2 \"", false}, {"width=\"0x2\"", false},
                          {"width=\"2e0\"", false},               {"width=\"-1\"", true},    {"width=\"nan\"", true},
                          {"width=\"\"", true},                   {"width=\"50%\"", true}};
    for (const auto& c : cases) {
        const std::string out = images(std::string("<img src=\"a.jpg\" ") + c.attrs + ">");
        EXPECT_EQ(!out.empty(), c.stays) << c.attrs;
    }
}

TEST(FixImages, Pictures) {
    // The JPEG source is chosen over the WebP source listed before it, and the image keeps its
    // other attributes when the picture around it goes.
    EXPECT_EQ(images("<picture><source type=\"image/webp\" srcset=\"w.webp 1x\">"
                     "<source type=\"image/jpeg\" srcset=\"j.jpg 1x\"><img src=\"\" alt=\"a\"></picture>"),
              "<img src=\"j.jpg\" alt=\"a\"/>");
    // With nothing but newer formats to choose from, the first source is taken. The type
    // "image/AVIF" shows that letter case must not turn a format into an ordinary one.
    EXPECT_EQ(images("<picture><source type=\"image/webp\" srcset=\"w.webp\">"
                     "<source type=\"image/AVIF\" srcset=\"v.avif\"><img></picture>"),
              "<img src=\"w.webp\"/>");
    EXPECT_EQ(images("<picture><source data-srcset=\"d.jpg 2x\"><img></picture>"), "<img src=\"d.jpg\"/>");
    // Without an img there is no element to carry the source, so the whole picture goes and the
    // text around it closes up. In the next check the img has a real address, which wins over the
    // source.
    EXPECT_EQ(images("<p>a<picture><source srcset=\"x.jpg\"></picture>b</p>"), "<p>ab</p>");
    EXPECT_EQ(images("<picture><source srcset=\"x.jpg\"><img src=\"real.jpg\" class=\"c\"></picture>"),
              "<img src=\"real.jpg\" class=\"c\"/>");
}

// ---- figures

TEST(BuildFigure, FreshImagesAndACleanedCaptionCopy) {
    auto dom = parseHtmlFragment(
        "<div id=\"src\"><img src=\"a.jpg\" class=\"x\" width=\"5\"><img src=\"b.jpg\" alt=\"B\">"
        "<div class=\"cap\"><div>One <b>bold</b></div><p>two<img src=\"c.jpg\"></p></div></div>");
    xmlNode* caption = selectFirst(dom->body(), ".cap");
    // The picked images do not include c.jpg, which lies inside the caption. It must turn up
    // neither among the figure's images nor in its caption.
    const NodeList imgs = {selectFirst(dom->body(), "img[src=\"a.jpg\"]"), selectFirst(dom->body(), "img[alt=B]")};
    xmlNode* figure = buildFigure(*dom, imgs, caption);
    // buildFigure hands back a node that is not yet part of the tree. The caller has to insert it,
    // as the next line does.
    EXPECT_FALSE(isInDocument(figure));
    insertChild(dom->body(), figure, nullptr);
    // The images are made anew with src and alt only, so class and width are gone and a missing
    // alt becomes an empty one. In the caption, the div and the paragraph are unwrapped, the bold
    // text stays and the image is dropped.
    EXPECT_EQ(outerHtml(figure),
              "<figure><img src=\"a.jpg\" alt=\"\"><img src=\"b.jpg\" alt=\"B\">"
              "<figcaption>One <b>bold</b>two</figcaption></figure>");
    // The caption itself is left as it was.
    EXPECT_NE(selectFirst(caption, "img"), nullptr);
    // No images and no caption give an empty figure, not a null pointer.
    EXPECT_EQ(buildFigure(*dom, {}, nullptr)->children, nullptr);
}

TEST(FixFigures, ExistingFigures) {
    // The figure is rebuilt: its class goes, an image inside a div moves up to the figure, and the
    // paragraph inside the caption is unwrapped.
    EXPECT_EQ(figures("<figure class=\"f\"><div><img src=\"a.jpg\" alt=\"A\"></div><img src=\"b.jpg\">"
                      "<figcaption><p>Cap</p></figcaption></figure>"),
              "<figure><img src=\"a.jpg\" alt=\"A\"/><img src=\"b.jpg\" alt=\"\"/>"
              "<figcaption>Cap</figcaption></figure>");
    EXPECT_EQ(figures("<figure><img src=\"a.jpg\"><span class=\"wp-caption-text\">C</span></figure>"),
              "<figure><img src=\"a.jpg\" alt=\"\"/><figcaption>C</figcaption></figure>");
    // Three figures without an image, three outcomes: a blank one is removed, one that holds a
    // quotation is unwrapped so that the quotation stands on its own, and one with plain text is
    // left as it was.
    EXPECT_EQ(figures("<figure>  </figure><p>k</p>"), "<p>k</p>");
    EXPECT_EQ(figures("<figure>t<blockquote>q</blockquote></figure>"), "t<blockquote>q</blockquote>");
    EXPECT_EQ(figures("<figure>only text</figure>"), "<figure>only text</figure>");
}

TEST(FixFigures, ImageBlocksWithShortCaptions) {
    const std::string img = "<img src=\"a.jpg\">";
    const std::string cap = "<p class=\"image-caption\">The caption</p>";
    EXPECT_EQ(figures("<div>" + img + cap + "</div>"),
              "<figure><img src=\"a.jpg\" alt=\"\"/><figcaption>The caption</figcaption></figure>");
    // Up to 20 characters of text beside the image and the caption are put up with, and they are
    // lost when the figure replaces the block. The next case has 21 and must be left untouched, so
    // that no real text is thrown away.
    EXPECT_EQ(figures("<div>" + img + cap + "12345678901234567890</div>"),
              "<figure><img src=\"a.jpg\" alt=\"\"/><figcaption>The caption</figcaption></figure>");
    const std::string tooLong = "<div>" + img + cap + "123456789012345678901</div>";
    // The input is parsed and written out again to get the expected value, because the XML form of
    // an unchanged fragment differs from the source text, as in "<img/>".
    EXPECT_EQ(figures(tooLong), innerXml(parseHtmlFragment(tooLong)->body()));
    // Each block breaks one condition: a further paragraph, a list, a second image, or a paragraph
    // whose class does not say that it is a caption.
    for (const std::string& html : {"<div>" + img + cap + "<p>x</p></div>", "<div>" + img + cap + "<ul><li>x</li></ul></div>",
                                    "<div>" + img + img + cap + "</div>", "<div>" + img + "<p>no caption</p></div>"}) {
        EXPECT_EQ(selectFirst(parseHtmlFragment(figures(html))->body(), "figure"), nullptr) << html;
    }
}

// ---- tables

TEST(FixTables, LayoutTablesBecomeBlocks) {
    // The table and its cells become divs and the row leaves no element of its own. A caption, as
    // in the next check, becomes a paragraph before the cells.
    EXPECT_EQ(tables("<table><tr><td><p>x</p></td></tr></table>", true), "<div><div><p>x</p></div></div>");
    EXPECT_EQ(tables("<table><caption>Cap</caption><tr><td>x</td></tr></table>", true),
              "<div><p>Cap</p><div>x</div></div>");
    // The outer table only lays out its two cells, while the inner one has a row of plain values.
    // The outer one is taken apart whatever keepTables says; the inner one stays a table with true
    // and becomes the paragraph "1 | 2" with false.
    const std::string nested =
        "<table><tr><td>a</td><td><table><tr><td>1</td><td>2</td></tr></table></td></tr></table>";
    EXPECT_EQ(tables(nested, true),
              "<div><div>a</div><div><table><tr><td>1</td><td>2</td></tr></table></div></div>");
    EXPECT_EQ(tables(nested, false), "<div><div>a</div><div><div><p>1 | 2</p></div></div></div>");
    const std::string data = "<table><thead><tr><th>1</th><th>2</th></tr></thead></table>";
    EXPECT_EQ(tables(data, true), data);
}

TEST(FixTables, DataTablesLinearisedWhenNotKept) {
    // Blank cells are skipped and not kept as gaps, so Ann's row reads "Ann | 3" although the 3
    // was in the third column. A row with nothing but empty cells gives no paragraph.
    EXPECT_EQ(tables("<table><caption>Results</caption><tr><th>Name</th><th>Score</th></tr>"
                     "<tr><td>Ann</td><td> </td><td>3</td></tr><tr><td></td><td></td></tr></table>",
                     false),
              "<div><p><strong>Results</strong></p><p>Name | Score</p><p>Ann | 3</p></div>");
    // A row stays one paragraph: the lines of a cell (its blocks, items and line breaks) are
    // parted by "; ", and inline markup parts nothing.
    const std::vector<std::pair<std::string, std::string>> cells = {
        {"<p>a 1</p><p>b</p>", "k | a 1; b"},
        {"<ul><li>a</li><li>b<ul><li>c</li></ul></li></ul>", "k | a; b; c"},
        {"a<div>b</div>c", "k | a; b; c"},
        {"a<br>b<br><br>c", "k | a; b; c"},
        {"H<b>i</b> <i>x</i>y<span>z</span>", "k | Hi xyz"},
        {" <div> </div><br> ", "k"},
    };
    for (const auto& [cell, row] : cells) {
        EXPECT_EQ(tables("<table><tr><td>k</td><td>" + cell + "</td></tr></table>", false), "<div><p>" + row + "</p></div>")
            << cell;
    }
}

TEST(FixTables, NestedLayoutTablesFlattenAndTheRoundsAreCapped) {
    std::string nested;
    // 60 tables, one inside the other, stay below the cap, so they must all be gone afterwards and
    // the single "x" must come through once.
    for (int i = 0; i < 60; ++i) nested += "<table><tr><td>";
    nested += "x";
    for (int i = 0; i < 60; ++i) nested += "</td></tr></table>";
    auto dom = parseHtmlFragment(nested);
    fixTables(*dom, dom->body(), true);
    EXPECT_TRUE(selectAll(dom->body(), "table").empty());
    EXPECT_EQ(collapseWhitespace(textContent(dom->body())), "x");

    std::string many;
    // 250 tables side by side go past the cap. 49 are left, so 201 were turned into blocks before
    // the rounds ran out. The exact count ties this test to the cap: a change there has to change
    // this number too.
    for (int i = 0; i < 250; ++i) many += "<table><tr><td>c</td></tr></table>";
    dom = parseHtmlFragment(many);
    fixTables(*dom, dom->body(), true);
    EXPECT_EQ(selectAll(dom->body(), "table").size(), 49u);
}
