#pragma once

// An article body as plain text for the preview: blocks separated by an empty line, list items,
// rows and captions on lines of their own, table cells separated by a tab.

#include <libxml/tree.h>

#include <cstdint>
#include <string>

namespace qb::extract {

// The plain text of a body; empty for a blank body.
std::string previewText(const std::string& bodyHtml);

namespace detail {

// The running state of the preview walk.
struct PreviewBuffer {
    std::string text;                  // written so far
    std::int32_t pendingNewlines = 0;  // line feeds owed before the next visible text (0, 1 or 2)
    bool atLineStart = true;           // the last character written ends a line, or nothing yet
};

// Appends the text of the node's children to the buffer; `preformatted` keeps white space.
void previewNodeText(const xmlNode* node, PreviewBuffer& buffer, bool preformatted);

}  // namespace detail
}  // namespace qb::extract
