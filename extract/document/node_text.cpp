/*
 * Gathers the text under a node by a recursive walk in document order and counts the words in it.
 * Counting HTML markup parses it first and then takes the same path through the body. One poll
 * object serves a whole walk, so a long page can be cancelled midway.
 */
#include "extract/document/node_text.h"

#include <set>
#include <string_view>

#include "core/helpers.h"
#include "core/output_text.h"
#include "core/work_cancel.h"
#include "extract/document/dom.h"

namespace qb::extract::detail {
namespace {

bool isWordBreakTag(const std::string& tag) {
    static const std::set<std::string> kTags = {"p",  "li", "h1", "h2",         "h3",         "h4",
                                                "h5", "h6", "td", "th",         "br",         "div",
                                                "blockquote", "figcaption", "dt", "dd", "pre", "caption"};
    return kTags.count(tag) > 0;
}

// Recurses once per element level, so its stack use rests on the bound on nesting depth. The blank
// follows the element's content: two list items "a" and "b" give "a b ", while a bold "a" before a
// plain "b" gives "ab".
void appendNodeText(const xmlNode* node, std::string& out, WorkCancelPoll& poll) {
    if (node == nullptr) return;
    for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
        poll();
        if (isText(child)) {
            if (child->content != nullptr) out += reinterpret_cast<const char*>(child->content);
        } else if (isElement(child)) {
            appendNodeText(child, out, poll);
            if (isWordBreakTag(tagName(child))) out += ' ';
        }
    }
}

}  // namespace

void nodeText(const xmlNode* node, std::string& out) {
    WorkCancelPoll poll;
    appendNodeText(node, out, poll);
}

int countWords(const xmlNode* node) {
    std::string text;
    nodeText(node, text);
    // A long text is counted in pieces that end after a blank, where a word ends anyway, so the
    // wide copy the count makes stays small.
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    if (text.size() <= kPiece) return qb::countWords(text);
    int count = 0;
    for (std::string_view rest = text; !rest.empty();) {
        // The search starts at kPiece, so a piece is longer than that and runs through the next
        // blank, or to the end when there is none.
        const std::size_t blank = rest.size() <= kPiece ? std::string_view::npos : rest.find(' ', kPiece);
        const std::size_t end = blank == std::string_view::npos ? rest.size() : blank + 1;
        checkWorkCancel();
        count += qb::countWords(std::string(rest.substr(0, end)));
        rest.remove_prefix(end);
    }
    return count;
}

int countHtmlWords(const std::string& html) {
    if (qb::trim(html).empty()) return 0;
    auto dom = parseHtmlFragment(html);
    return countWords(dom->body());
}

}  // namespace qb::extract::detail
