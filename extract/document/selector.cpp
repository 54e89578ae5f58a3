/*
 * Turns selector text into groups of compounds and tests libxml2 elements against them.
 * SelectorParser reads the text once, and the list it gives goes to matchesAny, which works out
 * the element's lower-case name once and shares it among the groups. Matching runs from right to
 * left: the last compound must fit the element itself, then the earlier ones are sought among its
 * ancestors. The tree searches test the nodes they meet through matchesAny. A view from attrView
 * or lowerName may point into the caller's `copy`, so that string must stay alive and unchanged
 * while the view is used.
 */
#include "extract/document/selector.h"

#include <string_view>

#include "core/helpers.h"
#include "core/work_cancel.h"
#include "extract/text/text_utils.h"

namespace qb::extract::detail {

namespace {

// The range takes in tab, line feed, vertical tab, form feed and carriage return. Unlike isspace,
// the answer does not depend on the locale.
bool isBlank(char c) { return (c >= 0x09 && c <= 0x0D) || c == ' '; }

bool isNameByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == ':' ||
           c == '_';
}

bool hasWord(std::string_view text, std::string_view want) {
    // A word that does not occur at all is ruled out without splitting the text.
    if (want.empty() || text.find(want) == std::string_view::npos) return false;
    // The find above also hits inside longer words: "nav" occurs in "navbar main", yet no whole
    // word equals it, so the answer is false. Case counts.
    return anyWord(text, [want](std::string_view w) { return w == want; });
}

// Parts gather in compound_, finished compounds in group_, finished groups in list_: "div.a p, h1"
// gives one group of two compounds and one group of a single compound. One parser serves one
// parse, since the list is moved out at the end.
class SelectorParser {
public:
    explicit SelectorParser(const std::string& text) : text_(text) {}

    SelectorList parse() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == ',') {
                // The compound must be closed before the group, or the last compound of this group
                // would land in the next one.
                endCompound();
                endGroup();
                ++pos_;
            } else if (isBlank(c)) {
                // Blanks beside a comma, or at either end of the text, find nothing pending and so
                // add no empty compound.
                endCompound();
                skipBlanks();
            } else if (c == '#') {
                ++pos_;
                compound_.ids.push_back(readName());
                pending_ = true;
            } else if (c == '.') {
                ++pos_;
                compound_.classes.push_back(readName());
                pending_ = true;
            } else if (c == '[') {
                ++pos_;
                compound_.attributes.push_back(readAttributeTest());
                pending_ = true;
            } else {
                const std::string name = readName();
                if (name.empty()) {
                    // An empty name means a byte that no branch takes. Without this step pos_
                    // would stay put and the loop would not end.
                    ++pos_;
                    continue;
                }
                // "*" becomes the empty tag, which compoundMatches takes as any element.
                compound_.tag = name == "*" ? std::string() : qb::toLowerAscii(name);
                pending_ = true;
            }
        }
        // The end of the text closes the last compound and group as a comma does.
        endCompound();
        endGroup();
        return std::move(list_);
    }

