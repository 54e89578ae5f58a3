#include "extract/article/sanitize_body.h"

#include <functional>
#include <set>
#include <string>

#include "core/helpers.h"
#include "core/work_cancel.h"
#include "extract/content/clean_hidden.h"
#include "extract/content/math_formulas.h"
#include "extract/content/media_passes.h"
#include "extract/document/block_element.h"
#include "extract/document/selector.h"
#include "extract/text/text_utils.h"

namespace qb::extract {

namespace {

using detail::Dom;
using detail::NodeList;

const xmlChar* xml(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// The fixed selectors of the later passes, parsed once.
struct BodySelectors {
    detail::SelectorList emptyBlock = detail::parseSelector(
        "p, figure, figcaption, h1, h2, h3, h4, h5, h6, li, blockquote, b, strong, i, em, u, s, del, sub, sup, a, "
        "code, pre, caption, dt, dd, ul, ol, dl");
    detail::SelectorList content = detail::parseSelector("img, hr, table");
    detail::SelectorList span = detail::parseSelector("span");
    detail::SelectorList link = detail::parseSelector("a");
    detail::SelectorList img = detail::parseSelector("img");
    detail::SelectorList figure = detail::parseSelector("figure");
    detail::SelectorList figcaption = detail::parseSelector("figcaption");
    detail::SelectorList br = detail::parseSelector("br");
};

const BodySelectors& sel() {
    static const BodySelectors selectors;
    return selectors;
}

// Blocks next to which a line break means nothing.
bool isBreakBlock(const xmlNode* node) {
    static const std::set<std::string, std::less<>> tags = {"p",  "h1", "h2", "h3",    "h4",     "h5",         "h6", "ul",
                                                            "ol", "dl", "table", "figure", "blockquote", "pre", "hr"};
    return detail::isElement(node) && tags.count(detail::tagName(node)) != 0;
}

bool isBlankText(const xmlNode* node) {
    return detail::isText(node) && !detail::hasVisibleText(node);
}

void unwrapPlainSpans(Dom& dom, xmlNode* body) {
    for (xmlNode* span : detail::selectAllParsed(body, sel().span)) {
        if (detail::getAttr(span, "id").empty()) dom.unwrap(span);
    }
}

// Links without a usable target (or all links, when links are not kept) give way to their
// content; an anchor id survives on an empty span.
void fixLinks(Dom& dom, xmlNode* body, bool keepLinks) {
    for (xmlNode* a : detail::selectAllParsed(body, sel().link)) {
        if (keepLinks && !detail::getAttr(a, "href").empty()) continue;
        const std::string id = detail::getAttr(a, "id");
        if (!id.empty() && a->parent != nullptr) {
            xmlNode* span = dom.createElement("span");
            detail::setAttr(span, "id", id);
            detail::insertChild(a->parent, span, a);
        }
        dom.unwrap(a);
    }
}

void fixImageElements(Dom& dom, xmlNode* body, bool keepImages) {
    for (xmlNode* img : detail::selectAllParsed(body, sel().img)) {
        if (!keepImages || detail::getAttr(img, "src").empty()) {
            dom.remove(img);
        } else if (!detail::hasAttr(img, "alt")) {
            detail::setAttr(img, "alt", "");
        }
    }
}

bool insidePre(const xmlNode* node) {
    for (const xmlNode* n = node->parent; n != nullptr; n = n->parent) {
        if (detail::hasTag(n, "pre")) return true;
    }
    return false;
}

// Innermost first, so an element around emptied children is judged after them. An inline
// element that held only white space (a space written as an element, "<i> </i>") leaves one
// space where it stood, or inside pre its white space as written, and one that held a line break
// leaves its break, so the words beside it stay apart.
void removeEmptyBlocks(Dom& dom, xmlNode* body) {
    const NodeList blocks = detail::selectAllParsed(body, sel().emptyBlock);
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
        xmlNode* el = *it;
        if (!detail::isInDocument(el)) continue;
        if (detail::hasTag(el, "a") && !detail::getAttr(el, "id").empty()) continue;
        if (detail::findFirstDescendant(el, sel().content) != nullptr) continue;
        if (detail::hasVisibleText(el)) continue;
        if (!detail::isBlockElement(el) && el->parent != nullptr) {
            if (detail::findFirstDescendant(el, sel().br) != nullptr) {
                dom.unwrap(el);
                continue;
            }
            const std::string space = detail::textContent(el);
            if (!space.empty()) detail::insertChild(el->parent, dom.createText(insidePre(el) ? space : " "), el);
        }
        dom.remove(el);
    }
}

void fixFiguresAndCaptions(Dom& dom, xmlNode* body) {
    for (xmlNode* figure : detail::selectAllParsed(body, sel().figure)) {
        if (detail::findFirstDescendant(figure, sel().img) == nullptr) dom.unwrap(figure);
    }
    for (xmlNode* caption : detail::selectAllParsed(body, sel().figcaption)) {
        if (detail::hasTag(caption->parent, "figure")) {
            if (detail::holdsBlockBelow(caption)) {
                xmlNodeSetName(caption, xml("div"));
                detail::setAttr(caption, "class", "caption");
            }
        } else {
            xmlNodeSetName(caption, xml("p"));
        }
    }
}

// The sibling reached from the node in one direction, passing over blank text.
const xmlNode* neighbour(const xmlNode* node, bool forward) {
    const xmlNode* n = forward ? node->next : node->prev;
    while (n != nullptr && isBlankText(n)) n = forward ? n->next : n->prev;
    return n;
}

bool isStrayBreak(const xmlNode* br) {
    const xmlNode* before = neighbour(br, false);
    if (before == nullptr || isBreakBlock(before)) return true;
    const xmlNode* after = neighbour(br, true);
    return after == nullptr || isBreakBlock(after);
}

// First to last, then last to first: a run of breaks at the start of its parent or after a block
// goes in the first sweep, a run at the end or before a block in the second.
void removeStrayBreaks(Dom& dom, xmlNode* body) {
    const NodeList breaks = detail::selectAllParsed(body, sel().br);
    for (xmlNode* br : breaks) {
        if (isStrayBreak(br)) dom.remove(br);
    }
    for (auto it = breaks.rbegin(); it != breaks.rend(); ++it) {
        if (detail::isInDocument(*it) && isStrayBreak(*it)) dom.remove(*it);
    }
}

}  // namespace

std::string sanitizeBody(const std::string& html, const qb::ExtractOptions& options, const std::string& baseUrl,
                         std::vector<std::string>* warnings) {
    checkWorkCancel();
    auto dom = detail::parseHtmlFragment(html);
    detail::addParseWarnings(*dom, warnings);
    checkWorkCancel();
    xmlNode* body = dom->body();
    detail::sanitizeTree(*dom, body, options, baseUrl);
    return qb::trim(detail::innerXml(body));
}

namespace detail {

void sanitizeTree(Dom& dom, xmlNode* body, const qb::ExtractOptions& options, const std::string& baseUrl) {
    const std::function<void()> passes[] = {
        [&] { removeHiddenAndUnlikely(dom, body, false); },
        [&] { replaceMathFormulas(dom, body); },
        [&] { fixImages(dom, body); },
        [&] { fixFigures(dom, body); },
        [&] { fixTables(dom, body, options.keepTables); },
        [&] { unwrapContainers(dom, body); },
        [&] { moveTableFeetDown(body); },
        [&] { sanitizeAttributes(dom, body, baseUrl); },
        [&] { unwrapPlainSpans(dom, body); },
        [&] { fixLinks(dom, body, options.keepLinks); },
        [&] { fixImageElements(dom, body, options.keepImages); },
        [&] { removeEmptyBlocks(dom, body); },
        [&] { fixFiguresAndCaptions(dom, body); },
        [&] { removeStrayBreaks(dom, body); },
        [&] { repairBlockNesting(dom, body); },
        [&] { wrapInlineRuns(dom, body); },
    };
    for (const auto& pass : passes) {
        checkWorkCancel();
        pass();
    }
}

}  // namespace detail
}  // namespace qb::extract
