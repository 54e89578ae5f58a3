/*
 * Rewrites the images, figures and formulas of an encyclopedia page inside the parsed tree.
 * Placeholders become img elements, image addresses are settled on one https or data address,
 * thumbnails and gallery items become plain figures, and formulas become code elements. The four
 * public passes are meant to run in the order they stand here, since each works on the tree the
 * one before it leaves. They share one set of parsed selectors and collect their matches first, so
 * they check for matches that an earlier step has detached.
 */
#include "extract/wiki/wiki_media.h"

#include <string>
#include <vector>

#include "extract/content/math_formulas.h"
#include "extract/content/media_passes.h"
#include "extract/document/selector.h"
#include "extract/fetch/url.h"
#include "extract/text/c_number.h"
#include "extract/text/text_utils.h"

namespace qb::extract::detail {

namespace {

struct WikiMediaSelectors {
    SelectorList lazy = parseSelector("span.lazy-image-placeholder[data-src]");
    SelectorList img = parseSelector("img");
    SelectorList figureLike =
        parseSelector(".thumb, figure[typeof], figure[class*=\"mw-\"], li.gallerybox, .tsingle");
    SelectorList caption = parseSelector("figcaption, .thumbcaption, .gallerytext, .thumbcaption-inner");
    SelectorList captionNoise = parseSelector(".magnify, sup.reference, .reference");
    SelectorList captionBlocks = parseSelector("div, p");
    SelectorList list = parseSelector("ul, ol");
    SelectorList listItem = parseSelector("li");
    SelectorList formula = parseSelector(".mwe-math-element");
    SelectorList math = parseSelector("math");
};

// The selectors are parsed on the first call and then reused; C++ makes this initialisation safe
// across threads.
const WikiMediaSelectors& sel() {
    static const WikiMediaSelectors selectors;
    return selectors;
}

// The first word of the last srcset entry that has one, else src, else data-src.
std::string imageCandidate(const xmlNode* img) {
    std::string candidate;
    const std::string srcset = getAttr(img, "srcset");
    std::size_t start = 0;
    // For "a.png 1.5x, b.png 2x" the candidate is first a.png, then b.png. The "<=" also admits an
    // empty last entry, and start then passes the size and ends the loop.
    while (start <= srcset.size()) {
        std::size_t comma = srcset.find(',', start);
        if (comma == std::string::npos) comma = srcset.size();
        const std::vector<std::string> words = splitWords(srcset.substr(start, comma - start));
        if (!words.empty()) candidate = words.front();
        start = comma + 1;
    }
    if (candidate.empty()) candidate = getAttr(img, "src");
    if (candidate.empty()) candidate = getAttr(img, "data-src");
    return candidate;
}

// The https (or data) address of a candidate, or "" when it has none.
std::string httpsAddress(std::string candidate, const std::string& base) {
    if (candidate.empty()) return {};
    // An address without a scheme gets https here instead of taking over the scheme of the base.
    if (candidate.rfind("//", 0) == 0) candidate = "https:" + candidate;
    std::string address = resolveUrl(candidate, base);
    if (startsWithNoCase(address, "http://")) address = "https://" + address.substr(7);
    if (startsWithNoCase(address, "https://") || startsWithNoCase(address, "data:")) return address;
    return {};
}

// The width attribute read as strtod reads it, independent of the locale; 0 without a number.
double widthOf(const xmlNode* img) {
    std::size_t consumed = 0;
    return parseCDouble(getAttr(img, "width"), consumed);
}

xmlNode* copiedCaption(Dom& dom, const xmlNode* caption) {
    xmlNode* copy = copyIntoFigcaption(dom, caption);
    for (xmlNode* noise : selectAllParsed(copy, sel().captionNoise)) {
        // A match may lie inside noise that has just been removed; it is then no longer below copy
        // and is left alone.
        if (isAncestorOrSelf(copy, noise)) dom.remove(noise);
    }
    // A caption made up only of noise would leave an empty figcaption, so the caller gets null and
    // adds none.
    if (!hasVisibleText(copy)) {
        dom.remove(copy);
        return nullptr;
    }
    // The wrappers go but their contents stay, so the text sits directly in the figcaption.
    for (xmlNode* block : selectAllParsed(copy, sel().captionBlocks)) dom.unwrap(block);
    return copy;
}

void rebuildFigure(Dom& dom, xmlNode* el) {
    const NodeList images = selectAllParsed(el, sel().img);
    // Without an image there is no figure to show, so the element goes together with its caption.
    if (images.empty()) {
        dom.remove(el);
        return;
    }
    xmlNode* figure = buildFigure(dom, images, nullptr);
    if (const xmlNode* caption = findFirstDescendant(el, sel().caption)) {
        if (xmlNode* copy = copiedCaption(dom, caption)) insertChild(figure, copy, nullptr);
    }
    // Only a gallery item looks for its list; other elements are replaced where they stand.
    xmlNode* list = hasTag(el, "li") ? parentElement(el) : nullptr;
    while (list != nullptr && !matchesAny(sel().list, list)) list = parentElement(list);
    if (list == nullptr || list->parent == nullptr) {
        dom.replace(el, figure);
        return;
    }
    // A figure cannot be a direct child of a list, so it moves in front of it. As each one goes
    // directly before the list, the items keep their order.
    insertChild(list->parent, figure, list);
    dom.remove(el);
    // The list goes once its last item has been moved: for three gallery items, that happens on
    // the third call.
    if (findFirstDescendant(list, sel().listItem) == nullptr) dom.remove(list);
}

}  // namespace

void replaceLazyImages(Dom& dom, xmlNode* content) {
    for (xmlNode* span : selectAllParsed(content, sel().lazy)) {
        if (!isInDocument(span)) continue;
        xmlNode* img = dom.createElement("img");
        setAttr(img, "src", getAttr(span, "data-src"));
        const std::string srcset = getAttr(span, "data-srcset");
        if (!srcset.empty()) setAttr(img, "srcset", srcset);
        setAttr(img, "alt", getAttr(span, "data-alt"));
        dom.replace(span, img);
    }
}

void fixWikiImageAddresses(Dom& dom, xmlNode* content, const std::string& base) {
    for (xmlNode* img : selectAllParsed(content, sel().img)) {
        const std::string address = httpsAddress(imageCandidate(img), base);
        if (address.empty()) {
            dom.remove(img);
            continue;
        }
        // From here on src holds the chosen address alone; a srcset left behind could make a
        // reader load a different one.
        setAttr(img, "src", address);
        removeAttr(img, "srcset");
        removeAttr(img, "data-src");
        const double width = widthOf(img);
        // Drops tiny icons: a width of 23 is removed and 24 stays. A missing width reads as 0 and
        // also stays.
        if (width > 0 && width < 24) dom.remove(img);
    }
}

void rebuildWikiFigures(Dom& dom, xmlNode* content) {
    for (xmlNode* el : selectAllParsed(content, sel().figureLike)) {
        // A thumbnail nested in a gallery item also matches, but is detached once the outer item
        // has been rebuilt.
        if (isInDocument(el)) rebuildFigure(dom, el);
    }
}

void replaceFormulas(Dom& dom, xmlNode* content) {
    for (xmlNode* formula : selectAllParsed(content, sel().formula)) {
        if (!isInDocument(formula)) continue;
        std::string tex;
        // The alt text of the fallback image supplies the formula's source. The math element is
        // read when no image is left, for example after fixWikiImageAddresses has removed it.
        if (const xmlNode* img = findFirstDescendant(formula, sel().img)) {
            tex = getAttr(img, "alt");
        } else if (const xmlNode* math = findFirstDescendant(formula, sel().math)) {
            tex = formulaText(math);
        }
        xmlNode* code = dom.createElement("code");
        // Line breaks and runs of blanks in the source become single blanks, so the formula stays
        // on one line.
        insertChild(code, dom.createText(collapseWhitespace(tex)), nullptr);
        dom.replace(formula, code);
    }
}

}  // namespace qb::extract::detail