private:
    bool atEnd() const { return pos_ >= text_.size(); }

    void skipBlanks() {
        while (!atEnd() && isBlank(text_[pos_])) ++pos_;
    }

    // Letters, digits, "-", ":" and "_"; "*" only as the first byte. May be empty.
    std::string readName() {
        const std::size_t start = pos_;
        if (!atEnd() && text_[pos_] == '*') ++pos_;
        while (!atEnd() && isNameByte(text_[pos_])) ++pos_;
        return text_.substr(start, pos_ - start);
    }

    // Starts just past the "[" and leaves pos_ behind the "]". The test [href^="http" i] gives
    // name href, op "^=", value http and ignoreCase set.
    AttributeTest readAttributeTest() {
        AttributeTest test;
        skipBlanks();
        test.name = qb::toLowerAscii(readName());
        skipBlanks();
        // A text that ends here, as in "[href", still gives a presence test.
        if (atEnd()) return test;
        const char c = text_[pos_];
        if (c == '*' || c == '^' || c == '~' || c == '$') {
            test.op = std::string(1, c);
            ++pos_;
            if (atEnd()) return test;
        }
        // The two end checks above guarantee that pos_ is still inside the text here.
        if (text_[pos_] == '=') {
            test.op += "=";
            ++pos_;
            skipBlanks();
            if (!atEnd() && (text_[pos_] == '"' || text_[pos_] == '\'')) {
                const char quote = text_[pos_++];
                const std::size_t close = text_.find(quote, pos_);
                // A quoted value without its closing quote runs to the end of the text.
                const std::size_t end = close == std::string::npos ? text_.size() : close;
                test.value = text_.substr(pos_, end - pos_);
                pos_ = close == std::string::npos ? text_.size() : close + 1;
            } else {
                // In [type=text i] the name stops at the blank, which leaves the "i" for the flag
                // check below.
                test.value = readName();
            }
            skipBlanks();
            if (!atEnd() && (text_[pos_] == 'i' || text_[pos_] == 'I')) {
                test.ignoreCase = true;
                ++pos_;
            }
        }
        // The search starts behind the value, so the first "]" in [data-x="a]b"] does not end the
        // test.
        const std::size_t close = text_.find(']', pos_);
        pos_ = close == std::string::npos ? text_.size() : close + 1;
        return test;
    }

    // May be called with nothing pending. The fresh assignment is needed because a moved-from
    // compound has no dependable contents.
    void endCompound() {
        if (pending_) group_.compounds.push_back(std::move(compound_));
        compound_ = CompoundSelector();
        pending_ = false;
    }

    // Expects endCompound to have run. A group without compounds is dropped, so ",," gives an
    // empty list.
    void endGroup() {
        if (!group_.compounds.empty()) list_.groups.push_back(std::move(group_));
        group_ = ComplexSelector();
    }

    // Held by reference: the text must outlive the parser.
    const std::string& text_;
    std::size_t pos_ = 0;
    CompoundSelector compound_;
    // True once the current compound has had a part. The compound alone cannot tell, since "*"
    // leaves it equal to a fresh one.
    bool pending_ = false;
    ComplexSelector group_;
    SelectorList list_;
};

bool attributePasses(const AttributeTest& test, const xmlNode* node) {
    // A missing attribute fails whatever the operator, so [alt=""] takes an element whose alt is
    // present and empty but not one without alt.
    if (!hasAttr(node, test.name.c_str())) return false;
    // A lone operator character (no "=" after it) tests presence only.
    if (test.op.empty() || (test.op.size() == 1 && test.op != "=")) return true;
    std::string copy;
    std::string_view actual = attrView(node, test.name.c_str(), copy);
    std::string_view expected = test.value;
    // Declared outside the block because `expected` views it in the comparisons below.
    std::string lowerExpected;
    if (test.ignoreCase) {
        // `actual` may point into `copy`, so the lowered text is built apart before `copy` is
        // overwritten, and the view is then set anew.
        copy = qb::toLowerAscii(std::string(actual));
        actual = copy;
        lowerExpected = qb::toLowerAscii(test.value);
        expected = lowerExpected;
    }
    if (test.op == "=") return actual == expected;
    // The empty string starts, ends and lies in any text, so without this line [href^=""] would
    // match every element with an href.
    if (expected.empty()) return false;
    if (test.op == "^=") return actual.starts_with(expected);
    if (test.op == "$=") return actual.ends_with(expected);
    if (test.op == "*=") return actual.find(expected) != std::string_view::npos;
    if (test.op == "~=") return hasWord(actual, expected);
    return false;
}

// The element's name in lower case: the name itself when it has no upper-case letter, else a
// lower-cased copy kept in `copy`. Comparing it with a selector's lower-case tag answers as
// hasTag does.
std::string_view lowerName(const xmlNode* node, std::string& copy) {
    if (node->name == nullptr) return {};
    const char* name = reinterpret_cast<const char*>(node->name);
    std::size_t length = 0;
    for (; name[length] != '\0'; ++length) {
        // The first upper-case letter settles it: "DIV" is copied at index 0, while "div" is
        // viewed in place with length 3.
        if (name[length] >= 'A' && name[length] <= 'Z') {
            copy = qb::toLowerAscii(std::string(name));
            return copy;
        }
    }
    return std::string_view(name, length);
}

