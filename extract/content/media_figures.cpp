#include <string>
#include <unordered_map>
#include <vector>

#include "extract/content/media_passes.h"
#include "extract/document/selector.h"
#include "extract/metadata/page_meta.h"
#include "extract/text/text_utils.h"

namespace qb::extract::detail {

const SelectorList& captionSelector() {
    static const SelectorList list = parseSelector("figcaption, [class*=\"caption\"], [class*=\"Caption\"], .credit");
    return list;
}

namespace {

const SelectorList& figureBlockerSelector() {
    static const SelectorList list = parseSelector("h1, h2, h3, h4, h5, h6, ul, ol, table");
    return list;
}

// The fixed selector texts of this pass, parsed once.
struct FigureSelectors {
    SelectorList img = parseSelector("img");
    SelectorList figure = parseSelector("figure");
    SelectorList figcaption = parseSelector("figcaption");
    SelectorList classCaption = parseSelector("[class*=\"caption\"]");
    SelectorList captionCleanup = parseSelector("div, p, figure, img");
    SelectorList quoteLike = parseSelector("pre, blockquote, table");
    SelectorList imageBlock = parseSelector("div, span, p, section");
    SelectorList paragraph = parseSelector("p");
};

const FigureSelectors& sel() {
    static const FigureSelectors selectors;
    return selectors;
}

// How many img elements lie below an element (two standing for more), and the first of them.
struct ImagesBelow {
    int count = 0;
    xmlNode* first = nullptr;
};
using ImageTable = std::unordered_map<const xmlNode*, ImagesBelow>;

// The images below every element under the root, found in one walk: each img counts for its
// ancestors up to the root.
ImageTable imagesBelow(const xmlNode* root) {
    ImageTable table;
    for (xmlNode* img : selectAllParsed(root, sel().img)) {
        for (const xmlNode* a = img->parent; a != nullptr && a != root; a = a->parent) {
            ImagesBelow& entry = table[a];
            if (entry.count == 0) entry.first = img;
            if (entry.count < 2) ++entry.count;
        }
    }
    return table;
}

// The one img below the element, or null when it has none or more than one.
xmlNode* singleImage(const ImageTable& table, const xmlNode* element) {
    const auto it = table.find(element);
    return it != table.end() && it->second.count == 1 ? it->second.first : nullptr;
}

// True when some p below the element has an earlier p sibling.
bool hasSiblingParagraphs(const xmlNode* element) {
    for (xmlNode* p : selectAllParsed(element, sel().paragraph)) {
        for (xmlNode* prev = p->prev; prev != nullptr; prev = prev->prev) {
            if (hasTag(prev, "p")) return true;
        }
    }
    return false;
}

void fixExistingFigure(Dom& dom, xmlNode* figure) {
    const NodeList images = selectAllParsed(figure, sel().img);
    if (images.empty()) {
        if (!hasVisibleText(figure)) {
            dom.remove(figure);
        } else if (findFirstDescendant(figure, sel().quoteLike) != nullptr) {
            dom.unwrap(figure);
        }
        return;
    }
    xmlNode* caption = findFirstDescendant(figure, sel().figcaption);
    if (caption == nullptr) caption = findFirstDescendant(figure, sel().classCaption);
    xmlNode* rebuilt = buildFigure(dom, images, caption);
    // A figure's direction goes with it.
    if (const std::string dir = directionValue(getAttr(figure, "dir")); !dir.empty()) setAttr(rebuilt, "dir", dir);
    dom.replace(figure, rebuilt);
}

void fixImageBlock(Dom& dom, const ImageTable& images, xmlNode* element) {
    xmlNode* img = singleImage(images, element);
    if (img == nullptr) return;
    xmlNode* caption = findFirstDescendant(element, captionSelector());
    if (caption == nullptr) return;
    if (textLength(element) > textLength(caption) + 20) return;
    if (hasSiblingParagraphs(element)) return;
    if (findFirstDescendant(element, figureBlockerSelector()) != nullptr) return;
    dom.replace(element, buildFigure(dom, NodeList{img}, caption));
}

}  // namespace

xmlNode* copyIntoFigcaption(Dom& dom, const xmlNode* caption) {
    xmlNode* figcaption = dom.createElement("figcaption");
    for (xmlNode* child : childNodes(caption)) {
        if (xmlNode* copy = dom.importNode(child)) insertChild(figcaption, copy, nullptr);
    }
    return figcaption;
}

xmlNode* buildFigure(Dom& dom, const NodeList& images, xmlNode* caption) {
    xmlNode* figure = dom.createElement("figure");
    for (xmlNode* image : images) {
        xmlNode* img = dom.createElement("img");
        setAttr(img, "src", getAttr(image, "src"));
        setAttr(img, "alt", getAttr(image, "alt"));
        insertChild(figure, img, nullptr);
    }
    if (caption != nullptr && hasVisibleText(caption)) {
        xmlNode* figcaption = copyIntoFigcaption(dom, caption);
        for (xmlNode* el : selectAllParsed(figcaption, sel().captionCleanup)) {
            if (!isAncestorOrSelf(figcaption, el)) continue;
            if (hasTag(el, "img") || hasTag(el, "figure")) {
                dom.remove(el);
            } else {
                dom.unwrap(el);
            }
        }
        insertChild(figure, figcaption, nullptr);
    }
    return figure;
}

void fixFigures(Dom& dom, xmlNode* root) {
    if (root == nullptr) return;
    for (xmlNode* figure : selectAllParsed(root, sel().figure)) {
        if (isInDocument(figure)) fixExistingFigure(dom, figure);
    }
    const NodeList blocks = selectAllParsed(root, sel().imageBlock);
    // Counted once: when a block's turn comes its subtree is as it is now, since a block is only
    // ever replaced whole, after its ancestors and taking its descendants out of the document.
    const ImageTable images = imagesBelow(root);
    for (xmlNode* element : blocks) {
        if (isInDocument(element)) fixImageBlock(dom, images, element);
    }
}

}  // namespace qb::extract::detail
