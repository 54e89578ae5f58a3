// When the content chosen after the furniture pass has missed the article, and which later
// choice, made with less trust in class and id names, is taken for it.
#include "extract/content/readable_content.h"

#include <gtest/gtest.h>

#include <string>

#include "extract/document/selector.h"

namespace {

using namespace qb::extract::detail;

ContentChoice choice(bool useCandidate, std::size_t kept, std::size_t offered, const std::string& text = "") {
    ContentChoice c;
    c.useCandidate = useCandidate;
    c.keptLength = kept;
    c.offeredLength = offered;
    c.scored.result.text = text;
    return c;
}

TEST(KeptTooLittle, LimitsFromBothSides) {
    struct Case {
        bool useCandidate;
        std::size_t kept, offered;
        bool tooLittle;
    };
    const Case cases[] = {
        {false, 300, 499, false},  // a page of less than an article's length offers nothing more
        {false, 900, 500, true},   // the scorer found no article
        {true, 499, 1000, true},   // less than an article's length
        {true, 500, 1000, false},
        {true, 499, 997, false},   // the page cannot hold twice as much
        {true, 999, 4000, true},   // less than a quarter of the page
        {true, 1000, 4000, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keptTooLittle(choice(c.useCandidate, c.kept, c.offered)), c.tooLittle)
            << c.useCandidate << " " << c.kept << " of " << c.offered;
    }
}

// A later choice whose elements lie in a page of their own, its kept length their text's.
struct Later {
    std::unique_ptr<Dom> dom;
    ContentChoice choice;
};

Later laterChoice(const std::string& html, const std::string& text) {
    Later later;
    later.dom = parseHtmlFragment(html);
    later.choice.useCandidate = true;
    later.choice.body = later.dom->body();
    later.choice.scored.nodes = {firstElementChild(later.dom->body())};
    later.choice.keptLength = textLength(later.dom->body());
    later.choice.scored.result.text = text;
    return later;
}

std::string words(const char* word, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += (i == 0 ? "" : " ") + std::string(word) + std::to_string(i);
    return out;
}

TEST(HoldsMissedArticle, MuchMoreTextThatHoldsTheFirstChoice) {
    const NameTrust weigh{false, true}, noWeigh{true, false};
    const std::string article = words("tide", 60);   // 419 code points
    const std::string more = words("harbor", 120);   // 1129 code points
    const Later both = laterChoice("<div><p>" + article + "</p><p>" + more + "</p></div>", article + " " + more);
    const Later other = laterChoice("<div><p>" + more + "</p></div>", more);
    const Later shortOne = laterChoice("<div><p>" + words("reef", 70) + "</p></div>", words("reef", 70));
    ASSERT_LT(shortOne.choice.keptLength, kArticleChars);

    // The first choice kept less than an article's length: where names weigh, any article will do.
    const ContentChoice small = choice(true, 419, 3000, article);
    EXPECT_TRUE(holdsMissedArticle(small, other.choice, weigh));
    EXPECT_FALSE(holdsMissedArticle(small, other.choice, noWeigh));
    EXPECT_TRUE(holdsMissedArticle(small, both.choice, noWeigh));
    EXPECT_FALSE(holdsMissedArticle(small, shortOne.choice, weigh));

    // The first choice held an article's length: the later one holds twice as much and holds it.
    const ContentChoice half = choice(true, both.choice.keptLength / 2, 6000, article);
    const ContentChoice overHalf = choice(true, both.choice.keptLength / 2 + 1, 6000, article);
    EXPECT_TRUE(holdsMissedArticle(half, both.choice, weigh));
    EXPECT_FALSE(holdsMissedArticle(overHalf, both.choice, weigh));
    const ContentChoice elsewhere = choice(true, 600, 6000, words("quay", 80));
    EXPECT_FALSE(holdsMissedArticle(elsewhere, both.choice, weigh));

    // The first choice found no article: only a choice that names still guide stands for it.
    const ContentChoice none = choice(false, 2000, 4000, words("menu", 300));
    EXPECT_TRUE(holdsMissedArticle(none, other.choice, weigh));
    EXPECT_FALSE(holdsMissedArticle(none, other.choice, noWeigh));
}

TEST(HoldsMissedArticle, NeverByBringingBackBlocksNamedAsFurniture) {
    const NameTrust weigh{false, true};
    const std::string article = words("tide", 40);
    const ContentChoice small = choice(true, 279, 4000, article);
    const std::string thread = "<div id=\"comments\"><div class=\"comment\"><p>" + words("reply", 120) + "</p></div></div>";
    const std::string paragraphs = "<p class=\"paywall\">" + words("harbor", 60) + "</p><p class=\"paywall\">" +
                                   words("keeper", 60) + "</p>";
    const std::string share = "<div class=\"share-tools\">" + words("share", 10) + "</div>";
    const std::string fewTeasers = "<div class=\"related\">" + words("story", 40) + "</div>";
    const std::string manyTeasers = "<div class=\"related\">" + words("story", 100) + "</div>";
    struct Case {
        std::string content;
        bool holds;
    };
    const Case cases[] = {
        {"<div><p>" + article + "</p>" + thread + "</div>", false},
        {"<div><p>" + article + "</p>" + paragraphs + "</div>", true},
        {"<div><p>" + article + "</p>" + paragraphs + share + "</div>", true},
        // Up to a quarter of the text may lie in such blocks: here 19% and 37%.
        {"<div><p>" + article + "</p>" + paragraphs + fewTeasers + "</div>", true},
        {"<div><p>" + article + "</p>" + paragraphs + manyTeasers + "</div>", false},
        {"<div class=\"comments\"><p>" + article + "</p>" + paragraphs + "</div>", false},
        // Notes of a furniture class on the words of a sentence are no such block (35% here).
        {"<div><p>" + article + " <a class=\"popup\">" + words("note", 100) + "</a> ends here.</p>" + paragraphs +
             "</div>",
         true},
        {"<div><p>" + article + "</p><p><a class=\"popup\">" + words("note", 100) + "</a></p>" + paragraphs + "</div>",
         false},
    };
    for (const Case& c : cases) {
        const Later later = laterChoice(c.content, article);
        EXPECT_EQ(holdsMissedArticle(small, later.choice, weigh), c.holds) << c.content.substr(0, 120);
    }
}

}  // namespace
