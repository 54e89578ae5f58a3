#pragma once
#include <libxml/tree.h>

// The element names that start a block of their own in an article body.
namespace qb::extract::detail {

// True for an element of the block-element set (p, headings, lists, tables, sectioning and
// layout containers, form); false for null, text and other nodes.
bool isBlockElement(const xmlNode* node);

}  // namespace qb::extract::detail
