// Every saved real page extracted from its fetched bytes, against the reference files that another
// extractor made from the same pages: our rules agree with them on most titles, bylines,
// languages and body openings; the rows below say where and why they differ.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/article.h"
#include "extract/article/extract_input.h"
#include "extract/document/dom.h"
#include "extract/document/node_text.h"
#include "extract/document/selector.h"
#include "extract/text/charset.h"
#include "extract/text/text_utils.h"
#include "support/body_checks.h"
#include "support/temp_dir.h"
#include "support/web_pages.h"

namespace {

using namespace qb::extract::detail;

// The address the reference files resolve links against.
const char* const kPageUrl = "http://fakehost/test/page.html";

struct Agreement {
    bool title;    // the same title
    bool byline;   // the same byline (without a leading "By "), or neither has one
    bool opening;  // the reference body's first eight words open our body too (within 80 words)
    bool length;   // our word count is within 15% of the reference body's
};

const std::map<std::string, Agreement> kAgreements = {
    {"001", {true, true, true, true}},
    {"aclu", {true, true, true, true}},
    {"base-url-base-element-relative", {true, true, true, true}},
    {"blogger", {true, false, true, true}},  // byline: we find the author
    {"clean-links", {true, true, true, true}},
    {"daringfireball-1", {false, true, true, true}},  // title: the blog's name, which its home link shows, goes
    {"ehow-1", {false, true, false, true}},  // title: the cleaned title element; opening: the reference starts "Found This Helpful"
    {"folha", {true, true, true, true}},
    {"heise", {true, true, true, true}},
    {"ietf-1", {false, false, true, true}},  // title: the draft's name stays; author: both dc.creator, not the last alone
    {"la-nacion", {false, true, true, true}},  // title: the title element keeps its date
    {"liberation-1", {true, false, true, true}},  // byline: the news agency's credit
    {"mathjax", {true, true, true, true}},
    {"mercurial", {true, true, true, true}},  // we also keep the "Example 1" section, which the reference drops
    {"msn", {true, true, true, false}},  // length: we keep the sponsored links and the comment notice after the article
    {"nytimes-4", {true, true, false, true}},  // body starts after the summary
    {"qq", {true, true, false, true}},  // body: the dateline above the article is not kept
    {"remove-script-tags", {true, true, true, true}},
    {"rtl-1", {true, true, true, true}},
    {"schema-org-context-object", {true, true, true, true}},
    {"style-tags-removal", {true, true, true, true}},
    {"title-and-h1-discrepancy", {true, true, true, true}},
    {"tumblr", {true, false, true, true}},  // byline: the blog's account signs, and no one else does
    {"wapo-1", {true, true, true, true}},
    {"wikipedia-2", {true, true, true, true}},
    {"yahoo-1", {true, true, true, true}},
};

std::string file(const std::string& page, const char* name) {
    return qbtest::readAll(qbtest::webPagesDir() / page / name);
}

std::vector<std::string> wordsOf(const std::string& html) {
    auto dom = parseHtmlFragment(html);
    std::string text;
    nodeText(dom->body(), text);
    return splitWords(text);
}

// The article's word count rule applied to any body.
std::size_t wordCountOf(const std::string& html) { return static_cast<std::size_t>(countHtmlWords(html)); }

std::string metaText(const nlohmann::json& meta, const char* key) {
    const auto it = meta.find(key);
    return it != meta.end() && it->is_string() ? collapseWhitespace(it->get<std::string>()) : "";
}

std::string withoutBy(const std::string& byline) { return startsWithNoCase(byline, "by ") ? byline.substr(3) : byline; }

bool opensWith(const std::vector<std::string>& ours, const std::vector<std::string>& reference) {
    const std::size_t n = std::min<std::size_t>(8, reference.size());
    const auto end = ours.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(80, ours.size()));
    return std::search(ours.begin(), end, reference.begin(), reference.begin() + static_cast<std::ptrdiff_t>(n)) != end;
}

qb::Article extractAs(qb::InputKind kind, const std::string& page, const std::string& url) {
    qb::RawInput input;
    input.kind = kind;
    input.content = file(page, "source.html");
    input.sourceUrl = url;
    return qb::extract::extractInput(input, qb::ExtractOptions{});
}

// What every extracted page must be, whatever the road.
void expectSoundArticle(const qb::Article& a, std::size_t referenceWords) {
    EXPECT_FALSE(a.title.empty());
    for (const std::string* field : {&a.title, &a.author, &a.excerpt, &a.siteName, &a.language, &a.publishedAt}) {
        EXPECT_TRUE(isValidUtf8(*field)) << *field;
    }
    EXPECT_EQ(qbtest::bodyFormFault(a.bodyHtml), "");
    EXPECT_FALSE(a.excerpt.empty());
    EXPECT_FALSE(a.id.empty());
    EXPECT_FALSE(a.capturedAt.empty());
    // A sensible length: not a fragment of the article, not the whole site around it.
    const double reference = static_cast<double>(referenceWords);
    EXPECT_GE(a.wordCount, 0.2 * reference);
    EXPECT_LE(a.wordCount, 3.0 * reference);
    EXPECT_EQ(static_cast<std::size_t>(a.wordCount), wordCountOf(a.bodyHtml));
    for (const qb::ArticleImage& image : a.images) {
        EXPECT_TRUE(image.src.rfind("http://", 0) == 0 || image.src.rfind("https://", 0) == 0 ||
                    image.src.rfind("data:image/", 0) == 0)
            << image.src;
    }
}

