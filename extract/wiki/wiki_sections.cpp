/*
 * Cuts whole sections out of an encyclopedia page, chosen by the text of their headings, and holds
 * the heading cleanup this needs. Each heading from h2 to h6 is reduced to a key in lowercase
 * without edit markers and looked up in a set of names, so those names must be trimmed and
 * lowercase too. On a match the heading goes together with the siblings after it, up to the next
 * heading of the same or a higher rank.
 */
#include <string>
#include <vector>

#include "core/helpers.h"
#include "extract/document/selector.h"
#include "extract/text/text_utils.h"
#include "extract/wiki/wiki_cleanup.h"

namespace qb::extract::detail {

namespace {

const SelectorList& sectionHeadings() {
    static const SelectorList list = parseSelector("h2, h3, h4, h5, h6");
    return list;
}

const SelectorList& anyHeading() {
    static const SelectorList list = parseSelector("h1, h2, h3, h4, h5, h6");
    return list;
}

// The heading level a sibling stands for: a heading, a heading wrapper, or a section that starts
// with either (through nested sections); 0 for anything else.
int sectionLevel(const xmlNode* node) {
    while (isElement(node)) {
        if (const int level = headingLevel(node); level > 0) return level;
        if (hasClass(node, "mw-heading")) return headingLevel(findFirstDescendant(node, anyHeading()));
        if (!hasTag(node, "section")) return 0;
        node = firstElementChild(node);
    }
    return 0;
}

std::string headingKey(const xmlNode* heading) {
    std::string text;
    headingPlainText(heading->children, text);
    return qb::toLowerAscii(qb::trim(removeEditMarkers(collapseWhitespace(text))));
}

}  // namespace

std::string removeEditMarkers(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '[') {
            std::size_t j = i + 1;
            while (j < text.size() && isAsciiSpace(text[j])) ++j;
            // Letter case and blanks inside the brackets do not matter: "History[ Edit ]" gives
            // "History". "[editor]" stays, as no closing bracket follows the four letters.
            if (j + 4 <= text.size() && equalsNoCase(text.substr(j, 4), "edit")) {
                j += 4;
                while (j < text.size() && isAsciiSpace(text[j])) ++j;
                if (j < text.size() && text[j] == ']') {
                    i = j + 1;
                    continue;
                }
            }
        }
        out += text[i++];
    }
    return out;
}

void headingPlainText(const xmlNode* firstChild, std::string& out) {
    // Depth-first over the sibling chain and the children of its elements, without recursion.
    std::vector<const xmlNode*> pending{firstChild};
    while (!pending.empty()) {
        const xmlNode* node = pending.back();
        if (node == nullptr) {
            pending.pop_back();
            continue;
        }
        // The sibling is put in place before the children are pushed on top, so the children come
        // out first and the text keeps its document order.
        pending.back() = node->next;
        if (isText(node)) {
            if (node->content != nullptr) out += reinterpret_cast<const char*>(node->content);
        } else if (isElement(node) && !hasClass(node, "mw-editsection")) {
            pending.push_back(node->children);
        }
    }
}

void dropSectionsByHeading(Dom& dom, xmlNode* root, const std::set<std::string>& names) {
    if (root == nullptr) return;
    for (xmlNode* heading : selectAllParsed(root, sectionHeadings())) {
        // The list was made before any removal, so this heading may have gone already with an
        // earlier section.
        if (!isInDocument(heading)) continue;
        if (names.count(headingKey(heading)) == 0) continue;
        const int level = headingLevel(heading);
        xmlNode* start = hasClass(heading->parent, "mw-heading") ? heading->parent : heading;
        // A section element that opens with the heading holds all that belongs to it, so no walk
        // over siblings is needed.
        if (hasTag(start->parent, "section") && firstElementChild(start->parent) == start) {
            dom.remove(start->parent);
            continue;
        }
        xmlNode* sibling = start->next;
        dom.remove(start);
        while (sibling != nullptr) {
            const int siblingLevel = sectionLevel(sibling);
            // After a matched h2, an h3 and plain content (level 0) are removed, and the next h2
            // ends the walk.
            if (siblingLevel > 0 && siblingLevel <= level) break;
            xmlNode* next = sibling->next;
            dom.remove(sibling);
            sibling = next;
        }
    }
}

}  // namespace qb::extract::detail