// CompoundSelector::matches for an element whose lower-case name is known.
bool compoundMatches(const CompoundSelector& compound, const xmlNode* node, std::string_view name) {
    if (!compound.tag.empty() && (node->name == nullptr || compound.tag != name)) return false;
    std::string copy;
    if (!compound.ids.empty()) {
        const std::string_view id = attrView(node, "id", copy);
        // Each wanted id is compared with the whole attribute, so "#a#b" matches no element.
        for (const std::string& want : compound.ids) {
            if (want != id) return false;
        }
    }
    if (!compound.classes.empty()) {
        // Reusing `copy` may invalidate the id view, which is no longer needed here.
        const std::string_view names = attrView(node, "class", copy);
        for (const std::string& want : compound.classes) {
            if (!hasWord(names, want)) return false;
        }
    }
    for (const AttributeTest& test : compound.attributes) {
        if (!attributePasses(test, node)) return false;
    }
    return true;
}

// ComplexSelector::matches for an element whose lower-case name is known.
bool complexMatches(const ComplexSelector& complex, const xmlNode* node, std::string_view name) {
    const std::vector<CompoundSelector>& compounds = complex.compounds;
    // Keeps back() and the size() - 1 below from running on an empty vector.
    if (compounds.empty()) return false;
    if (!compoundMatches(compounds.back(), node, name)) return false;
    const xmlNode* cur = parentElement(node);
    // The decrement comes before the body: with three compounds it sees 1 and then 0, and with one
    // it does not run.
    for (std::size_t i = compounds.size() - 1; i-- > 0;) {
        if (cur == nullptr) return false;
        // Takes the nearest ancestor that fits. That leaves the most ancestors for the remaining
        // compounds, so no other choice has to be tried.
        while (!compounds[i].matches(cur)) {
            cur = parentElement(cur);
            if (cur == nullptr) return false;
        }
        // Moves up before the next compound, so one element cannot serve twice: "div div" needs
        // two nested divs.
        cur = parentElement(cur);
    }
    return true;
}

}  // namespace

// complexMatches calls this for ancestors, whose lower-case names are not known yet.
bool CompoundSelector::matches(const xmlNode* node) const {
    if (!isElement(node)) return false;
    std::string copy;
    return compoundMatches(*this, node, lowerName(node, copy));
}

bool ComplexSelector::matches(const xmlNode* node) const {
    if (!isElement(node)) return false;
    std::string copy;
    return complexMatches(*this, node, lowerName(node, copy));
}

SelectorList parseSelector(const std::string& text) { return SelectorParser(text).parse(); }

bool matchesAny(const SelectorList& list, const xmlNode* node) {
    if (!isElement(node)) return false;
    std::string copy;
    const std::string_view name = lowerName(node, copy);
    for (const ComplexSelector& group : list.groups) {
        // Most groups end in an element name, which rules most elements out at once.
        if (group.compounds.empty()) continue;
        const std::string& tag = group.compounds.back().tag;
        // complexMatches would refuse the same elements, only later. A last compound without a
        // tag, such as ".a", has to go the full way.
        if (!tag.empty() && (tag.size() != name.size() || tag != name)) continue;
        if (complexMatches(group, node, name)) return true;
    }
    return false;
}

// The node itself is not tested. The result holds pointers into the tree, so they must not be used
// once their nodes are freed.
NodeList selectAllParsed(const xmlNode* node, const SelectorList& list) {
    NodeList out;
    if (node == nullptr || list.empty()) return out;
    WorkCancelPoll poll;
    for (xmlNode* cur = node->children; cur != nullptr; cur = nextBelow(node, cur)) {
        poll();
        if (cur->type == XML_ELEMENT_NODE && matchesAny(list, cur)) out.push_back(cur);
    }
    return out;
}

