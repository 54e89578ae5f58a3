/*
 * Checks the HTML parser, the selectors and the text helpers against saved web pages. Most checks
 * reach the same answer by two routes, such as a selector and a plain walk of the tree, so few
 * expected values have to be written out. Each parameterised test reads and parses its page
 * afresh, so the changes that the last test makes to its tree cannot reach another test.
 */
#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "extract/document/dom.h"
#include "extract/document/selector.h"
#include "extract/text/charset.h"
#include "extract/text/text_utils.h"
#include "support/temp_dir.h"
#include "support/web_pages.h"

using namespace qb::extract::detail;
namespace fs = std::filesystem;

namespace {

const fs::path& kPages = qbtest::webPagesDir();

std::size_t countByTag(xmlNode* root, const char* tag) {
    const NodeList all = descendantElements(root);
    return static_cast<std::size_t>(
        std::count_if(all.begin(), all.end(), [tag](xmlNode* n) { return hasTag(n, tag); }));
}

// The document's text and every meta content, white space collapsed.
std::string searchableText(Dom& dom) {
    std::string text = collapseWhitespace(textContent(dom.root()));
    // The leading space keeps one value from running into the text before it.
    for (xmlNode* meta : selectAll(dom.root(), "meta[content]")) text += " " + collapseWhitespace(getAttr(meta, "content"));
    return text;
}

bool wellFormedXml(const std::string& xml) {
    // XML allows one root element only, while the markup passed in may hold several siblings, bare
    // text or nothing. The wrapping div makes each of these a document.
    const std::string doc = "<div>" + xml + "</div>";
    // Without the recover option libxml2 returns null for markup that is not well formed, and that
    // null is the whole test. The huge option lifts its size limits, so a long page does not fail
    // for its length.
    XmlDocPtr parsed(xmlReadMemory(doc.data(), static_cast<int>(doc.size()), nullptr, "UTF-8",
                                   XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE));
    return parsed != nullptr;
}

// The parameter is the name of a page's directory under kPages.
class WebPage : public ::testing::TestWithParam<std::string> {
protected:
    std::string dir() const { return (kPages / GetParam()).string(); }
    std::string source() const { return qbtest::readAll(kPages / GetParam() / "source.html"); }
};

}  // namespace

// A page missing from the list would otherwise only mean fewer instances of the tests below, with
// nothing failing.
TEST(WebPages, AllTwentySixArePresent) { EXPECT_EQ(qbtest::webPageNames().size(), 26u); }

TEST_P(WebPage, ParsesWithTheRightCharacters) {
    const std::string bytes = source();
    ASSERT_FALSE(bytes.empty());
    // Every saved page is UTF-8, one of them behind a stale gb2312 declaration.
    EXPECT_EQ(chooseCharset(bytes), "UTF-8");
    auto dom = parseHtmlDocument(bytes);
    ASSERT_TRUE(hasTag(dom->root(), "html"));
    ASSERT_TRUE(hasTag(dom->body(), "body"));

    const std::string text = textContent(dom->root());
    EXPECT_TRUE(isValidUtf8(text));
    // These three bytes are U+FFFD in UTF-8. A page that already holds the character in its source
    // is passed over, since finding it in the text would then prove nothing about decoding.
    if (bytes.find("\xEF\xBF\xBD") == std::string::npos) {
        EXPECT_EQ(text.find("\xEF\xBF\xBD"), std::string::npos) << "replacement characters in the text";
    }
    const auto meta = nlohmann::json::parse(qbtest::readAll(kPages / GetParam() / "expected-metadata.json"));
    // A missing title key gives an empty string, and the check below is then skipped.
    const std::string title = collapseWhitespace(meta.value("title", ""));
    if (!title.empty()) {
        EXPECT_NE(searchableText(*dom).find(title), std::string::npos) << title;
    }
}

