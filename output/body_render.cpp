/*
 * Copies an article body from its prepared libxml2 tree into an output tree, building new nodes
 * instead of cloning, so an attribute reaches the output only where code here writes it.
 * renderBodyInto prepares the source, settles the image and link callbacks and passes the root's
 * children to convertNodes. copyNode walks each subtree in document order, while convertOne and
 * its helpers write one node and answer where its children go. Text is linked unjoined during the
 * walk, so both entry points must finish with joinTextRuns.
 */
#include "output/body_render.h"

#include <libxml/parserInternals.h>

#include <vector>

#include "core/helpers.h"
#include "core/output_text.h"
#include "core/work_cancel.h"
#include "extract/document/dom.h"
#include "extract/document/node_link.h"
#include "output/body_elements.h"

namespace qb::output::detail {

namespace {

// Lowers only the first span bytes, so a long data: source is not copied whole. The span must be
// at least the prefix's length, or nothing matches, and the prefix must be lower case.
bool startsWithLowered(const std::string& text, std::size_t span, const char* prefix) {
    return toLowerAscii(text.substr(0, span)).rfind(prefix, 0) == 0;
}

bool hasClassWord(const std::string& classValue, const std::string& word) {
    std::size_t pos = 0;
    while (pos < classValue.size()) {
        const std::size_t start = classValue.find_first_not_of(" \t\n\r\f", pos);
        if (start == std::string::npos) break;
        // The last word has no separator after it, so min turns npos into the value's length.
        // Whole words are compared: "ext" is found in "big ext" but not in "external".
        const std::size_t end = std::min(classValue.find_first_of(" \t\n\r\f", start), classValue.size());
        if (classValue.compare(start, end - start, word) == 0) return true;
        pos = end;
    }
    return false;
}

bool isCopiedClass(const std::string& value) {
    return value == "img-alt" || value == "caption" || value == "figure" || value == "table-linear" ||
           value == "ext" || value == "source";
}

// Accepts 1 to 999. The length and digit tests come before stoi, which throws on text without a
// number or out of range; "0" and "1000" are refused.
bool isCellSpan(const std::string& value) {
    if (value.empty() || value.size() > 3) return false;
    for (char c : value)
        if (c < '0' || c > '9') return false;
    return std::stoi(value) > 0;
}

// When an element is left out or unwrapped, its id stays reachable on an empty span.
void keepIdInPlace(const xmlNode* src, xmlNode* parent, xmlNs* ns) {
    xmlNode* span = newElement(parent->doc, ns, "span", nullptr);
    copyValidId(src, span);
    // copyValidId decides whether the id can be used, so the span is built first; without an id it
    // belongs to no tree and must be freed here.
    if (hasAttr(span, "id"))
        xmlAddChild(parent, span);
    else
        xmlFreeNode(span);
}

void convertImage(const xmlNode* src, xmlNode* parent, xmlNs* ns, const CopyContext& ctx) {
    const std::string alt = normalizeSpace(attr(src, "alt"));
    std::optional<std::string> kept;
    if (ctx.image) kept = ctx.image(trim(attr(src, "src")), alt);
    // A kept source gives an img, otherwise the alt text stands in, and with neither just the id
    // remains. An empty callback counts as a refusal.
    if (kept) {
        xmlNode* img = appendElement(parent, ns, "img", nullptr);
        setAttr(img, "src", *kept);
        setAttr(img, "alt", alt);
        copyValidId(src, img);
    } else if (!alt.empty()) {
        // The parent is the output node, so its written name decides. Outside a flow container a
        // span is used, because a "p" is not allowed in inline content.
        const char* name = isFlowContainer(tagName(parent)) ? "p" : "span";
        xmlNode* holder = appendElement(parent, ns, name, "img-alt");
        copyValidId(src, holder);
        appendText(holder, alt);
    } else {
        keepIdInPlace(src, parent, ns);
    }
}

// The element that the link's children go into: a new link, or the parent when the target is refused.
xmlNode* convertLink(const xmlNode* src, xmlNode* parent, xmlNs* ns, const CopyContext& ctx) {
    std::optional<std::string> target;
    if (ctx.link) target = ctx.link(trim(attr(src, "href")));
    if (!target) {
        keepIdInPlace(src, parent, ns);
        return parent;
    }
    xmlNode* a = appendElement(parent, ns, "a", nullptr);
    setAttr(a, "href", xmlSafeText(*target));
    copyValidId(src, a);
    if (hasClassWord(attr(src, "class"), "ext")) setAttr(a, "class", "ext");
    return a;
}

xmlNode* convertCaption(const xmlNode* src, xmlNode* parent, xmlNs* ns) {
    const char* name = "span";
    if (isFlowContainer(tagName(parent))) {
        name = "p";
        // One block-level child is enough to need a "div", since a "p" cannot contain blocks.
        for (xmlNode* c : childElements(src))
            if (isBlockElementName(tagName(c))) name = "div";
    }
    xmlNode* caption = appendElement(parent, ns, name, "caption");
    copyValidId(src, caption);
    return caption;
}

// Writes what stands for the element under parent and answers the node its children go
// into, or null when they are not copied.
xmlNode* convertElement(const xmlNode* src, xmlNode* parent, xmlNs* ns, const CopyContext& ctx) {
    const std::string name = tagName(src);
    if (isDroppedElement(name) || name == "wbr") return nullptr;
    if (name == "img") {
        convertImage(src, parent, ns, ctx);
        return nullptr;
    }
    if (name == "a") return convertLink(src, parent, ns, ctx);
    if (name == "figcaption") return convertCaption(src, parent, ns);
    if (name == "br" || name == "hr") {
        // Only the id survives, so that links to it still resolve.
        copyValidId(src, appendElement(parent, ns, name.c_str(), nullptr));
        return nullptr;
    }
    if (name == "figure") {
        xmlNode* div = appendElement(parent, ns, "div", "figure");
        copyValidId(src, div);
        return div;
    }

    std::string outName;
    if (keptElements.count(name) != 0) {
        outName = name;
    } else if (const auto alias = elementAliases.find(name); alias != elementAliases.end()) {
        outName = alias->second;
    } else {
        // A name in neither table dissolves: its children go into parent, so the text inside
        // survives.
        keepIdInPlace(src, parent, ns);
        return parent;
    }
    xmlNode* out = newElement(parent->doc, ns, outName.c_str(), nullptr);
    const std::string cls = attr(src, "class");
    if (isCopiedClass(cls)) setAttr(out, "class", cls);
    copyValidId(src, out);
    if (const std::string dir = attr(src, "dir"); dir == "rtl" || dir == "ltr") setAttr(out, "dir", dir);
    // Tests the written name, so an element that an alias turns into a cell gets its spans too.
    if (outName == "td" || outName == "th") {
        for (const char* span : {"colspan", "rowspan"}) {
            const std::string value = attr(src, span);
            if (isCellSpan(value)) setAttr(out, span, value);
        }
    }
    xmlAddChild(parent, out);
    return out;
}

// Links a text node as the parent's last child without joining it to a text node before it:
// joining there copies the text so far each time. joinTextRuns joins them once at the end.
void appendTextNode(xmlNode* parent, const std::string& text) {
    if (text.empty()) return;
    xmlNode* node = xmlNewDocTextLen(parent->doc, reinterpret_cast<const xmlChar*>(text.data()), static_cast<int>(text.size()));
    // xmlAddChild would merge this text into a preceding text node and free the new one.
    if (node != nullptr) extract::detail::linkBefore(parent, node, nullptr);
}

// Comparing the name pointer leaves out libxml2's xmlStringTextNoenc nodes, whose text is written
// unescaped; joining them with ordinary text would change how one of the two is written.
bool isPlainText(const xmlNode* node) {
    return node != nullptr && node->type == XML_TEXT_NODE && node->name == xmlStringText;
}

// Every run of adjacent text nodes under parent becomes its first node; linear in the subtree.
void joinTextRuns(xmlNode* parent) {
    std::string joined;
    for (xmlNode* n = parent->children; n != nullptr; n = extract::detail::nextBelow(parent, n)) {
        // Only siblings after n are freed, so n stays valid for nextBelow. Three nodes "a", "b",
        // "c" end as one node "abc".
        if (!isPlainText(n) || !isPlainText(n->next)) continue;
        joined.assign(n->content != nullptr ? reinterpret_cast<const char*>(n->content) : "");
        while (isPlainText(n->next)) {
            xmlNode* next = n->next;
            if (next->content != nullptr) joined += reinterpret_cast<const char*>(next->content);
            xmlUnlinkNode(next);
            xmlFreeNode(next);
        }
        // On a text node the content is stored as it is, without parsing entity references, so a
        // bare ampersand stays unchanged.
        xmlNodeSetContentLen(n, reinterpret_cast<const xmlChar*>(joined.data()), static_cast<int>(joined.size()));
    }
}

// Copies one node; answers the node that an element's children go into, or null.
xmlNode* convertOne(const xmlNode* src, xmlNode* parent, xmlNs* ns, const CopyContext& ctx) {
    if (isTextNode(src)) {
        appendTextNode(parent, xmlSafeText(src->content != nullptr ? reinterpret_cast<const char*>(src->content) : ""));
    } else if (src->type == XML_ENTITY_REF_NODE) {
        appendTextNode(parent, xmlSafeText(textContent(src)));
    } else if (isElement(src)) {
        return convertElement(src, parent, ns, ctx);
    }
    return nullptr;
}

void copyNode(const xmlNode* src, xmlNode* parent, xmlNs* ns, const CopyContext& ctx, WorkCancelPoll& poll) {
    if (src == nullptr) return;
    // Without recursion, so that the depth of the body never matters: each open element
    // keeps the next child to copy and the node the children go into.
    struct Open {
        const xmlNode* next;
        xmlNode* into;
    };
    std::vector<Open> open;
    const auto copy = [&](const xmlNode* node, xmlNode* into) {
        xmlNode* childrenInto = convertOne(node, into, ns, ctx);
        if (childrenInto != nullptr && node->children != nullptr) open.push_back({node->children, childrenInto});
    };
    copy(src, parent);
    while (!open.empty()) {
        const Open top = open.back();
        if (top.next == nullptr) {
            open.pop_back();
            continue;
        }
        // Moves on to the next sibling before copying, because copy may push onto open, and back()
        // would then be the child's entry. For a "p" holding "a" and then a "b" with "c", the
        // order is "a", "b", "c", after which both entries are popped.
        open.back().next = top.next->next;
        poll();
        copy(top.next, top.into);
    }
}

}  // namespace

// joinTextRuns walks all of parent, including what stood there before, so a series of siblings is
// cheaper through convertNodes, which joins once.
void convertNode(const xmlNode* src, xmlNode* parent, xmlNs* ns, const CopyContext& ctx) {
    WorkCancelPoll poll;
    copyNode(src, parent, ns, ctx, poll);
    joinTextRuns(parent);
}

void convertNodes(const std::vector<xmlNode*>& nodes, xmlNode* parent, xmlNs* ns, const CopyContext& ctx) {
    WorkCancelPoll poll;
    for (const xmlNode* node : nodes) {
        poll();
        copyNode(node, parent, ns, ctx, poll);
    }
    joinTextRuns(parent);
}

std::optional<std::string> safeHref(const std::string& href) {
    // An in-page link needs a name after "#". Relative targets such as "page.html" fall through to
    // nothing, and so would a leading space, which is why convertLink trims first.
    if (href.empty() || href == "#") return std::nullopt;
    if (href[0] == '#') return href;
    if (startsWithLowered(href, 8, "http:") || startsWithLowered(href, 8, "https:") ||
        startsWithLowered(href, 8, "mailto:"))
        return href;
    return std::nullopt;
}

void renderBodyInto(const Article& article, const BuildOptions& options, xmlNode* parent, const CopyContext* ctx) {
    const BodyDocument prepared = prepareBody(article, options.style);
    if (prepared.root == nullptr) return;
    // Declared outside the branch because ctx may point to it until convertNodes returns.
    CopyContext fallback;
    if (ctx == nullptr) {
        const bool includeImages = options.includeImages;
        fallback.image = [includeImages](const std::string& src, const std::string&) -> std::optional<std::string> {
            if (includeImages && (startsWithLowered(src, 11, "http:") || startsWithLowered(src, 11, "https:") ||
                                  startsWithLowered(src, 11, "data:image/")))
                return src;
            return std::nullopt;
        };
        fallback.link = safeHref;
        ctx = &fallback;
    }
    // The prepared root itself is not copied, just its children. prepared must stay in scope until
    // then, as the copy reads from its tree.
    convertNodes(childNodes(prepared.root), parent, parent->ns, *ctx);
}

BodyDocument renderBodyDocument(const Article& article, const BuildOptions& options, const CopyContext* ctx) {
    BodyDocument rendered;
    rendered.doc = newDocumentWithRoot("div");
    rendered.root = xmlDocGetRootElement(rendered.doc.get());
    renderBodyInto(article, options, rendered.root, ctx);
    return rendered;
}

}  // namespace qb::output::detail
