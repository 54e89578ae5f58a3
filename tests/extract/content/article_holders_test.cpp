// Pages whose article lies inside an element that reads as furniture (a header, a footer, an
// aside, a landmark role, a block whose class names furniture), and their nearest neighbours,
// where the same elements hold furniture beside an article elsewhere and still go.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract/content/article_holders.h"
#include "extract/content/clean_hidden.h"
#include "extract/document/dom.h"
#include "extract/document/selector.h"
#include "extract/text/text_utils.h"

using namespace qb::extract::detail;

namespace {

// About `chars` code points of prose, its sentences numbered after `tag` so that each paragraph
// of a page can be told apart.
std::string sentences(const std::string& tag, std::size_t chars) {
    std::string text;
    // Whole sentences are added until the length is reached, so the result runs over by up to one
    // sentence. With the tag "First" a sentence has 80 characters: asked for 200, the loop stops
    // at 242 after three, and for both 250 and 300 it stops at 323 after four. The size counts
    // bytes, which equal code points only because the tags and the prose are ASCII.
    for (int n = 1; text.size() < chars; ++n) {
        text += (text.empty() ? "" : " ") + tag + " sentence " + std::to_string(n) +
                " tells what the council decided about the harbour wall, and why.";
    }
    return text;
}

// A paragraph of such prose.
std::string prose(const std::string& tag, std::size_t chars) { return "<p>" + sentences(tag, chars) + "</p>"; }

// One page body and the texts to look for once the pass has run. A kept text such as "First
// sentence 1" names a sentence that must survive; a gone text such as "Teaser sentence" leaves out
// the number, so that any surviving sentence of that paragraph fails the check.
struct Page {
    const char* shape;
    std::string body;
    std::vector<std::string> kept;  // texts that stay after the furniture pass
    std::vector<std::string> gone;  // texts that go
};

// Runs the furniture pass over each page and searches what is left for the row's texts. The search
// is over markup, not plain text, so a row can also ask for a tag, as "<h1>Emden</h1>" does.
void expectPages(const std::vector<Page>& pages) {
    for (const Page& page : pages) {
        auto dom = parseHtmlFragment(page.body);
        // The pass changes the tree in place, so the output has to be taken from the same body
        // after it.
        removeHiddenAndUnlikely(*dom, dom->body(), true);
        const std::string out = collapseWhitespace(innerXml(dom->body()));
        for (const std::string& text : page.kept) {
            // A failed check does not stop the loop, so one run reports every shape that broke,
            // each with the markup that was left.
            EXPECT_NE(out.find(text), std::string::npos) << page.shape << ": lost " << text << "\n" << out;
        }
        for (const std::string& text : page.gone) {
            EXPECT_EQ(out.find(text), std::string::npos) << page.shape << ": kept " << text << "\n" << out;
        }
    }
}

const std::string kMenu = "<nav><a href=\"/europe\">Europe</a> <a href=\"/asia\">Asia</a></nav>";

}  // namespace

