#pragma once
#include <cstddef>
#include <string_view>
#include <vector>

#include "extract/document/dom.h"
#include "extract/document/tree_records.h"

// The records of extract/document/tree_records.h read into a libxml2 document.
namespace qb::extract::detail {

// The document the records describe, or null when they are not a tree a parse gives: a record
// cut short or unknown, a close with nothing open, text that is not UTF-8 or holds NUL, more than
// maxNodes elements and comments, more than kMaxAttributes on an element, or a first element that
// is not html. Names are taken in ASCII lower case; an element whose name libxml2's HTML parser
// could not give is left out with its children kept, such an attribute is left out, and of two
// attributes of one name the first stays. Polls this thread's cancel test.
//
// With setAside (extract/document/raw_text.h), the text of a script or style element that is a
// marker becomes the text it stands for; when a marker is not found so once, the tree is refused
// and *markersAmiss (when given) set.
XmlDocPtr readParsedTree(std::string_view records, std::size_t maxNodes,
                         const std::vector<std::string_view>* setAside = nullptr, bool* markersAmiss = nullptr);

}  // namespace qb::extract::detail
