#pragma once
#include <libxml/tree.h>

// The bound on how deep parsed markup may nest. The parsers are told to take any depth, and
// anything deeper than the bound is flattened right after parsing, so every walk over a page
// or a body works on a tree of known depth and no text is lost.
namespace qb::extract::detail {

// Levels below the document; the root element is level 1.
constexpr int kMaxNestingDepth = 2048;
// Passes that look at every ancestor of every element, or at the text of every ancestor, do
// work that grows with the sum of the elements' levels and with the text's bytes times their
// levels: past either bound the bound on depth is lowered for the page, down to kMinNestingBound.
constexpr long long kMaxNestingWork = 16'000'000;
constexpr long long kMaxNestingTextWork = 1'000'000'000;
constexpr int kMinNestingBound = 16;

// The lines the user sees when a page had to be flattened: at kMaxNestingDepth, or lower for
// a page with many deep elements.
extern const char* const deepNestingWarning;
extern const char* const crowdedNestingWarning;

// The level past which the document is flattened: kMaxNestingDepth, or the highest level down
// to kMinNestingBound at which the elements' levels (counted up to one past it) sum to at most
// kMaxNestingWork and the text's bytes times their levels (up to two past it) to at most
// kMaxNestingTextWork.
int nestingBound(const xmlDoc* doc);

// Unwraps every element deeper than nestingBound(doc) that has element children, so that no
// element lies more than one level past the bound; its children, text among them, stay where
// they were. True when anything was unwrapped; *bound (when given) receives the bound. Meant
// for HTML documents: an element that declares namespaces is never unwrapped.
bool flattenDeepNesting(xmlDoc* doc, int* bound = nullptr);

// True when an element of the document lies deeper than kMaxNestingDepth.
bool nestsTooDeep(const xmlDoc* doc);

}  // namespace qb::extract::detail