// Each row puts the article in a different holder: a header, a section, a footer, an aside, a
// landmark role, a sidebar class. Keeping the holder does not spare the furniture within it: in
// the first row the header stays, while the menu and the footer inside it go.
TEST(FurnitureHoldingTheArticle, TheArticleStaysWhateverHoldsIt) {
    const std::string article = "<h1>Emden</h1>" + prose("First", 300) + prose("Second", 300) + prose("Third", 300);
    // A list of links that no name marks, so that the page holds much more text than its article.
    std::string menuBar = "<div class=\"towns\"><ul>";
    // The sixty link texts come to 1251 characters against 973 in the article's three paragraphs,
    // so the article is less than half of the page even before the teasers are counted. No row
    // checks whether this list stays or goes.
    for (int i = 1; i <= 60; ++i) {
        menuBar += "<li><a href=\"/parks/" + std::to_string(i) + "\">Skateparks in town " + std::to_string(i) + "</a></li>";
    }
    menuBar += "</ul></div>";
    expectPages({
        {"the whole page inside the site's header",
         "<header id=\"branding\"><div class=\"logo\"><a href=\"/\">Harbour Travel</a></div>" + kMenu +
             "<div id=\"content\">" + article +
             "</div><footer id=\"colophon\"><p>Harbour Travel 2019, every right reserved by its writers.</p>"
             "</footer></header>",
         {"First sentence 1", "Second sentence 2", "Third sentence 3", "<h1>Emden</h1>"},
         {"Europe", "every right reserved"}},
        {"the article in a section classed after the ads it holds",
         "<header class=\"site-header\">" + kMenu + "</header>" + menuBar +
             "<section class=\"o-section o-section--has-ads\"><div class=\"c-article-copy\">" + article +
             "</div><div class=\"c-related-articles\"><div class=\"card\"><p>Another story of the coast, told "
             "in short beside this one.</p></div></div></section>"
             "<section class=\"c-related-articles--row\"><div class=\"card\">" + prose("Teaser", 200) +
             "</div><div class=\"card\">" + prose("Other", 200) + "</div></section>"
             "<div class=\"c-modal\">" + prose("Terms", 250) + "</div>",
         {"First sentence 1", "Third sentence 3"},
         {"Europe", "Another story", "Teaser sentence", "Other sentence", "Terms sentence"}},
        {"the article in a footer by a builder's mistake",
         "<header>" + kMenu + "</header><footer class=\"entry-footer\">" + article + "</footer>",
         {"First sentence 1", "Third sentence 3"},
         {"Europe"}},
        {"the article in an aside, a real footer after it",
         kMenu + "<aside>" + article + "</aside><footer><p>Harbour Travel 2019, every right reserved.</p></footer>",
         {"First sentence 1", "Third sentence 3"},
         {"Europe", "every right reserved"}},
        {"the article in a landmark role, in Japanese",
         "<div role=\"banner\"><h1>港の壁</h1><p>市議会は月曜日の夜、港の古い壁を来年の春までに修理することを決めた。費用は市が半分を持つ。</p>"
         "<p>漁師たちは長い間この決定を待っていた。冬の嵐のたびに壁の一部が崩れていたからである。</p></div>",
         {"市議会は月曜日の夜", "漁師たちは長い間"},
         {}},
        {"the article in a sidebar's name, right to left",
         "<div class=\"sidebar\"><p>قرر مجلس المدينة مساء الاثنين إصلاح جدار الميناء القديم قبل الربيع القادم.</p>"
         "<p>انتظر الصيادون هذا القرار طويلا لأن العواصف كانت تهدم جزءا من الجدار كل شتاء.</p></div>",
         {"قرر مجلس المدينة", "انتظر الصيادون"},
         {}},
    });
}

// The counterpart of the test above: the same kinds of element must go when the article is
// elsewhere, even if they hold more text than it does. In the Pleiades row the sidebar has 1294
// characters of prose and the marked article only 332, and the article still wins.
TEST(FurnitureHoldingTheArticle, FurnitureBesideAnArticleStillGoes) {
    const std::string article = prose("First", 250) + prose("Second", 250) + prose("Third", 250);
    std::string boxes;
    std::string asides;
    // The same six boxes are built twice, as divisions to be wrapped in one sidebar and as asides
    // that stand alone. Together they hold about 1970 characters of prose, twice the article's
    // 973, but each box has only one paragraph.
    for (const char* name : {"Weather", "Tides", "Ferries", "Markets", "Events", "Letters"}) {
        boxes += std::string("<div class=\"box\"><h3>") + name + "</h3>" + prose(name, 300) + "</div>";
        asides += std::string("<aside class=\"box\"><h3>") + name + "</h3>" + prose(name, 300) + "</aside>";
    }
    expectPages({
        {"a site's header of two paragraphs above an article",
         "<header><p>Welcome to the Harbour Gazette, the weekly paper of the coast since 1921.</p>"
         "<p>Subscribe today, and the paper comes to your door every Thursday morning.</p></header>"
         "<div class=\"story\">" + article + "</div>",
         {"First sentence 1", "Third sentence 3"},
         {"Welcome to the Harbour Gazette", "Subscribe today"}},
        {"a sidebar of small boxes that hold more text than the article",
         "<div class=\"story\">" + article + "</div><aside class=\"widgets\">" + boxes + "</aside>",
         {"First sentence 1", "Third sentence 3"},
         {"Weather sentence", "Letters sentence"}},
        {"a page of many small boxes, each an aside",
         asides,
         {},
         {"Weather sentence", "Letters sentence"}},
        {"a sidebar's long paragraphs beside a shorter article the page marks",
         "<article><h1>Pleiades</h1>" + prose("Caption", 120) + prose("Settings", 120) +
             "</article><aside class=\"sidebar\">" + prose("About", 600) + prose("Books", 600) + "</aside>",
         {"Caption sentence 1", "Settings sentence 1"},
         {"About sentence", "Books sentence"}},
        {"a post of lines around a timetable, which holds no paragraph, under readers' comments",
         "<div class=\"post-body\">" + sentences("Post", 500) + "<br><br>" + sentences("Again", 500) +
             "<table><tr><th>Departs</th><th>Arrives</th></tr><tr><td>07:10</td><td>08:10</td></tr>"
             "<tr><td>09:40</td><td>10:40</td></tr></table>" + sentences("Last", 500) +
             "</div><div id=\"comments\"><dl><dd><p>" + sentences("Ruth", 300) + "</p></dd><dd><p>" +
             sentences("Tom", 300) + "</p></dd><dd><p>" + sentences("Ada", 300) + "</p></dd></dl></div>",
         {"Post sentence 1", "Again sentence 1", "07:10", "Last sentence 1"},
         {"Ruth sentence", "Tom sentence", "Ada sentence"}},
        {"readers' comments longer than the article",
         "<div class=\"entry\">" + article + "</div><div id=\"comments\"><div class=\"comment\">" +
             prose("Ruth", 300) + "</div><div class=\"comment\">" + prose("Tom", 300) +
             "</div><div class=\"comment\">" + prose("Ada", 300) + "</div></div>",
         {"First sentence 1", "Third sentence 3"},
         {"Ruth sentence", "Tom sentence", "Ada sentence"}},
    });
}

