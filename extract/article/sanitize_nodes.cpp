/*
 * Cleans nodes picked out of a page, working on the live tree where it can and going through text
 * only where it must. sanitizeNodes gathers the nodes in a new body, falls back to parsing their
 * serialised HTML when that body cannot be settled, then runs sanitizeTree and settleCleanBody on
 * whichever tree resulted.
 */
#include <memory>
#include <string>
#include <utility>

#include "core/helpers.h"
#include "extract/article/sanitize_body.h"
#include "extract/document/reparse_in_place.h"

namespace qb::extract::detail {

namespace {

// A new body element after the page's own, holding the nodes (a body among them by its
// children); null, with nothing moved, when a node is not one a fragment can hold.
xmlNode* moveIntoNewBody(Dom& page, const NodeList& nodes) {
    // Every node is checked before the first is moved, so on a null return the nodes still stand
    // in the page and outerHtmlOf can serialise them.
    for (const xmlNode* node : nodes) {
        if (node == nullptr || hasTag(node, "html") || hasTag(node, "head") || node->parent == nullptr) return nullptr;
    }
    xmlNode* root = page.root();
    if (root == nullptr) return nullptr;
    xmlNode* body = page.createElement("body");
    insertChild(root, body, nullptr);
    for (xmlNode* node : nodes) {
        if (hasTag(node, "body")) {
            for (xmlNode* child : childNodes(node)) insertChild(body, child, nullptr);
        } else {
            insertChild(body, node, nullptr);
        }
    }
    return body;
}

std::string outerHtmlOf(const NodeList& nodes) {
    std::string html;
    for (xmlNode* node : nodes) html += outerHtml(node);
    return html;
}

// The raw pointers are taken before the move. The assignment to parsed frees any tree held there
// before, so pointers into that one die here.
void useParsed(CleanBody& clean, std::unique_ptr<Dom> parsed) {
    clean.dom = parsed.get();
    clean.body = parsed->body();
    clean.parsed = std::move(parsed);
}

}  // namespace

CleanBody sanitizeNodes(Dom& page, const NodeList& nodes, const qb::ExtractOptions& options,
                        const std::string& baseUrl) {
    CleanBody clean;
    xmlNode* body = moveIntoNewBody(page, nodes);
    if (body != nullptr && settleForHtmlReparse(page, body)) {
        clean.dom = &page;
        clean.body = body;
    } else {
        // Once a body exists the nodes have moved into it, so its content is what gets serialised.
        useParsed(clean, parseHtmlFragment(body != nullptr ? innerHtml(body) : outerHtmlOf(nodes)));
    }
    sanitizeTree(*clean.dom, clean.body, options, baseUrl);
    settleCleanBody(clean);
    return clean;
}

void settleCleanBody(CleanBody& clean) {
    if (!settleForXmlReparse(*clean.dom, clean.body)) {
        useParsed(clean, parseHtmlFragment(qb::trim(innerXml(clean.body))));
    }
}

}  // namespace qb::extract::detail