TEST_P(WebPage, QueriesAgreeWithAPlainWalk) {
    auto dom = parseHtmlDocument(source());
    xmlNode* root = dom->root();
    EXPECT_EQ(selectAll(root, "p").size(), countByTag(root, "p"));
    // The upper-case name must find the same elements as the lower-case one.
    EXPECT_EQ(selectAll(root, "DIV").size(), countByTag(root, "div"));

    std::size_t links = 0;
    for (xmlNode* n : descendantElements(root)) links += hasTag(n, "a") && hasAttr(n, "href") ? 1 : 0;
    EXPECT_EQ(selectAll(root, "a[href]").size(), links);

    for (const char* selector : {"title", "h1, h2, h3", "meta[property^=\"og:\" i], meta[name]",
                                 "[class*=\"content\"], [id*=\"content\"]", "div p a", "script, style, noscript",
                                 "img[src]"}) {
        const NodeList all = selectAll(root, selector);
        xmlNode* firstHit = selectFirst(root, selector);
        // A page without a match passes only when selectFirst gives null. For a list such as "h1,
        // h2, h3" both calls must agree on which heading comes first, whichever part of the list
        // it matches.
        EXPECT_EQ(firstHit, all.empty() ? nullptr : all.front()) << selector;
        // The search of closest starts at the element itself, so an element that matches must come
        // back and not a matching ancestor.
        for (xmlNode* n : all) ASSERT_TRUE(closest(n, selector) == n) << selector;
    }
}

TEST_P(WebPage, TextLengthOfEveryElementIsThatOfTheCollapsedCopy) {
    auto dom = parseHtmlDocument(source());
    NodeList nodes = descendantElements(dom->root());
    // The root is added by hand so that the whole document is measured too.
    nodes.push_back(dom->root());
    for (xmlNode* n : nodes) {
        const std::string copy = collapseWhitespace(textContent(n));
        ASSERT_EQ(textLength(n), utf8Length(copy)) << tagName(n) << ": " << copy.substr(0, 80);
        ASSERT_EQ(hasVisibleText(n), !copy.empty()) << tagName(n);
    }
}

TEST_P(WebPage, SerialisesAfterPassesChangeTheTree) {
    auto dom = parseHtmlDocument(source());
    const std::string html = outerHtml(dom->root());
    EXPECT_GT(html.size(), 100u);
    // The HTML text parses again to the same paragraphs.
    auto again = parseHtmlDocument(html);
    EXPECT_EQ(collapseWhitespace(textContent(again->body())), collapseWhitespace(textContent(dom->body())));

    // Changes a cleaning pass would make, on snapshots that overlap.
    const NodeList spans = selectAll(dom->root(), "span");
    for (xmlNode* n : selectAll(dom->root(), "script, style, noscript, iframe, form")) {
        // An element of this list may lie inside one removed earlier, such as a script in a form.
        // It has then left the document with its parent and must not be removed again.
        if (isInDocument(n)) dom->remove(n);
    }
    for (xmlNode* span : spans) {
        // The spans were collected before the removals, so some may have gone with a form or a
        // noscript.
        if (isInDocument(span)) dom->unwrap(span);
    }
    for (xmlNode* h : selectAll(dom->body(), "h1, h2, h3, h4")) dom->setText(h, collapseWhitespace(textContent(h)));
    // This query runs after the headings are rewritten, so it lists only the images still in the
    // tree.
    for (xmlNode* img : selectAll(dom->body(), "img")) {
        xmlNode* alt = dom->createText(getAttr(img, "alt"));
        dom->replace(img, alt);
    }
    // HTML accepts attribute names that XML does not, such as one with a quote in it. Only four
    // plain names can remain for the XML check below.
    for (xmlNode* el : descendantElements(dom->body())) keepOnlyAttrs(el, {"href", "src", "alt", "id"});
    EXPECT_TRUE(selectAll(dom->root(), "script, span, img").empty());

    const std::string xml = innerXml(dom->body());
    EXPECT_TRUE(isValidUtf8(xml));
    EXPECT_TRUE(wellFormedXml(xml)) << GetParam();
    EXPECT_FALSE(innerHtml(dom->body()).empty());
}

INSTANTIATE_TEST_SUITE_P(Saved, WebPage, ::testing::ValuesIn(qbtest::webPageNames()), qbtest::webPageTestName);