xmlNode* findFirstDescendant(const xmlNode* node, const SelectorList& list) {
    if (node == nullptr || list.empty()) return nullptr;
    for (xmlNode* cur = node->children; cur != nullptr; cur = nextBelow(node, cur)) {
        if (cur->type == XML_ELEMENT_NODE && matchesAny(list, cur)) return cur;
    }
    return nullptr;
}

// Result i belongs to list i and stays null without a match. The list pointers must not be null.
std::vector<xmlNode*> findFirstDescendants(const xmlNode* node, const std::vector<const SelectorList*>& lists) {
    std::vector<xmlNode*> found(lists.size(), nullptr);
    if (node == nullptr) return found;
    // Counts the lists still without a match. Empty ones are left out because they would keep the
    // walk going to the end: of three lists with one empty, the second hit stops it.
    std::size_t missing = 0;
    for (const SelectorList* list : lists) missing += list->empty() ? 0 : 1;
    for (xmlNode* cur = node->children; cur != nullptr && missing > 0; cur = nextBelow(node, cur)) {
        if (cur->type != XML_ELEMENT_NODE) continue;
        for (std::size_t i = 0; i < lists.size(); ++i) {
            // The null check keeps the first match and lets `missing` fall once per list.
            if (found[i] == nullptr && !lists[i]->empty() && matchesAny(*lists[i], cur)) {
                found[i] = cur;
                --missing;
            }
        }
    }
    return found;
}

xmlNode* findFirstFrom(const xmlNode* node, const SelectorList& list) {
    if (list.empty()) return nullptr;
    for (const xmlNode* sib = node; sib != nullptr; sib = sib->next) {
        if (sib->type != XML_ELEMENT_NODE) continue;
        // Testing the sibling before what lies below it keeps document order.
        if (matchesAny(list, sib)) return const_cast<xmlNode*>(sib);
        if (xmlNode* found = findFirstDescendant(sib, list)) return found;
    }
    return nullptr;
}

NodeList selectAll(const xmlNode* node, const std::string& selector) {
    return selectAllParsed(node, parseSelector(selector));
}

xmlNode* selectFirst(const xmlNode* node, const std::string& selector) {
    return findFirstDescendant(node, parseSelector(selector));
}

xmlNode* closest(const xmlNode* node, const std::string& selector) {
    const SelectorList list = parseSelector(selector);
    // The walk ends at the document node, which is no element. A text node as the start gives null
    // at once, even inside a matching element.
    for (const xmlNode* cur = node; cur != nullptr && cur->type == XML_ELEMENT_NODE; cur = cur->parent) {
        if (matchesAny(list, cur)) return const_cast<xmlNode*>(cur);
    }
    return nullptr;
}

std::string_view leadingClassNames(const xmlNode* node, std::string& copy) {
    if (!isElement(node)) return {};
    const std::string_view names = attrView(node, "class", copy);
    std::size_t end = 0;
    std::size_t count = 0;
    anyWord(names, [&](std::string_view name) {
        // Relies on anyWord handing out views into `names`: in "a  bc" the second name starts at 3
        // and is 2 long, so `end` becomes 5. Blanks behind the last name are cut off.
        end = static_cast<std::size_t>(name.data() - names.data()) + name.size();
        return ++count == kMaxClassNames;
    });
    return names.substr(0, end);
}

std::vector<std::string> classList(const xmlNode* node) {
    std::string copy;
    return splitWords(leadingClassNames(node, copy));
}

// Looks through the whole attribute, not just its first kMaxClassNames names.
bool hasClass(const xmlNode* node, const std::string& className) {
    std::string copy;
    return hasWord(attrView(node, "class", copy), className);
}

bool classOrIdHolds(const xmlNode* element, std::initializer_list<std::string_view> words) {
    // One buffer serves both reads, as the class view is done with before the id is read.
    std::string copy;
    // No word holds a blank, so none can match across the blank that joins class and id.
    return containsAnyNoCase(attrView(element, "class", copy), words) ||
           containsAnyNoCase(attrView(element, "id", copy), words);
}

}  // namespace qb::extract::detail
