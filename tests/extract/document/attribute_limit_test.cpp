// Start tags with more attributes than the bound lose the ones past it before libxml2 parses
// the page, and the page says so once; markup the parser reads as text is left as it is.
#include "extract/document/attribute_limit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/article.h"
#include "core/output_text.h"
#include "extract/article/extract_input.h"
#include "extract/document/dom.h"
#include "extract/document/selector.h"

namespace {

using namespace qb::extract::detail;

// "<p" and count attributes a0=é0 a1=é1 ..., after the given first attributes.
std::string tagWith(std::size_t count, const std::string& first = "") {
    std::string tag = "<p" + first;
    // Each attribute gets a name of its own, because libxml2 keeps only the first of two
    // attributes with the same name and the counts below would then fall short. The value is
    // unquoted and starts with a character of two bytes in UTF-8.
    for (std::size_t i = 0; i < count; ++i) tag += " a" + std::to_string(i) + "=\u00e9" + std::to_string(i);
    return tag + ">";
}

// Collects the root and the elements below it with a stack of its own instead of recursion, so a
// deep tree cannot exhaust the call stack. The order is not document order: the last child pushed
// is visited first, which does not matter to callers that take a maximum or check each element
// alone. The root must not be null.
std::vector<xmlNode*> elements(xmlNode* root) {
    std::vector<xmlNode*> out;
    std::vector<xmlNode*> open = {root};
    while (!open.empty()) {
        xmlNode* n = open.back();
        open.pop_back();
        for (xmlNode* c = n->children; c != nullptr; c = c->next)
            if (c->type == XML_ELEMENT_NODE) open.push_back(c);
        out.push_back(n);
    }
    return out;
}

// Walks libxml2's linked list of attributes. The argument must be an element node, since other
// node types do not carry this list.
std::size_t attributeCount(const xmlNode* element) {
    std::size_t count = 0;
    for (const xmlAttr* a = element->properties; a != nullptr; a = a->next) ++count;
    return count;
}

// The largest count on a single element of the tree, so a test can check the bound without knowing
// where the parser put the long tag. It is 0 when no element has an attribute.
std::size_t mostAttributes(Dom& dom) {
    std::size_t most = 0;
    for (xmlNode* e : elements(dom.root())) most = std::max(most, attributeCount(e));
    return most;
}

// Starts from an empty list, so comparing the result with a list of one warning also fails when
// that warning is given twice.
std::vector<std::string> parseWarnings(const Dom& dom) {
    std::vector<std::string> warnings;
    addParseWarnings(dom, &warnings);
    return warnings;
}

// How the attributes of a test tag are written: a0=é0, bare a0, empty a0="", or by turns.
enum class Shape { valued, bare, empty, mixed };

// Attribute i of the shape, and the value the parser gives it.
std::pair<std::string, std::string> attributeOf(Shape shape, std::size_t i) {
    const std::string name = "a" + std::to_string(i);
    // The cast relies on the order of the enumerators: valued is 0, bare 1, empty 2. Attribute 4
    // gives 4 % 3 = 1 and is written bare, attribute 5 gives 2 and is written empty. The remainder
    // is never 3, so the result is never mixed again.
    const Shape own = shape == Shape::mixed ? static_cast<Shape>(i % 3) : shape;
    switch (own) {
        case Shape::valued: return {name + "=\u00e9" + std::to_string(i), "\u00e9" + std::to_string(i)};
        case Shape::bare: return {name, ""};
        default: return {name + "=\"\"", ""};
    }
}

// Writes only the first half of each pair; the test compares the second half with what the parser
// made of it.
std::string shapedTag(std::size_t count, Shape shape) {
    std::string tag = "<p";
    for (std::size_t i = 0; i < count; ++i) tag += " " + attributeOf(shape, i).first;
    return tag + ">";
}

TEST(AttributeLimit, TheBoundIsKeptWholeAndOneMoreIsLeftOutWithAWarning) {
    // Attributes count whether they have a value or not, up to a hundred thousand of them.
    const std::pair<Shape, const char*> shapes[] = {
        {Shape::valued, "valued"}, {Shape::bare, "bare"}, {Shape::empty, "empty"}, {Shape::mixed, "mixed"}};
    for (const auto& [shape, label] : shapes) {
        // The bound itself and one more pin the cut from both sides; the large count shows that
        // the result does not change far past it.
        for (const std::size_t count : {kMaxAttributes, kMaxAttributes + 1, std::size_t{100000}}) {
            SCOPED_TRACE(std::string(label) + " " + std::to_string(count));
            const std::string text = "The harbour wakes before the town does, and the boats leave one by one.";
            const std::string page = "<html><head><title>Harbour</title></head><body><article>" +
                                     shapedTag(count, shape) + text + "</p>" + "<p>" + text +
                                     "</p></article></body></html>";
            // An empty optional means there was nothing to leave out, so the page needs no
            // rewritten copy.
            EXPECT_EQ(boundAttributes(page).has_value(), count > kMaxAttributes)
                << "a page within the bound is parsed as it is";
            auto dom = parseHtmlDocument(page);
            xmlNode* p = selectFirst(dom->root(), "p");
            ASSERT_NE(p, nullptr);
            // The same number is expected for the three counts: a tag at the bound loses nothing,
            // and a longer one is cut down to exactly the bound.
            ASSERT_EQ(attributeCount(p), kMaxAttributes);
            std::size_t i = 0;
            // Names are compared by position, which shows that the first attributes are kept in
            // their order. With one attribute too many, the one missing is the last, numbered
            // kMaxAttributes.
            for (const xmlAttr* a = p->properties; a != nullptr; a = a->next, ++i) {
                EXPECT_EQ(reinterpret_cast<const char*>(a->name), "a" + std::to_string(i));
                EXPECT_EQ(getAttr(p, ("a" + std::to_string(i)).c_str()), attributeOf(shape, i).second);
            }
            // The text right after the tag must be whole: a cut that ran past the tag's closing
            // bracket would damage it.
            EXPECT_EQ(collapsedText(p), text);

            // One entry even when tens of thousands of attributes go: the warning is given per
            // page, not per attribute or per tag.
            const std::vector<std::string> expected = count > kMaxAttributes
                                                          ? std::vector<std::string>{manyAttributesWarning}
                                                          : std::vector<std::string>{};
            EXPECT_EQ(parseWarnings(*dom), expected);
            // The same page goes through the whole extraction, to show that the parse's warning
            // reaches the caller's list and that the article still holds the text.
            qb::RawInput input;
            input.kind = qb::InputKind::html;
            input.content = page;
            std::vector<std::string> warnings;
            const qb::Article article = qb::extract::extractInput(input, qb::ExtractOptions{}, &warnings);
            EXPECT_EQ(warnings, expected);
            EXPECT_NE(article.bodyHtml.find(text), std::string::npos);
        }
    }
}

TEST(AttributeLimit, ScanReadsTagsWhereTheParserDoes) {
    // The tag is 44 attributes past the bound, so reading it as a start tag always means a cut,
    // and a page that still holds it word for word was not cut there.
    const std::string tag = tagWith(kMaxAttributes + 44);
    // Built by length, since a literal holding only a NUL would be read as an empty C string and
    // the byte would be lost.
    const std::string nul(1, '\0');
    struct Case {
        const char* name;
        std::string page;
        bool markup;  // the parser reads the tag as a start tag
    };
    // The cases turn on where a construct ends for the parser. A comment closed by --!> is over,
    // so the tag after it counts; an end tag named scripts does not close a script, so the tag
    // after it is still script text. The two entity cases differ only in whether the entity is
    // known, and only the known one ends the parse at the NUL byte.
    const std::vector<Case> cases = {
        {"plain", "<body>" + tag + "x</p>", true},
        {"quoted > and < before", "<body>" + tagWith(kMaxAttributes + 44, " title=\"a>b<c\" alt='d>e'") + "x</p>", true},
        {"after CDATA opener", "<body><![CDATA[" + tag + "]]>", true},
        {"after comment closed by --!>", "<body><!-- c --!>" + tag, true},
        {"after <? without target", "<body><? " + tag, true},
        {"after a doctype quoting > and <!--", "<!DOCTYPE html SYSTEM \"><!--\">" + tag + "<!-- -->", true},
        {"after a doctype in the body", "<body><p>x</p><!DOCTYPE html PUBLIC \"a>b\" '<!--'>" + tag + "-->", true},
        {"after a doctype in the body and </", "<body><!DOCTYPE html></a \"" + tag + "\">", true},
        {"after a script", "<body><script>var a = \"</p>\";</script>" + tag, true},
        {"after a script closed in capitals", "<body><script></SCRIPT >" + tag, true},
        {"after a script closed by noscript", "<body><script><noscript>" + tag, true},
        {"after a style", "<body><style>p { color: red }</style x>" + tag, true},
        {"after a NUL byte in text", "<body>x" + nul + tag, true},
        {"after an unknown entity and a NUL byte", "<body>&harbour;" + nul + tag, true},
        {"after an entity and a NUL byte, where the parse ends", "<body>&amp;" + nul + tag, false},
        {"in a comment", "<body><!-- " + tag + " -->", false},
        {"in an unclosed comment", "<body><!-- " + tag, false},
        {"in a script", "<body><script>" + tag + "</script>", false},
        {"in a style", "<body><style>" + tag + "</style>", false},
        {"in a script after a longer end tag", "<body><script>x</scripts>" + tag + "</script>", false},
        {"in a script after another end tag", "<body><div><script></div>" + tag + "</script></div>", false},
        {"in a quoted value", "<body><p title=\"" + tag + "\">x</p>", false},
        {"in a processing instruction", "<body><?php " + tag + " ?>", false},
        {"in a doctype literal", "<!DOCTYPE html SYSTEM \"" + tag + "\"><body>x", false},
        {"in an end tag after the first doctype", "<!DOCTYPE html></a \"" + tag + "\"><body>x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The scan reads markup as libxml2's parser does; the parse as browsers do, which may read
        // such a tag otherwise, stays within the bound too.
        EXPECT_LE(mostAttributes(*parseHtmlDocument(c.page)), kMaxAttributes);
        // The parser is named here because the markup flag describes libxml2's reading; the
        // default parse above is held only to the upper limit.
        auto dom = parseHtmlDocument(c.page, PageParse::libxml2);
        EXPECT_LE(mostAttributes(*dom), kMaxAttributes);
        const std::optional<BoundedMarkup> bounded = boundAttributes(c.page);
        if (c.markup) {
            // Equality matters here: the upper limit alone would also hold if the tag had vanished
            // or had been taken for text.
            EXPECT_EQ(mostAttributes(*dom), kMaxAttributes);
            EXPECT_EQ(parseWarnings(*dom), std::vector<std::string>{manyAttributesWarning});
        } else {
            // The scan may find nothing to leave out and return no markup, in which case the page
            // itself is what gets parsed. In either one the tag must stand unchanged.
            EXPECT_NE((bounded ? bounded->html : c.page).find(tag), std::string::npos);
            EXPECT_EQ(parseWarnings(*dom), std::vector<std::string>{});
            // An a0 on an element would mean the parser did read the tag as markup, so the case
            // would be listed wrongly.
            for (xmlNode* e : elements(dom->root())) EXPECT_FALSE(hasAttr(e, "a0")) << tagName(e);
        }
    }
}

// A page keeps its first kMaxMarkupAttributes attributes: those past them, in whichever element
// they fall, are left out, and the page says so once.
TEST(AttributeLimit, ThePagesAttributesPastItsBoundAreLeftOutWithAWarning) {
    // The filler elements must stay within the bound on one element, or attributesDropped,
    // expected to be false below, would be set as well.
    constexpr std::size_t kPerElement = 250;
    // Without a remainder, a page filled to the bound consists of whole filler elements, and the
    // next attribute written is the first one past it.
    static_assert(kMaxMarkupAttributes % kPerElement == 0);
    std::string element = "<i";
    for (std::size_t i = 0; i < kPerElement; ++i) element += " a" + std::to_string(i);
    element += ">x</i>";
    const auto pageOf = [&](std::size_t before, const std::string& last) {
        std::string page = "<html><body><p>";
        for (std::size_t i = 0; i < before / kPerElement; ++i) page += element;
        // The remainder goes on one more element as a repeated attribute b. For one less than the
        // bound that is 249 of them, and the third case works out only if each b written counts,
        // although a parser would keep just one.
        return page + "<i" + qb::repeatString(" b", before % kPerElement) + ">y</i>" + last + "z</p></body></html>";
    };
    // In the third case c1 is the last attribute within the bound and c2 the first past it. A
    // dropped attribute goes with its value, but the space before it stays, which is why the kept
    // forms end in a space before the bracket.
    const struct {
        const char* what;
        std::size_t before;  // attributes before the last element
        std::string last;
        std::string kept;  // the last element as it is kept
    } cases[] = {
        {"the bound whole", kMaxMarkupAttributes, "<b>", "<b>"},
        {"one past it", kMaxMarkupAttributes, "<b c1>", "<b >"},
        {"two past it, the first within", kMaxMarkupAttributes - 1, "<b c1 c2=\"x\">", "<b c1 >"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string page = pageOf(c.before, c.last);
        const std::optional<BoundedMarkup> bounded = boundAttributes(page);
        // Markup is returned only when something was left out, so the first case, whose kept form
        // equals the original, must return none and ends at the next line.
        ASSERT_EQ(bounded.has_value(), c.kept != c.last);
        if (!bounded) continue;
        // The two flags tell the bounds apart: here the page's total was passed, while no single
        // element had too many.
        EXPECT_TRUE(bounded->pageAttributesDropped);
        EXPECT_FALSE(bounded->attributesDropped);
        // Compared with == inside EXPECT_TRUE so that a failure prints the last 40 bytes rather
        // than two very large pages.
        EXPECT_TRUE(bounded->html == pageOf(c.before, c.kept)) << "the markup kept ends "
                                                               << bounded->html.substr(bounded->html.size() - 40);
    }
    auto dom = parseHtmlDocument(pageOf(kMaxMarkupAttributes, "<b c1>"), PageParse::libxml2);
    EXPECT_EQ(parseWarnings(*dom), std::vector<std::string>{manyPageAttributesWarning});
    EXPECT_EQ(attributeCount(selectFirst(dom->root(), "b")), 0u);
}

// The bound on one element starts afresh at each tag: both paragraphs keep their full share,
// though the first passed it by far. Two cut tags still give one warning.
TEST(AttributeLimit, PageWithAHundredThousandAttributesParses) {
    const std::string page = "<html><body><article>" + tagWith(100000) + "Text after the attributes.</p>" +
                             tagWith(kMaxAttributes + 1) + "Second.</p></article></body></html>";
    auto dom = parseHtmlDocument(page);
    const std::vector<xmlNode*> paragraphs = selectAll(dom->root(), "p");
    ASSERT_EQ(paragraphs.size(), 2u);
    EXPECT_EQ(attributeCount(paragraphs[0]), kMaxAttributes);
    EXPECT_EQ(attributeCount(paragraphs[1]), kMaxAttributes);
    EXPECT_EQ(collapsedText(paragraphs[0]), "Text after the attributes.");
    EXPECT_EQ(collapsedText(paragraphs[1]), "Second.");
    EXPECT_EQ(parseWarnings(*dom), std::vector<std::string>{manyAttributesWarning});
}

}  // namespace

namespace {

// Counts the nodes of one type from the root on, the root included, until nextBelow returns null.
// A null name matches any name, which the count of comments uses.
std::size_t countNodes(xmlNode* root, xmlElementType type, const char* name) {
    std::size_t count = 0;
    for (xmlNode* n = root; n != nullptr; n = nextBelow(root, n))
        if (n->type == type && (name == nullptr || hasTag(n, name))) ++count;
    return count;
}

TEST(NodeLimit, NodesUpToTheBoundAreKeptAndTheMarkupPastItIsLeftOutWithItsTextKept) {
    // html, body, p, a comment, a script and a b element beside the em elements.
    constexpr std::size_t kOthers = 6;
    struct Case {
        std::size_t over;  // nodes past the bound
        std::size_t comments, scripts, bolds;
    };
    // Nodes count in page order. With one too many, the three outer elements and the em elements
    // make the bound less 2, the comment and the script fill it, and only the b element falls past
    // it. With three too many, the outer and em elements alone reach the bound, so comment, script
    // and b are all left out. The last three numbers are the nodes expected to remain.
    for (const Case& c : {Case{0, 1, 1, 1}, Case{1, 1, 1, 0}, Case{3, 0, 0, 0}}) {
        SCOPED_TRACE(c.over);
        const std::size_t ems = kMaxMarkupNodes + c.over - kOthers;
        std::string page = "<html><body><p>";
        for (std::size_t i = 0; i < ems; ++i) page += "<em>a</em> ";
        page += "<!--note--><script>var hidden = 1;</script><b>last</b> tail</p></body></html>";
        EXPECT_EQ(boundAttributes(page).has_value(), c.over > 0) << "a page within the bound is parsed as it is";
        auto dom = parseHtmlDocument(page);
        xmlNode* root = dom->root();
        EXPECT_EQ(countNodes(root, XML_ELEMENT_NODE, "em"), ems);
        EXPECT_EQ(countNodes(root, XML_COMMENT_NODE, nullptr), c.comments);
        EXPECT_EQ(countNodes(root, XML_ELEMENT_NODE, "script"), c.scripts);
        EXPECT_EQ(countNodes(root, XML_ELEMENT_NODE, "b"), c.bolds);
        const std::string text = textContent(dom->body());
        // A script element that is kept still has its code in textContent, so the word is found
        // exactly then. When the element is left out its code must go too, unlike the text of the
        // b element, which stays.
        EXPECT_EQ(text.find("hidden") != std::string::npos, c.scripts == 1) << "script text never becomes page text";
        EXPECT_NE(text.find("last tail"), std::string::npos);
        // Each em holds one letter a. The words "last tail" add two more, and the script's "var"
        // adds one while the script is kept, so these are taken off before comparing.
        EXPECT_EQ(std::count(text.begin(), text.end(), 'a') - (c.scripts == 1 ? 1 : 0) - 2,
                  static_cast<std::ptrdiff_t>(ems)) << "the text of every em is kept";
        EXPECT_EQ(parseWarnings(*dom),
                  c.over > 0 ? std::vector<std::string>{manyNodesWarning} : std::vector<std::string>{});
    }
}

}  // namespace

namespace {

// A book-length page of 280,000 plain elements (about 9 MB): its last chapter keeps its heading
// and its paragraphs, and nothing is left out.
TEST(NodeLimit, ABookLengthPageKeepsTheMarkupOfItsLastChapter) {
    // That makes 13,334 × 21 = 280,014 elements, and six more around them. The bound on nodes must
    // stay above this for the test to hold.
    constexpr int kChapters = 13334;  // a heading and twenty paragraphs each
    std::string page = "<!doctype html><html><head><meta charset=\"utf-8\"><title>The Long Voyage</title></head>"
                       "<body><article>";
    for (int chapter = 1; chapter <= kChapters; ++chapter) {
        page += "<h2>Chapter " + std::to_string(chapter) + "</h2>";
        for (int i = 0; i < 20; ++i) page += "<p>The tide turns at dawn.</p>";
    }
    page += "</article></body></html>";
    qb::RawInput input;
    input.kind = qb::InputKind::html;
    input.content = page;
    std::vector<std::string> warnings;
    const qb::Article article = qb::extract::extractInput(input, qb::ExtractOptions{}, &warnings);
    // An empty list shows that no bound was passed, as each one passed adds its warning.
    EXPECT_EQ(warnings, std::vector<std::string>{});
    // The headings are numbered: <h2 id="sec-N">.
    const std::size_t at = article.bodyHtml.rfind("<h2 ");
    // The position is the start of the searches below, so the test must stop here if no heading
    // was found.
    ASSERT_NE(at, std::string::npos);
    // The number in the id comes from the headings that reached the article, so it also vouches
    // for the earlier chapters: had one heading been lost on the way, the last would carry a lower
    // number than its chapter.
    EXPECT_EQ(article.bodyHtml.substr(at, article.bodyHtml.find("</h2>", at) - at),
              "<h2 id=\"sec-" + std::to_string(kChapters) + "\">Chapter " + std::to_string(kChapters))
        << "the last chapter lost its heading";
    std::size_t paragraphs = 0;
    // Counts from the last heading to the end of the article, stepping over the three characters
    // of each match so that the same one is not found again.
    for (std::size_t p = article.bodyHtml.find("<p>", at); p != std::string::npos; p = article.bodyHtml.find("<p>", p + 3))
        ++paragraphs;
    EXPECT_EQ(paragraphs, 20u);
}

}  // namespace
