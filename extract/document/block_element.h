#pragma once
#include <libxml/tree.h>

// The element names that start a block of their own in an article body.
namespace qb::extract::detail {

// True for an element of the block-element set (p, headings, lists, tables, sectioning and
// layout containers, form); false for null, text and other nodes.
bool isBlockElement(const xmlNode* node);

// True when some element below the node (at any depth) is a block element. The walk stops at the
// first one.
bool holdsBlockBelow(const xmlNode* node);

}  // namespace qb::extract::detail
