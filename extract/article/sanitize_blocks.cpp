#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/work_cancel.h"
#include "extract/article/sanitize_body.h"
#include "extract/document/block_element.h"
#include "extract/document/selector.h"
#include "extract/metadata/page_meta.h"
#include "extract/text/text_utils.h"

namespace qb::extract::detail {

namespace {

using TagSet = std::set<std::string, std::less<>>;

// Parents inside which a container is unwrapped instead of becoming a paragraph.
const TagSet& inlineParents() {
    static const TagSet tags = {"p",  "li", "td", "th", "dt", "dd", "figcaption", "caption", "h1", "h2",
                                "h3", "h4", "h5", "h6", "a",  "span", "b",      "strong",  "i",  "em"};
    return tags;
}

const SelectorList& imgSelector() {
    static const SelectorList list = parseSelector("img");
    return list;
}

// Elements whose content XHTML limits to inline content.
bool isInlineOnly(const xmlNode* node) {
    static const TagSet tags = {"p",   "h1", "h2", "h3", "h4",  "h5",  "h6",   "pre",    "b",   "strong",
                                "i",   "em", "u",  "s",  "del", "sub", "sup",  "span",   "code", "a"};
    return isElement(node) && tags.count(tagName(node)) != 0;
}

// Runs of loose list content (anything but li) put into new items; blank runs dropped.
void wrapListContent(Dom& dom, xmlNode* list) {
    NodeList run;
    const auto endRun = [&](xmlNode* before) {
        if (runHasContent(run)) {
            xmlNode* item = dom.createElement("li");
            insertChild(list, item, before);
            for (xmlNode* n : run) insertChild(item, n, nullptr);
        } else {
            for (xmlNode* n : run) dom.remove(n);
        }
        run.clear();
    };
    for (xmlNode* child : childNodes(list)) {
        if (hasTag(child, "li")) {
            endRun(child);
        } else {
            run.push_back(child);
        }
    }
    endRun(nullptr);
}

bool isBlank(const xmlNode* node) { return !hasVisibleText(node); }

// Ends a run of inline nodes: wrapped in a new p before `before` (last when null) when it has
// content; otherwise its text nodes go and its empty elements stay where they are.
void endRun(Dom& dom, xmlNode* container, NodeList& run, xmlNode* before) {
    if (run.empty()) return;
    if (runHasContent(run)) {
        xmlNode* p = dom.createElement("p");
        insertChild(container, p, before);
        for (xmlNode* n : run) insertChild(p, n, nullptr);
    } else {
        for (xmlNode* n : run) {
            if (isText(n)) dom.remove(n);
        }
    }
    run.clear();
}

// The list an item belongs in: ul for li, dl for dt and dd; empty for other elements.
std::string itemListTag(const xmlNode* node) {
    if (hasTag(node, "li")) return "ul";
    if (hasTag(node, "dt") || hasTag(node, "dd")) return "dl";
    return {};
}

bool inItsList(const xmlNode* item, const std::string& listTag) {
    const xmlNode* parent = parentElement(item);
    if (listTag == "dl") return hasTag(parent, "dl");
    return hasTag(parent, "ul") || hasTag(parent, "ol");
}

// The previous sibling, passing over blank text.
xmlNode* previousNonBlank(xmlNode* node) {
    xmlNode* prev = node->prev;
    while (prev != nullptr && isText(prev) && isBlank(prev)) prev = prev->prev;
    return prev;
}

// Items outside their list (li outside ul/ol, dt/dd outside dl) join the list just before them
// or, neighbours together, a new one, so the body stays valid XHTML.
void gatherLooseItems(Dom& dom, xmlNode* root) {
    for (xmlNode* el : descendantElements(root)) {
        const std::string listTag = itemListTag(el);
        if (listTag.empty() || !isInDocument(el) || inItsList(el, listTag)) continue;
        xmlNode* prev = previousNonBlank(el);
        xmlNode* list = nullptr;
        if (prev != nullptr && hasTag(prev, listTag.c_str())) {
            list = prev;
        } else {
            list = dom.createElement(listTag);
            insertChild(parentElement(el), list, el);
        }
        insertChild(list, el, nullptr);
    }
}

bool isRowGroup(const xmlNode* node) { return hasTag(node, "thead") || hasTag(node, "tbody") || hasTag(node, "tfoot"); }
bool isCell(const xmlNode* node) { return hasTag(node, "td") || hasTag(node, "th"); }

// Whether a child may stand directly in a table, a row group or a row: its own parts, and blank text.
bool fitsTablePart(const xmlNode* part, const xmlNode* child) {
    if (isText(child)) return isBlank(child);
    if (!isElement(child)) return true;
    if (hasTag(part, "tr")) return isCell(child);
    if (isRowGroup(part)) return hasTag(child, "tr");
    return hasTag(child, "tr") || isRowGroup(child) || (hasTag(child, "caption") && firstElementChild(part) == child);
}

bool inItsTable(const xmlNode* el) {
    const xmlNode* parent = parentElement(el);
    if (isCell(el)) return hasTag(parent, "tr");
    if (hasTag(el, "tr")) return hasTag(parent, "table") || isRowGroup(parent);
    return hasTag(parent, "table") && fitsTablePart(parent, el);
}

// A table's rows in the order XHTML allows: its first head above the rows, as a browser shows it,
// a second head rows of the body where it stands; rows loose beside bodies (a foot's, unwrapped)
// get a body of their own.
void orderRowGroups(Dom& dom, xmlNode* table) {
    xmlNode* head = nullptr;
    xmlNode* firstRows = nullptr;
    bool bodies = false;
    for (xmlNode* child : childElements(table)) {
        if (hasTag(child, "thead") && head == nullptr) {
            head = child;
        } else if (hasTag(child, "thead")) {
            xmlNodeSetName(child, reinterpret_cast<const xmlChar*>("tbody"));
        }
        bodies = bodies || hasTag(child, "tbody");
        if (firstRows == nullptr && (hasTag(child, "tr") || isRowGroup(child))) firstRows = child;
    }
    if (head != nullptr && firstRows != head) insertChild(table, head, firstRows);
    if (!bodies) return;
    xmlNode* rows = nullptr;
    for (xmlNode* child : childNodes(table)) {
        if (!isElement(child)) continue;
        if (!hasTag(child, "tr")) {
            rows = nullptr;
            continue;
        }
        if (rows == nullptr) {
            rows = dom.createElement("tbody");
            insertChild(table, rows, child);
        }
        insertChild(rows, child, nullptr);
    }
}

// The parser keeps table parts wherever a page puts them. Whatever stands loose in a table, a row
// group or a row moves out before the table, as a browser shows it; a part outside its table
// (a row or cell of a page cut out of a table) gives way to its content, a cell's as paragraphs.
// Then each table's rows are put in order (orderRowGroups).
void repairTables(Dom& dom, xmlNode* root) {
    for (xmlNode* el : descendantElements(root)) {
        if (!isInDocument(el) || !(hasTag(el, "table") || isRowGroup(el) || hasTag(el, "tr"))) continue;
        xmlNode* table = el;
        while (table != nullptr && !hasTag(table, "table")) table = parentElement(table);
        if (table == nullptr || parentElement(table) == nullptr) continue;
        for (xmlNode* child : childNodes(el)) {
            if (!fitsTablePart(el, child)) insertChild(parentElement(table), child, table);
        }
    }
    for (xmlNode* el : descendantElements(root)) {
        const bool part = isCell(el) || hasTag(el, "tr") || isRowGroup(el) || hasTag(el, "caption");
        if (!part || !isInDocument(el) || inItsTable(el)) continue;
        wrapInlineRuns(dom, el);
        dom.unwrap(el);
    }
    for (xmlNode* el : descendantElements(root)) {
        if (hasTag(el, "table") && isInDocument(el)) orderRowGroups(dom, el);
    }
}

// Elements a line break climbs out of when a container sits at their edge: any element that is
// neither a block nor the body.
bool isInlineAround(const xmlNode* node) {
    return isElement(node) && !isBlockElement(node) && !hasTag(node, "body") && !hasTag(node, "html");
}

bool startsWithSpace(std::string_view text) {
    std::size_t len = 0;
    return !text.empty() && isSpaceAt(text, 0, len);
}

bool endsWithSpace(std::string_view text) {
    for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n) {
        std::size_t len = 0;
        if (isSpaceAt(text, text.size() - n, len) && len == n) return true;
    }
    return false;
}

// Nodes one look beside a container may visit; past them it sees a boundary.
constexpr int kBesideBudget = 256;

enum class Beside { nothing, content, boundary };

// What a look in one direction meets first: text or an image, a block or line break (one inside
// an inline element is lifted out of it later), or nothing; whether white space comes first; and
// whether the content met is text.
struct Shown {
    Beside kind = Beside::nothing;
    bool spaced = false;
    bool text = false;
};

// The first thing shown by first and the siblings after it in the direction, their subtrees
// entered from that side.
Shown firstShown(const xmlNode* first, bool forward, int& budget) {
    Shown shown;
    const xmlNode* top = first;
    for (const xmlNode* n = first; n != nullptr;) {
        if (--budget < 0) return {Beside::boundary, shown.spaced, false};
        if (isText(n)) {
            const std::string_view text = n->content != nullptr ? reinterpret_cast<const char*>(n->content) : "";
            if (!isBlank(n)) {
                shown.spaced = shown.spaced || (forward ? startsWithSpace(text) : endsWithSpace(text));
                shown.kind = Beside::content;
                shown.text = true;
                return shown;
            }
            shown.spaced = shown.spaced || !text.empty();
        } else if (hasTag(n, "img")) {
            shown.kind = Beside::content;
            return shown;
        } else if (hasTag(n, "br") || isBlockElement(n)) {
            shown.kind = Beside::boundary;
            return shown;
        } else if (isElement(n) && n->children != nullptr) {
            n = forward ? n->children : n->last;
            continue;
        }
        // On to the next node in the direction; at the top level, the next sibling.
        for (;;) {
            if (n == top) {
                top = n = forward ? n->next : n->prev;
                break;
            }
            if (const xmlNode* step = forward ? n->next : n->prev) {
                n = step;
                break;
            }
            n = n->parent;
        }
    }
    return shown;
}

// Where the nearest content beside a container lies on one side: the node (the container or an
// inline element around it) beside which it starts, or null when a block, a line break or the
// edge of a block comes first; whether white space stands between; whether the content is text.
struct ContentBeside {
    xmlNode* at = nullptr;
    bool spaced = false;
    bool text = false;
};

ContentBeside contentBeside(xmlNode* container, bool forward) {
    int budget = kBesideBudget;
    bool spaced = false;
    for (xmlNode* at = container; at != nullptr; at = isInlineAround(at->parent) ? at->parent : nullptr) {
        const Shown shown = firstShown(forward ? at->next : at->prev, forward, budget);
        spaced = spaced || shown.spaced;
        if (shown.kind == Beside::content) return {at, spaced, shown.text};
        if (shown.kind == Beside::boundary) return {};
    }
    return {};
}

// True when the element's own style lays it out inline ("display: inline", "inline-block", ...).
bool styledInline(const xmlNode* element) {
    const std::string style = qb::toLowerAscii(getAttr(element, "style"));
    for (std::size_t at = 0; at < style.size();) {
        const std::size_t end = std::min(style.find(';', at), style.size());
        const std::string declaration = style.substr(at, end - at);
        at = end + 1;
        const std::size_t colon = declaration.find(':');
        if (colon == std::string::npos || qb::trim(declaration.substr(0, colon)) != "display") continue;
        return qb::trim(declaration.substr(colon + 1)).rfind("inline", 0) == 0;
    }
    return false;
}

void insertBreak(Dom& dom, xmlNode* parent, xmlNode* before) { insertChild(parent, dom.createElement("br"), before); }

// Whether words meet there: text on both sides and no white space between.
bool wordsMeet(const ContentBeside& beside, const Shown& inside) {
    return beside.text && inside.text && !beside.spaced && !inside.spaced;
}

// A container that goes keeps the lines it parted: a line break between its content and the
// content beside it, or, when it holds none, between the content on its two sides. Inside a
// table cell every such line stays apart; elsewhere a break goes only where words would run
// together, as a style may lay such blocks out side by side.
void keepLinesApart(Dom& dom, xmlNode* container, bool keepsContent, bool inCell) {
    if (styledInline(container)) return;
    const ContentBeside before = contentBeside(container, false);
    const ContentBeside after = contentBeside(container, true);
    if (keepsContent) {
        int budget = kBesideBudget;
        if (before.at != nullptr && (inCell || wordsMeet(before, firstShown(container->children, true, budget))))
            insertBreak(dom, before.at->parent, before.at);
        budget = kBesideBudget;
        if (after.at != nullptr && (inCell || wordsMeet(after, firstShown(container->last, false, budget))))
            insertBreak(dom, after.at->parent, after.at->next);
    } else if (before.at != nullptr && after.at != nullptr &&
               (inCell || (before.text && after.text && !before.spaced && !after.spaced))) {
        // Beside the outer of the two, so that the break stands between content at one level.
        if (isAncestorOrSelf(after.at, before.at))
            insertBreak(dom, after.at->parent, after.at->next);
        else
            insertBreak(dom, before.at->parent, before.at);
    }
}

// Whether each container lies inside a table cell, found with one look at each ancestor.
std::unordered_map<const xmlNode*, bool> insideCells(const NodeList& containers) {
    std::unordered_map<const xmlNode*, bool> inside;
    std::vector<const xmlNode*> path;
    for (const xmlNode* container : containers) {
        bool found = false;
        const xmlNode* n = container;
        for (; n != nullptr && n->type == XML_ELEMENT_NODE; n = n->parent) {
            if (const auto known = inside.find(n); known != inside.end()) {
                found = known->second;
                break;
            }
            if (hasTag(n, "td") || hasTag(n, "th")) {
                found = true;
                break;
            }
            path.push_back(n);
        }
        for (const xmlNode* p : path) inside.emplace(p, found);
        path.clear();
    }
    return inside;
}

// A container that gives way to its blocks leaves its direction on each of them that has none.
void passDirectionDown(const xmlNode* container) {
    const std::string dir = directionValue(getAttr(container, "dir"));
    if (dir.empty()) return;
    for (xmlNode* child : childElements(container)) {
        if (directionValue(getAttr(child, "dir")).empty()) setAttr(child, "dir", dir);
    }
}

}  // namespace

