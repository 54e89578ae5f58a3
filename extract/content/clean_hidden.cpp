#include "extract/content/clean_hidden.h"

#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/output_text.h"
#include "core/utf8_codec.h"
#include "extract/content/content_score.h"
#include "extract/content/running_text.h"
#include "extract/content/table_parts.h"
#include "extract/document/hidden_elements.h"
#include "extract/document/selector.h"
#include "extract/text/text_utils.h"

namespace qb::extract::detail {

namespace {

// The most link density of running text.
constexpr double kRunningTextLinkDensity = 0.25;

const SelectorList& keepSelector() {
    static const SelectorList list = parseSelector("article, main, [itemprop=\"articleBody\"]");
    return list;
}

const SelectorList& classOrIdSelector() {
    static const SelectorList list = parseSelector("[class], [id]");
    return list;
}

// What marks an element as furniture, and the name that does.
struct UnlikelyName {
    enum Kind { none, builder, classToken, id } kind = none;
    std::string token;  // the class token or id that decides, for classToken and id
};

// unlikelyMark's answers for the class names a page repeats, the first kRemembered of them.
class ClassNameAnswers {
public:
    UnlikelyMark mark(const std::string& name) {
        const auto it = answers_.find(name);
        if (it != answers_.end()) return it->second;
        const UnlikelyMark answer = unlikelyMark(name);
        if (answers_.size() < kRemembered) answers_.emplace(name, answer);
        return answer;
    }

private:
    static constexpr std::size_t kRemembered = 65536;
    std::unordered_map<std::string, UnlikelyMark> answers_;
};

// Which name decides: the first class token (in attribute order) or the whole id that names
// furniture; failing those, builder when a page builder's word marked any of them.
UnlikelyName unlikelyName(const xmlNode* el, ClassNameAnswers& answers) {
    bool builder = false;
    for (auto& token : classList(el)) {
        const UnlikelyMark mark = answers.mark(token);
        if (mark == UnlikelyMark::furniture) return {UnlikelyName::classToken, std::move(token)};
        builder = builder || mark == UnlikelyMark::builder;
    }
    std::string id = getAttr(el, "id");
    if (!id.empty()) {
        const UnlikelyMark mark = unlikelyMark(id);
        if (mark == UnlikelyMark::furniture) return {UnlikelyName::id, std::move(id)};
        builder = builder || mark == UnlikelyMark::builder;
    }
    return {builder ? UnlikelyName::builder : UnlikelyName::none, {}};
}

// True for an element whose class or id names it as furniture, as removeUnlikelyBlocks reads
// them (html, body, main and article are never furniture).
bool isNamedFurnitureBlock(const xmlNode* el, ClassNameAnswers& answers) {
    if (!hasAttr(el, "class") && !hasAttr(el, "id")) return false;
    if (hasTag(el, "html") || hasTag(el, "body") || hasTag(el, "main") || hasTag(el, "article")) return false;
    const UnlikelyName::Kind kind = unlikelyName(el, answers).kind;
    return kind == UnlikelyName::classToken || kind == UnlikelyName::id;
}


const SelectorList& headingSelector() {
    static const SelectorList list = parseSelector("h1, h2, h3, h4, h5, h6");
    return list;
}

// Appends to a slug (see headingSlug) the letters and digits of a further piece of its text,
// stopping once the slug is longer than limit; pending is set while other characters since the
// last letter or digit wait to become a "-".
void appendSlug(std::string& slug, bool& pending, std::string_view text,
                std::size_t limit = std::string::npos) {
    for (std::size_t pos = 0; pos < text.size() && slug.size() <= limit;) {
        char32_t cp = 0;
        const std::size_t size = qb::detail::utf8SequenceAt(text, pos, &cp);
        if (size == 0 || !qb::isLetterOrDigit(cp)) {
            pending = true;
            pos += size == 0 ? 1 : size;
            continue;
        }
        if (pending && !slug.empty()) slug += '-';
        pending = false;
        if (cp >= U'A' && cp <= U'Z') {
            slug += static_cast<char>(cp - U'A' + U'a');
        } else {
            slug.append(text.substr(pos, size));
        }
        pos += size;
    }
}

// The id a documentation generator makes from a heading ("Sharing with a single developer"
// gives "sharing-with-a-single-developer"): the letters and digits of every script, A to Z
// lower-cased, and every run of other characters one "-".
std::string headingSlug(std::string_view text) {
    std::string slug;
    bool pending = false;
    appendSlug(slug, pending, text);
    return slug;
}

// A section whose id was made from its own first heading, of two words at least ("comments"
// over a heading "Comments" is still the comment block), with or without a "-N" suffix.
bool isHeadingSectionId(const xmlNode* el, const std::string& id) {
    const xmlNode* heading = findFirstDescendant(el, headingSelector());
    if (heading == nullptr) return false;
    const std::string slug = headingSlug(textContent(heading));
    if (slug.find('-') == std::string::npos || id.compare(0, slug.size(), slug) != 0) return false;
    const std::string_view rest = std::string_view(id).substr(slug.size());
    if (rest.empty()) return true;
    return rest.size() >= 2 && rest[0] == '-' &&
           rest.find_first_not_of("0123456789", 1) == std::string_view::npos;
}

// True when the element's words are whole parts of its name: a label that says what it is
// ("Sponsored" in a span with the class "pill-sponsored"). Its text is read only as far as the
// name is long.
bool isSelfNamedLabel(const xmlNode* el, const std::string& name) {
    const std::string nameSlug = "-" + headingSlug(name) + "-";
    std::string slug;
    bool pending = false;
    for (const xmlNode* cur = el->children; cur != nullptr && slug.size() <= nameSlug.size();
         cur = nextBelow(el, cur)) {
        if (!isText(cur) || cur->content == nullptr) continue;
        appendSlug(slug, pending, reinterpret_cast<const char*>(cur->content), nameSlug.size());
    }
    return !slug.empty() && nameSlug.find("-" + slug + "-") != std::string::npos;
}

// True when the element lies in a heading and the name is made from its own words
// ("Sponsorship and promotion" in a span with the id "Sponsorship_and_promotion").
bool namesOwnHeadingWords(const xmlNode* el, const xmlNode* root, const std::string& name) {
    bool inHeading = false;
    for (const xmlNode* p = parentElement(el); p != nullptr && p != root && !inHeading; p = parentElement(p)) {
        inHeading = isHeading(p);
    }
    if (!inHeading) return false;
    const std::string slug = headingSlug(collapsedText(el));
    return !slug.empty() && headingSlug(name) == slug;
}

// True when the element holds the article's kind of text, mostly outside links: sentences of a
// paragraph's length, or a heading. A caption, a label or a list of links does not.
bool holdsRunningText(const xmlNode* el) {
    if (linkDensity(el) >= kRunningTextLinkDensity) return false;
    const xmlNode* heading = findFirstDescendant(el, headingSelector());
    if (heading != nullptr && hasVisibleText(heading)) return true;
    return holdsParagraphSentence(el);
}

// Whether each table asked about holds data, as it was before any of its rows went.
class DataTables {
public:
    bool holds(const xmlNode* table) {
        const auto it = answers_.find(table);
        if (it != answers_.end()) return it->second;
        return answers_.emplace(table, holdsData(table)).first->second;
    }

private:
    std::unordered_map<const xmlNode*, bool> answers_;
};

// The share of the element's text that lies in links to another page or place: a elements whose
// href does not start with "#" (an anchor that only names its place is no link).
double outwardLinkShare(const xmlNode* el) {
    const std::size_t length = textLength(el);
    if (length == 0) return 0.0;
    std::size_t linked = 0;
    for (const xmlNode* cur = el->children; cur != nullptr;) {
        std::string copy;
        const std::string_view href = isElement(cur) && hasTag(cur, "a") ? attrView(cur, "href", copy) : "";
        if (!href.empty() && href[0] != '#') {
            linked += textLength(cur);
            cur = nextPastSubtree(el, cur);
        } else {
            cur = nextBelow(el, cur);
        }
    }
    return static_cast<double>(linked) / static_cast<double>(length);
}

// True when a row or cell holds a section's heading or a column's name: a heading element, or
// words that are neither mostly links to another place nor a sentence of a paragraph's length.
// A menu of links, a notice or readers' letters hold neither.
bool holdsTableHeading(const xmlNode* el) {
    const xmlNode* heading = findFirstDescendant(el, headingSelector());
    if (heading != nullptr && hasVisibleText(heading)) return true;
    return hasVisibleText(el) && outwardLinkShare(el) < 0.5 && !holdsParagraphSentence(el);
}

}  // namespace

void removeUnlikelyBlocks(Dom& dom, xmlNode* root, const ArticleHolders& holders) {
    const std::size_t rootLength = textLength(root);
    const double denominator = rootLength == 0 ? 1.0 : static_cast<double>(rootLength);
    ClassNameAnswers answers;
    DataTables dataTables;
    RunningText runningText([&answers](const xmlNode* el) {
        const UnlikelyName::Kind kind = unlikelyName(el, answers).kind;
        return kind == UnlikelyName::classToken || kind == UnlikelyName::id;
    });
    for (xmlNode* el : selectAllParsed(root, classOrIdSelector())) {
        if (!isInDocument(el)) continue;
        const std::string tag = tagName(el);
        if (tag == "html" || tag == "body" || tag == "main" || tag == "article") continue;
        const UnlikelyName name = unlikelyName(el, answers);
        if (name.kind == UnlikelyName::none || holders.holds(el)) continue;
        if (isTablePart(el)) {
            // A table that holds data keeps every row and cell whatever their names say: one
            // taken out would move the cells after it under another column's name.
            const xmlNode* table = owningTable(el);
            if (table == nullptr || dataTables.holds(table)) continue;
            // A layout table's row or cell named a header that holds a section's heading stays;
            // one named as other furniture goes with what it holds.
            if (name.kind == UnlikelyName::classToken && namesOnlyAHeader(name.token) && holdsTableHeading(el)) {
                continue;
            }
        }
        // A link or a span inside a sentence is part of it, not a block of furniture; a label
        // that says its own name ("Sponsored content") is only where words stand on both sides
        // of it, and text left to screen readers never is.
        if (runningText.holds(el, root) && !isScreenReaderToken(name.token) &&
            (!isSelfNamedLabel(el, name.token) || runningText.insideSentence(el, root))) {
            continue;
        }
        // A word a page builder gives to every block names no furniture on its own.
        if (name.kind == UnlikelyName::builder && holdsRunningText(el)) continue;
        if (name.kind == UnlikelyName::id && isHeadingSectionId(el, name.token)) continue;
        if (name.kind != UnlikelyName::builder && namesOwnHeadingWords(el, root, name.token)) continue;
        if (findFirstDescendant(el, keepSelector()) != nullptr || isHeading(el)) continue;
        const double length = static_cast<double>(textLength(el));
        if (length > 0.4 * denominator && length > 500.0) continue;
        dom.remove(el);
    }
}

void removeComments(Dom& dom, xmlNode* first) {
    // Depth-first over the chain and its elements' children, without recursion.
    std::vector<xmlNode*> pending{first};
    while (!pending.empty()) {
        xmlNode* node = pending.back();
        if (node == nullptr) {
            pending.pop_back();
            continue;
        }
        pending.back() = node->next;
        if (node->type == XML_COMMENT_NODE) {
            dom.remove(node);
        } else if (node->type == XML_ELEMENT_NODE) {
            pending.push_back(node->children);
        }
    }
}

void removeHiddenAndUnlikely(Dom& dom, xmlNode* root, bool stripUnlikely) {
    if (root == nullptr) return;
    removeHiddenAndUnlikely(dom, root, stripUnlikely, findArticleHolders(root));
}

void removeHiddenAndUnlikely(Dom& dom, xmlNode* root, bool stripUnlikely, const ArticleHolders& holders) {
    if (root == nullptr) return;
    // The fixed tags, hidden elements and comments in one walk: whether a node goes depends on
    // the node alone and on whether it holds the article, and what goes takes everything below it
    // along.
    for (xmlNode* cur = root->children; cur != nullptr;) {
        bool goes = cur->type == XML_COMMENT_NODE;
        if (cur->type == XML_ELEMENT_NODE) {
            const FixedRemoval removal = fixedRemoval(cur);
            goes = removal == FixedRemoval::always || (removal == FixedRemoval::landmark && !holders.holds(cur));
        }
        if (!goes) {
            cur = nextBelow(root, cur);
            continue;
        }
        xmlNode* next = nextPastSubtree(root, cur);
        dom.remove(cur);
        cur = next;
    }
    if (stripUnlikely) removeUnlikelyBlocks(dom, root, holders);
}

ArticleHolders findArticleHolders(const xmlNode* root) {
    ClassNameAnswers answers;
    return ArticleHolders(root, [&answers](const xmlNode* el) { return isNamedFurnitureBlock(el, answers); });
}

bool isNamedFurniture(const xmlNode* element) {
    for (const std::string& token : classList(element)) {
        if (unlikelyMark(token) == UnlikelyMark::furniture) return true;
    }
    const std::string id = getAttr(element, "id");
    return !id.empty() && unlikelyMark(id) == UnlikelyMark::furniture;
}

}  // namespace qb::extract::detail
