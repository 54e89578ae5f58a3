#include "extract/clean_hidden.h"

#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "extract/selector.h"
#include "extract/text_utils.h"

namespace qb::extract::detail {

namespace {

const SelectorList& removalSelector() {
    static const SelectorList list = parseSelector(
        "script, style, link, meta, template, noscript, iframe, frame, frameset, object, embed, form, "
        "button, input, select, textarea, label, dialog, canvas, svg, video, audio, nav, header, footer, "
        "aside, menu");
    return list;
}

const SelectorList& keepSelector() {
    static const SelectorList list = parseSelector("article, main, [itemprop=\"articleBody\"]");
    return list;
}

const SelectorList& classOrIdSelector() {
    static const SelectorList list = parseSelector("[class], [id]");
    return list;
}

const std::set<std::string, std::less<>>& hiddenRoles() {
    static const std::set<std::string, std::less<>> roles = {
        "navigation", "banner", "contentinfo", "complementary", "search",
        "dialog",     "alertdialog", "menu",  "menubar",       "toolbar"};
    return roles;
}

// Built at program start, as the tables the token test reads.
[[maybe_unused]] const bool kTablesReady = (hiddenRoles(), true);

// True when the element has an attribute that can hide it: one walk over its attributes, since
// most elements have none of them.
bool hasHidingAttribute(const xmlNode* el) {
    for (const xmlAttr* a = el->properties; a != nullptr; a = a->next) {
        if (a->name == nullptr) continue;
        const std::string_view name(reinterpret_cast<const char*>(a->name));
        if (name == "role" || name == "hidden" || name == "aria-hidden" || name == "style") return true;
    }
    return false;
}

bool isHidden(const xmlNode* el) {
    if (!hasHidingAttribute(el)) return false;
    std::string copy;
    if (hasAttr(el, "role") && hiddenRoles().count(attrView(el, "role", copy)) != 0) return true;
    if (hasAttr(el, "hidden")) return true;
    if (attrView(el, "aria-hidden", copy) == "true" && !hasTag(el, "img")) return true;
    const std::string_view style = attrView(el, "style", copy);
    return style.find("display:none") != std::string_view::npos || style.find("display: none") != std::string_view::npos;
}

enum class UnlikelyName { none, classToken, id };

// isUnlikelyToken's answers for the class names a page repeats, the first kRemembered of them.
class ClassNameAnswers {
public:
    bool isUnlikely(const std::string& name) {
        const auto it = answers_.find(name);
        if (it != answers_.end()) return it->second;
        const bool unlikely = isUnlikelyToken(name);
        if (answers_.size() < kRemembered) answers_.emplace(name, unlikely);
        return unlikely;
    }

private:
    static constexpr std::size_t kRemembered = 65536;
    std::unordered_map<std::string, bool> answers_;
};

// Which name decides: the class tokens in attribute order, then the whole id when it is not empty.
UnlikelyName unlikelyName(const xmlNode* el, ClassNameAnswers& answers) {
    for (const auto& token : classList(el)) {
        if (answers.isUnlikely(token)) return UnlikelyName::classToken;
    }
    const std::string id = getAttr(el, "id");
    return !id.empty() && isUnlikelyToken(id) ? UnlikelyName::id : UnlikelyName::none;
}

const SelectorList& headingSelector() {
    static const SelectorList list = parseSelector("h1, h2, h3, h4, h5, h6");
    return list;
}

// The id a documentation generator makes from a heading ("Sharing with a single developer"
// gives "sharing-with-a-single-developer"): lower case, every run of other characters one "-".
std::string headingSlug(const std::string& text) {
    std::string slug;
    bool pending = false;
    for (char c : text) {
        if (!isAsciiAlnum(c)) {
            pending = true;
            continue;
        }
        if (pending && !slug.empty()) slug += '-';
        pending = false;
        slug += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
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

}  // namespace

void removeUnlikelyBlocks(Dom& dom, xmlNode* root) {
    const std::size_t rootLength = textLength(root);
    const double denominator = rootLength == 0 ? 1.0 : static_cast<double>(rootLength);
    ClassNameAnswers answers;
    for (xmlNode* el : selectAllParsed(root, classOrIdSelector())) {
        if (!isInDocument(el)) continue;
        const std::string tag = tagName(el);
        if (tag == "html" || tag == "body" || tag == "main" || tag == "article") continue;
        const UnlikelyName name = unlikelyName(el, answers);
        if (name == UnlikelyName::none) continue;
        if (name == UnlikelyName::id && isHeadingSectionId(el, getAttr(el, "id"))) continue;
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
    // The fixed tags, hidden elements and comments in one walk: whether a node goes depends on
    // the node alone, and what goes takes everything below it along.
    for (xmlNode* cur = root->children; cur != nullptr;) {
        const bool goes = cur->type == XML_COMMENT_NODE ||
                          (cur->type == XML_ELEMENT_NODE && (matchesAny(removalSelector(), cur) || isHidden(cur)));
        if (!goes) {
            cur = nextBelow(root, cur);
            continue;
        }
        xmlNode* after = cur;
        while (after != root && after->next == nullptr) after = after->parent;
        xmlNode* next = after == root ? nullptr : after->next;
        dom.remove(cur);
        cur = next;
    }
    if (stripUnlikely) removeUnlikelyBlocks(dom, root);
}

}  // namespace qb::extract::detail
