#pragma once
#include <libxml/tree.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "extract/document/dom.h"

// A small CSS selector engine: groups, descendant chains, element names, ids, classes and
// attribute tests (presence, =, ^=, $=, *=, ~=, the i flag). Parsed selectors are plain values.
namespace qb::extract::detail {

struct AttributeTest {
    std::string name;  // lower case
    std::string op;    // "" (presence), "=", "^=", "$=", "*=", "~=", or a lone operator character
    std::string value;
    bool ignoreCase = false;
};

struct CompoundSelector {
    std::string tag;  // lower case; "" for any element
    std::vector<std::string> ids;
    std::vector<std::string> classes;
    std::vector<AttributeTest> attributes;

    bool matches(const xmlNode* node) const;
};

// Compounds joined by the descendant combinator, left to right.
struct ComplexSelector {
    std::vector<CompoundSelector> compounds;

    bool matches(const xmlNode* node) const;
};

// The comma-separated groups of one selector text; an empty list matches nothing.
struct SelectorList {
    std::vector<ComplexSelector> groups;

    bool empty() const { return groups.empty(); }
};

// Never fails: unknown characters are skipped, an unusable text gives an empty list.
SelectorList parseSelector(const std::string& text);

bool matchesAny(const SelectorList& list, const xmlNode* node);

// Every matching element below the node, in document order.
NodeList selectAllParsed(const xmlNode* node, const SelectorList& list);
// The first matching element below the node, in document order, or null.
xmlNode* findFirstDescendant(const xmlNode* node, const SelectorList& list);
// findFirstDescendant of each list, found in one walk.
std::vector<xmlNode*> findFirstDescendants(const xmlNode* node, const std::vector<const SelectorList*>& lists);
// The first match among the node, its following siblings and everything below them.
xmlNode* findFirstFrom(const xmlNode* node, const SelectorList& list);

// The same, parsing the text on every call.
NodeList selectAll(const xmlNode* node, const std::string& selector);
xmlNode* selectFirst(const xmlNode* node, const std::string& selector);
// The node itself or its nearest ancestor element that matches, or null.
xmlNode* closest(const xmlNode* node, const std::string& selector);

// The most names of one class attribute that scoring and the cleaning passes read; the names past
// them are not looked at, so one attribute of millions of names costs no more than a short one.
constexpr std::size_t kMaxClassNames = 100;
// The start of the element's class attribute up to the end of its kMaxClassNames-th name (all of
// it when it has fewer); copy as in attrView.
std::string_view leadingClassNames(const xmlNode* node, std::string& copy);
// The names of leadingClassNames.
std::vector<std::string> classList(const xmlNode* node);
bool hasClass(const xmlNode* node, const std::string& className);
// True when the element's class or id holds one of the words (lower case), ignoring ASCII case.
bool classOrIdHolds(const xmlNode* element, std::initializer_list<std::string_view> words);

}  // namespace qb::extract::detail
