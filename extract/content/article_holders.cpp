#include "extract/content/article_holders.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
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
    bool landmark;               // a landmark of furniture
    std::size_t markedFrom;      // the marked elements found since it was entered start here
    std::size_t text = 0;        // code points below it
    std::size_t linked = 0;      // of those, in links
    std::size_t free = 0;        // of those, outside links and outside furniture inside it
    std::size_t held = 0;        // paragraph text below it, outside furniture inside it
    std::size_t paragraphs = 0;  // the paragraphs of held
    std::size_t elements = 0;    // its child elements
    std::size_t runText = 0;     // paragraph text of its own paragraphs and of its wrappers' runs
    std::size_t openRun = 0;     // the longest run below it that no furniture inside it holds
    bool textBlockBelow = false;
};

// The paragraph text a block of furniture holds.
struct Held {
    std::size_t text = 0;
    std::size_t paragraphs = 0;
};

}  // namespace

ArticleHolders::ArticleHolders(const xmlNode* root, const std::function<bool(const xmlNode*)>& namedFurniture) {
    if (root == nullptr) return;
    // The longest run inside furniture, and the innermost block of furniture around it.
    std::size_t longestRun = 0;
    const xmlNode* runFurniture = nullptr;
    std::unordered_map<const xmlNode*, Held> furnitureHeld;
    // The elements that mark an article, show text and lie in no furniture left so far.
    std::vector<const xmlNode*> marked;
    std::vector<Open> open{{root, false, false, 0}};
    const xmlNode* cur = root->children;
    while (open.size() > 1 || cur != nullptr) {
        if (cur != nullptr) {
            if (cur->type == XML_ELEMENT_NODE) {
                const FixedRemoval removal = fixedRemoval(cur);
                if (removal == FixedRemoval::always) {
                    cur = cur->next;
                    continue;
                }
                Open& parent = open.back();
                ++parent.elements;
                open.push_back({cur, parent.inLink || isOutwardLink(cur), removal == FixedRemoval::landmark,
                                marked.size()});
                cur = cur->children;
                continue;
            }
            if ((cur->type == XML_TEXT_NODE || cur->type == XML_CDATA_SECTION_NODE) && cur->content != nullptr) {
                const std::size_t length = collapsedLength(reinterpret_cast<const char*>(cur->content));
                open.back().text += length;
                if (open.back().inLink) {
                    open.back().linked += length;
                } else {
                    open.back().free += length;
                }
            }
            cur = cur->next;
            continue;
        }
        Open done = open.back();
        open.pop_back();
        Open& parent = open.back();
        const bool textBlock = isBlockElement(done.element) && done.text != 0;
        const bool paragraph = textBlock && !done.textBlockBelow && isParagraphTag(done.element) &&
                               done.text >= kMinParagraphLength && 2 * done.linked <= done.text;
        if (paragraph) {
            done.held += done.text - done.linked;
            ++done.paragraphs;
        }
        if (done.text != 0 && matchesAny(markedArticleSelector(), done.element)) marked.push_back(done.element);
        // Whether it is furniture matters only when it holds paragraphs, a marked article or a
        // paragraph's length of text outside links; the names are read only then.
        const bool matters =
            done.held != 0 || marked.size() > done.markedFrom || done.free >= kMinParagraphLength;
        const bool furniture = matters && (done.landmark || namedFurniture(done.element));
        std::size_t run = paragraph ? done.text - done.linked : done.runText;
        if (furniture) {
            // Its runs, and a paragraph that is furniture itself, lie in it.
            const std::size_t longest = std::max(run, done.openRun);
            if (longest > longestRun) {
                longestRun = longest;
                runFurniture = done.element;
            }
            furnitureHeld[done.element] = {done.held, done.paragraphs};
            marked.resize(done.markedFrom);
            done.free = 0;
            done.held = 0;
            done.paragraphs = 0;
            done.openRun = 0;
            run = 0;
        } else if (paragraph || (done.elements == 1 && run != 0)) {
            // A paragraph, or a wrapper of one element, adds to its parent's run.
            parent.runText += run;
            run = 0;
        }
        parent.openRun = std::max({parent.openRun, done.openRun, run});
        parent.text += done.text;
        parent.linked += done.linked;
        parent.free += done.free;
        parent.held += done.held;
        parent.paragraphs += done.paragraphs;
        parent.textBlockBelow = parent.textBlockBelow || done.textBlockBelow || textBlock;
        cur = done.element->next;
    }
    // The longest run lies in furniture, longer than every run outside furniture, and that
    // furniture holds two paragraphs at least and more of the paragraph text than the page outside
    // all furniture; and the page outside all furniture shows less than an article's length of
    // text outside links, so that an article found there would come out empty or nearly so.
    const Open& top = open.front();
    if (runFurniture == nullptr || longestRun <= std::max(top.openRun, top.runText)) return;
    const Held held = furnitureHeld[runFurniture];
    if (held.paragraphs < 2 || held.text <= top.held || top.free >= kArticleChars) return;
    for (const xmlNode* el = runFurniture; el != root; el = el->parent) chain_.insert(el);
    // The page marks its article elsewhere: outside furniture and not around the holder.
    for (const xmlNode* element : marked) {
        if (chain_.count(element) == 0) {
            chain_.clear();
            return;
        }
    }
}

}  // namespace qb::extract::detail