bool runHasContent(const NodeList& nodes) {
    for (const xmlNode* n : nodes) {
        if (isText(n)) {
            if (!isBlank(n)) return true;
        } else if (isElement(n)) {
            if (hasTag(n, "img") || findFirstDescendant(n, imgSelector()) != nullptr || !isBlank(n)) return true;
        }
    }
    return false;
}

void wrapInlineRuns(Dom& dom, xmlNode* container) {
    if (container == nullptr) return;
    NodeList run;
    for (xmlNode* child : childNodes(container)) {
        if (isBlockElement(child)) {
            endRun(dom, container, run, child);
        } else if (hasTag(child, "br") && run.empty()) {
            dom.remove(child);
        } else {
            run.push_back(child);
        }
    }
    endRun(dom, container, run, nullptr);
}

void repairBlockNesting(Dom& dom, xmlNode* root) {
    if (root == nullptr) return;
    repairTables(dom, root);
    gatherLooseItems(dom, root);
    // Last to first, so everything inside an element is repaired before the element itself.
    const NodeList elements = descendantElements(root);
    WorkCancelPoll poll;
    for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
        poll();
        xmlNode* el = *it;
        if (!isInDocument(el)) continue;
        if (hasTag(el, "ul") || hasTag(el, "ol")) {
            wrapListContent(dom, el);
            continue;
        }
        if (!isInlineOnly(el) || !holdsBlockBelow(el)) continue;
        if (hasTag(el, "p")) {
            wrapInlineRuns(dom, el);
            dom.unwrap(el);
        } else if (isHeading(el) || hasTag(el, "pre")) {
            const NodeList inner = descendantElements(el);
            for (auto in = inner.rbegin(); in != inner.rend(); ++in) {
                if (isBlockElement(*in)) dom.unwrap(*in);
            }
        } else {
            dom.unwrap(el);
        }
    }
}

