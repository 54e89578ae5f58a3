#pragma once
#include <libxml/tree.h>

#include <string>

// A text of a parsed subtree that shows every node: its kind, name, attributes (a missing value
// apart from an empty one) and text, so that split text nodes or a changed nesting show.
namespace qbtest {

std::string treeDump(const xmlNode* node);

}  // namespace qbtest
