#pragma once
#include <libxml/tree.h>

// The element that names the page: its first title element, in document order, that no svg or
// math element holds (a drawing's title, "Harbour Gazette logo", names the drawing alone).
namespace qb::extract::detail {

// The page's title element below root, or null.
const xmlNode* pageTitleElement(const xmlNode* root);

}  // namespace qb::extract::detail