TEST(FurnitureHoldingTheArticle, HowMuchOfThePageTheHolderHolds) {
    // An aside holding two paragraphs of the given lengths, beside a division of paragraphs
    // outside furniture.
    struct Case {
        // Lengths as asked of prose, which rounds up to whole sentences: 200 gives 239 characters
        // and 150 gives 159. The first case therefore weighs 478 in the aside against 318 outside,
        // and the second the reverse.
        std::size_t asideParagraphs[2];
        std::vector<std::size_t> outside;
        bool stays;
    };
    const Case cases[] = {
        // More than the rest, which is shorter than an article.
        {{200, 200}, {150, 150}, true},
        {{150, 150}, {200, 200}, false},
        // Never when the rest has an article's length, however much more the aside holds: the
        // article found outside furniture stays the article.
        {{800, 800}, {300, 300, 300}, false},
        {{1000, 1000}, {300, 300, 300}, false},
        {{2000, 2000}, {150, 150}, true},
        {{2000, 2000}, {300, 300}, false},
        // One paragraph is no article.
        {{600, 0}, {}, false},
        {{300, 300}, {}, true},
    };
    for (const Case& c : cases) {
        std::string aside = "<aside>";
        for (std::size_t length : c.asideParagraphs) {
            // A zero stands for no paragraph at all, not an empty one, so {600, 0} is an aside
            // with a single paragraph.
            if (length != 0) aside += prose("Held", length);
        }
        aside += "</aside>";
        std::string rest = "<div class=\"story\">";
        for (std::size_t length : c.outside) rest += prose("Rest", length);
        rest += "</div>";
        // The division comes first and the aside after it in every case, so only the lengths and
        // the number of paragraphs vary.
        auto dom = parseHtmlFragment(rest + aside);
        removeHiddenAndUnlikely(*dom, dom->body(), true);
        // Looks for the element itself rather than its text: the aside counts as staying only if
        // it is still in the tree after the pass.
        EXPECT_EQ(selectFirst(dom->body(), "aside") != nullptr, c.stays)
            << c.asideParagraphs[0] << "+" << c.asideParagraphs[1] << " beside " << c.outside.size();
    }
}

// Asks ArticleHolders directly, without running the furniture pass, so the tree is still whole
// when the selectors look for their elements.
TEST(FurnitureHoldingTheArticle, HoldersAreAChainBelowTheRoot) {
    auto dom = parseHtmlFragment("<div id=\"page\"><header><nav><a href=\"/\">Home</a></nav><div id=\"wrap\">" +
                                 prose("First", 200) + prose("Second", 200) + "</div></header></div>");
    const ArticleHolders holders(dom->body(), [](const xmlNode*) { return false; });
    // The root is not counted as a holder, although the article lies inside it too.
    EXPECT_FALSE(holders.holds(dom->body()));
    for (const char* selector : {"#page", "header"}) EXPECT_TRUE(holders.holds(selectFirst(dom->body(), selector)));
    // The chain ends above #wrap: the element whose own children are the paragraphs is not a
    // holder, nor are the paragraphs. The nav is inside the header but beside the article, so it
    // is not on the chain either.
    for (const char* selector : {"nav", "#wrap", "p"}) EXPECT_FALSE(holders.holds(selectFirst(dom->body(), selector)));
}
