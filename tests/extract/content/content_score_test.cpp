#include "extract/content/content_score.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract/content/comma_points.h"
#include "extract/content/name_list.h"
#include "extract/document/dom.h"
#include "extract/document/selector.h"

using namespace qb::extract::detail;

namespace {

// Exactly n code points of words, without commas or full stops, never ending in a blank.
std::string filler(std::size_t n) {
    static const std::string words = "lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod ";
    std::string text;
    while (text.size() < n) text += words;
    text.resize(n);
    if (text.back() == ' ') text.back() = 'x';
    return text;
}

std::unique_ptr<Dom> page(const std::string& body, const std::string& title = "") {
    return parseHtmlDocument("<html><head><title>" + title + "</title></head><body>" + body + "</body></html>");
}

std::string p(std::size_t n) { return "<p>" + filler(n) + "</p>"; }

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

TEST(ContentScore, ChoosesTheBestScoringContainerAlone) {
    auto dom = page("<div class=\"nav-ish\"><p>Home</p></div><div class=\"entry\">" + p(300) + p(300) +
                    "</div><div id=\"other\">" + p(300) + "</div>");
    const ScoreResult r = scoreArticle(*dom, "");
    ASSERT_TRUE(r.found);
    EXPECT_TRUE(startsWith(r.html, "<div class=\"entry\">")) << r.html;
    EXPECT_EQ(r.html.find("other"), std::string::npos);  // scores 5 + 4, below the sibling threshold of 10
    // Each element's text is its text content, so paragraphs run together.
    EXPECT_EQ(r.text, filler(300) + filler(300));
}

TEST(ContentScore, ParagraphsOfTwentyFourCodePointsAreNotScored) {
    auto dom = page("<div>" + p(24) + p(24) + "</div><div class=\"author\">Jane Roe</div>",
                    "A title of five words | Site");
    const ScoreResult r = scoreArticle(*dom, "");
    EXPECT_FALSE(r.found);
    EXPECT_EQ(r.html, "");
    EXPECT_EQ(r.text, "");
    EXPECT_EQ(r.title, "A title of five words");
    EXPECT_EQ(r.byline, "Jane Roe");

    auto multiByte = page("<div><p>" + std::string(12, 'a') + "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"
                          "\u00e9\u00e9\u00e9\u00e9</p></div>");  // 25 code points, 38 bytes
    EXPECT_TRUE(scoreArticle(*multiByte, "").found);

    auto articleOnly = page("<article>" + filler(400) + "</article>");
    EXPECT_FALSE(scoreArticle(*articleOnly, "").found);
}

TEST(ContentScore, BylineIsTheFirstShortCandidateAndItsParagraphsAreNotScored) {
    auto dom = page("<p class=\"post-byline\">" + filler(120) + "</p><div rel=\"author\"><p>" + filler(40) +
                    "</p></div>");
    ScoreResult r = scoreArticle(*dom, "");
    EXPECT_EQ(r.byline, filler(40));
    // The long post-byline paragraph is the only other one; its parent is the body.
    ASSERT_TRUE(r.found);
    EXPECT_NE(r.text.find(filler(120)), std::string::npos);

    auto onlyInByline = page("<div itemprop=\"author\"><p>" + filler(60) + "</p></div>");
    r = scoreArticle(*onlyInByline, "");
    EXPECT_FALSE(r.found);
    EXPECT_EQ(r.byline, filler(60));
}

// "author" inside another word names no byline: the reference list keeps its label.
TEST(ContentScore, AnAnchorNamedForAuthoringIsNoByline) {
    for (const char* name : {"id=\"ref-AUTHORING\"", "class=\"authority-note\"", "id=\"authorize\""}) {
        auto dom = page("<div class=\"content\">" + p(300) + p(300) + "<pre>[<a " + std::string(name) +
                        ">AUTHORING</a>] Using remote storage for web authoring</pre></div>");
        const ScoreResult r = scoreArticle(*dom, "");
        EXPECT_EQ(r.byline, "") << name;
        EXPECT_NE(r.html.find(">AUTHORING<"), std::string::npos) << name;
    }
    for (const char* name : {"class=\"authorInfo\"", "class=\"post-author\"", "id=\"authors\""}) {
        auto dom = page("<div class=\"content\"><span " + std::string(name) + ">Jane Roe</span>" + p(300) + p(300) +
                        "</div>");
        EXPECT_EQ(scoreArticle(*dom, "").byline, "Jane Roe") << name;
    }
}

TEST(ContentScore, BylineInsideTheContentIsRemovedButAContentBylineStays) {
    auto dom = page("<div class=\"content\"><span class=\"byline\">By Jane Roe</span>" + p(300) + p(300) + "</div>");
    ScoreResult r = scoreArticle(*dom, "");
    EXPECT_EQ(r.byline, "By Jane Roe");
    EXPECT_EQ(r.html.find("Jane Roe"), std::string::npos);
    EXPECT_EQ(selectFirst(dom->root(), ".byline"), nullptr);

    auto asSibling = page("<div class=\"content\">" + p(300) + p(300) + "</div><p class=\"byline\">By Jane Roe.</p>");
    r = scoreArticle(*asSibling, "");
    EXPECT_NE(r.html.find("By Jane Roe."), std::string::npos);  // joins as a short sentence and stays
}

TEST(ContentScore, LinkHeavyCandidatesAreNeverChosen) {
    const std::string linked = "<p><a href=\"/x\">" + filler(180) + "</a> " + filler(119) + "</p>";
    auto dom = page("<div class=\"content\" id=\"links\">" + linked + linked + "</div><div id=\"plain\">" + p(300) +
                    "</div>");
    const ScoreResult r = scoreArticle(*dom, "");
    ASSERT_TRUE(r.found);
    EXPECT_TRUE(startsWith(r.html, "<div id=\"plain\">")) << r.html;
    EXPECT_EQ(r.html.find("links"), std::string::npos);
}

TEST(ContentScore, EqualScoresKeepTheEarlierCandidate) {
    auto dom = page("<div id=\"a\">" + p(300) + "</div><div id=\"b\">" + p(300) + "</div>");
    const ScoreResult r = scoreArticle(*dom, "");
    EXPECT_TRUE(startsWith(r.html, "<div id=\"a\">")) << r.html;
    EXPECT_EQ(r.html.find("id=\"b\""), std::string::npos);
}

TEST(ContentScore, ClimbsSingleChildWrappersButNotToTheBody) {
    auto dom = page("<div id=\"outer\"><div id=\"inner\"><div class=\"text\">" + p(300) + p(300) +
                    "</div></div></div>");
    const ScoreResult r = scoreArticle(*dom, "");
    EXPECT_TRUE(startsWith(r.html, "<div id=\"outer\">")) << r.html;
}

TEST(ContentScore, SiblingParagraphsJoinWhenTheyReadLikeText) {
    const std::string sentence = filler(59) + ".";
    const std::string noStop = filler(60);
    const std::string linky = "<p><a href=\"/x\">" + filler(30) + "</a> " + filler(69) + "</p>";  // 100, density .3
    auto dom = page("<div id=\"wrap\"><div class=\"content\">" + p(300) + p(300) + "</div><p>" + sentence +
                    "</p><p>" + noStop + "</p>" + linky + "</div>");
    const ScoreResult r = scoreArticle(*dom, "");
    EXPECT_TRUE(startsWith(r.html, "<div class=\"content\">")) << r.html;
    EXPECT_NE(r.html.find("<p>" + sentence + "</p>"), std::string::npos);
    EXPECT_EQ(r.html.find("<p>" + noStop + "</p>"), std::string::npos);
    EXPECT_EQ(r.html.find("<a href"), std::string::npos);
    EXPECT_EQ(r.text, filler(300) + filler(300) + " " + sentence);
}

TEST(ContentScore, SemanticMainIsUsedWhenItHoldsHalfOfTheText) {
    // The main element holds 300 code points in a list, so it never scores itself.
    const std::string main = "<main><ul><li>" + filler(300) + "</li></ul></main>";
    auto half = page(main + "<div class=\"story\">" + p(300) + "</div>");
    ScoreResult r = scoreArticle(*half, "");
    EXPECT_TRUE(startsWith(r.html, "<main>")) << r.html;

    auto less = page(main + "<div class=\"story\">" + p(301) + "</div>");
    r = scoreArticle(*less, "");
    EXPECT_TRUE(startsWith(r.html, "<div class=\"story\">")) << r.html;

    auto article = page("<div class=\"story\">" + p(300) + "</div><article><div>" + p(260) + "</div></article>" +
                        "<div class=\"more\">" + filler(400) + "</div>");
    r = scoreArticle(*article, "");
    EXPECT_TRUE(startsWith(r.html, "<div class=\"story\">")) << "article holds neither top nor half: " << r.html;
}

// An element whose microdata calls it an article or a recipe adds to the article what the
// scorer's blocks leave out of it: a recipe whose steps each sit in a box of their own keeps its
// ingredients and tips. It never takes out what the scorer kept beside it or around it: a post's
// opening paragraph and its picture's credit above the recipe stay. An item of another type, or
// an article item that holds neither the top candidate nor half of the text (a teaser), adds
// nothing.
TEST(ContentScore, AnItemMarkedAsAnArticleAddsToIt) {
    const std::string steps = "<ul class=\"steps\"><li><div class=\"stepText\">" + p(200) +
                              "</div></li><li><div class=\"stepText\">" + p(180) +
                              "</div></li><li><div class=\"stepText\">" + p(190) + "</div></li></ul>";
    const std::string recipe = "<div><h2>Ingredients</h2><div>1 cup butter</div><div>2 eggs</div></div>" + steps +
                               "<div><h2>Tips</h2><ul><li>Serve it warm with cream</li></ul></div>";
    const std::string intro = "<p>We picked the first rhubarb of the year on Sunday, and this is what became of it, "
                              "warm from the oven within the hour.</p><p>Photo: Ann Lee.</p>";
    const std::string flatRecipe = "<div itemscope itemtype=\"https://schema.org/Recipe\"><h2>Ingredients</h2>"
                                   "<ul><li>400 g rhubarb</li><li>2 eggs</li></ul>" +
                                   p(220) + p(240) + p(200) + "</div>";
    const struct {
        const char* name;
        std::string body;
        std::string startsWith;         // the content's first element
        std::vector<std::string> holds;  // texts the content holds
    } cases[] = {
        {"a recipe", "<div itemscope itemtype=\"http://schema.org/Recipe\">" + recipe + "</div>",
         "<div itemscope itemtype=\"http://schema.org/Recipe\">", {"1 cup butter", "Serve it warm"}},
        {"an article among types", "<div itemscope itemtype=\"https://schema.org/Thing https://schema.org/NewsArticle\">" +
                                        recipe + "</div>",
         "<div itemscope", {"1 cup butter", "Serve it warm"}},
        {"a product", "<div itemscope itemtype=\"http://schema.org/Product\">" + recipe + "</div>", "<li>", {}},
        {"a type without itemscope", "<div itemtype=\"http://schema.org/Recipe\">" + recipe + "</div>", "<li>", {}},
        {"a teaser beside the article",
         "<div class=\"story\">" + p(400) + p(300) + "</div><div itemscope itemtype=\"http://schema.org/Article\">" +
             p(260) + "</div>",
         "<div class=\"story\">", {}},
        {"a post's opening and its picture's credit above the recipe",
         "<div class=\"post\">" + intro + flatRecipe + "</div>",
         "<div class=\"post\">", {"first rhubarb", "Photo: Ann Lee.", "400 g rhubarb"}},
        {"a recipe of most of the page's text inside the post",
         "<div class=\"post\">" + intro + p(300) + flatRecipe + "</div>",
         "<div class=\"post\">", {"first rhubarb", "Photo: Ann Lee.", "400 g rhubarb"}},
        {"steps in boxes under the post's opening",
         "<div class=\"post\">" + intro + "<div itemscope itemtype=\"http://schema.org/Recipe\">" + recipe +
             "</div></div>",
         "<div class=\"post\">", {"first rhubarb", "1 cup butter", "Serve it warm"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto dom = page(c.body);
        const ScoreResult r = scoreArticle(*dom, "");
        EXPECT_TRUE(startsWith(r.html, c.startsWith)) << r.html.substr(0, 120);
        for (const std::string& text : c.holds) EXPECT_NE(r.html.find(text), std::string::npos) << text;
    }
}

TEST(ContentScore, HeadingsThatRepeatATitleAreRemoved) {
    auto dom = page("<div class=\"content\"><h2>A TITLE of five words</h2><h1>Breaking News: Today</h1>"
                    "<h2>xy abcde</h2><h2>Another section</h2>" +
                        p(300) + p(300) + "</div>",
                    "A title of five words | Site");
    const ScoreResult r = scoreArticle(*dom, "Breaking news today");
    EXPECT_EQ(r.html.find("five words"), std::string::npos);
    EXPECT_EQ(r.text.find("five words"), std::string::npos);
    EXPECT_NE(r.html.find("Breaking"), std::string::npos);  // one heading goes, the second repeat stays
    EXPECT_NE(r.html.find("Another section"), std::string::npos);
    EXPECT_NE(r.html.find("xy abcde"), std::string::npos);  // 0.75 similar to the given title: kept

    auto given = page("<div class=\"content\"><h2>xy abcde</h2><h2>abcde</h2>" + p(300) + "</div>");
    const ScoreResult g = scoreArticle(*given, "abcde");
    EXPECT_NE(g.html.find("<h2>xy abcde</h2>"), std::string::npos);
    EXPECT_EQ(g.html.find("<h2>abcde</h2>"), std::string::npos);
}

// Of the headings at the top of the content, only the one that repeats the title the book shows
// goes; one that says another title of the page stays. The book's title is made from the
// cleaned title.
TEST(ContentScore, OnlyTheHeadingThatRepeatsTheShownTitleGoes) {
    const std::string headline = "Ten ways to cut your energy bill this winter";
    struct Case {
        std::string heading;
        std::string shown;
        bool stays;
    };
    const Case cases[] = {
        {headline, "Energy bills", true},
        {headline, headline, false},
        {"Energy bills", headline, true},
        {"Energy bills", "Energy bills", false},
    };
    for (const Case& c : cases) {
        auto dom = page("<div class=\"content\"><h2>" + c.heading + "</h2>" + p(300) + p(300) + "</div>",
                        "Energy bills");
        std::string cleaned;
        const ScoredContent scored = chooseArticleContent(*dom, [&](const std::string& title) {
            cleaned = title;
            return c.shown;
        });
        EXPECT_EQ(cleaned, "Energy bills");
        EXPECT_EQ(scored.shownTitle, c.shown);
        EXPECT_EQ(scored.result.text.find(c.heading) != std::string::npos, c.stays) << c.heading << " / " << c.shown;
    }
}

// Only a heading at the top of the content, where no paragraph of the article's own text stands
// before it, is taken for the title; one further down opens a section, whatever words it shares
// with the title. A line is the article's text when it is longer than a byline, or a sentence of
// a paragraph's length; in a date, byline or kicker only past a byline's length; in a heading, a
// figure or its caption never.
TEST(ContentScore, OnlyTheHeadingAtTheTopIsTakenForTheTitle) {
    const std::string title = "How a Small Town Rebuilt Its Station";
    const std::string heading = "<h2>Small town station</h2>";
    const struct {
        const char* name;
        std::string content;
        bool kept;
    } cases[] = {
        {"first in the content", "<h1>Small Town Station</h1>", false},
        {"after a picture and a short line", "<img src=\"a.png\"><p>" + filler(24) + "</p>" + heading, false},
        {"after a sentence of a paragraph's length", "<p>" + filler(24) + ".</p>" + heading, true},
        {"after a sentence one short of it", "<p>" + filler(23) + ".</p>" + heading, false},
        {"after a quoted sentence", "<p>" + filler(24) + "?\u201d</p>" + heading, true},
        // Characters, not bytes: 25 and 24 Han characters with the full stop.
        {"after a sentence in Chinese", "<p>今天白天北京晴转多云最高气温二十三度傍晚风力加大。</p>" + heading, true},
        {"after a short sentence in Chinese", "<p>今天白天北京晴转多云最高气温二十三度傍晚风力加。</p>" + heading, false},
        {"after an unfinished line of a byline's length", "<p>" + filler(99) + "</p>" + heading, false},
        {"after an unfinished line past it", "<p>" + filler(100) + "</p>" + heading, true},
        {"after two sentences on one line", "<p>" + filler(20) + ". " + filler(20) + ".</p>" + heading, true},
        {"after two sentences on two lines", "<p>" + filler(20) + ".<br>" + filler(20) + ".</p>" + heading, false},
        {"after a date sentence of a byline's length", "<p><time>" + filler(98) + ".</time></p>" + heading, false},
        {"after a date past it", "<p><time>" + filler(100) + "</time></p>" + heading, true},
        {"after a kicker sentence", "<div class=\"story-kicker\">" + filler(60) + ".</div>" + heading, false},
        {"after a long caption", "<figure><img src=\"a.png\"><figcaption>" + filler(300) + ".</figcaption></figure>" +
                                     heading,
         false},
        {"after a long heading", "<h3>" + filler(300) + ".</h3>" + heading, false},
        {"after a paragraph in another element", "<div>" + p(300) + "</div><div><h2>Small town, station</h2></div>",
         true},
        {"an h3", "<h3>Small Town Station</h3>", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto dom = page("<div class=\"content\">" + c.content + p(300) + p(300) + "</div>", title);
        const ScoreResult r = scoreArticle(*dom, "");
        EXPECT_EQ(r.html.find("tation</h") != std::string::npos, c.kept) << r.html;
    }
}

// A heading right after the title heading, with no text between them, goes with it when it says
// the title and nothing more, whatever its case, punctuation and spacing; one that says a little
// more or a little less, or one after some text, stays.
TEST(ContentScore, TheSameHeadingRightAfterTheTitleHeadingGoesWithIt) {
    const std::string title = "How a Small Town Rebuilt Its Station";
    const struct {
        const char* name;
        std::string top;
        std::size_t headingsLeft;
    } cases[] = {
        {"an h2 that says the same", "<h1>" + title + "</h1><h2>How a small town rebuilt its station</h2>", 0},
        {"an h3 after a picture", "<h1>" + title + "</h1><img src=\"a.png\"><h3>" + title + "</h3>", 0},
        {"in the next block", "<header><h1>" + title + "</h1></header><div><h2>" + title + "</h2></div>", 0},
        {"a subheading that says less", "<h1>" + title + "</h1><h2>Small town, rebuilt</h2>", 1},
        {"after a short line", "<h1>" + title + "</h1><p>Rivers</p><h2>" + title + "</h2>", 1},
        {"after the first repeat", "<h1>" + title + "</h1><h2>" + title + "</h2><h2>" + title + "</h2>", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto dom = page("<div class=\"content\">" + c.top + p(300) + p(300) + "</div>", title);
        const ScoreResult r = scoreArticle(*dom, "");
        std::size_t left = 0;
        for (std::size_t at = r.html.find("</h"); at != std::string::npos; at = r.html.find("</h", at + 1)) {
            left += r.html.compare(at, 8, "</header") != 0;
        }
        EXPECT_EQ(left, c.headingsLeft) << r.html;
    }

    const struct {
        std::string title;  // the page's title and its h1
        std::string next;   // the h2 right after the h1
        bool kept;
    } pairs[] = {
        {"The Best Laptops of 2025", "The best laptops of 2025, tested", true},
        {"The Harbour Bridge", "The harbour bridge plan", true},
        {"The Harbour Bridge Plan", "The Harbour Bridge", true},
        {"How the City Rebuilt Its Harbour Bridge", "How the city rebuilt its harbour wall", true},
        {"The Harbour Bridge", "THE HARBOUR BRIDGE", false},
        {"The Harbour Bridge", "The Harbour Bridge:", false},
        {"The Harbour Bridge", "The Harbour – Bridge", false},
        {"The Harbour Bridge", "The harbour bridge.", false},
        {"The Harbour Bridge", " The  Harbour   Bridge ", false},
        {"东京的天气预报", "东京的天气预报！", false},
        {"东京的天气预报", "东京的天气预报和周末", true},
        {"Новости науки", "НОВОСТИ НАУКИ:", false},
        {"Ειδήσεις της ημέρας", "ΕΙΔΉΣΕΙΣ ΤΗΣ ΗΜΈΡΑΣ", false},
        {"Việt Nam hôm nay", "VIỆT NAM HÔM NAY", false},
    };
    for (const auto& c : pairs) {
        SCOPED_TRACE(c.next);
        auto dom = page("<div class=\"content\"><h1>" + c.title + "</h1><h2>" + c.next + "</h2>" + p(300) + p(300) +
                            "</div>",
                        c.title);
        const ScoreResult r = scoreArticle(*dom, "");
        EXPECT_EQ(r.html.find("<h1"), std::string::npos) << r.html;
        EXPECT_EQ(r.html.find("<h2>" + c.next + "</h2>") != std::string::npos, c.kept) << r.html;
    }
}

// Scoring reads the first kMaxClassNames names of a class: a positive name among them lifts
// its block over an earlier one of equal text, one past them does not.
TEST(ContentScore, OnlyTheFirstClassNamesScore) {
    for (const std::size_t before : {kMaxClassNames - 1, kMaxClassNames}) {
        SCOPED_TRACE(before);
        std::string names;
        for (std::size_t i = 0; i < before; ++i) names += "n" + std::to_string(i) + " ";
        auto dom = page("<div id=\"first\">" + p(300) + "</div><div class=\"" + names + "content\">" + p(300) + "</div>");
        const ScoreResult r = scoreArticle(*dom, "");
        ASSERT_TRUE(r.found);
        EXPECT_EQ(startsWith(r.html, "<div class=\"n0 "), before < kMaxClassNames) << r.html.substr(0, 40);
    }
}

// Runs of text parted by two or more line breaks are paragraphs of their block, which then
// scores as their parent (11 against its wrapper's 8 here), also beside blocks that hold no text
// and inside inline elements; a single break inside a run, or breaks at one end only, leave the
// block one paragraph of its wrapper, and so does a pre. The runs of a p or a quote are
// paragraphs of its parent, the wrapper, as the same text in p elements would be.
TEST(ContentScore, BlocksOfTextPartedByLineBreaksScoreAsTheirParagraphs) {
    const std::string run = filler(150);
    const std::string runs = run + "<br><br>" + run + "<br><br>" + run;
    struct Case {
        std::string block;
        const char* chosen;
    };
    const Case cases[] = {
        {"<div id=\"lines\">" + runs + "</div>", "lines"},
        {"<div id=\"lines\">" + run + "\n<br>\n <br>" + run + "<br><br><br>" + run + "</div>", "lines"},
        {"<div id=\"lines\"><b>" + run + "</b><br><br><i>" + run + "</i><br><br>" + run + "</div>", "lines"},
        {"<div id=\"lines\"><font size=\"2\">" + runs + "</font></div>", "lines"},
        {"<div id=\"lines\"><div style=\"float: left\"></div>\n" + runs + "<div class=\"clear\"> </div></div>",
         "lines"},
        {"<div id=\"lines\">" + run + "<br><br><div><img src=\"a.jpg\"></div>" + run + "<br><br>" + run + "</div>",
         "lines"},
        {"<article id=\"lines\"><div style=\"float: left\"></div>" + runs + "</article>", "lines"},
        {"<div id=\"lines\">" + run + "<br>" + run + "<br>" + run + "</div>", "wrap"},
        {"<div id=\"lines\"><br><br>" + run + "<br>" + run + run + "<br><br></div>", "wrap"},
        {"<pre id=\"lines\">" + runs + "</pre>", "wrap"},
        {"<p id=\"lines\">" + runs + "</p>", "wrap"},
        {"<blockquote id=\"lines\">" + runs + "</blockquote>", "wrap"},
    };
    for (const Case& c : cases) {
        auto dom = page("<div id=\"wrap\"><h2>Notes</h2>" + c.block + "</div>");
        const ScoreResult r = scoreArticle(*dom, "");
        ASSERT_TRUE(r.found) << c.block;
        EXPECT_NE(r.html.find(std::string("id=\"") + c.chosen + "\""), std::string::npos) << c.block;
        EXPECT_EQ(startsWith(r.html, "<div id=\"wrap\">"), std::string(c.chosen) == "wrap") << r.html.substr(0, 40);
    }

    // Beside a box whose one paragraph holds as much text, the block of runs wins, also after an
    // empty floated block; as one paragraph it loses, and so it does beside a block of text (a
    // heading), which makes it no block of paragraphs.
    const std::string box = "<div id=\"box\"><p>" + filler(460) + "</p></div>";
    auto parted = page("<div id=\"lines\">" + runs + "</div>" + box);
    EXPECT_TRUE(startsWith(scoreArticle(*parted, "").html, "<div id=\"lines\">"));
    auto floated = page("<div id=\"lines\"><div style=\"float: left\"></div>" + runs + "</div>" + box);
    EXPECT_TRUE(startsWith(scoreArticle(*floated, "").html, "<div id=\"lines\">"));
    auto broken = page("<div id=\"lines\">" + run + "<br>" + run + "<br>" + run + "</div>" + box);
    EXPECT_TRUE(startsWith(scoreArticle(*broken, "").html, "<div id=\"box\">"));
    auto headed = page("<div id=\"lines\"><h3>Part one</h3>" + runs + "</div>" + box);
    EXPECT_TRUE(startsWith(scoreArticle(*headed, "").html, "<div id=\"box\">"));
}

// A box of lines beside an empty block (a clearing block at its top) joins the article on no
// score, however much its runs score (filler runs of 300 and 150 code points are worth 4 and 2,
// against a floor of 10). The same lines without the empty block, and the same box in p
// elements, join on their scores.
TEST(ContentScore, ABoxOfLinesBesideAnEmptyBlockJoinsOnNoScore) {
    const std::string article = "<div id=\"col\">" + p(300) + p(300) + p(300) + p(300) + p(300) + p(300) + "</div>";
    const std::string runs = filler(300) + "<br><br>" + filler(300) + "<br><br>" + filler(150);
    struct Case {
        std::string box;
        bool joins;
    };
    const Case cases[] = {
        {"<div id=\"box\"><div class=\"clear\"></div>" + runs + "</div>", false},
        {"<div id=\"box\"><div class=\"clear\"></div>" + runs + "<br><br>" + runs + "</div>", false},
        {"<div id=\"box\">" + runs + "</div>", true},
        {"<div id=\"box\"><div class=\"clear\"></div>" + p(300) + p(300) + p(150) + "</div>", true},
    };
    for (const Case& c : cases) {
        auto dom = page("<div id=\"wrap\">" + article + c.box + "</div>");
        const ScoreResult r = scoreArticle(*dom, "");
        EXPECT_TRUE(startsWith(r.html, "<div id=\"col\">")) << r.html.substr(0, 40);
        EXPECT_EQ(r.html.find("id=\"box\"") != std::string::npos, c.joins) << c.box;
    }
}

// A table cell that holds paragraphs is a column of a layout table: its paragraphs score it, and
// the row, which its whole text and its commas would lift over it as one paragraph, stays out
// with the column of search and links beside it. A cell of lines is a paragraph of its row, as
// such a div is.
TEST(ContentScore, ALayoutCellOfParagraphsIsAColumnNotAParagraph) {
    const std::string clauses =
        "<p>The council met, at length, on the wall, the roads, the parks, the quay, the steps, the lamps, the bells, "
        "the nets, the boats, and the tide, " +
        filler(170) + "</p>";
    const std::string side = "<td id=\"left\"><h2>Search</h2><p>" + filler(60) + "</p><ol><li>" + filler(900) +
                             "</li></ol></td>";
    auto columns = page("<table><tr>" + side + "<td id=\"right\"><h1>Title</h1>" + clauses + clauses + clauses +
                        "</td></tr></table>");
    EXPECT_TRUE(startsWith(scoreArticle(*columns, "").html, "<td id=\"right\">"));

    auto lines = page("<table id=\"layout\"><tr>" + side + "<td id=\"right\">" + filler(300) + "</td></tr></table>");
    EXPECT_TRUE(startsWith(scoreArticle(*lines, "").html, "<table id=\"layout\">"));
}

// A layout table's cell is a column of the page, and the article may go on in the table's other
// rows: its sections one a row, its opening beside a side column above the rest (in a cell that
// wraps one block). A column of links, in the article's row or the next, stays out.
TEST(ContentScore, TheCellsOfALayoutTableAreTheArticlesSiblings) {
    const auto clauses = [](const std::string& opening) {
        return "<p>" + opening + " The council met, at length, on the wall, the roads, the parks, the quay, " +
               filler(170) + "</p>";
    };
    const std::string links = "<ol><li><a href=\"/1\">Most read one " + filler(40) + "</a></li><li><a href=\"/2\">" +
                              filler(40) + "</a></li><li><a href=\"/3\">" + filler(40) + "</a></li></ol>";
    std::string sections = "<tr><td colspan=\"3\"><a href=\"/hotels\">Hotels</a></td></tr>";
    for (const char* name : {"Travel papers", "Money", "Manners", "Health"}) {
        const std::string body = clauses(name) + clauses("") +
                                 (name == std::string("Manners") ? clauses("") + clauses("") + clauses("") : "");
        sections += "<tr><td></td><td>" + body + "</td><td></td></tr>";
    }
    auto guide = page("<table>" + sections + "</table>");
    const ScoreResult byRows = scoreArticle(*guide, "");
    for (const char* name : {"Travel papers", "Money", "Manners", "Health"}) {
        EXPECT_NE(byRows.text.find(name), std::string::npos) << name << ": " << byRows.text;
    }
    EXPECT_EQ(byRows.text.find("Hotels"), std::string::npos);

    auto magazine = page("<table><tr><td>" + links + "</td><td><h1>Title</h1>" + clauses("The opening.") + clauses("") +
                         clauses("") + "</td></tr><tr><td colspan=\"2\"><div>" + clauses("The rest.") + clauses("") +
                         "</div></td></tr></table>");
    const ScoreResult opening = scoreArticle(*magazine, "");
    EXPECT_NE(opening.text.find("The opening."), std::string::npos) << opening.text;
    EXPECT_NE(opening.text.find("The rest."), std::string::npos) << opening.text;
    EXPECT_EQ(opening.text.find("Most read one"), std::string::npos) << opening.text;

    auto below = page("<table><tr><td>" + clauses("The opening.") + clauses("") + clauses("") + "</td></tr><tr><td>" +
                      links + "</td></tr></table>");
    EXPECT_EQ(scoreArticle(*below, "").text.find("Most read one"), std::string::npos);
}

struct ColumnCase {
    const char* name;
    std::string body;
    std::vector<std::string> kept;
    std::vector<std::string> left;
};

// A layout table reads as a column of its cells, and the article runs from its headline to its
// last block: the cells between them belong to it (headings in rows of their own, an opening row
// above the rest, short paragraphs, also in a script that ends no sentence with a mark, a date
// line, a box of short lines, a column spanning the rows) unless they are mostly links, teasers
// or a sign-up form; rows above the headline stay out unless the page read as its markup nests
// keeps them (a row a paragraph gives it the whole table). A nested layout table alone in its cell
// goes on in the outer column; a cell of a table of data is part of a record, and the table is
// the article.
TEST(ContentScore, TheArticleRunsFromItsHeadlineToItsLastBlock) {
    const std::vector<std::string> s = {
        "The board met on Monday night, and after three hours of argument it agreed, by seven votes to two, to "
        "rebuild the wall.",
        "Work will start in September, when the last of the boats has gone, and the quay will be closed to cars "
        "for eleven weeks.",
        "Traders on the quay say they were not asked, and several of them spoke at the meeting, some angrily, "
        "about the trade.",
        "The engineer told members that the wall had moved by four centimetres since the survey in the spring.",
        "The money comes from the reserve and a grant from the county, which agreed in May to pay a third of the "
        "cost this year.",
        "A public meeting on the closure of the quay will be held in the lifeboat house, at seven in the evening, "
        "in August."};
    const auto ps = [&s](std::size_t from, std::size_t to) {
        std::string out;
        for (std::size_t i = from; i < to; ++i) out += "<p>" + s[i] + "</p>";
        return out;
    };
    const auto row = [](const std::string& cell) { return "<tr><td>" + cell + "</td></tr>"; };
    const std::string headline = "<h1>The wall will be rebuilt</h1>";
    const std::string bar = "<a href=\"/\">Home</a> | <a href=\"/news\">News</a> | <a href=\"/port\">Port</a>";
    const std::string menu = "<a href=\"/\">Home</a><br><a href=\"/news\">News</a><br><a href=\"/port\">Port</a>";
    std::string perParagraph = row("<b>Harbour Daily</b><br>" + bar) + row(headline);
    for (std::size_t i = 0; i < s.size(); ++i) perParagraph += row(ps(i, i + 1));
    std::string teasers;
    for (int i = 0; i < 4; ++i) {
        teasers += "<div><h3>Story " + std::to_string(i) + "</h3><p>In ten years the harbour has changed, and story " +
                   std::to_string(i) + " tells how. <a href=\"/r/" + std::to_string(i) + "\">More</a></p></div>";
    }
    const std::vector<ColumnCase> cases = {
        {"headings in rows of their own",
         "<table>" + row(bar) + row(headline) + row(ps(0, 3)) + row("<h2>The cost</h2>") + row(ps(3, 4)) +
             row("<h2>The meeting</h2>") + row(ps(4, 6)) + row("<small>Copyright 2004 Harbour Media.</small>") +
             "</table>",
         {s[0], "The cost", s[3], "The meeting", s[5]}, {"Port", "Copyright"}},
        {"an opening row with the headline beside a menu, the rest in a division",
         "<table><tr><td>" + menu + "</td><td>" + headline + ps(0, 1) + "</td></tr><tr><td>&nbsp;</td><td><div>" +
             ps(1, 6) + "</div></td></tr></table>",
         {s[0], s[1], s[5]}, {"Port"}},
        {"a row a paragraph, the last one short",
         "<table>" + perParagraph + row("<p>Tom will miss the quay.</p>") + "</table>",
         {s[0], s[3], "Tom will miss the quay."}, {}},
        {"a date line, a box of short lines and a row of links between the rows",
         "<table>" + row(headline) + row("Tuesday 12 May 2004") + row(ps(0, 3)) +
             row("<b>The weekly letter</b><br>Get our news every Friday:") + row(bar) + row(ps(3, 6)) + "</table>",
         {"Tuesday 12 May 2004", s[0], "Get our news every Friday:", s[3], s[5]}, {"Port"}},
        {"a row of a sign-up form between the rows",
         "<table>" + row(headline + ps(0, 3)) +
             row("<b>Get the news every morning.</b> <form><input name=\"email\"><button>Sign up</button></form>") +
             row(ps(3, 6)) + "</table>",
         {s[0], s[3], s[5]}, {"Get the news every morning"}},
        {"an opening in a table nested in a cell, the rest in the outer table's next row",
         "<table><tr><td><table><tr><td>" + headline + ps(0, 4) +
             "</td><td><img src=\"wall.jpg\" alt=\"\"><br><small>The wall in March.</small></td></tr></table></td></tr>" +
             row(ps(4, 6)) + "</table>",
         {s[0], s[4], s[5]}, {}},
        {"teasers in boxes below, a column of prose spanning the rows",
         "<table><tr><td>" + headline + ps(0, 3) +
             "</td><td rowspan=\"2\"><h3>About us</h3><p>The society was founded, by post, in the year after the storm, "
             "and it still meets, on Fridays, in the lifeboat house.</p><p>Members pay, by post, five pounds a year, "
             "and get, in spring, the journal.</p></td></tr>" +
             row(ps(3, 6)) + row("<h2>More from the Daily</h2>" + teasers) + "</table>",
         {s[0], "five pounds", s[3], s[5]}, {"story 2 tells how"}},
        {"a short paragraph between the rows, in a script that ends no sentence with a mark",
         "<table>" + row(headline + ps(0, 3)) + row("<p>ทอมบอกว่าเขาจะคิดถึงท่าเรือ</p>") + row(ps(3, 6)) + "</table>",
         {s[0], "ทอมบอกว่าเขาจะคิดถึงท่าเรือ", s[5]}, {}},
        {"a thread of posts in a table of data",
         "<h1>Replacing a bearing</h1><table><tr><td><b>Netman</b><br>Joined 2009</td><td>" + ps(0, 2) +
             "</td></tr><tr><td><b>Harbourrat</b><br>Joined 2010</td><td>" + ps(2, 4) +
             "</td></tr><tr><td><b>Netman</b><br>Joined 2009</td><td>" + ps(4, 6) + "</td></tr></table>",
         {s[0], s[2], s[5]}, {}},
    };
    for (const ColumnCase& c : cases) {
        auto dom = page(c.body, "The wall will be rebuilt - Harbour Daily");
        const std::string text = scoreArticle(*dom, "").text;
        for (const std::string& kept : c.kept) EXPECT_NE(text.find(kept), std::string::npos) << c.name << ": " << text;
        for (const std::string& left : c.left) EXPECT_EQ(text.find(left), std::string::npos) << c.name << ": " << text;
    }
}

// A paragraph whose runs are parted by line breaks is chosen as the same text in one p element
// a run: with the headings and lists around it, not on its own.
TEST(ContentScore, AParagraphOfRunsIsChosenAsItsParagraphsWouldBe) {
    const std::string run = filler(300);
    const std::string before = "<h2>The background</h2><p>Short intro.</p><ul><li>First point</li></ul>";
    const std::string after = "<h2>Next</h2><p>Short close.</p>";
    for (const char* tag : {"p", "blockquote"}) {
        const std::string open = std::string("<") + tag + ">";
        const std::string close = std::string("</") + tag + ">";
        std::string runs = run;
        std::string paragraphs = open + run + close;
        for (int i = 0; i < 3; ++i) {
            runs += "<br><br>" + run;
            paragraphs += open + run + close;
        }
        auto parted = page("<div id=\"col\">" + before + open + runs + close + after + "</div>");
        auto split = page("<div id=\"col\">" + before + paragraphs + after + "</div>");
        const ScoreResult fromRuns = scoreArticle(*parted, "");
        const ScoreResult fromParagraphs = scoreArticle(*split, "");
        EXPECT_TRUE(startsWith(fromRuns.html, "<div id=\"col\">")) << tag << ": " << fromRuns.html.substr(0, 40);
        EXPECT_EQ(fromRuns.text, fromParagraphs.text) << tag;
    }
}

// Names parted by commas are a list, not prose: at least five commas (not those inside a number)
// and fewer than four words a comma, in any script.
TEST(NameList, Table) {
    struct Case {
        const char* text;
        bool list;
    };
    const Case cases[] = {
        {"Jane Doe, John Roe, Ann Smith, Bob Stone, Carla Díaz, Lin Wei", true},
        {"J. A. Smith, M. B. Jones, C. D. Brown, E. F. White, G. H. Green, I. Black", true},
        {", , , , de la Torre, Van Kampen-Jansen, Anand Gorel", true},
        {"محمد علي، أحمد حسن، سارة خالد، ليلى يوسف، عمر سعيد، نور أحمد", true},
        {"张伟，王芳，李娜，刘洋，陈静，杨磊", true},
        // Five commas and 19 words; 20 words, or four commas, are not a list.
        {"a b c d, e f g h, i j k l, m n o p, q r, s", true},
        {"a b c d, e f g h, i j k l, m n o p, q r, s t", false},
        {"Jane Doe, John Roe, Ann Smith, Bob Stone, Lin Wei", false},
        {"The council met again on Wednesday, and members argued, at length, about the harbour wall, the roads and "
         "the budget for the parks. The council met again on Wednesday, and members argued, at length, about the "
         "harbour wall, the roads and the budget for the parks.",
         false},
        {"Revenue rose to 1,234,567 from 987,654 in 2020, while costs fell to 123,456 and staff to 1,024.", false},
        {"市议会今天下午再次开会，议员们围绕港口的防波堤争论了很久，又讨论了城里道路的维修，"
         "还谈到公园明年的预算，最后大家同意下周继续，会议到晚上才结束。",
         false},
    };
    for (const Case& c : cases) EXPECT_EQ(readsAsNameList(c.text), c.list) << c.text;
}

// A list of authors weighs as a paragraph without commas: the one paragraph of the abstract beside
// it is the content. A paragraph of prose of as many commas still scores them, and a list of
// names that is the page's only text is its content.
TEST(ContentScore, AListOfNamesWeighsLessThanProse) {
    std::string names;
    for (char initial = 'A'; initial < 'U'; ++initial) {
        names += (names.empty() ? "Author " : ", Author ") + std::string(1, initial) + ". Name";
    }
    const std::string abstract =
        "<div id=\"abstract\"><p>The sediment under the wall records the tides, and its layers, laid down over "
        "many years, tell the seasons apart. " +
        filler(300) + "</p></div>";
    auto authors = page("<div id=\"cite\"><div class=\"authors\">" + names + "</div></div>" + abstract);
    EXPECT_TRUE(startsWith(scoreArticle(*authors, "").html, "<div id=\"abstract\">"));

    std::string clauses;
    for (int i = 0; i < 20; ++i) clauses += "and then the council met again on a Wednesday evening, ";
    auto prose = page("<div id=\"cite\"><div class=\"notes\">" + clauses + "</div></div>" + abstract);
    EXPECT_TRUE(startsWith(scoreArticle(*prose, "").html, "<div id=\"cite\">"));

    auto alone = page("<div id=\"cite\"><div class=\"authors\">" + names + "</div></div>");
    EXPECT_NE(scoreArticle(*alone, "").text.find("Author T. Name"), std::string::npos);
}

// Text dense with commas that is no list of names only keeps the points of its commas, and is the
// article beside a box of two short paragraphs (10 points): a list of the dead with ages, race
// results, a catalogue poem, code in a pre. The same box beats a list of names only.
TEST(ContentScore, TextDenseWithCommasIsStillTheArticle) {
    const std::string box =
        "<div id=\"box\"><p>We are an independent paper, run by volunteers since the year it began.</p>"
        "<p>Advertise with us, send us your news, or help deliver the paper.</p></div>";
    struct Case {
        const char* text;
        bool article;
    };
    const Case cases[] = {
        {"<p>Mary Hollis, 93, gardener, Quay Street; Tom Baines, 71, fisherman, Harbour Row; Ann Lowe, 88, teacher, "
         "Mill Lane</p>",
         true},
        {"<p>1. Ana Lima, Harbour AC, 2:31:04; 2. Tom Baines, Quay Runners, 2:33:10; 3. Joan Pike, Harbour AC, "
         "2:35:51</p>",
         true},
        {"<p>the nets, the oars, the gulls, the tar, the rope, the tide, the rain on the quay, the lamps, the "
         "bells</p>",
         true},
        {"<pre>Palette.of(Red, Green, Blue, Cyan, Magenta, Yellow, Black, White)</pre>", true},
        {"<p>Call <code>Palette.of(Red, Green, Blue, Cyan, Magenta, Yellow, Black, White)</code></p>", true},
        {"<p>Mary Hollis, Tom Baines, Ann Lowe, Peter Marsh, Edith Crane, Harold Webb, Joan Pike, David Stone</p>",
         false},
    };
    for (const Case& c : cases) {
        auto dom = page("<div id=\"wrap\"><div id=\"col\"><h1>Those we remember</h1>" + std::string(c.text) +
                        "</div>" + box + "</div>");
        const ScoreResult r = scoreArticle(*dom, "");
        EXPECT_EQ(startsWith(r.html, "<div id=\"col\">"), c.article) << c.text << "\n" << r.html.substr(0, 40);
    }
}

// A list of names only: a list of names (readsAsNameList) whose items could all be names. An item
// that starts with a digit (an age, a quantity, a place, a time), code, or more than a quarter of
// the items starting with a small letter of a script with capitals make it something else.
TEST(CommaPoints, ListsNamesOnly) {
    struct Case {
        const char* text;
        bool names;
    };
    const Case cases[] = {
        {"Jane Doe, John Roe, Ann Smith, Bob Stone, Carla Díaz, and Lin Wei", true},
        {"Jane Doe1,2, John Roe2, Ann Smith1,3, Bob Stone3, Carla Díaz1, Lin Wei2", true},
        // Two of eight items start with a small letter; three do not make names.
        {"de la Tour, van Houten, Ana Lima, Tom Baines, Joan Pike, Peter Marsh, Ruth Orme, Lin Wei", true},
        {"de la Tour, van Houten, da Silva, Tom Baines, Joan Pike, Peter Marsh, Ruth Orme, Lin Wei", false},
        {"Иван Петров, Анна Смирнова, Олег Соколов, Мария Попова, Пётр Волков, Ольга Козлова", true},
        {"محمد علي، أحمد حسن، سارة خالد، ليلى يوسف، عمر سعيد، نور أحمد", true},
        {"张伟，王芳，李娜，刘洋，陈静，杨磊", true},
        {"Mary Hollis, 93, Quay Street; Tom Baines, 71, Harbour Row; Ann Lowe, 88, Mill Lane", false},
        {"Mary Hollis, ٩٣, Quay Street; Tom Baines, ٧١, Harbour Row; Ann Lowe, ٨٨, Mill Lane", false},
        {"1 kg white fish, 500 g mussels, 2 onions, 3 cloves of garlic, 1 fennel bulb, saffron", false},
        {"fig, ax = Plot, Axes, Figure, Size, Dpi, Share", false},
        {"Apples, pears, plums, figs, nuts, the bread, the wine", false},
        {"The council met again on Wednesday, and members argued, at length, about the harbour wall, the roads "
         "and the budget for the parks.",
         false},
    };
    for (const Case& c : cases) EXPECT_EQ(listsNamesOnly(c.text), c.names) << c.text;
    EXPECT_EQ(commaScore("a, b\u060c c\uff0c d; e"), 4);
}

TEST(ContentScore, AnyDocumentGivesAResult) {
    for (const std::string& html : {std::string(), std::string("<p>"), std::string("text only"),
                                    std::string("<html><frameset></frameset></html>")}) {
        auto dom = parseHtmlDocument(html);
        const ScoreResult r = scoreArticle(*dom, "title");
        EXPECT_FALSE(r.found) << html;
    }
    std::string deep;
    for (int i = 0; i < 200; ++i) deep += "<div>";
    auto dom = page(deep + p(300));
    EXPECT_TRUE(scoreArticle(*dom, "").found);
}

TEST(ContentMeasures, LinkDensity) {
    struct Case {
        const char* html;
        double density;
    };
    const std::vector<Case> cases = {
        {"<div></div>", 0.0},
        {"<div><a href=\"/a\"></a></div>", 0.0},
        {"<div>abcd<a href=\"/x\">efgh</a></div>", 0.5},
        {"<div>abcdefg<a href=\"#top\">abc</a></div>", 0.09},
        {"<div><a href=\"\">abcd</a>efgh</div>", 0.5},
        {"<div><a href=\"/a\">ab<a href=\"/b\">cd</a></a></div>", 1.0},
        // An a without href holds a place only.
        {"<div><a name=\"top\">abcd</a>efgh</div>", 0.0},
        {"<div><a id=\"x\" class=\"anchor\">abcdef</a>gh</div>", 0.0},
        {"<div><a name=\"menu\"><a href=\"/a\">abcd</a> <a href=\"#b\">efghij</a></a>klmnopqrstuvwxyz</div>",
         (4 + 0.3 * 6) / 27},
    };
    for (const Case& c : cases) {
        auto dom = parseHtmlFragment(c.html);
        EXPECT_NEAR(linkDensity(firstElementChild(dom->body())), c.density, 1e-9) << c.html;
    }
    auto dom = parseHtmlFragment("<div>  a \u00e9\n\t b  </div>");
    EXPECT_EQ(textLength(firstElementChild(dom->body())), 5u);
}

TEST(ContentMeasures, TextSimilarity) {
    struct Case {
        const char* a;
        const char* b;
        double similarity;
    };
    const std::vector<Case> cases = {
        {"Breaking news today", "Breaking News: Today", 1.0},
        {"Breaking news today", "", 0.0},
        {"", "Breaking", 0.0},
        {"abcde", "xy abcde", 0.75},
        {"one two", "one three", 1.0 - 5.0 / 9.0},
        {"caf\u00e9", "caf\u00e9 au lait", 1.0 - 7.0 / 12.0},  // lengths in code points
        {"Новости науки", "НОВОСТИ науки", 1.0 - 7.0 / 13.0},  // only A to Z are lower-cased
        {"Ειδήσεις της ημέρας", "«Ειδήσεις» της ημέρας", 1.0},
        {"東京の天気予報｜ニュース", "東京の天気予報", 1.0},  // a phrase without spaces is one token
        {"東京の天気予報", "大阪の天気予報", 0.0},
        {"أخبار العلوم", "العلوم والتقنية", 1.0 - 8.0 / 15.0},
        // Vowel signs are part of their word; lengths in code points (by bytes it would be 0.74).
        {"पुराने शहर की बावड़ी : गाँव के युवाओं ने लौटाई पानी की विरासत", "युवाओं की पहल", 1.0 - 3.0 / 13.0},
        {"snake_case", "snake_case", 1.0},
        {"x", "y y", 0.0},
        {"ab", "a\xFF" "b", 1.0},  // bytes that are not UTF-8 are skipped, inside a token too
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(textSimilarity(c.a, c.b), c.similarity) << c.a << " / " << c.b;
}

TEST(ContentMeasures, CleanTitle) {
    struct Case {
        std::string title;
        std::string body;
        std::string clean;
    };
    const std::string longTitle = filler(151);
    const std::vector<Case> cases = {
        {"A title of five words | Site", "", "A title of five words"},
        {"Short one | Site", "", "Short one | Site"},
        {"Site | Three word title", "", "Site | Three word title"},
        {"Site | A much longer article title here", "", "A much longer article title here"},
        {"A long article title with dashes - Section - Site", "", "A long article title with dashes - Section"},
        {"Home", "<h1>An h1 of more than four words</h1>", "An h1 of more than four words"},
        {"Home", "<h1>Only four words here</h1>", "Home"},
        {"Home", "<h1>An h1 of more than four words</h1><h1>Second heading of the page</h1>", "Home"},
        {longTitle, "<h1>The real title of this page</h1>", "The real title of this page"},
        {"Docs \u00bb Guide \u00bb Setup", "", "Docs \u00bb Guide \u00bb Setup"},
        {"Guide / Site", "", "Site"},
        {"Docs / Guide / Setup steps now", "", "Docs / Guide / Setup steps now"},
        {"A title of five words", "", "A title of five words"},
        {"", "<h1>An h1 of more than four words</h1>", "An h1 of more than four words"},
        // Each Han or kana character is a word: five of them before the separator are a title,
        // four are too few to drop the site name.
        {"阅读器走红 | 数码阅读周刊", "", "阅读器走红"},
        {"阅读器红 | 数码阅读周刊", "", "阅读器红 | 数码阅读周刊"},
        {"鉄道 | 地方の鉄道ニュース", "", "地方の鉄道ニュース"},
        {"ホーム", "<h1>赤字の小さな鉄道が観光客を呼び戻すまで</h1>", "赤字の小さな鉄道が観光客を呼び戻すまで"},
        {"ホーム", "<h1>小さな駅</h1>", "ホーム"},
    };
    for (const Case& c : cases) {
        auto dom = page(c.body, c.title);
        EXPECT_EQ(cleanTitle(*dom), c.clean) << c.title;
    }
    auto none = parseHtmlDocument("<p>no title</p>");
    EXPECT_EQ(cleanTitle(*none), "");
}

}  // namespace
