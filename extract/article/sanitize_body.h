#pragma once
#include <memory>
#include <string>
#include <vector>

#include "core/article.h"
#include "extract/document/block_element.h"
#include "extract/document/dom.h"

// The last step of every extraction and the security boundary of article bodies: any HTML
// fragment becomes a small XHTML vocabulary with only safe, resolved links and image sources.
namespace qb::extract {

// The clean body: the allowed elements (plus div class="caption" inside a figure) with the
// attributes href, src, alt, id, colspan, rowspan and dir ("rtl" or "ltr"; a container that gives
// way to its blocks leaves its own on them), serialised as XML without a declaration.
// Links, images and tables are kept or dropped by the options. Relative URLs are resolved against
// baseUrl when that is an http or https URL; no href or src ever holds a script-capable, local or
// (apart from data:image on an img) inline URL. Never throws for any input.
// Lines for the user go to warnings when given.
std::string sanitizeBody(const std::string& html, const qb::ExtractOptions& options, const std::string& baseUrl,
                         std::vector<std::string>* warnings = nullptr);

namespace detail {

// sanitizeBody's passes on a parsed fragment: cleans the subtree of `body` (the fragment's body
// element) in place; innerXml(body) is then the clean body.
void sanitizeTree(Dom& dom, xmlNode* body, const qb::ExtractOptions& options, const std::string& baseUrl);

// A clean article body as a tree: the body element of either the page's own Dom (a second body
// added to it) or a fragment parsed for it.
struct CleanBody {
    std::unique_ptr<Dom> parsed;  // set when the body had to be parsed from text
    Dom* dom = nullptr;
    xmlNode* body = nullptr;
};

// The nodes of the page, taken out of it and sanitised, in the tree that
// parseHtmlFragment(sanitizeBody(the nodes' outer HTML, concatenated, ...)) builds; a body
// element among them stands for its children. Serialising and parsing happen only where the
// parser would shape the tree otherwise.
CleanBody sanitizeNodes(Dom& page, const NodeList& nodes, const qb::ExtractOptions& options,
                        const std::string& baseUrl);

// Brings a clean body into the tree parseHtmlFragment(qb::trim(innerXml(body))) builds, in place
// where it can, else by that round trip.
void settleCleanBody(CleanBody& clean);

// The canonical form of an absolute http or https URL with a host, or "" for anything else: the
// only kind of base that relative references are resolved against.
std::string webBaseUrl(const std::string& url);

// Cleans the node's descendants: disallowed elements unwrapped (or dropped with their content),
// disallowed attributes removed, href and src checked and resolved, comments removed.
// Only an http or https base is used for resolving.
void sanitizeAttributes(Dom& dom, xmlNode* node, const std::string& baseUrl);

// True when the URL, with control bytes and blanks dropped and lower-cased, starts with a
// rejected scheme (javascript:, vbscript:, file:, blob:), or with data: unless allowData is set.
bool isUnsafeUrl(const std::string& url, bool allowData);

// The first foot (tfoot) of each table below the root moved after the table's other rows, where a
// browser shows it, before sanitizeAttributes gives way to its rows: they stay the table's last.
void moveTableFeetDown(xmlNode* root);

// Layout containers below the root (div, section, article, ...) unwrapped, turned into
// paragraphs or removed, innermost first.
void unwrapContainers(Dom& dom, xmlNode* root);

// Every run of loose inline children of the container that has content wrapped in a new p.
void wrapInlineRuns(Dom& dom, xmlNode* container);

// True when a node holds text that is not blank, or an image.
bool runHasContent(const NodeList& nodes);

// Blocks taken out of places XHTML forbids them: a paragraph holding blocks is split into
// paragraphs and those blocks, an inline element holding blocks is unwrapped, blocks inside a
// heading or pre give way to their content, loose content of a list goes into items, loose
// content of a table moves out before it and table parts outside a table give way to their content;
// a table's first head goes above its rows, a second head is rows of the body, and rows beside
// bodies get a body of their own.
void repairBlockNesting(Dom& dom, xmlNode* root);

}  // namespace detail
}  // namespace qb::extract