class WebPageExtract : public ::testing::TestWithParam<std::string> {};

TEST(WebPageExtractTable, NamesEverySavedPage) {
    std::vector<std::string> rows;
    for (const auto& row : kAgreements) rows.push_back(row.first);
    EXPECT_EQ(rows, qbtest::webPageNames());
}

TEST_P(WebPageExtract, ExtractsIntoASoundArticle) {
    const qb::Article a = extractAs(qb::InputKind::url, GetParam(), kPageUrl);
    expectSoundArticle(a, wordCountOf(file(GetParam(), "expected.html")));
    EXPECT_EQ(a.inputKind, qb::InputKind::url);
    EXPECT_EQ(a.sourceUrl, kPageUrl);
    EXPECT_FALSE(a.siteName.empty());

    const auto meta = nlohmann::json::parse(file(GetParam(), "expected-metadata.json"));
    const std::string language = metaText(meta, "lang");
    EXPECT_EQ(a.language, language.empty() ? a.language : language) << "the page states its language";
}

TEST_P(WebPageExtract, AgreesWithTheReferenceWhereOurRulesDo) {
    const auto row = kAgreements.find(GetParam());
    ASSERT_NE(row, kAgreements.end());
    const Agreement& agrees = row->second;
    const qb::Article a = extractAs(qb::InputKind::url, GetParam(), kPageUrl);
    const auto meta = nlohmann::json::parse(file(GetParam(), "expected-metadata.json"));

    EXPECT_EQ(a.title == metaText(meta, "title"), agrees.title) << a.title;
    EXPECT_EQ(withoutBy(a.author) == withoutBy(metaText(meta, "byline")), agrees.byline) << a.author;
    const std::vector<std::string> reference = wordsOf(file(GetParam(), "expected.html"));
    EXPECT_EQ(opensWith(wordsOf(a.bodyHtml), reference), agrees.opening);
    const std::size_t referenceCount = wordCountOf(file(GetParam(), "expected.html"));
    const double ratio = static_cast<double>(a.wordCount) / static_cast<double>(referenceCount);
    EXPECT_EQ(ratio >= 0.85 && ratio <= 1.15, agrees.length) << a.wordCount << " words, the reference " << referenceCount;
}

// The first reference word, by its place, that our words do not hold in the same order after
// the words before it; -1 when they hold them all.
std::ptrdiff_t firstMissingWord(const std::vector<std::string>& ours, const std::vector<std::string>& reference) {
    auto at = ours.begin();
    for (std::size_t i = 0; i < reference.size(); ++i) {
        at = std::find(at, ours.end(), reference[i]);
        if (at == ours.end()) return static_cast<std::ptrdiff_t>(i);
        ++at;
    }
    return -1;
}

// Pages whose body does not hold every word of the reference body, and why.
const std::map<std::string, const char*> kMissesReferenceWords = {
    {"ehow-1", "the reference opens with the \"Found This Helpful\" box"},
    {"nytimes-4", "the summary above the article is not kept"},
    {"qq", "the dateline above the article is not kept"},
    {"wikipedia-2", "the pronunciation stays, so \";\" is not a word of its own"},
};

// Every other page's body holds every word of the reference body, in its order: a link or a span
// of a furniture class inside a sentence ("popup" notes on the story's words in clean-links)
// keeps its words.
TEST(WebPageExtractTable, KeepsEveryWordOfTheReferenceBody) {
    for (const std::string& page : qbtest::webPageNames()) {
        if (kMissesReferenceWords.count(page) != 0) continue;
        SCOPED_TRACE(page);
        const qb::Article a = extractAs(qb::InputKind::url, page, kPageUrl);
        const std::vector<std::string> reference = wordsOf(file(page, "expected.html"));
        const std::ptrdiff_t missing = firstMissingWord(wordsOf(a.bodyHtml), reference);
        if (missing < 0) continue;
        const auto from = reference.begin() + std::max<std::ptrdiff_t>(0, missing - 6);
        const auto to = reference.begin() + std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(reference.size()),
                                                                      missing + 6);
        std::string context;
        for (auto it = from; it != to; ++it) context += *it + " ";
        ADD_FAILURE() << "word " << missing << " (" << reference[static_cast<std::size_t>(missing)] << ") missing in: "
                      << context;
    }
}

INSTANTIATE_TEST_SUITE_P(Saved, WebPageExtract, ::testing::ValuesIn(qbtest::webPageNames()), qbtest::webPageTestName);

TEST(WebPageExtractTable, EncyclopediaPageThroughTheWikipediaCleanup) {
    const qb::Article a = extractAs(qb::InputKind::url, "wikipedia-2", "https://en.wikipedia.org/wiki/New_Zealand");
    expectSoundArticle(a, wordCountOf(file("wikipedia-2", "expected.html")));
    EXPECT_EQ(a.title, "New Zealand");
    EXPECT_EQ(a.language, "en");
    EXPECT_EQ(a.siteName, "Wikipedia");
    EXPECT_GT(a.toc.size(), 10u);
}

}  // namespace
