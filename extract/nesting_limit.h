#pragma once
#include <libxml/tree.h>

// The bound on how deep parsed markup may nest. The parsers are told to take any depth, and
// anything deeper than the bound is flattened right after parsing, so every walk over a page
// or a body works on a tree of known depth and no text is lost.
namespace qb::extract::detail {

// Levels below the document; the root element is level 1.
constexpr int kMaxNestingDepth = 2048;

// The line the user sees when a page had to be flattened.
extern const char* const deepNestingWarning;

// Unwraps every element deeper than kMaxNestingDepth that has element children, so that no
// element lies more than one level past the bound; its children, text among them, stay where
// they were. True when anything was unwrapped. Meant for HTML documents: an element that
// declares namespaces is never unwrapped.
bool flattenDeepNesting(xmlDoc* doc);

// True when an element of the document lies deeper than kMaxNestingDepth.
bool nestsTooDeep(const xmlDoc* doc);

}  // namespace qb::extract::detail
