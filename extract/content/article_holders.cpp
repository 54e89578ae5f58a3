#include "extract/content/article_holders.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "extract/content/content_score.h"
#include "extract/content/readable_content.h"
#include "extract/document/block_element.h"
#include "extract/document/hidden_elements.h"
#include "extract/document/selector.h"
#include "extract/text/text_utils.h"

namespace qb::extract::detail {

namespace {

// A link to another page or place; an anchor that only names its place is none.
bool isOutwardLink(const xmlNode* el) {
    if (!hasTag(el, "a")) return false;
    std::string copy;
    const std::string_view href = attrView(el, "href", copy);
    return !href.empty() && href[0] != '#';
}

// The blocks that are paragraphs when no block below them shows text, as the scorer reads them;
// a list item, a heading or a definition is none.
bool isParagraphTag(const xmlNode* el) {
    for (const char* tag : {"p", "div", "section", "td", "pre", "blockquote", "article", "main"}) {
        if (hasTag(el, tag)) return true;
    }
    return false;
}

// Where a page marks its article.
const SelectorList& markedArticleSelector() {
    static const SelectorList list = parseSelector("article, main, [itemprop=\"articleBody\"]");
    return list;
}

// An element the walk has entered and not yet left.
struct Open {
    const xmlNode* element;
    bool inLink;
    bool inFurniture;  // it or an element around it below the root is furniture
    bool furniture;
    std::size_t text = 0;        // code points below it
    std::size_t linked = 0;      // of those, in links
    std::size_t held = 0;        // paragraph text below it, outside furniture inside it
    std::size_t paragraphs = 0;  // the paragraphs of held
    bool textBlockBelow = false;
};

}  // namespace

ArticleHolders::ArticleHolders(const xmlNode* root, const std::function<bool(const xmlNode*)>& namedFurniture) {
    if (root == nullptr) return;
    const xmlNode* best = nullptr;
    std::size_t bestHeld = 0;
    std::size_t bestParagraphs = 0;
    // The elements outside furniture that mark an article and show text.
    std::vector<const xmlNode*> marked;
    std::vector<Open> open{{root, false, false, false}};
    const xmlNode* cur = root->children;
    while (true) {
        if (cur != nullptr) {
            if (cur->type == XML_ELEMENT_NODE) {
                const FixedRemoval removal = fixedRemoval(cur);
                if (removal == FixedRemoval::always) {
                    cur = cur->next;
                    continue;
                }
                const Open& parent = open.back();
                const bool furniture = removal == FixedRemoval::landmark || namedFurniture(cur);
                open.push_back({cur, parent.inLink || isOutwardLink(cur), parent.inFurniture || furniture, furniture});
                cur = cur->children;
                continue;
            }
            if ((cur->type == XML_TEXT_NODE || cur->type == XML_CDATA_SECTION_NODE) && cur->content != nullptr) {
                const std::size_t length = collapsedLength(reinterpret_cast<const char*>(cur->content));
                open.back().text += length;
                if (open.back().inLink) open.back().linked += length;
            }
            cur = cur->next;
            continue;
        }
        if (open.size() == 1) break;
        Open done = open.back();
        open.pop_back();
        const bool textBlock = isBlockElement(done.element) && done.text != 0;
        if (textBlock && !done.textBlockBelow && isParagraphTag(done.element) && done.text >= kMinParagraphLength &&
            2 * done.linked <= done.text) {
            done.held += done.text - done.linked;
            ++done.paragraphs;
        }
        if (!done.inFurniture && done.text != 0 && matchesAny(markedArticleSelector(), done.element)) {
            marked.push_back(done.element);
        }
        if (done.furniture) {
            if (done.held > bestHeld) {
                best = done.element;
                bestHeld = done.held;
                bestParagraphs = done.paragraphs;
            }
            done.held = 0;
            done.paragraphs = 0;
        }
        Open& parent = open.back();
        parent.text += done.text;
        parent.linked += done.linked;
        parent.held += done.held;
        parent.paragraphs += done.paragraphs;
        parent.textBlockBelow = parent.textBlockBelow || done.textBlockBelow || textBlock;
        cur = done.element->next;
    }
    // Most of the paragraph text, of two paragraphs at least, and twice the rest when the rest
    // has an article's length of its own.
    const std::size_t rest = open.front().held;
    if (best == nullptr || bestParagraphs < 2 || bestHeld <= rest || (rest >= kArticleChars && bestHeld < 2 * rest)) {
        return;
    }
    for (const xmlNode* el = best; el != root; el = el->parent) chain_.insert(el);
    // The page marks its article elsewhere: outside furniture and not around the holder.
    for (const xmlNode* element : marked) {
        if (chain_.count(element) == 0) {
            chain_.clear();
            return;
        }
    }
}

}  // namespace qb::extract::detail
