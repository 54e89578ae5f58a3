// The metadata reader and the content scorer on the saved real pages. Their expected metadata
// comes from another extractor; the table says, per page, where our rules agree with it.

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "extract/content/clean_hidden.h"
#include "extract/content/content_score.h"
#include "extract/document/dom.h"
#include "extract/document/selector.h"
#include "extract/metadata/page_meta.h"
#include "extract/text/text_utils.h"
#include "support/temp_dir.h"
#include "support/web_pages.h"

using namespace qb::extract::detail;

namespace {

// One page's row of switches. A false flag leaves that comparison out; it does not demand that the
// values differ, so a page that comes to agree will not fail and its row has to be updated by
// hand.
struct Agreement {
    bool title;
    bool byline;
    bool language;
    bool opening;  // the first paragraph of the expected body is in the scored text
    const char* why;  // where we differ, and why
};

// Keyed by the page's folder name. The map is built on the first call and lives until the program
// ends, so references to its rows stay valid.
const std::map<std::string, Agreement>& agreements() {
    static const std::map<std::string, Agreement> table = {
        {"001", {false, true, true, true, "we keep the title element whole"}},
        {"aclu", {true, true, true, true, ""}},
        {"base-url-base-element-relative", {true, true, true, true, ""}},
        {"blogger", {true, false, true, true, "we take the author from the byline markup"}},
        {"clean-links", {true, true, true, true, ""}},
        {"daringfireball-1", {true, true, true, true, ""}},
        {"ehow-1", {true, true, true, true, ""}},
        {"folha", {true, true, true, true, ""}},
        {"heise", {true, false, true, true, "the author meta names the site itself, which is no author"}},
        {"ietf-1", {true, false, true, true, "both dc.creator metas name authors; the reference takes the last"}},
        {"la-nacion", {true, true, true, true, ""}},
        {"liberation-1", {true, false, true, true, "the byline credits AFP; the reference takes a related story's"}},
        {"mathjax", {true, true, true, true, ""}},
        {"mercurial", {true, true, true, true, ""}},
        {"msn", {true, true, true, true, ""}},
        {"nytimes-4", {true, true, true, false, "the summary sits in a header, which cleaning removes"}},
        {"qq", {true, true, true, true, ""}},
        {"remove-script-tags", {true, true, true, true, ""}},
        {"rtl-1", {true, true, true, true, ""}},
        {"schema-org-context-object", {true, true, true, true, ""}},
        {"style-tags-removal", {true, true, true, true, ""}},
        {"title-and-h1-discrepancy", {true, true, true, true, ""}},
        {"tumblr", {true, false, true, true, "we take the JSON-LD author, the blog's handle"}},
        {"wapo-1", {true, false, true, true, "the reference keeps the byline's leading \"By\""}},
        {"wikipedia-2", {false, true, true, true, "the JSON-LD headline is the subject's description"}},
        {"yahoo-1", {true, true, true, true, ""}},
    };
    return table;
}

// A member of the expected metadata; null and missing read as "".
std::string expected(const nlohmann::json& meta, const char* key) {
    const auto it = meta.find(key);
    // The reader's texts have their white space collapsed, so the expected ones are collapsed too,
    // and a difference in spacing alone is no disagreement.
    return it != meta.end() && it->is_string() ? collapseWhitespace(it->get<std::string>()) : std::string();
}

// The start of the first paragraph of the expected body with some length to it.
std::string expectedOpening(const std::string& html) {
    auto dom = parseHtmlFragment(html);
    for (xmlNode* p : selectAll(dom->body(), "p")) {
        const std::string text = collapseWhitespace(textContent(p));
        // Short paragraphs such as a date line are passed over. The length asked for is below the
        // 40 code points required, so the opening is cut inside the paragraph and later
        // differences in it do not matter.
        if (utf8Length(text) >= 40) return truncateChars(text, 30);
    }
    // No paragraph was long enough; the scoring test then skips its search.
    return {};
}

// The parameter is a page's folder name, and files are read from that folder.
class SavedPage : public ::testing::TestWithParam<std::string> {
protected:
    std::string file(const char* name) const { return qbtest::readAll(qbtest::webPagesDir() / GetParam() / name); }
};

TEST(SavedPages, EveryPageHasAnAgreementRow) {
    const auto names = qbtest::webPageNames();
    // The count also catches an empty listing, with which the loop below would pass without
    // checking anything.
    EXPECT_EQ(names.size(), 26u);
    // A page without a row would make at() throw in the tests below; here the failure gives its
    // name.
    for (const std::string& name : names) EXPECT_EQ(agreements().count(name), 1u) << name;
}

TEST_P(SavedPage, MetadataAgreesWhereOurRulesAgree) {
    const Agreement& agree = agreements().at(GetParam());
    const auto meta = nlohmann::json::parse(file("expected-metadata.json"));
    auto dom = parseHtmlDocument(file("source.html"));
    const PageMeta m = readMeta(*dom);
    // Required of each page, also where the title is known to differ from the reference.
    EXPECT_FALSE(m.title.empty());
    if (agree.title) {
        EXPECT_EQ(m.title, expected(meta, "title")) << agree.why;
    }
    if (agree.byline) {
        EXPECT_EQ(m.author, expected(meta, "byline")) << agree.why;
    }
    if (agree.language) {
        EXPECT_EQ(m.language, expected(meta, "lang")) << agree.why;
    }
}

TEST_P(SavedPage, ScoringFindsTheContent) {
    const Agreement& agree = agreements().at(GetParam());
    auto dom = parseHtmlDocument(file("source.html"));
    // The metadata is read before cleaning, because cleaning removes elements from this same tree
    // and could take a title or byline with it.
    const PageMeta m = readMeta(*dom);
    removeHiddenAndUnlikely(*dom, dom->body(), true);
    const ScoreResult r = scoreArticle(*dom, m.title);
    // Ends the test on failure, since the checks after it make sense only for a result that was
    // found.
    ASSERT_TRUE(r.found);
    EXPECT_GE(utf8Length(r.text), 200u);
    EXPECT_FALSE(r.title.empty());
    // The same limit as for the metadata's author: 99 code points are kept, 100 are too many.
    EXPECT_LE(utf8Length(r.byline), 99u);
    const std::string opening = expectedOpening(file("expected.html"));
    if (agree.opening && !opening.empty()) {
        EXPECT_NE(r.text.find(opening), std::string::npos) << opening;
    }

    // The uncleaned page is scored without a fault too.
    auto raw = parseHtmlDocument(file("source.html"));
    EXPECT_TRUE(scoreArticle(*raw, "").found);
}

// Makes one test per saved page and per TEST_P above. GoogleTest allows only letters, digits and
// underscores in the name of a parameter, while folder names such as clean-links hold hyphens, so
// a naming function is passed.
INSTANTIATE_TEST_SUITE_P(Saved, SavedPage, ::testing::ValuesIn(qbtest::webPageNames()), qbtest::webPageTestName);

}  // namespace