void moveTableFeetDown(xmlNode* root) {
    if (root == nullptr) return;
    for (xmlNode* table : descendantElements(root)) {
        if (!hasTag(table, "table")) continue;
        for (xmlNode* child : childElements(table)) {
            if (!hasTag(child, "tfoot")) continue;
            insertChild(table, child, nullptr);
            break;
        }
    }
}

void unwrapContainers(Dom& dom, xmlNode* root) {
    if (root == nullptr) return;
    const NodeList containers = selectAll(
        root,
        "div, section, article, main, center, details, summary, address, fieldset, hgroup, header, footer, "
        "span[data-block]");
    const std::set<std::string> paragraphAttributes = {"id", "colspan", "rowspan", "dir"};
    const std::unordered_map<const xmlNode*, bool> inCell = insideCells(containers);
    for (auto it = containers.rbegin(); it != containers.rend(); ++it) {
        xmlNode* container = *it;
        if (!isInDocument(container)) continue;
        const NodeList children = childNodes(container);
        bool hasBlock = false;
        for (const xmlNode* child : children) hasBlock = hasBlock || isBlockElement(child);
        if (hasBlock) {
            wrapInlineRuns(dom, container);
            passDirectionDown(container);
            dom.unwrap(container);
        } else if (runHasContent(children)) {
            xmlNode* parent = parentElement(container);
            if (parent != nullptr && inlineParents().count(tagName(parent)) != 0) {
                keepLinesApart(dom, container, true, inCell.at(container));
                dom.unwrap(container);
            } else {
                xmlNodeSetName(container, reinterpret_cast<const xmlChar*>("p"));
                keepOnlyAttrs(container, paragraphAttributes);
            }
        } else {
            keepLinesApart(dom, container, false, inCell.at(container));
            dom.remove(container);
        }
    }
}

}  // namespace qb::extract::detail
